// Opening archives, looking entries up and reading them.
#include "patcher/grf/grf_archive.h"

#include <windows.h>
#include <string.h>
#include <zlib.h>

#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_crypt.h"
#include "patcher/grf/grf_lzss.h"
#include "patcher/grf/grf_pending.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/trap.h"

// Opens GRF archives over a stream, finds and walks their entries, decodes entry data and tears
// the archive object down. Opening runs from GrfOpenFile through GrfOpenStream to Identify, which
// reads the header and, unless GRF_DEFERLOAD is set, goes on to GrfLoadDirectory. Lookups find
// nothing and walks fail until GRF_STATE_LOADED is set. Failing steps leave their code in the
// archive itself, where GrfResult and GrfDetail read it. GrfClose counts references down, and the
// last one ends in Destroy.
int GrfZlibCompress(unsigned char* destination, unsigned long* destinationLength,
                    const unsigned char* source, unsigned long sourceLength) {
  uLongf length = *destinationLength;
  // length goes in as the room available and comes out as the bytes produced; it is handed back
  // whatever the result code.
  int rc = compress(destination, &length, source, sourceLength);
  *destinationLength = length;
  return rc;
}

int GrfZlibUncompress(unsigned char* destination, unsigned long* destinationLength,
                      const unsigned char* source, unsigned long sourceLength) {
  uLongf length = *destinationLength;
  int rc = uncompress(destination, &length, source, sourceLength);
  *destinationLength = length;
  return rc;
}

namespace {

// Serves both the last GrfClose and a failed open, so pending and freeMap may be null here, which
// delete accepts. The stream is released only after the flusher and the appends have been ended.
void Destroy(GRFARCHIVE* a) {
  GrfStopFlusher(a);
  GrfEndAppends(a, false);
  delete a->pending;
  a->pending = nullptr;
  delete a->freeMap;
  a->freeMap = nullptr;
  a->index.Clear();
  StreamRelease(&a->stream);
  delete a;
}

void DropLoadRanges(GRFARCHIVE* a) {
  if (a->loadRanges) Free(a->loadRanges);
  a->loadRanges = nullptr;
  a->loadRangeCount = a->loadRangeCapacity = 0;
}

// Without GRF_REUSESPACE there is no map to build and freeMap stays null, which counts as success.
bool BuildSpaceMap(GRFARCHIVE* a) {
  if (!(a->flags & GRF_REUSESPACE)) return true;
  if (!a->freeMap) a->freeMap = new CGrfFreeMap();
  if (!a->freeMap) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  return GrfRebuildFreeMap(a, false);
}

bool Identify(GRFARCHIVE* a) {
  uint64_t size = 0;
  if (!a->stream->GetSize(&size)) return GrfFail(a, GRF_E_IO, GRFD_STREAM_SIZE);
  // An empty file becomes an empty archive and is then identified like any other. The size is read
  // again because the header is looked for by the file's size, which was 0 until now.
  if (size == 0) {
    if (a->flags & GRF_READONLY) return GrfFail(a, GRF_E_REFUSED, GRFD_CREATE);
    if (!GrfWriteEmptyArchive(a->stream)) return GrfFail(a, GRF_E_APPEND, GRFD_CREATE);
    a->stream->Flush();
    if (!a->stream->GetSize(&size)) return GrfFail(a, GRF_E_IO, GRFD_STREAM_SIZE);
  }
  GRFHEADERINFO info;
  uint32_t detail = GRFD_NONE;
  RESULT r = GrfReadHeader(a->stream, size, &info, &detail);
  if (Failed(r)) return GrfFail(a, r, detail);
  a->headerKind = info.kind;
  a->version = info.version;
  a->tableOffset = info.tableOffset;
  a->entryCount = info.entryCount;
  // Both start at the file size: GrfClose cuts uncommitted data back to committedSize, while
  // endOffset bounds the range check of entries.
  a->committedSize = size;
  a->endOffset = size;
  if (a->flags & GRF_DEFERLOAD) return GrfSucceed(a);
  return GrfLoadDirectory(a);
}

}  // namespace

