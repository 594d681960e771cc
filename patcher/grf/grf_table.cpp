// Reading the file table of every version into the index.
#include <string.h>

#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_crypt.h"
#include "patcher/grf/grf_table_inflate.h"
#include "support/stream.h"

namespace {

// The sizes and offset that mark a directory record (counted, never indexed).
constexpr uint32_t kDirCompressed = 1097;
constexpr uint32_t kDirAligned = 1812;
constexpr uint32_t kDirReal = 1372;
constexpr uint64_t kDirOffset = 1372;

// What version 0x1xx adds to the sizes it stores.
constexpr uint32_t kOldCompressedBias = 715;
constexpr uint32_t kOldAlignedBias = 37579;

struct RECORD {
  const char* name;
  size_t nameLength;
  uint32_t compressedSize;
  uint32_t alignedSize;
  uint32_t realSize;
  uint8_t flags;
  uint64_t offset;  // absolute
};

bool IsDirectory(const RECORD& r, uint64_t relative) {
  return r.compressedSize == kDirCompressed && r.alignedSize == kDirAligned &&
         r.realSize == kDirReal && relative == kDirOffset;
}

bool AddRecord(GRFARCHIVE* a, const RECORD& r) {
  GRFENTRY* e = a->index.NewEntry(r.name, r.nameLength);
  if (!e) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  e->offset = r.offset;
  e->compressedSize = r.compressedSize;
  e->alignedSize = r.alignedSize;
  e->realSize = r.realSize;
  e->flags = r.flags;
  a->index.InsertBulk(e);
  if ((a->flags & GRF_REUSESPACE) && r.alignedSize) {
    // Two more for the header and the table (see GrfRebuildFreeMap).
    if (a->loadRangeCount + 2 >= a->loadRangeCapacity) {
      // The count is known (and bounded by the table's size): one block for all.
      size_t capacity = a->loadRangeCapacity ? a->loadRangeCapacity * 2 : (a->entryCount > 4096 ? a->entryCount : 4096) + 2;
      void* grown = Reallocate(capacity * sizeof(GRFRANGE), a->loadRanges);
      if (!grown) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
      a->loadRanges = static_cast<GRFRANGE*>(grown);
      a->loadRangeCapacity = capacity;
    }
    a->loadRanges[a->loadRangeCount++] = {r.offset, r.alignedSize};
  }
  // Work buffers are sized by these: an entry that claims more than the file holds
  // must not size them (it fails on its own when it is read).
  if (r.offset <= a->committedSize && r.alignedSize <= a->committedSize - r.offset) {
    if (r.alignedSize > a->largestAligned) a->largestAligned = r.alignedSize;
    if (r.realSize > a->largestReal) a->largestReal = r.realSize;
  }
  return true;
}

void SwapNibbles(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((p[i] << 4) | (p[i] >> 4));
}

// Names of version 0x1xx whose data is encrypted only at its head.
bool HasHeaderCryptExtension(const char* name, size_t length) {
  const char* dot = nullptr;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == '.') dot = name + i;
  if (!dot || name + length - dot != 4) return false;
  char ext[4];
  for (int i = 0; i < 3; ++i) {
    char c = dot[1 + i];
    ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  ext[3] = 0;
  return strcmp(ext, "act") == 0 || strcmp(ext, "gat") == 0 || strcmp(ext, "gnd") == 0 ||
         strcmp(ext, "str") == 0;
}

// Version 0x12: L, type, absolute offset, stored size, real size, L + 1 name bytes with
// their halves exchanged.
bool WalkTrailerTable(GRFARCHIVE* a, uint8_t* t, size_t size, uint32_t count) {
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos == size) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_COUNT);
    if (size - pos < 14) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_SHORT);
    const size_t length = t[pos];
    if (size - pos - 14 < length + 1) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_SHORT);
    uint8_t* name = t + pos + 14;
    SwapNibbles(name, length + 1);
    const uint8_t* end = static_cast<const uint8_t*>(memchr(name, 0, length + 1));
    if (!end) return GrfFail(a, GRF_E_DAMAGED, GRFD_NAME_UNTERMINATED);
    const uint8_t type = t[pos + 1];
    RECORD r = {};
    r.name = reinterpret_cast<const char*>(name);
    r.nameLength = static_cast<size_t>(end - name);
    r.offset = GetU32(t + pos + 2);
    r.compressedSize = r.alignedSize = GetU32(t + pos + 6);
    r.realSize = GetU32(t + pos + 10);
    r.flags = type == 1 ? GRF_ENTRY_FILE : 0;
    pos += length + 15;
    if (type == 2) continue;  // a skipped record still counts
    if (!AddRecord(a, r)) return false;
  }
  return true;
}

