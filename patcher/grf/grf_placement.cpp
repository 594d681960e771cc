// Where new bytes go: the smallest free range that holds them, or the end of the file.
// Ranges the committed table refers to are never free, so writing here cannot damage
// the archive as it stands on disk.
#include <string.h>

#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_flusher.h"
#include "support/stream.h"

namespace {
// One read or write call moves at most this much (the file driver takes 32-bit counts).
constexpr size_t kMaxPiece = static_cast<size_t>(1) << 30;
}

bool GrfReadExact(CStream* stream, uint64_t offset, void* buffer, size_t count) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (count) {
    size_t piece = count < kMaxPiece ? count : kMaxPiece;
    size_t moved = 0;
    if (!stream->ReadAt(offset, p, piece, &moved) || moved == 0 || moved > piece) return false;
    p += moved;
    offset += moved;
    count -= moved;
  }
  return true;
}

bool GrfWriteExact(CStream* stream, uint64_t offset, const void* buffer, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (count) {
    size_t piece = count < kMaxPiece ? count : kMaxPiece;
    size_t moved = 0;
    if (!stream->WriteAt(offset, p, piece, &moved) || moved == 0 || moved > piece) return false;
    p += moved;
    offset += moved;
    count -= moved;
  }
  return true;
}

void GrfBeginAppends(GRFARCHIVE* a, size_t capacity) {
  if (a->appendBuffer) return;
  a->appendBuffer = static_cast<uint8_t*>(Allocate(capacity));
  a->appendCapacity = a->appendBuffer ? capacity : 0;
  a->appendLength = 0;
}

namespace {
// The flusher is asked after this much new data.
constexpr uint64_t kFlushStep = static_cast<uint64_t>(64) << 20;
}  // namespace

void GrfNoteWritten(GRFARCHIVE* a, uint64_t bytes) {
  a->unflushed += bytes;
  if (!a->file || a->unflushed < kFlushStep) return;
  a->unflushed = 0;
  if (!a->flusher) {
    a->flusher = new CGrfFlusher();
    if (a->flusher && !a->flusher->Start(static_cast<HANDLE>(a->file))) {
      delete a->flusher;
      a->flusher = nullptr;
      a->file = nullptr;  // no second try
    }
  }
  if (a->flusher) a->flusher->Kick();
}

void GrfStopFlusher(GRFARCHIVE* a) {
  delete a->flusher;
  a->flusher = nullptr;
}

bool GrfFlushAppends(GRFARCHIVE* a) {
  if (a->appendLength == 0) return true;
  const bool written = GrfWriteExact(a->stream, a->appendStart, a->appendBuffer, a->appendLength);
  if (written) GrfNoteWritten(a, a->appendLength);
  a->appendLength = 0;
  return written ? true : GrfFail(a, GRF_E_IO, GRFD_ENTRY_WRITE);
}

bool GrfEndAppends(GRFARCHIVE* a, bool keep) {
  if (!keep) a->appendLength = 0;
  const bool written = GrfFlushAppends(a);
  if (a->appendBuffer) Free(a->appendBuffer);
  a->appendBuffer = nullptr;
  a->appendCapacity = 0;
  return written;
}

namespace {

// Appended bytes into the gathering buffer; false when they must be written directly.
bool GatherAppend(GRFARCHIVE* a, const void* data, uint32_t size, uint64_t aligned, uint64_t place, bool* failed) {
  *failed = false;
  if (!a->appendBuffer || aligned > a->appendCapacity) {
    *failed = !GrfFlushAppends(a);
    return false;
  }
  if (a->appendLength && (a->appendStart + a->appendLength != place || aligned > a->appendCapacity - a->appendLength)) {
    if (!GrfFlushAppends(a)) {
      *failed = true;
      return false;
    }
  }
  if (a->appendLength == 0) a->appendStart = place;
  uint8_t* at = a->appendBuffer + a->appendLength;
  memcpy(at, data, size);
  memset(at + size, 0, static_cast<size_t>(aligned - size));
  a->appendLength += static_cast<size_t>(aligned);
  return true;
}

}  // namespace

