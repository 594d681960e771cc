#include "patcher/grf/grf_table_deflate.h"

#include <windows.h>
#include <string.h>
#include <zlib.h>

#include "support/allocator.h"

namespace {

// Level 4 measured best for tables of names: three times as fast as the default level,
// a few percent larger, and faster to inflate when the archive is opened.
constexpr int kLevel = 4;
constexpr size_t kWindow = 32 * 1024;
constexpr size_t kMinPart = static_cast<size_t>(1) << 20;
constexpr size_t kMaxParts = 8;

struct PART {
  const uint8_t* data;
  size_t size;
  const uint8_t* dictionary;  // the bytes just before data, or null for the first part
  size_t dictionarySize;
  bool last;
  uint8_t* out;
  size_t outSize;
  size_t capacity;
  uLong adler;
  bool ok;
};

DWORD WINAPI DeflatePart(void* context) {
  PART* part = static_cast<PART*>(context);
  part->ok = false;
  part->adler = adler32(adler32(0, nullptr, 0), part->data, static_cast<uInt>(part->size));
  z_stream z = {};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  bool ok = !part->dictionary ||
            deflateSetDictionary(&z, part->dictionary, static_cast<uInt>(part->dictionarySize)) == Z_OK;
  z.next_in = const_cast<Bytef*>(part->data);
  z.avail_in = static_cast<uInt>(part->size);
  z.next_out = part->out;
  z.avail_out = static_cast<uInt>(part->capacity);
  // All of the part in one call: the output has room for its bound.
  const int rc = ok ? deflate(&z, part->last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
  part->outSize = part->capacity - z.avail_out;
  part->ok = z.avail_in == 0 && (part->last ? rc == Z_STREAM_END : rc == Z_OK);
  deflateEnd(&z);
  return 0;
}

}  // namespace

bool GrfDeflateTable(const uint8_t* raw, size_t size, size_t reserve, uint8_t** out, uint32_t* outSize,
                     size_t* outCapacity) {
  *out = nullptr;
  if (size == 0 || size > UINT32_MAX) return false;
  size_t parts = size / kMinPart;
  if (parts < 1) parts = 1;
  if (parts > kMaxParts) parts = kMaxParts;
  const size_t partSize = (size + parts - 1) / parts;
  PART list[kMaxParts] = {};
  HANDLE threads[kMaxParts] = {};
  bool ok = true;
  size_t count = 0;
  for (size_t at = 0; at < size; at += partSize, ++count) {
    PART& p = list[count];
    p.data = raw + at;
    p.size = size - at < partSize ? size - at : partSize;
    p.dictionarySize = at < kWindow ? at : kWindow;
    p.dictionary = at ? raw + at - p.dictionarySize : nullptr;
    p.last = at + p.size == size;
    // The raw bound, and room for the flush marker.
    p.capacity = p.size + p.size / 1000 + 64 + (p.size >> 12) + (p.size >> 14) + (p.size >> 25) + 16;
    p.out = static_cast<uint8_t*>(Allocate(p.capacity));
    ok = ok && p.out != nullptr;
  }
  for (size_t i = 0; ok && i < count; ++i) {
    threads[i] = CreateThread(nullptr, 0, DeflatePart, &list[i], 0, nullptr);
    if (!threads[i]) DeflatePart(&list[i]);
  }
  size_t total = 0;
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < count; ++i) {
    if (threads[i]) {
      WaitForSingleObject(threads[i], INFINITE);
      CloseHandle(threads[i]);
    }
    ok = ok && list[i].ok;
    if (ok) {
      total += list[i].outSize;
      adler = adler32_combine(adler, list[i].adler, static_cast<z_off_t>(list[i].size));
    }
  }
  const size_t streamSize = 2 + total + 4;
  uint8_t* block = ok && streamSize <= UINT32_MAX ? static_cast<uint8_t*>(Allocate(reserve + streamSize)) : nullptr;
  if (block) {
    // The zlib header: deflate with a 32 KiB window, "fast" compression level, no dictionary.
    uint8_t* p = block + reserve;
    *p++ = 0x78;
    *p++ = 0x5E;
    for (size_t i = 0; i < count; ++i) {
      memcpy(p, list[i].out, list[i].outSize);
      p += list[i].outSize;
    }
    for (int shift = 24; shift >= 0; shift -= 8) *p++ = static_cast<uint8_t>(adler >> shift);
    *out = block;
    *outSize = static_cast<uint32_t>(streamSize);
    *outCapacity = reserve + streamSize;
  }
  for (size_t i = 0; i < count; ++i)
    if (list[i].out) Free(list[i].out);
  return block != nullptr;
}
