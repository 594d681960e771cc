// Adding, copying and deleting entries, and merging archives at once or deferred.
#include "patcher/grf/grf_update.h"

#include <string.h>

#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_crypt.h"
#include "patcher/grf/grf_entry_check.h"
#include "patcher/grf/grf_flusher.h"
#include "patcher/grf/grf_pending.h"
#include "support/stream.h"
#include "support/trap.h"

namespace {

constexpr uint8_t kCryptFlags = GRF_ENTRY_MIXCRYPT | GRF_ENTRY_HEADERCRYPT;

bool CheckName(GRFARCHIVE* a, const char* name, size_t* length) {
  *length = strlen(name);
  if (*length == 0) return GrfFail(a, GRF_E_DAMAGED, GRFD_NAME_LENGTH);
  if ((a->flags & GRF_SHORTNAMES) && *length > GRF_SHORTNAME_MAX)
    return GrfFail(a, GRF_E_TOOLARGE, GRFD_NAME_LENGTH);
  return true;
}

// Places the data (when there is any) and links a new entry; buffer/capacity as for
// GrfPlaceData.
bool AddEntryInternal(GRFARCHIVE* a, const char* name, uint8_t* buffer, size_t capacity,
                      const void* data, uint32_t compressedSize, uint32_t realSize, uint8_t flags) {
  size_t length = 0;
  if (!CheckName(a, name, &length)) return false;
  VORN_CHECK(data != nullptr || compressedSize == 0);
  if (compressedSize > UINT32_MAX - 7) return GrfFail(a, GRF_E_TOOLARGE, GRFD_ENTRY_SIZES);
  if (!GrfPrepareChange(a)) return false;
  GRFENTRY* e = a->index.NewEntry(name, length);
  if (!e) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  const uint32_t aligned = GrfAlign8(compressedSize);
  uint64_t offset = 0;
  if (aligned && !GrfPlaceData(a, buffer, capacity, data, compressedSize, aligned, &offset)) return false;
  e->offset = offset;
  e->compressedSize = compressedSize;
  e->alignedSize = aligned;
  e->realSize = realSize;
  e->flags = flags;
  // A replaced entry's data stays reserved until the next commit.
  a->index.Insert(e);
  if (aligned > a->largestAligned) a->largestAligned = aligned;
  if (realSize > a->largestReal) a->largestReal = realSize;
  a->flags |= GRF_STATE_MODIFIED;
  return GrfSucceed(a);
}

bool AddRaw(GRFARCHIVE* a, const char* name, const void* data, size_t size) {
  if (size == 0) return AddEntryInternal(a, name, nullptr, 0, nullptr, 0, 0, 0);
  if (size > UINT32_MAX) return GrfFail(a, GRF_E_TOOLARGE, GRFD_ENTRY_SIZES);
  size_t length = 0;
  if (!CheckName(a, name, &length)) return false;
  uint8_t* packed = nullptr;
  uint32_t packedSize = 0;
  size_t capacity = 0;
  if (!GrfCompress(a, data, size, 0, &packed, &packedSize, &capacity)) return false;
  CAllocPtr owner(packed);
  return AddEntryInternal(a, name, packed, capacity, packed, packedSize, static_cast<uint32_t>(size),
                          GRF_ENTRY_FILE);
}

// A failure that is the source's: its entry is damaged or its bytes cannot be read.
bool SourceFail(GRFARCHIVE* target, GRFARCHIVE* source, RESULT result, uint32_t detail) {
  target->failedSource = source;
  return GrfFail(target, result, detail);
}

// The checks on a source entry before its aligned bytes are read or anything of its
// sizes is allocated.
bool CheckSourceEntry(GRFARCHIVE* target, GRFARCHIVE* source, const GRFENTRY* e) {
  const uint32_t problem = GrfEntryProblem(source, e);
  return problem == GRFD_NONE ? true : SourceFail(target, source, GRF_E_DAMAGED, problem);
}

// Entries that are not copied from their aligned bytes as they stand.
bool NeedsOwnRead(const GRFARCHIVE* source, const GRFENTRY* e) {
  return e->alignedSize == 0 || (source->headerKind == GRF_KIND_TRAILER && (e->flags & GRF_ENTRY_FILE));
}

// Waits for the decoding checks; when one failed, its source and cause become the
// target's result.
bool FinishChecks(GRFARCHIVE* target, CGrfEntryCheck* check) {
  GRFARCHIVE* source = nullptr;
  RESULT result = GRF_E_DAMAGED;
  uint32_t detail = GRFD_NONE;
  if (check->Finish(&source, &result, &detail)) return true;
  return SourceFail(target, source, result, detail);
}

// data holds the entry's aligned bytes and belongs to this entry alone (it is decrypted
// and padded in place). Compressed data is handed to the check, which decodes it
// before the copy ends; batch is the check's buffer that holds it, if any.
bool AddFromSourceData(GRFARCHIVE* target, const char* name, GRFARCHIVE* source, const GRFENTRY* e, uint8_t* data,
                       CGrfEntryCheck* check, uint8_t* batch) {
  if (e->flags & kCryptFlags) GrfDecryptEntry(data, e->alignedSize, e->flags, e->compressedSize);
  if (!(e->flags & GRF_ENTRY_FILE)) return AddRaw(target, name, data, e->realSize);
  // A check made at once that failed is recorded: finishing reports it.
  if (!check->Add(batch, source, e, data)) return FinishChecks(target, check);
  return AddEntryInternal(target, name, data, e->alignedSize, data, e->compressedSize, e->realSize,
                          static_cast<uint8_t>(e->flags & ~kCryptFlags));
}

bool CopyEntryInternal(GRFARCHIVE* target, const char* name, GRFARCHIVE* source, const GRFENTRY* e,
                       uint8_t* buffer, size_t bufferSize, CGrfEntryCheck* check, uint8_t* batch) {
  if (!name) name = e->name;
  if (e->alignedSize == 0) return AddEntryInternal(target, name, nullptr, 0, nullptr, 0, 0, 0);
  if (!CheckSourceEntry(target, source, e)) return false;
  if (source->headerKind == GRF_KIND_TRAILER && (e->flags & GRF_ENTRY_FILE)) {
    // LZSS data cannot be stored as it is: decode it (which checks it) and store it
    // zlib-compressed.
    CAllocPtr raw(Allocate(e->realSize ? e->realSize : 1));
    if (!raw) return GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
    if (!GrfReadEntry(source, e, raw.get(), e->realSize)) return SourceFail(target, source, source->result, source->detail);
    return AddRaw(target, name, raw.get(), e->realSize);
  }
  if (bufferSize < e->alignedSize) return GrfFail(target, GRF_E_BUFFERTOOSMALL, GRFD_NONE);
  if (!GrfReadExact(source->stream, e->offset, buffer, e->alignedSize))
    return SourceFail(target, source, GRF_E_IO, GRFD_ENTRY_READ);
  return AddFromSourceData(target, name, source, e, buffer, check, batch);
}

// How much is read from a source at once, and written at the end at once.
constexpr size_t kBatchBytes = static_cast<size_t>(4) << 20;

bool Progress(GRFARCHIVE* target, GRFPROGRESS progress, void* context, uint32_t done, uint32_t total) {
  if (!progress || progress(done, total, context)) return true;
  return GrfFail(target, GRF_E_STOPPED, GRFD_NONE);
}

// Copies the values in order: runs of entries that lie back to back in one source are
// read with one call, and appended data is written in large pieces. Every compressed
// entry is decoded meanwhile; the copy succeeds only when all of them decode to their
// real sizes.
bool CopyEntries(GRFARCHIVE* target, const GRFPENDING* values, uint32_t count, uint32_t largestAligned,
                 GRFPROGRESS progress, void* context) {
  // A small copy takes buffers of its own size, not of the batch size.
  uint64_t total = 0;
  for (uint32_t i = 0; i < count && total < kBatchBytes; ++i) total += values[i].entry->alignedSize;
  const size_t pieces = total < kBatchBytes ? static_cast<size_t>(total) + 8 : kBatchBytes;
  CGrfEntryCheck check;
  if (!check.Init(largestAligned > pieces ? largestAligned : pieces)) return GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
  const size_t batchSize = check.BatchSize();
  GrfBeginAppends(target, pieces);
  bool ok = true;
  for (uint32_t i = 0; ok && i < count;) {
    uint8_t* bytes = check.Acquire();
    if (!bytes) {
      ok = GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
      break;
    }
    GRFARCHIVE* source = values[i].source;
    const GRFENTRY* first = values[i].entry;
    uint32_t end = i;
    uint64_t span = 0;
    if (!NeedsOwnRead(source, first)) {
      while (end < count && values[end].source == source) {
        const GRFENTRY* e = values[end].entry;
        if (NeedsOwnRead(source, e) || e->offset != first->offset + span || e->alignedSize > batchSize - span ||
            GrfEntryProblem(source, e) != GRFD_NONE)
          break;
        span += e->alignedSize;
        ++end;
      }
    }
    if (end == i) {
      // On its own: empty, LZSS, or an entry whose checks fail (and are reported).
      ok = CopyEntryInternal(target, nullptr, source, first, bytes, batchSize, &check, bytes) &&
           Progress(target, progress, context, i + 1, count);
      ++i;
    } else if (!GrfReadExact(source->stream, first->offset, bytes, static_cast<size_t>(span))) {
      ok = SourceFail(target, source, GRF_E_IO, GRFD_ENTRY_READ);
    } else {
      for (; ok && i < end; ++i) {
        const GRFENTRY* e = values[i].entry;
        ok = AddFromSourceData(target, e->name, source, e, bytes + (e->offset - first->offset), &check, bytes) &&
             Progress(target, progress, context, i + 1, count);
      }
    }
    check.Submit(bytes);
  }
  const bool written = GrfEndAppends(target, ok);
  if (!ok || !written) return false;
  // The disk takes the rest of the data while the commit builds the table.
  if (target->flusher) target->flusher->Kick();
  // Nothing written is visible before the commit; it is not committed unless it decodes.
  return FinishChecks(target, &check);
}

}  // namespace