// Versions 0x100-0x103: name field length N, the name field, then the biased sizes,
// flags and relative offset. Every entry of these versions is encrypted.
bool WalkOldTable(GRFARCHIVE* a, uint8_t* t, size_t size, uint32_t count) {
  const bool desNames = a->version > 0x100;
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos == size) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_COUNT);
    if (size - pos < 4 + 17) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_SHORT);
    const uint32_t fieldLength = GetU32(t + pos);
    if (fieldLength > size - pos - 4 - 17) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_SHORT);
    uint8_t* field = t + pos + 4;
    uint8_t* name = field;
    size_t room = fieldLength;
    if (desNames) {
      // Two bytes skipped, four ignored, whole blocks between.
      if (fieldLength < 6 || (fieldLength - 6) % 8 != 0)
        return GrfFail(a, GRF_E_DAMAGED, GRFD_NAME_ENCODING);
      name = field + 2;
      room = fieldLength - 6;
      SwapNibbles(name, room);
      for (size_t b = 0; b < room; b += 8) DesOneRound(name + b);
    } else {
      for (size_t k = 0; k < room && name[k] != 0; ++k)
        name[k] = static_cast<uint8_t>((name[k] << 4) | (name[k] >> 4));
    }
    const uint8_t* end = static_cast<const uint8_t*>(memchr(name, 0, room));
    if (!end) return GrfFail(a, GRF_E_DAMAGED, GRFD_NAME_UNTERMINATED);
    const uint8_t* fixed = field + fieldLength;
    RECORD r = {};
    r.name = reinterpret_cast<const char*>(name);
    r.nameLength = static_cast<size_t>(end - name);
    r.realSize = GetU32(fixed + 8);
    r.compressedSize = GetU32(fixed) - r.realSize - kOldCompressedBias;
    r.alignedSize = GetU32(fixed + 4) - kOldAlignedBias;
    const uint64_t relative = GetU32(fixed + 13);
    r.offset = relative + GRF_HEADER_SIZE;
    r.flags = static_cast<uint8_t>(
        fixed[12] | (HasHeaderCryptExtension(r.name, r.nameLength) ? GRF_ENTRY_HEADERCRYPT
                                                                   : GRF_ENTRY_MIXCRYPT));
    pos += 4 + fieldLength + 17;
    if (IsDirectory(r, relative)) continue;
    if (!AddRecord(a, r)) return false;
  }
  return true;
}

// Versions 0x200 and 0x300: the name with its terminator, three sizes, flags and the
// relative offset (4 or 8 bytes). With a source the bytes are still being inflated:
// the walk waits for those it needs.
bool WalkTable(GRFARCHIVE* a, const uint8_t* t, size_t size, uint32_t count, size_t offsetBytes,
               CGrfTableInflater* source) {
  const size_t fixedSize = 13 + offsetBytes;
  size_t have = source ? 0 : size;
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos == size) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_COUNT);
    const uint8_t* name = t + pos;
    const uint8_t* end = static_cast<const uint8_t*>(memchr(name, 0, have - pos));
    while (!end && have < size) {
      const size_t searched = have;
      have = source->WaitFor(have + 1);
      if (have == searched) break;  // the inflation ended early
      end = static_cast<const uint8_t*>(memchr(t + searched, 0, have - searched));
    }
    if (!end) return GrfFail(a, GRF_E_DAMAGED, GRFD_NAME_UNTERMINATED);
    const size_t length = static_cast<size_t>(end - name);
    if (size - pos - length - 1 < fixedSize) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_SHORT);
    const size_t next = pos + length + 1 + fixedSize;
    if (next > have && (have = source->WaitFor(next)) < next) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_SHORT);
    const uint8_t* fixed = end + 1;
    RECORD r = {};
    r.name = reinterpret_cast<const char*>(name);
    r.nameLength = length;
    r.compressedSize = GetU32(fixed);
    r.alignedSize = GetU32(fixed + 4);
    r.realSize = GetU32(fixed + 8);
    r.flags = fixed[12];
    const uint64_t relative = offsetBytes == 8 ? GetU64(fixed + 13) : GetU32(fixed + 13);
    if (relative > UINT64_MAX - GRF_HEADER_SIZE) return GrfFail(a, GRF_E_DAMAGED, GRFD_ENTRY_SIZES);
    r.offset = relative + GRF_HEADER_SIZE;
    pos = next;
    if (IsDirectory(r, relative)) continue;
    if (!AddRecord(a, r)) return false;
  }
  return true;
}

// Reads size bytes at offset into a new block (at least 1 byte, freed by the caller).
bool ReadBlock(GRFARCHIVE* a, uint64_t offset, uint64_t size, CAllocPtr* out) {
  if (size > SIZE_MAX - 1) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  out->reset(Allocate(size ? static_cast<size_t>(size) : 1));
  if (!*out) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  if (size && !GrfReadExact(a->stream, offset, out->get(), static_cast<size_t>(size)))
    return GrfFail(a, GRF_E_IO, GRFD_TABLE_READ);
  return true;
}

// Tables at least this large are inflated on a thread of their own while they are
// walked.
constexpr size_t kInflateAside = static_cast<size_t>(1) << 20;

// The smallest record of each table form: a one-byte name (with its terminator where
// the form has one) and the fixed fields.
constexpr size_t kTrailerRecordMin = 15;
constexpr size_t kOldRecordMin = 4 + 1 + 17;
constexpr size_t kRecordMin200 = 1 + 17;
constexpr size_t kRecordMin300 = 1 + 21;

