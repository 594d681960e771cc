// Committing: the new table goes into free space or the end of the file, then the
// header is pointed at it. Until the header write the old table and everything it
// refers to stay untouched, so an interruption leaves the old archive; after it, the
// new one.
#include <string.h>

#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_table_deflate.h"
#include "patcher/grf/grf_update.h"
#include "support/stream.h"
#include "support/trap.h"

namespace {

constexpr uint32_t kForm200 = 0x200;
constexpr uint32_t kForm300 = 0x300;
// Tables from this size on are compressed on several threads (an operator's
// compressor, if any, compresses them itself).
constexpr uint64_t kParallelTable = static_cast<uint64_t>(1) << 20;

uint64_t RelativeOffset(const GRFENTRY* e) {
  // Empty entries have no place; they are written with offset 0.
  return e->offset >= GRF_HEADER_SIZE ? e->offset - GRF_HEADER_SIZE : 0;
}

// Builds, compresses and places the table in the given form.
bool WriteTable(GRFARCHIVE* a, const GRFENTRY* const* entries, uint32_t count, uint32_t form,
                uint64_t* tableOffset, uint64_t* tableSize) {
  const size_t fixedSize = form == kForm300 ? 21 : 17;
  const size_t headerSize = form == kForm300 ? 12 : 8;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    total += entries[i]->nameLength + 1 + fixedSize;
    if (form == kForm200 && RelativeOffset(entries[i]) > UINT32_MAX)
      return GrfFail(a, GRF_E_TOOLARGE, GRFD_OFFSET_32);
  }
  if (total > UINT32_MAX) return GrfFail(a, GRF_E_TOOLARGE, GRFD_TABLE_WRITE);
  CAllocPtr raw(Allocate(total ? static_cast<size_t>(total) : 1));
  if (!raw) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  uint8_t* p = raw.as<uint8_t>();
  for (uint32_t i = 0; i < count; ++i) {
    const GRFENTRY* e = entries[i];
    memcpy(p, e->name, e->nameLength + 1);
    p += e->nameLength + 1;
    PutU32(p, e->compressedSize);
    PutU32(p + 4, e->alignedSize);
    PutU32(p + 8, e->realSize);
    p[12] = e->flags;
    if (form == kForm300) PutU64(p + 13, RelativeOffset(e));
    else PutU32(p + 13, static_cast<uint32_t>(RelativeOffset(e)));
    p += fixedSize;
  }
  uint8_t* block = nullptr;
  uint32_t packedSize = 0;
  size_t capacity = 0;
  if (total == 0) {
    block = static_cast<uint8_t*>(Allocate(headerSize));
    if (!block) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
    capacity = headerSize;
  } else if (!(a->compressor == GrfZlibCompress && total >= kParallelTable &&
               GrfDeflateTable(raw.as<uint8_t>(), static_cast<size_t>(total), headerSize, &block, &packedSize,
                               &capacity)) &&
             !GrfCompress(a, raw.get(), static_cast<size_t>(total), headerSize, &block, &packedSize, &capacity)) {
    return false;
  }
  CAllocPtr owner(block);
  raw.reset();
  uint8_t* sizes = block + headerSize - 8;
  if (form == kForm300) PutU32(block, 0);
  PutU32(sizes, packedSize);
  PutU32(sizes + 4, static_cast<uint32_t>(total));
  const uint32_t region = static_cast<uint32_t>(headerSize + packedSize);
  if (!GrfPlaceData(a, block, capacity, block, region, region, tableOffset))
    return GrfFail(a, a->result, GRFD_TABLE_WRITE);
  *tableSize = region;
  return true;
}