GRFARCHIVE* GrfFailedSource(const GRFARCHIVE* a) { return a->failedSource; }

bool GrfCheckWritable(GRFARCHIVE* a) {
  if (a->flags & (GRF_READONLY | GRF_STATE_ITERATING)) return GrfFail(a, GRF_E_REFUSED, GRFD_NONE);
  if (!(a->flags & GRF_STATE_LOADED)) return GrfFail(a, GRF_E_DAMAGED, GRFD_NOT_LOADED);
  return true;
}

bool GrfCompress(GRFARCHIVE* a, const void* data, size_t size, size_t reserve, uint8_t** out,
                 uint32_t* outSize, size_t* outCapacity) {
  *out = nullptr;
  if (size > UINT32_MAX) return GrfFail(a, GRF_E_TOOLARGE, GRFD_ENTRY_SIZES);
  const uint64_t n = size;
  uint64_t bound = n + n / 4096 + n / 16384 + n / 33554432 + 13;
  // A routine that keeps asking for room past any sensible expansion is broken.
  const uint64_t limit = 2 * n + 65536 < UINT32_MAX ? 2 * n + 65536 : UINT32_MAX;
  if (bound > limit) bound = limit;
  CAllocPtr buffer;
  for (;;) {
    buffer.reset();
    buffer.reset(Allocate(static_cast<size_t>(reserve + bound)));
    if (!buffer) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
    unsigned long length = static_cast<unsigned long>(bound);
    int rc = a->compressor(buffer.as<unsigned char>() + reserve, &length,
                           static_cast<const unsigned char*>(data), static_cast<unsigned long>(n));
    if (rc == 0) {
      if (length > bound) return GrfFail(a, GRF_E_COMPRESS, GRFD_NONE);
      *outSize = static_cast<uint32_t>(length);
      *outCapacity = static_cast<size_t>(reserve + bound);
      *out = static_cast<uint8_t*>(buffer.release());
      return true;
    }
    if (rc == -5 && bound + 1024 <= limit) {
      bound += 1024;
      continue;
    }
    if (rc == -4) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
    if (rc == -1) return GrfFail(a, GRF_E_COMPRESSLIB, GRFD_NONE);
    return GrfFail(a, GRF_E_COMPRESS, GRFD_NONE);
  }
}

