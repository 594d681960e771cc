/*
 * Computes zlib's CRC-32 over memory of any length, in pieces of at most 1 GiB, with the value
 * carried from piece to piece and, through previous, from call to call.
 */
#include "support/crc32.h"

#include <zlib.h>

uint32_t Crc32Update(uint32_t previous, const void* data, size_t length) {
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong crc = previous;
  // zlib takes 32-bit lengths.
  while (length > 0) {
    uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = crc32(crc, p, piece);
    p += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t Crc32(const void* data, size_t length) { return Crc32Update(0, data, length); }