uint32_t GrfEntryProblem(const GRFARCHIVE* a, const GRFENTRY* e) {
  const bool encrypted = (e->flags & (GRF_ENTRY_MIXCRYPT | GRF_ENTRY_HEADERCRYPT)) != 0;
  if (e->compressedSize > e->alignedSize) return GRFD_ENTRY_SIZES;
  if (encrypted && e->alignedSize % 8 != 0) return GRFD_ENTRY_CRYPT;
  if (e->flags & GRF_ENTRY_FILE) {
    const uint64_t expansion = a->headerKind == GRF_KIND_TRAILER ? GRF_LZSS_EXPANSION : GRF_ZLIB_EXPANSION;
    // The product is 64 bits wide, so a large compressedSize cannot wrap. 10 stored bytes may
    // claim at most 10,320 real bytes with zlib, or 80 with LZSS.
    if (e->realSize > e->compressedSize * expansion) return GRFD_ENTRY_EXPANSION;
  } else if (e->realSize > e->alignedSize) {
    return GRFD_ENTRY_SIZES;
  }
  // The offset is compared first, so the subtraction cannot go below zero, and no sum is formed
  // that could overflow. With endOffset 1000, an entry at 990 occupying 16 bytes fails, as only 10
  // remain.
  if (e->offset > a->endOffset || e->alignedSize > a->endOffset - e->offset) return GRFD_ENTRY_RANGE;
  return GRFD_NONE;
}

bool GrfCheckEntry(GRFARCHIVE* a, const GRFENTRY* e) {
  const uint32_t problem = GrfEntryProblem(a, e);
  return problem == GRFD_NONE ? true : GrfFail(a, GRF_E_DAMAGED, problem);
}

bool GrfOpenStream(CStream* stream, uint32_t flags, RESULT* result, uint32_t* detail,
                   GRFARCHIVE** out) {
  *out = nullptr;
  if (detail) *detail = GRFD_NONE;
  GRFARCHIVE* a = new GRFARCHIVE();
  if (!a) {
    if (result) *result = GRF_E_OUTOFMEMORY;
    return false;
  }
  // The mask keeps callers from setting state bits such as GRF_STATE_LOADED through the open
  // flags.
  a->flags = flags & GRF_OPENFLAGS;
  a->compressor = GrfZlibCompress;
  a->decompressor = GrfZlibUncompress;
  stream->AddRef(&a->stream);
  if (!Identify(a)) {
    // The codes are copied out first, because Destroy frees the object that holds them.
    if (result) *result = a->result;
    if (detail) *detail = a->detail;
    Destroy(a);
    return false;
  }
  if (result) *result = a->result;
  *out = a;
  return true;
}

bool GrfOpenFile(const char* path, uint32_t flags, RESULT* result, GRFARCHIVE** out) {
  *out = nullptr;
  CStreamRef stream;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (flags & GRF_READONLY) {
    if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, &handle, stream.put())) {
      if (result) *result = GRF_E_OPENREAD;
      return false;
    }
  } else if (!OpenFileStream(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS,
                             nullptr, &handle, stream.put())) {
    if (result) *result = GRF_E_OPENWRITE;
    return false;
  }
  if (!GrfOpenStream(stream.get(), flags, result, nullptr, out)) return false;
  // Set only after GrfOpenStream has returned, so nothing run during identification or the first
  // table load can rely on it.
  if (!(flags & GRF_READONLY)) (*out)->file = handle;
  return true;
}

bool GrfLoadDirectory(GRFARCHIVE* a) {
  if (a->flags & GRF_STATE_LOADED) return GrfSucceed(a);
  const bool read = GrfReadTable(a);
  const bool mapped = read && BuildSpaceMap(a);
  DropLoadRanges(a);
  // A failure in either step leaves an empty, unloaded index, so a later call starts again from
  // the table.
  if (!mapped) {
    a->index.Clear();
    a->flags &= ~GRF_STATE_LOADED;
    return false;
  }
  return GrfSucceed(a);
}

