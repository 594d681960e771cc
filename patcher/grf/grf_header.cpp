// The three header kinds: "Varuv Azirivo" and "Razoro da Vozid" at the start of the
// file, or the 9-byte trailer of version 0x12 at its end.
#include <windows.h>
#include <string.h>

#include "patcher/grf/grf_archive_state.h"
#include "support/stream.h"

namespace {

const char kVaruvMagic[] = "Varuv Azirivo";      // 13 characters and the NUL
const char kRazoroMagic[] = "Razoro da Vozid";   // 15 characters and the NUL
constexpr uint8_t kVaruvMark[2] = {0x52, 0x4C};

// Readers only subtract the seed; it varies so that the count field does not read as
// the count.
uint32_t NewSeed(uint64_t relativeTableOffset) {
  return GetTickCount() % 6 + static_cast<uint32_t>(relativeTableOffset) / 15;
}

void FormatRazoroTail(uint8_t* tail, uint64_t relative, uint32_t count, uint32_t version) {
  uint32_t seed = NewSeed(relative);
  PutU32(tail, static_cast<uint32_t>(relative));
  PutU32(tail + 4, seed);
  PutU32(tail + 8, count + seed + 7);
  PutU32(tail + 12, version);
}

void FormatVaruvTail(uint8_t* tail, uint64_t relative, uint32_t count, uint32_t version) {
  PutU64(tail, relative);
  PutU32(tail + 8, count);
  PutU32(tail + 12, version);
}

}  // namespace

RESULT GrfReadHeader(CStream* stream, uint64_t size, GRFHEADERINFO* info, uint32_t* detail) {
  memset(info, 0, sizeof(*info));
  *detail = GRFD_NONE;
  if (size >= GRF_HEADER_SIZE) {
    uint8_t head[GRF_HEADER_SIZE];
    if (!GrfReadExact(stream, 0, head, sizeof(head))) {
      *detail = GRFD_HEADER_READ;
      return GRF_E_IO;
    }
    const uint64_t room = size - GRF_HEADER_SIZE;
    if (memcmp(head, kVaruvMagic, sizeof(kVaruvMagic)) == 0) {
      uint64_t relative = GetU64(head + 30);
      if (relative >= room) {
        *detail = GRFD_TABLE_OFFSET;
        return GRF_E_DAMAGED;
      }
      info->kind = GRF_KIND_VARUV;
      info->tableOffset = relative + GRF_HEADER_SIZE;
      info->entryCount = GetU32(head + 38);
      info->version = GetU32(head + 42);
      return GRF_OK;
    }
    if (memcmp(head, kRazoroMagic, sizeof(kRazoroMagic)) == 0) {
      uint32_t relative = GetU32(head + 30);
      if (relative >= room) {
        *detail = GRFD_TABLE_OFFSET;
        return GRF_E_DAMAGED;
      }
      info->kind = GRF_KIND_RAZORO;
      info->tableOffset = static_cast<uint64_t>(relative) + GRF_HEADER_SIZE;
      info->entryCount = GetU32(head + 38) - GetU32(head + 34) - 7;
      info->version = GetU32(head + 42);
      return GRF_OK;
    }
  }
  if (size >= GRF_TRAILER_SIZE) {
    uint8_t tail[GRF_TRAILER_SIZE];
    if (!GrfReadExact(stream, size - GRF_TRAILER_SIZE, tail, sizeof(tail))) {
      *detail = GRFD_HEADER_READ;
      return GRF_E_IO;
    }
    if (tail[8] == 0x12) {
      uint32_t offset = GetU32(tail);
      uint32_t count = GetU32(tail + 4);
      if (offset >= size) {
        *detail = GRFD_TABLE_OFFSET;
        return GRF_E_DAMAGED;
      }
      info->kind = GRF_KIND_TRAILER;
      info->tableOffset = offset;
      info->entryCount = (count >> 16) | (count << 16);
      info->version = 0x12;
      return GRF_OK;
    }
  }
  *detail = GRFD_NO_HEADER;
  return GRF_E_VERSION;
}

bool GrfWriteEmptyArchive(CStream* stream) {
  uint8_t bytes[GRF_HEADER_SIZE + 8] = {};
  memcpy(bytes, kRazoroMagic, sizeof(kRazoroMagic));
  FormatRazoroTail(bytes + 30, 0, 0, 0x200);
  return GrfWriteExact(stream, 0, bytes, sizeof(bytes));
}

bool GrfWriteEmpty(CStream* stream, uint32_t version) {
  if (version == 0x200) return GrfWriteEmptyArchive(stream);
  if (version != 0x300) return false;
  // The header and the 12-byte table header {0, 0, 0} of an empty table.
  uint8_t bytes[GRF_HEADER_SIZE + 12] = {};
  memcpy(bytes, kVaruvMagic, sizeof(kVaruvMagic));
  memcpy(bytes + sizeof(kVaruvMagic), kVaruvMark, sizeof(kVaruvMark));
  FormatVaruvTail(bytes + 30, 0, 0, 0x300);
  return GrfWriteExact(stream, 0, bytes, sizeof(bytes));
}

namespace {

// After a failed write: which of the two headers the file holds now.
GRFHEADERWRITE CheckHeader(CStream* stream, uint64_t offset, const uint8_t* before, bool haveBefore,
                           const uint8_t* after, size_t size) {
  uint8_t now[GRF_HEADER_SIZE];
  if (!GrfReadExact(stream, offset, now, size)) return GRF_HEADER_UNKNOWN;
  if (memcmp(now, after, size) == 0) return GRF_HEADER_WRITTEN;
  if (haveBefore && memcmp(now, before, size) == 0) return GRF_HEADER_UNCHANGED;
  return GRF_HEADER_UNKNOWN;
}

GRFHEADERWRITE WriteChecked(CStream* stream, uint64_t offset, const uint8_t* bytes, size_t size) {
  uint8_t before[GRF_HEADER_SIZE];
  const bool haveBefore = GrfReadExact(stream, offset, before, size);
  if (GrfWriteExact(stream, offset, bytes, size)) return GRF_HEADER_WRITTEN;
  return CheckHeader(stream, offset, before, haveBefore, bytes, size);
}

}  // namespace

GRFHEADERWRITE GrfWriteHeader(GRFARCHIVE* archive, uint64_t tableOffset, uint32_t count,
                              uint32_t version, uint32_t kind) {
  const uint64_t relative = tableOffset - GRF_HEADER_SIZE;
  uint8_t tail[16];
  if (kind == GRF_KIND_RAZORO) {
    FormatRazoroTail(tail, relative, count, version);
    return WriteChecked(archive->stream, 30, tail, sizeof(tail));
  }
  FormatVaruvTail(tail, relative, count, version);
  if (archive->headerKind == GRF_KIND_VARUV) return WriteChecked(archive->stream, 30, tail, sizeof(tail));
  // A "Razoro da Vozid" archive whose table moved beyond 4 GiB: one write of the whole
  // header, so no mixture of the two kinds can reach the disk.
  uint8_t head[GRF_HEADER_SIZE] = {};
  memcpy(head, kVaruvMagic, sizeof(kVaruvMagic));
  memcpy(head + sizeof(kVaruvMagic), kVaruvMark, sizeof(kVaruvMark));
  memcpy(head + 30, tail, sizeof(tail));
  return WriteChecked(archive->stream, 0, head, sizeof(head));
}
