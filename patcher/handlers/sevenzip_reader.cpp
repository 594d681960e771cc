#include "patcher/handlers/sevenzip_reader.h"

#include <windows.h>
#include <stdint.h>
#include <string.h>

#include "7z.h"
#include "7zCrc.h"
#include "support/allocator.h"
#include "support/charset.h"
#include "support/stream.h"
#include "support/system.h"

namespace {

constexpr size_t kLookBufferSize = 1 << 18;
constexpr size_t kMaxPiece = 1 << 28;               // one read or write call
constexpr size_t kCheckedAllocation = 64u << 20;    // sizes worth a look at free memory
// No coder the SDK reads turns one packed byte into more than about 7,100 bytes
// (LZMA at its best spends 0.31 bits on 273 bytes; PPMd, the filters and copying
// expand less), so a claim beyond twice that is damage, not data.
constexpr uint64_t kMaxExpansion = 1 << 14;
constexpr uint64_t kExpansionSlack = 16u << 20;     // tables and headers of any archive

// A block the size of the memory left would page the machine to a halt; a request
// beyond the available memory is refused before it is made, as out of memory.
bool FitsIntoMemory(uint64_t size) {
  if (size < kCheckedAllocation) return true;
  MEMFIGURES figures;
  if (!GetMemoryFigures(&figures)) return true;
  return size <= figures.physical && size <= figures.virtualMemory;
}

// The program's allocator for the SDK, with two refusals: what this archive cannot
// hold (an impossible claim: damage) and what memory cannot hold.
struct SZALLOCATOR {
  ISzAlloc vt;
  uint64_t limit;   // the largest size this archive can produce
  bool impossible;  // a request went beyond it
};

void* SzAllocate(ISzAllocPtr p, size_t size) {
  SZALLOCATOR* allocator = reinterpret_cast<SZALLOCATOR*>(const_cast<ISzAlloc*>(p));
  if (size > allocator->limit) {
    allocator->impossible = true;
    return nullptr;
  }
  if (!FitsIntoMemory(size)) return nullptr;
  return Allocate(size ? size : 1);
}

void SzFree(ISzAllocPtr, void* address) {
  if (address) Free(address);
}

uint64_t ExpansionLimit(uint64_t packed) {
  if (packed > (UINT64_MAX - kExpansionSlack) / kMaxExpansion) return UINT64_MAX;
  return packed * kMaxExpansion + kExpansionSlack;
}

// The SDK's seekable input over a CStream: positioned reads from our own position.
struct SZINSTREAM {
  ISeekInStream vt;
  CStream* stream;
  uint64_t pos;
};

SRes SzRead(ISeekInStreamPtr p, void* buffer, size_t* size) {
  SZINSTREAM* in = reinterpret_cast<SZINSTREAM*>(const_cast<ISeekInStream*>(p));
  size_t want = *size < kMaxPiece ? *size : kMaxPiece;
  size_t done = 0;
  *size = 0;
  if (want && !in->stream->ReadAt(in->pos, buffer, want, &done)) return SZ_ERROR_READ;
  in->pos += done;
  *size = done;
  return SZ_OK;
}

SRes SzSeek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
  SZINSTREAM* in = reinterpret_cast<SZINSTREAM*>(const_cast<ISeekInStream*>(p));
  int64_t base = 0;
  switch (origin) {
    case SZ_SEEK_SET:
      break;
    case SZ_SEEK_CUR:
      base = static_cast<int64_t>(in->pos);
      break;
    case SZ_SEEK_END: {
      uint64_t size = 0;
      if (*pos > 0) return SZ_ERROR_PARAM;
      if (!in->stream->GetSize(&size)) return SZ_ERROR_READ;
      base = static_cast<int64_t>(size);
      break;
    }
    default:
      return SZ_ERROR_PARAM;
  }
  if (*pos < 0) {
    if (*pos == INT64_MIN || base < -*pos) return SZ_ERROR_PARAM;
  } else if (*pos > INT64_MAX - base) {
    return SZ_ERROR_PARAM;
  }
  int64_t target = base + *pos;
  in->pos = static_cast<uint64_t>(target);
  *pos = target;
  return SZ_OK;
}