bool GrfPlaceData(GRFARCHIVE* a, uint8_t* buffer, size_t capacity, const void* data,
                  uint32_t size, uint64_t aligned, uint64_t* offset) {
  size_t range = 0;
  const bool inside = a->freeMap && a->freeMap->FindBestFit(aligned, &range);
  const uint64_t place = inside ? a->freeMap->Ranges()[range].offset : a->endOffset;
  if (!inside) {
    bool failed = false;
    if (GatherAppend(a, data, size, aligned, place, &failed)) {
      a->endOffset += aligned;
      *offset = place;
      return true;
    }
    if (failed) return false;
  }
  const uint64_t padding = aligned - size;
  bool written;
  if (buffer && buffer == data && capacity >= aligned) {
    memset(buffer + size, 0, static_cast<size_t>(padding));
    written = GrfWriteExact(a->stream, place, buffer, static_cast<size_t>(aligned));
  } else {
    static const uint8_t kZeros[8] = {};
    written = GrfWriteExact(a->stream, place, data, size) &&
              (padding == 0 || (padding <= sizeof(kZeros) &&
                                GrfWriteExact(a->stream, place + size, kZeros, static_cast<size_t>(padding))));
  }
  // Appending or writing into a free range alike: a write of the stream failed (a full
  // disk, usually). GRF_E_APPEND belongs to creating an archive.
  if (!written) return GrfFail(a, GRF_E_IO, GRFD_ENTRY_WRITE);
  GrfNoteWritten(a, aligned);
  if (inside) a->freeMap->TakeFront(range, aligned);
  else a->endOffset += aligned;
  *offset = place;
  return true;
}

bool GrfRebuildFreeMap(GRFARCHIVE* a, bool trim, const GRFENTRY* const* sorted, size_t sortedCount) {
  uint64_t fileSize = 0;
  if (!a->stream->GetSize(&fileSize)) fileSize = a->endOffset;
  // The ranges gathered while the table was read (room for two more was kept) serve
  // as they are; otherwise the entries given, or the index, fill a new array.
  const bool trailer = a->headerKind == GRF_KIND_TRAILER;
  const GRFRANGE head = trailer ? GRFRANGE{fileSize >= GRF_TRAILER_SIZE ? fileSize - GRF_TRAILER_SIZE : 0,
                                           GRF_TRAILER_SIZE}
                                : GRFRANGE{0, GRF_HEADER_SIZE};
  const GRFRANGE table = {a->tableOffset, a->tableSize};
  // Replaced duplicates of the table are among the gathered ranges: reserving them too
  // only keeps a little space from reuse until the next commit.
  CAllocPtr used;
  GRFRANGE* u = a->loadRanges;
  size_t n = a->loadRangeCount;
  if (u) {
    u[n++] = head;
    u[n++] = table;
  } else {
    const size_t count = sorted ? sortedCount : a->index.Count();
    used.reset(Allocate((count + 2) * sizeof(GRFRANGE)));
    if (!used) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
    u = used.as<GRFRANGE>();
    n = 0;
    // In offset order when the entries come sorted (the table is written after them),
    // so that the map is built without sorting again.
    if (!trailer) u[n++] = head;
    if (sorted) {
      for (size_t i = 0; i < sortedCount; ++i)
        if (sorted[i]->alignedSize) u[n++] = {sorted[i]->offset, sorted[i]->alignedSize};
    } else {
      uint32_t chain = 0;
      GRFNAMENODE* node = nullptr;
      while (a->index.Next(&chain, &node)) {
        const GRFENTRY* e = CGrfIndex::EntryOf(node);
        if (e->alignedSize) u[n++] = {e->offset, e->alignedSize};
      }
    }
    u[n++] = table;
    if (trailer) u[n++] = head;
  }
  CGrfFreeMap local;
  CGrfFreeMap* map = a->freeMap ? a->freeMap : &local;
  if (!map->Build(fileSize, u, n)) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  a->endOffset = fileSize;
  if (!trim || map->Count() == 0) return true;
  const GRFRANGE& last = map->Ranges()[map->Count() - 1];
  if (last.offset + last.length != fileSize) return true;
  // Nothing the new table refers to lies there: cutting it off cannot hurt.
  if (!a->stream->SetSize(last.offset)) return true;
  a->endOffset = last.offset;
  a->committedSize = last.offset;
  map->DropLast();
  return true;
}
