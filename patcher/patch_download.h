#pragma once
// Downloads of a section's patch list and patch files into "~vor" temporary files.
#include "patcher/patch_job.h"

class CStream;

#include <stdint.h>

// The largest patch list a section reads (4 MiB). A list of 100,000 entries takes
// about 3.5 MB, far beyond what operators serve; a larger answer is a wrong "WebList"
// or a hostile server, and is refused before any of it is loaded.
constexpr uint32_t kMaxPatchListBytes = 4u << 20;

// Downloads path (as listed, below "WebPath") from host into a new temporary stream,
// reporting Getting / Downloading / progress to the job's events; the stream is the
// caller's reference. A body longer than maxBytes (0: no limit) fails the download
// (ERROR_FILE_TOO_LARGE). On failure GetFailed with the path was reported, or
// GotWebPage when a web page came for a file whose name is no page.
bool DownloadPatchFile(PATCHJOB* job, const char* path, const char* host, CStream** out,
                       uint32_t maxBytes = 0);

// The section's patch list from the primary host as one text of *length bytes followed
// by a NUL, freed by the caller with Free; at most kMaxPatchListBytes.
bool FetchPatchList(PATCHJOB* job, char** text, size_t* length);