// Sizes the index for the records the table can hold at most, whatever the count says.
bool InitIndex(GRFARCHIVE* a, size_t length, size_t recordMin) {
  if (a->entryCount > length / recordMin) return GrfFail(a, GRF_E_DAMAGED, GRFD_RECORD_COUNT);
  if (!a->index.Init(a->entryCount)) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  return true;
}

// Versions 0x200 and 0x300: a small header with the two sizes, then the zlib data,
// walked as it is inflated.
bool ReadAndWalkCompressed(GRFARCHIVE* a, uint64_t fileSize, uint32_t headerSize) {
  const size_t offsetBytes = headerSize == 12 ? 8 : 4;
  const size_t recordMin = headerSize == 12 ? kRecordMin300 : kRecordMin200;
  if (a->tableOffset > fileSize || fileSize - a->tableOffset < headerSize)
    return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_RANGE);
  uint8_t head[12];
  if (!GrfReadExact(a->stream, a->tableOffset, head, headerSize))
    return GrfFail(a, GRF_E_IO, GRFD_TABLE_READ);
  const uint8_t* sizes = head + headerSize - 8;
  const uint32_t compressed = GetU32(sizes);
  const uint32_t uncompressed = GetU32(sizes + 4);
  if (compressed > fileSize - a->tableOffset - headerSize)
    return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_RANGE);
  a->tableSize = static_cast<uint64_t>(headerSize) + compressed;
  if (uncompressed > compressed * GRF_ZLIB_EXPANSION) return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_EXPANSION);
  if (compressed == 0 || uncompressed == 0) {
    if (a->entryCount != 0) return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_EMPTY);
    return InitIndex(a, 0, recordMin);
  }
  if (!InitIndex(a, uncompressed, recordMin)) return false;
  CAllocPtr packed;
  if (!ReadBlock(a, a->tableOffset + headerSize, compressed, &packed)) return false;
  CAllocPtr table(Allocate(uncompressed));
  if (!table) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_NONE);
  if (a->decompressor == GrfZlibUncompress && uncompressed >= kInflateAside) {
    CGrfTableInflater inflater(packed.as<uint8_t>(), compressed, table.as<uint8_t>(), uncompressed);
    if (inflater.Start()) {
      const bool walked = WalkTable(a, table.as<uint8_t>(), uncompressed, a->entryCount, offsetBytes, &inflater);
      // A table that does not inflate is damaged as such, whatever the walk made of it.
      RESULT result = GRF_OK;
      const uint32_t detail = inflater.Finish(&result);
      if (detail != GRFD_NONE) return GrfFail(a, result, detail);
      return walked;
    }
  }
  unsigned long length = uncompressed;
  int rc = a->decompressor(table.as<unsigned char>(), &length, packed.as<unsigned char>(), compressed);
  if (rc == -4) return GrfFail(a, GRF_E_OUTOFMEMORY, GRFD_TABLE_INFLATE);
  if (rc != 0) return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_INFLATE);
  if (length != uncompressed) return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_LENGTH);
  return WalkTable(a, table.as<uint8_t>(), uncompressed, a->entryCount, offsetBytes, nullptr);
}

bool ReadAndWalk(GRFARCHIVE* a) {
  const uint64_t fileSize = a->committedSize;
  const uint32_t count = a->entryCount;
  CAllocPtr table;
  size_t length = 0;
  switch (a->version >> 8) {
    case 0: {
      if (a->version != 0x12) return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
      if (fileSize < GRF_TRAILER_SIZE || a->tableOffset > fileSize - GRF_TRAILER_SIZE)
        return GrfFail(a, GRF_E_DAMAGED, GRFD_TABLE_RANGE);
      a->tableSize = fileSize - GRF_TRAILER_SIZE - a->tableOffset;
      length = static_cast<size_t>(a->tableSize);
      if (!ReadBlock(a, a->tableOffset, a->tableSize, &table) || !InitIndex(a, length, kTrailerRecordMin)) return false;
      return WalkTrailerTable(a, table.as<uint8_t>(), length, count);
    }
    case 1:
      if (a->version >= 0x104) return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
      // The table runs to the end of the file.
      a->tableSize = fileSize - a->tableOffset;
      length = static_cast<size_t>(a->tableSize);
      if (!ReadBlock(a, a->tableOffset, a->tableSize, &table) || !InitIndex(a, length, kOldRecordMin)) return false;
      return WalkOldTable(a, table.as<uint8_t>(), length, count);
    case 2:
      if (a->version > 0x200) return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
      return ReadAndWalkCompressed(a, fileSize, 8);
    case 3:
      if (a->version > 0x300) return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
      return ReadAndWalkCompressed(a, fileSize, 12);
    default:
      return GrfFail(a, GRF_E_VERSION, GRFD_VERSION);
  }
}

}  // namespace

bool GrfReadTable(GRFARCHIVE* a) {
  a->largestAligned = 0;
  a->largestReal = 0;
  const bool read = ReadAndWalk(a);
  a->index.FlushBulk();
  if (!read) {
    a->index.Clear();
    return false;
  }
  a->flags |= GRF_STATE_LOADED;
  return GrfSucceed(a);
}
