#pragma once
// Downloads of a section's patch list (into a "~vor" temporary file) and of its patch
// files (into the download store of the game folder, download_store.h, where they go
// on after an interruption).
//
// Every download hands on only a complete body whose length is the one the server
// declared (HandOnCompleteBody in patch_download.cpp is the one place that does). A
// dropped connection is asked again from where it stopped, up to three times after
// growing pauses (1, 2, 4 s), each announced by Retrying. A patch file continues from
// the bytes of an earlier run with a range request validated by the server's ETag or
// Last-Modified ("If-Range"); a 200 to it, a 416, another version or a part that is
// not the one asked start the file over, never mixing two versions.
#include "patcher/patch_job.h"
#include "patcher/patch_list.h"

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

// A patch entry (path as listed) from host into the download store; the stream reads
// the stored file, which stays until the section's state is written. A file that an
// earlier run completed is handed on without a request.
bool DownloadPatchEntry(PATCHJOB* job, const char* path, const char* host, CStream** out);
// Removes the stored download of an entry (a handler refused what it holds).
void ForgetPatchEntry(PATCHJOB* job, const char* path, const char* host);
// The host for an entry: the mirror an earlier run left a part of it from, else one
// at random.
const char* ChooseEntryHost(PATCHJOB* job, const char* path);
// The store's hashes of the entries at each of the job's hosts, sorted, in one
// allocation the caller frees with Free; false when memory ran out.
bool EntryUrlHashes(PATCHJOB* job, const PATCHLISTITEM* entries, size_t count, uint64_t** hashes,
                    size_t* hashCount);
// For the benchmark: every read of later downloads asks this many bytes (0: as the
// link allows).
void SetDownloadPieceSizeForTesting(uint32_t bytes);

// The section's patch list from the primary host as one text of *length bytes followed
// by a NUL, freed by the caller with Free; at most kMaxPatchListBytes.
bool FetchPatchList(PATCHJOB* job, char** text, size_t* length);
