#pragma once
// The archive object and the helpers shared by the GRF sources. Not for callers
// outside patcher/grf (tests may look inside).
#include <stddef.h>
#include <stdint.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_free_map.h"
#include "patcher/grf/grf_index.h"
#include "support/allocator.h"

class CGrfFlusher;
class CGrfPendingIndex;

struct GRFARCHIVE : public CMemAllocator {
  CStream* stream = nullptr;
  CGrfIndex index;
  CGrfPendingIndex* pending = nullptr;   // the deferred merge, when begun
  CGrfFreeMap* freeMap = nullptr;        // with GRF_REUSESPACE
  GRFZLIBROUTINE compressor = nullptr;
  GRFZLIBROUTINE decompressor = nullptr;
  uint64_t committedSize = 0;            // the file size after the last open or commit
  uint64_t endOffset = 0;                // where appended data goes
  uint64_t tableOffset = 0;              // absolute
  uint64_t tableSize = 0;                // the table's bytes, its small header included
  uint32_t entryCount = 0;               // from the header: directory records included
  uint32_t version = 0;
  uint32_t headerKind = 0;
  uint32_t largestAligned = 0;
  uint32_t largestReal = 0;
  RESULT result = GRF_E_COMPRESS;        // 0xA0FFFFFF: nothing recorded yet
  uint32_t detail = GRFD_NONE;
  uint32_t flags = 0;
  uint32_t references = 1;
  GRFARCHIVE* failedSource = nullptr;    // see GrfFailedSource; never dereferenced here
  // A file opened for writing: its handle (the stream owns it), and the flusher that
  // writes new data to the disk while a large copy goes on.
  void* file = nullptr;
  CGrfFlusher* flusher = nullptr;
  uint64_t unflushed = 0;                // bytes written since the flusher was last asked
  // While the table is read with GRF_REUSESPACE: the entries' ranges in table order,
  // for the free map (cheaper than walking the index afterwards).
  GRFRANGE* loadRanges = nullptr;
  size_t loadRangeCount = 0;
  size_t loadRangeCapacity = 0;
  // During a bulk copy: appended data gathered for one large write.
  uint8_t* appendBuffer = nullptr;
  size_t appendCapacity = 0;
  size_t appendLength = 0;
  uint64_t appendStart = 0;
};

inline bool GrfFail(GRFARCHIVE* archive, RESULT result, uint32_t detail) {
  archive->result = result;
  archive->detail = detail;
  return false;
}

inline bool GrfSucceed(GRFARCHIVE* archive, RESULT result = GRF_OK) {
  archive->result = result;
  archive->detail = GRFD_NONE;
  return true;
}

inline uint32_t GrfAlign8(uint32_t size) { return (size + 7u) & ~7u; }

// Little-endian fields.
inline uint32_t GetU32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
  return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Fields of a header or trailer as read.
struct GRFHEADERINFO {
  uint32_t kind;
  uint32_t version;
  uint64_t tableOffset;  // absolute
  uint32_t entryCount;
};

// grf_header.cpp
// Identifies the archive in a stream of the given size.
RESULT GrfReadHeader(CStream* stream, uint64_t size, GRFHEADERINFO* info, uint32_t* detail);
// The 54 bytes of an empty version-0x200 archive.
bool GrfWriteEmptyArchive(CStream* stream);
// Points the header at a new table (see grf_commit.cpp for when each form is used).
// When the write fails, the header is read back to learn which one the file holds.
enum GRFHEADERWRITE { GRF_HEADER_WRITTEN, GRF_HEADER_UNCHANGED, GRF_HEADER_UNKNOWN };
GRFHEADERWRITE GrfWriteHeader(GRFARCHIVE* archive, uint64_t tableOffset, uint32_t count,
                              uint32_t version, uint32_t kind);

// grf_archive.cpp
// What is wrong with an entry's sizes (a GRFD_ detail), or GRFD_NONE; see GrfCheckEntry.
uint32_t GrfEntryProblem(const GRFARCHIVE* archive, const GRFENTRY* entry);

// grf_table.cpp
// Reads the file table by version into the index; on failure the index is empty.
bool GrfReadTable(GRFARCHIVE* archive);

// grf_placement.cpp
// Writes data (size bytes, padded with zeros to aligned) into the best free range or at
// the end and reserves it. buffer may be written to when capacity reaches aligned.
bool GrfPlaceData(GRFARCHIVE* archive, uint8_t* buffer, size_t capacity, const void* data,
                  uint32_t size, uint64_t aligned, uint64_t* offset);
// Appended data goes through a buffer of capacity bytes until GrfEndAppends (without
// one, when it cannot be had). End writes what is gathered when keep is true, else drops
// it (it lies beyond the committed size, cut off on rollback); false when that write
// failed. GrfFlushAppends writes it now.
void GrfBeginAppends(GRFARCHIVE* archive, size_t capacity);
bool GrfFlushAppends(GRFARCHIVE* archive);
bool GrfEndAppends(GRFARCHIVE* archive, bool keep);
// Rebuilds the free map (when kept) from the header, the table and the entries (the
// ranges gathered while the table was read, the entries given sorted by offset, or
// else the index); with trim, cuts the file back to the end of its last used byte.
bool GrfRebuildFreeMap(GRFARCHIVE* archive, bool trim, const GRFENTRY* const* sorted = nullptr, size_t count = 0);
// Counts bytes written to the file; now and then the flusher is asked to write them
// to the disk. GrfStopFlusher waits for it and ends it.
void GrfNoteWritten(GRFARCHIVE* archive, uint64_t bytes);
void GrfStopFlusher(GRFARCHIVE* archive);
// Reads exactly count bytes at offset; false on a short read or an error.
bool GrfReadExact(CStream* stream, uint64_t offset, void* buffer, size_t count);
bool GrfWriteExact(CStream* stream, uint64_t offset, const void* buffer, size_t count);

// grf_update.cpp
// Changes are refused while read-only or iterating, and before the table was read.
bool GrfCheckWritable(GRFARCHIVE* archive);
// Compresses size bytes with the archive's compressor into a new buffer (freed by the
// caller) that has room for `reserve` bytes before the data.
bool GrfCompress(GRFARCHIVE* archive, const void* data, size_t size, size_t reserve,
                 uint8_t** out, uint32_t* outSize, size_t* outCapacity);

// grf_commit.cpp
// Before the first change of an archive older than version 0x200: rewrite it as 0x200.
bool GrfPrepareChange(GRFARCHIVE* archive);

// The built-in routines.
int GrfZlibCompress(unsigned char* destination, unsigned long* destinationLength,
                    const unsigned char* source, unsigned long sourceLength);
int GrfZlibUncompress(unsigned char* destination, unsigned long* destinationLength,
                      const unsigned char* source, unsigned long sourceLength);