bool WriteAll(CStream* output, const Byte* data, size_t size) {
  while (size > 0) {
    size_t piece = size < kMaxPiece ? size : kMaxPiece;
    if (!output->WriteExact(data, piece)) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

// The entry's name in the ANSI code page; null with *result set on failure.
char* EntryName(const CSzArEx* db, UInt32 index, RESULT* result) {
  // An archive without a names property has no offsets table at all.
  size_t length = db->FileNameOffsets ? SzArEx_GetFileNameUtf16(db, index, nullptr) : 0;
  if (length <= 1) {
    *result = SEVENZIP_E_FAIL;
    return nullptr;
  }
  CAllocPtr wide(Allocate(length * sizeof(UInt16)));
  if (!wide) {
    *result = SEVENZIP_E_NOMEMORY;
    return nullptr;
  }
  SzArEx_GetFileNameUtf16(db, index, wide.as<UInt16>());
  char* name = nullptr;
  if (!ToAnsiAlloc(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.as<wchar_t>(), static_cast<int>(length - 1),
                   &name, nullptr)) {
    *result = SEVENZIP_E_NOMEMORY;
    return nullptr;
  }
  return name;
}

// The decompressed solid block kept across entries.
struct BLOCKCACHE {
  UInt32 index = 0xFFFFFFFF;
  Byte* buffer = nullptr;
  size_t size = 0;
};

// A block is decompressed whole into memory: its size is checked against what its
// packed bytes can hold and against the memory left before the SDK asks for it.
RESULT CheckBlock(const CSzArEx* db, UInt32 folder, uint64_t archiveSize) {
  const CSzAr* ar = &db->db;
  uint64_t unpacked = SzAr_GetFolderUnpackSize(ar, folder);
  uint64_t start = ar->PackPositions[ar->FoStartPackStreamIndex[folder]];
  uint64_t end = ar->PackPositions[ar->FoStartPackStreamIndex[folder + 1]];
  uint64_t packed = end > start ? end - start : 0;
  if (packed > archiveSize) packed = archiveSize;
  if (unpacked > ExpansionLimit(packed)) return SEVENZIP_E_DAMAGED;
  if (unpacked > SIZE_MAX || !FitsIntoMemory(unpacked)) return SEVENZIP_E_NOMEMORY;
  return PATCH_OK;
}

// What one walk over the archive keeps.
struct SEVENZIPWALK {
  const CSzArEx* db;
  ILookInStreamPtr look;
  BLOCKCACHE cache;
  SZALLOCATOR* allocator;
  uint64_t archiveSize;
  ArchiveEntryCallback callback;
  void* context;
  ArchiveEntryWritten written;
};

RESULT ProcessEntry(SEVENZIPWALK* walk, UInt32 index) {
  const CSzArEx* db = walk->db;
  BLOCKCACHE* cache = &walk->cache;
  RESULT result = PATCH_OK;
  CAllocPtr name(EntryName(db, index, &result));
  if (!name) return result;
  bool directory = SzArEx_IsDir(db, index);
  uint32_t attributes = SzBitWithVals_Check(&db->Attribs, index) ? db->Attribs.Vals[index] : 0;
  if (directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  FILETIME modified;
  bool hasTime = SzBitWithVals_Check(&db->MTime, index);
  if (hasTime) {
    modified.dwLowDateTime = db->MTime.Vals[index].Low;
    modified.dwHighDateTime = db->MTime.Vals[index].High;
  }
  uint64_t size = SzArEx_GetFileSize(db, index);

  // Entries without data belong to no block; asking the SDK for them would drop the
  // cached block.
  UInt32 folder = db->FileToFolder[index];
  bool hasData = folder != 0xFFFFFFFF;
  // A block's claim is judged before its first entry is offered, so no file is made
  // for what the archive cannot hold.
  if (hasData && folder != cache->index) {
    RESULT r = CheckBlock(db, folder, walk->archiveSize);
    if (Failed(r)) return r;
  }

  uint32_t flags = 0;
  CStream* output = nullptr;
  if (!walk->callback(name.as<char>(), hasTime ? &modified : nullptr, attributes, size,
                      walk->context, &flags, &output)) {
    StreamRelease(&output);
    return SEVENZIP_E_REFUSED;
  }
  if (!output) return PATCH_OK;
  CStreamRef owned(output);
  if (flags & ARCHIVEENTRY_SKIP) return PATCH_OK;
  if (hasData) {
    size_t offset = 0;
    size_t processed = 0;
    ISzAllocPtr alloc = &walk->allocator->vt;
    SRes res = SzArEx_Extract(db, walk->look, index, &cache->index, &cache->buffer, &cache->size,
                              &offset, &processed, alloc, alloc);
    if (res != SZ_OK) return walk->allocator->impossible ? SEVENZIP_E_DAMAGED : MapSevenZipResult(res);
    if (processed != size || !WriteAll(output, cache->buffer + offset, processed)) {
      return SEVENZIP_E_WRITE;
    }
  }
  owned = CStreamRef();
  if (walk->written && !walk->written(walk->context)) return SEVENZIP_E_REFUSED;
  return PATCH_OK;
}

}  // namespace

RESULT MapSevenZipResult(int sdkResult) {
  switch (sdkResult) {
    case SZ_OK:
      return PATCH_OK;
    case SZ_ERROR_DATA:
    case SZ_ERROR_CRC:
    case SZ_ERROR_ARCHIVE:
    case SZ_ERROR_NO_ARCHIVE:
      return SEVENZIP_E_DAMAGED;
    case SZ_ERROR_MEM:
      return SEVENZIP_E_NOMEMORY;
    case SZ_ERROR_UNSUPPORTED:
      return SEVENZIP_E_UNSUPPORTED;
    case SZ_ERROR_PARAM:
      return SEVENZIP_E_PARAM;
    case SZ_ERROR_INPUT_EOF:
      return SEVENZIP_E_TRUNCATED;
    case SZ_ERROR_READ:
      return SEVENZIP_E_READ;
    case SZ_ERROR_OUTPUT_EOF:
    case SZ_ERROR_WRITE:
      return SEVENZIP_E_WRITE;
    case SZ_ERROR_PROGRESS:
      return SEVENZIP_E_STOPPED;
    case SZ_ERROR_FAIL:
      return SEVENZIP_E_FAIL;
    case SZ_ERROR_THREAD:
      return SEVENZIP_E_THREAD;
    default:
      return PATCH_E_NORESULT;
  }
}

RESULT SevenZipForEach(CStream* archive, ArchiveEntryCallback callback, void* context,
                       ArchiveEntryWritten written) {
  uint64_t archiveSize = 0;
  if (!archive->GetSize(&archiveSize)) return SEVENZIP_E_READ;
  CrcGenerateTable();
  CAllocPtr lookBuffer(Allocate(kLookBufferSize));
  if (!lookBuffer) return SEVENZIP_E_NOMEMORY;

  SZINSTREAM in;
  in.vt.Read = SzRead;
  in.vt.Seek = SzSeek;
  in.stream = archive;
  in.pos = 0;
  CLookToRead2 look;
  LookToRead2_CreateVTable(&look, False);
  look.buf = lookBuffer.as<Byte>();
  look.bufSize = kLookBufferSize;
  look.realStream = &in.vt;
  LookToRead2_INIT(&look);

  SZALLOCATOR allocator = {{SzAllocate, SzFree}, ExpansionLimit(archiveSize), false};
  CSzArEx db;
  SzArEx_Init(&db);
  SRes opened = SzArEx_Open(&db, &look.vt, &allocator.vt, &allocator.vt);
  RESULT result = allocator.impossible ? SEVENZIP_E_DAMAGED : MapSevenZipResult(opened);
  SEVENZIPWALK walk = {&db, &look.vt, BLOCKCACHE(), &allocator, archiveSize, callback, context,
                       written};
  for (UInt32 i = 0; Succeeded(result) && i < db.NumFiles; ++i) result = ProcessEntry(&walk, i);
  if (walk.cache.buffer) Free(walk.cache.buffer);
  SzArEx_Free(&db, &allocator.vt);
  return result;
}