bool GrfAddEntry(GRFARCHIVE* a, const char* name, const void* data, uint32_t compressedSize,
                 uint32_t realSize, uint8_t flags) {
  if (!GrfCheckWritable(a)) return false;
  return AddEntryInternal(a, name, nullptr, 0, data, compressedSize, realSize, flags);
}

bool GrfAddData(GRFARCHIVE* a, const char* name, const void* data, size_t size) {
  if (!GrfCheckWritable(a)) return false;
  return AddRaw(a, name, data, size);
}

bool GrfCopyEntry(GRFARCHIVE* target, const char* name, GRFARCHIVE* source, const GRFENTRY* e,
                  void* buffer, size_t bufferSize) {
  if (!GrfCheckWritable(target)) return false;
  if (target == source) return GrfFail(target, GRF_E_REFUSED, GRFD_SAME_ARCHIVE);
  target->failedSource = nullptr;
  CGrfEntryCheck check;
  if (!check.Init(bufferSize ? bufferSize : 1)) return GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
  return CopyEntryInternal(target, name, source, e, static_cast<uint8_t*>(buffer), bufferSize, &check, nullptr) &&
         FinishChecks(target, &check);
}

bool GrfDeleteEntry(GRFARCHIVE* a, const char* name) {
  if (!GrfCheckWritable(a)) return false;
  bool found = a->index.Find(name) != nullptr;
  if (found) {
    if (!GrfPrepareChange(a)) return false;
    // The data stays reserved until the next commit.
    a->index.Remove(name);
    a->flags |= GRF_STATE_MODIFIED;
  }
  if (a->pending) a->pending->Remove(name);
  return found ? GrfSucceed(a) : GrfFail(a, GRF_E_NOTFOUND, GRFD_NONE);
}