void GrfSetCompressor(GRFARCHIVE* a, GRFZLIBROUTINE routine) {
  a->compressor = routine ? routine : GrfZlibCompress;
}

void GrfSetDecompressor(GRFARCHIVE* a, GRFZLIBROUTINE routine) {
  a->decompressor = routine ? routine : GrfZlibUncompress;
}

// Null means either no such name or a table not loaded yet; no result code is recorded for either.
const GRFENTRY* GrfFindEntry(GRFARCHIVE* a, const char* name) {
  return (a->flags & GRF_STATE_LOADED) ? a->index.Find(name) : nullptr;
}

bool GrfForEachEntry(GRFARCHIVE* a, GRFENTRYCALLBACK callback, void* context, uint32_t mode) {
  if (!(a->flags & GRF_STATE_LOADED)) return GrfFail(a, GRF_E_DAMAGED, GRFD_NOT_LOADED);
  const uint32_t total = a->index.Count();
  // The earlier bit is kept so that a walk started inside a callback does not end the outer walk's
  // iterating state.
  const uint32_t wasIterating = a->flags & GRF_STATE_ITERATING;
  a->flags |= GRF_STATE_ITERATING;
  bool completed = true;
  // GRF_EACH_SORTED overrides GRF_EACH_DIRECT, since ordering by offset needs the array.
  if ((mode & GRF_EACH_DIRECT) && !(mode & GRF_EACH_SORTED)) {
    uint32_t chain = 0;
    GRFNAMENODE* node = nullptr;
    uint32_t position = 0;
    while (completed && a->index.Next(&chain, &node))
      completed = callback(++position, total, CGrfIndex::EntryOf(node), context);
  } else {
    // Room for at least one pointer, so an empty index does not request zero bytes.
    CAllocPtr array(Allocate((total ? total : 1) * sizeof(GRFENTRY*)));
    if (!array) {
      a->flags = (a->flags & ~GRF_STATE_ITERATING) | wasIterating;
      return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
    }
    const GRFENTRY** entries = array.as<const GRFENTRY*>();
    a->index.Export(entries, (mode & GRF_EACH_SORTED) != 0);
    for (uint32_t i = 0; completed && i < total; ++i)
      completed = callback(i + 1, total, entries[i], context);
  }
  a->flags = (a->flags & ~GRF_STATE_ITERATING) | wasIterating;
  // Without GRF_EACH_STOPFAILS an early stop is a success. A false answer on the last entry counts
  // as a stop too.
  if (!completed && (mode & GRF_EACH_STOPFAILS)) return GrfFail(a, GRF_E_STOPPED, GRFD_NONE);
  return GrfSucceed(a);
}

