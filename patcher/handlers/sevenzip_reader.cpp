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

// An archive header can ask for any size. A request beyond the memory left is refused
// here, so the SDK reports SZ_ERROR_MEM instead of the allocator giving up on the
// process.
bool FitsIntoMemory(size_t size) {
  if (size < kCheckedAllocation) return true;
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (!GetMemoryStatus(&status)) return true;
  return size <= status.ullAvailPageFile && size <= status.ullAvailVirtual;
}

void* SzAllocate(ISzAllocPtr, size_t size) {
  if (!FitsIntoMemory(size)) return nullptr;
  return Allocate(size ? size : 1);
}

void SzFree(ISzAllocPtr, void* address) {
  if (address) Free(address);
}

const ISzAlloc kSzAlloc = {SzAllocate, SzFree};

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

RESULT ProcessEntry(const CSzArEx* db, ILookInStreamPtr look, UInt32 index, BLOCKCACHE* cache,
                    ArchiveEntryCallback callback, void* context) {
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

  uint32_t flags = 0;
  CStream* output = nullptr;
  if (!callback(name.as<char>(), hasTime ? &modified : nullptr, attributes, size, context, &flags,
                &output)) {
    StreamRelease(&output);
    return SEVENZIP_E_REFUSED;
  }
  if (!output) return PATCH_OK;
  CStreamRef owned(output);
  if (flags & ARCHIVEENTRY_SKIP) return PATCH_OK;
  // Entries without data belong to no block; asking the SDK for them would drop the
  // cached block.
  if (db->FileToFolder[index] == 0xFFFFFFFF) return PATCH_OK;

  size_t offset = 0;
  size_t processed = 0;
  SRes res = SzArEx_Extract(db, look, index, &cache->index, &cache->buffer, &cache->size, &offset,
                            &processed, &kSzAlloc, &kSzAlloc);
  if (res != SZ_OK) return MapSevenZipResult(res);
  if (processed != size || !WriteAll(output, cache->buffer + offset, processed)) {
    return SEVENZIP_E_WRITE;
  }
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

RESULT SevenZipForEach(CStream* archive, ArchiveEntryCallback callback, void* context) {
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

  CSzArEx db;
  SzArEx_Init(&db);
  RESULT result = MapSevenZipResult(SzArEx_Open(&db, &look.vt, &kSzAlloc, &kSzAlloc));
  BLOCKCACHE cache;
  for (UInt32 i = 0; Succeeded(result) && i < db.NumFiles; ++i) {
    result = ProcessEntry(&db, &look.vt, i, &cache, callback, context);
  }
  if (cache.buffer) Free(cache.buffer);
  SzArEx_Free(&db, &kSzAlloc);
  return result;
}