bool CommitTableAndHeader(GRFARCHIVE* a) {
  uint32_t form;
  switch (a->version >> 8) {
    case 1:
      if (a->flags & GRF_NOUPGRADE) return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
      form = kForm200;
      break;
    case 2: form = kForm200; break;
    case 3: form = kForm300; break;
    default: return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
  }
  const uint32_t count = a->index.Count();
  CAllocPtr array(Allocate((count ? count : 1) * sizeof(GRFENTRY*)));
  if (!array) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  const GRFENTRY** entries = array.as<const GRFENTRY*>();
  a->index.Export(entries, true);

  uint64_t tableOffset = 0;
  uint64_t tableSize = 0;
  if (!WriteTable(a, entries, count, form, &tableOffset, &tableSize)) {
    if (a->result != GRF_E_TOOLARGE || form != kForm200 || (a->flags & GRF_NOUPGRADE)) return false;
    form = kForm300;
    if (!WriteTable(a, entries, count, form, &tableOffset, &tableSize)) return false;
  }

  uint32_t kind = a->headerKind;
  if (kind == GRF_KIND_RAZORO && tableOffset - GRF_HEADER_SIZE > UINT32_MAX) {
    if (a->flags & GRF_NOUPGRADE) return GrfFail(a, GRF_E_TOOLARGE, GRFD_OFFSET_32);
    kind = GRF_KIND_VARUV;
  }
  // The table must be on the disk before a header that points at it; the flusher has
  // written most of the data by now.
  GrfStopFlusher(a);
  if (!a->stream->Flush()) return GrfFail(a, GRF_E_IO, GRFD_FLUSH);
  const GRFHEADERWRITE header = GrfWriteHeader(a, tableOffset, count, form, kind);
  if (header == GRF_HEADER_UNCHANGED) return GrfFail(a, GRF_E_IO, GRFD_HEADER_WRITE);
  if (header == GRF_HEADER_UNKNOWN) {
    // Whether the old or the new header is on disk is unknown, and both are valid as
    // long as nothing is cut off: keep every byte from here on.
    a->flags |= GRF_STATE_UNCERTAIN;
    return GrfFail(a, GRF_E_IO, GRFD_HEADER_WRITE);
  }
  a->flags &= ~(GRF_STATE_MODIFIED | GRF_STATE_UNCERTAIN);
  a->version = form;
  a->headerKind = kind;
  a->tableOffset = tableOffset;
  a->tableSize = tableSize;
  a->entryCount = count;
  if (!a->stream->Flush()) {
    // The new header may not have reached the disk: the old one, and the old table
    // it points at, may be what is there. Nothing is cut off and the free map stays
    // as it was, keeping both tables' ranges from reuse.
    a->flags |= GRF_STATE_UNCERTAIN;
    return GrfFail(a, GRF_E_IO, GRFD_FLUSH);
  }
  uint64_t size = 0;
  a->committedSize = a->stream->GetSize(&size) ? size : a->endOffset;
  if (!GrfRebuildFreeMap(a, true, entries, count)) return false;
  return GrfSucceed(a);
}

bool CommitNow(GRFARCHIVE* a) {
  // Everything gathered goes to the disk first, and the table is written directly: it
  // must be there before the header.
  if (!GrfFlushAppends(a)) return false;
  uint8_t* const gathering = a->appendBuffer;
  a->appendBuffer = nullptr;
  const bool committed = CommitTableAndHeader(a);
  a->appendBuffer = gathering;
  return committed;
}

}  // namespace

bool GrfPrepareChange(GRFARCHIVE* a) {
  if ((a->flags & GRF_STATE_MODIFIED) || a->version >= 0x200) return true;
  if (a->headerKind == GRF_KIND_TRAILER || (a->flags & GRF_NOUPGRADE))
    return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
  // The archive is rewritten as version 0x200 before anything else changes; its
  // entries keep their encryption and flags.
  a->flags |= GRF_STATE_MODIFIED;
  return CommitNow(a);
}

bool GrfCommit(GRFARCHIVE* a) {
  if (!(a->flags & GRF_STATE_MODIFIED)) return GrfSucceed(a, GRF_S_NOTHINGTOWRITE);
  VORN_CHECK(!(a->flags & GRF_READONLY));
  if (a->flags & GRF_STATE_ITERATING) return GrfFail(a, GRF_E_REFUSED, GRFD_NONE);
  return CommitNow(a);
}