bool GrfReadEntry(GRFARCHIVE* a, const GRFENTRY* e, void* destination, size_t size) {
  // An entry without data succeeds before any other check, leaving destination untouched.
  if (e->realSize == 0) return GrfSucceed(a);
  if (size < e->realSize) return GrfFail(a, GRF_E_BUFFERTOOSMALL, GRFD_NONE);
  // Caught here so that a compressed entry with no stored bytes reports bad sizes; GrfCheckEntry
  // would call it an expansion problem.
  if (e->alignedSize == 0) return GrfFail(a, GRF_E_DAMAGED, GRFD_ENTRY_SIZES);
  if (!GrfCheckEntry(a, e)) return false;
  const bool encrypted = (e->flags & (GRF_ENTRY_MIXCRYPT | GRF_ENTRY_HEADERCRYPT)) != 0;
  // The bytes decoding needs: the whole aligned data when encrypted.
  const uint32_t span = encrypted ? e->alignedSize : (e->flags & GRF_ENTRY_FILE) ? e->compressedSize : e->realSize;
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (!(e->flags & GRF_ENTRY_FILE) && !encrypted) {
    // Stored: the raw bytes go straight to the caller.
    if (!GrfReadExact(a->stream, e->offset, out, e->realSize)) return GrfFail(a, GRF_E_IO, GRFD_ENTRY_READ);
    return GrfSucceed(a);
  }
  CAllocPtr buffer(Allocate(span ? span : 1));
  if (!buffer) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  uint8_t* data = buffer.as<uint8_t>();
  // With 13 compressed bytes in 16 aligned ones, an encrypted entry reads 16 and a plain one 13.
  if (span && !GrfReadExact(a->stream, e->offset, data, span)) return GrfFail(a, GRF_E_IO, GRFD_ENTRY_READ);
  if (encrypted) GrfDecryptEntry(data, span, e->flags, e->compressedSize);
  if (!(e->flags & GRF_ENTRY_FILE)) {
    // The buffer holds the whole aligned data; GrfCheckEntry has ensured that realSize does not
    // exceed it.
    memcpy(out, data, e->realSize);
    return GrfSucceed(a);
  }
  // Trailer archives use LZSS and never reach a->decompressor, so GrfSetDecompressor has no effect
  // on reading their entries.
  if (a->headerKind == GRF_KIND_TRAILER) {
    if (!LzssDecode(data, e->compressedSize, out, e->realSize))
      return GrfFail(a, GRF_E_DAMAGED, GRFD_ENTRY_LZSS);
    return GrfSucceed(a);
  }
  unsigned long length = e->realSize;
  int rc = a->decompressor(out, &length, data, e->compressedSize);
  // -4 is zlib's out-of-memory code; other failures, including output that does not fit in
  // realSize, are reported as damage.
  if (rc == -4) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_ENTRY_INFLATE);
  if (rc != 0) return GrfFail(a, GRF_E_DAMAGED, GRFD_ENTRY_INFLATE);
  // Decoding can succeed yet yield fewer bytes than the table states.
  if (length != e->realSize) return GrfFail(a, GRF_E_DAMAGED, GRFD_ENTRY_LENGTH);
  return GrfSucceed(a);
}

RESULT GrfResult(const GRFARCHIVE* a) { return a->result; }
uint32_t GrfDetail(const GRFARCHIVE* a) { return a->detail; }
uint32_t GrfVersion(const GRFARCHIVE* a) { return a->version; }
uint32_t GrfHeaderKind(const GRFARCHIVE* a) { return a->headerKind; }
uint32_t GrfEntryCount(const GRFARCHIVE* a) { return a->entryCount; }
uint32_t GrfIndexCount(const GRFARCHIVE* a) { return a->index.Count(); }
uint64_t GrfCommittedSize(const GRFARCHIVE* a) { return a->committedSize; }
bool GrfIsModified(const GRFARCHIVE* a) { return (a->flags & GRF_STATE_MODIFIED) != 0; }

void GrfAddRef(GRFARCHIVE* a, GRFARCHIVE** out) {
  VORN_CHECK(a->references > 0 && a->references < UINT32_MAX);
  ++a->references;
  *out = a;
}

RESULT GrfClose(GRFARCHIVE** holder) {
  GRFARCHIVE* a = *holder;
  VORN_CHECK(a != nullptr);
  *holder = nullptr;
  VORN_CHECK(a->references > 0);
  // The caller's pointer is already cleared, even though the archive lives on for the other
  // holders.
  if (--a->references > 0) return GRF_S_REFERENCED;
  a->flags |= GRF_STATE_CLOSING;
  // The deferred merge goes first: it may hold the last references of source archives.
  delete a->pending;
  a->pending = nullptr;
  // In the uncertain state the header on disk may already point to a table beyond committedSize,
  // so cutting the file could destroy it.
  if ((a->flags & GRF_STATE_MODIFIED) && !(a->flags & GRF_STATE_UNCERTAIN)) {
    // Everything appended since the last commit goes; the committed table never
    // referred to it.
    a->stream->SetSize(a->committedSize);
  }
  a->flags &= ~GRF_STATE_MODIFIED;
  Destroy(a);
  return GRF_OK;
}
