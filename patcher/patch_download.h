#pragma once
// Downloads of a section's patch list and patch files into "~vor" temporary files.
#include "patcher/patch_job.h"

class CStream;

// Downloads path (as listed, below "WebPath") from host into a new temporary stream,
// reporting Getting / Downloading / progress to the job's events; the stream is the
// caller's reference. On failure GetFailed with the path was reported.
bool DownloadPatchFile(PATCHJOB* job, const char* path, const char* host, CStream** out);

// The section's patch list from the primary host as one text of *length bytes followed
// by a NUL, freed by the caller with Free.
bool FetchPatchList(PATCHJOB* job, char** text, size_t* length);