bool GrfBeginDeferredMerge(GRFARCHIVE* a) {
  if (!GrfCheckWritable(a)) return false;
  if (a->pending) return GrfFail(a, GRF_E_ALREADYBEGUN, GRFD_NONE);
  CGrfPendingIndex* pending = new CGrfPendingIndex();
  if (!pending || !pending->Init()) {
    delete pending;
    return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  }
  a->pending = pending;
  return GrfSucceed(a);
}

uint32_t GrfPendingCount(const GRFARCHIVE* a) { return a->pending ? a->pending->Count() : 0; }

bool GrfMerge(GRFARCHIVE* target, GRFARCHIVE* source) {
  if (!GrfCheckWritable(target)) return false;
  if (target == source) return GrfFail(target, GRF_E_REFUSED, GRFD_SAME_ARCHIVE);
  if (!(source->flags & GRF_STATE_LOADED)) return GrfFail(target, GRF_E_DAMAGED, GRFD_NOT_LOADED);
  target->failedSource = nullptr;
  const uint32_t count = source->index.Count();
  CAllocPtr array(Allocate((count ? count : 1) * sizeof(GRFENTRY*)));
  if (!array) return GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
  const GRFENTRY** entries = array.as<const GRFENTRY*>();
  source->index.Export(entries, target->pending == nullptr);
  if (target->pending) {
    // A patch with an entry whose sizes cannot be right is refused whole, before
    // anything of those sizes is allocated.
    for (uint32_t i = 0; i < count; ++i)
      if (entries[i]->alignedSize && !CheckSourceEntry(target, source, entries[i])) return false;
    for (uint32_t i = 0; i < count; ++i)
      if (!target->pending->Record(source, entries[i])) return GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
    return GrfSucceed(target);
  }
  // Read in ascending offset order.
  CAllocPtr values(Allocate((count ? count : 1) * sizeof(GRFPENDING)));
  if (!values) return GrfFail(target, GRF_E_OUTOFMEMORY, GRFD_NONE);
  GRFPENDING* v = values.as<GRFPENDING>();
  for (uint32_t i = 0; i < count; ++i) v[i] = {source, entries[i]};
  array.reset();
  if (!CopyEntries(target, v, count, source->largestAligned, nullptr, nullptr)) return false;
  return GrfSucceed(target);
}

bool GrfFlushPending(GRFARCHIVE* a, GRFPROGRESS progress, void* context) {
  if (!a->pending) return GrfFail(a, GRF_E_NOTBEGUN, GRFD_NONE);
  if (a->flags & GRF_STATE_ITERATING) return GrfFail(a, GRF_E_REFUSED, GRFD_NONE);
  CGrfPendingIndex* pending = a->pending;
  a->failedSource = nullptr;
  const uint32_t count = pending->Count();
  CAllocPtr array(Allocate((count ? count : 1) * sizeof(GRFPENDING)));
  bool ok = array ? true : GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  if (ok) {
    GRFPENDING* values = array.as<GRFPENDING>();
    pending->Export(values);
    ok = CopyEntries(a, values, count, pending->LargestAligned(), progress, context);
  }
  // The recorded values hold the sources open; they all go now.
  a->pending = nullptr;
  delete pending;
  return ok ? GrfSucceed(a) : false;
}
