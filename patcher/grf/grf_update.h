#pragma once
// Changing a GRF archive in place. The archive on disk stays valid at every moment:
// new data goes only into free ranges or beyond the committed end, the data of replaced
// and deleted entries stays reserved until the next commit, and a commit writes the new
// table into free space before it rewrites the header. Closing without a commit cuts
// the file back to its committed size.
//
// Every change is refused with GRF_E_REFUSED while the archive is read-only or an
// iteration runs. A change of an archive older than version 0x200 first rewrites it as
// version 0x200 (GRF_E_VERSION with GRF_NOUPGRADE, and always for the trailer kind).
#include <stddef.h>
#include <stdint.h>

#include "patcher/grf/grf_archive.h"

// (done, total, context); false stops.
typedef bool (*GRFPROGRESS)(uint32_t done, uint32_t total, void* context);

// Adds or replaces one entry from its compressed data (null with size 0: an empty
// entry). The data is padded with zeros to a multiple of 8.
[[nodiscard]] bool GrfAddEntry(GRFARCHIVE* archive, const char* name, const void* data,
                               uint32_t compressedSize, uint32_t realSize, uint8_t flags);
// Compresses size raw bytes with the archive's compressor and adds them.
[[nodiscard]] bool GrfAddData(GRFARCHIVE* archive, const char* name, const void* data, size_t size);
// Copies one entry of another archive (under its own name when name is null), stored
// decrypted; entries of the trailer kind are re-compressed with the compressor. The work
// buffer must hold the source entry's aligned size.
[[nodiscard]] bool GrfCopyEntry(GRFARCHIVE* target, const char* name, GRFARCHIVE* source,
                                const GRFENTRY* entry, void* buffer, size_t bufferSize);
// GRF_E_NOTFOUND when there is no entry of that name; a deferred addition of the name is
// cancelled in either case.
[[nodiscard]] bool GrfDeleteEntry(GRFARCHIVE* archive, const char* name);

// Copies every entry of source; with a deferred merge only records them.
[[nodiscard]] bool GrfMerge(GRFARCHIVE* target, GRFARCHIVE* source);
[[nodiscard]] bool GrfBeginDeferredMerge(GRFARCHIVE* archive);
uint32_t GrfPendingCount(const GRFARCHIVE* archive);
// Writes the recorded entries source by source in offset order and ends the deferred
// merge (its source references are released whatever happens).
[[nodiscard]] bool GrfFlushPending(GRFARCHIVE* archive, GRFPROGRESS progress, void* context);

// After a failed GrfMerge, GrfFlushPending or GrfCopyEntry: the source archive whose
// entry was damaged or could not be read, or null when the target itself failed (a
// write, memory). Compressed entries are decoded while they are copied, and a copy
// succeeds only when every one of them decodes to its real size. The pointer names a
// source the caller holds a reference to; it is not a reference of its own.
GRFARCHIVE* GrfFailedSource(const GRFARCHIVE* archive);

// Writes an empty archive of version 0x200 ("Razoro da Vozid") or 0x300 ("Varuv
// Azirivo", 64-bit offsets) into an empty stream, for GrfOpenStream to open; false for
// another version or a failed write.
[[nodiscard]] bool GrfWriteEmpty(CStream* stream, uint32_t version);

// Writes the table and then the header; GRF_S_NOTHINGTOWRITE when not modified.
[[nodiscard]] bool GrfCommit(GRFARCHIVE* archive);
