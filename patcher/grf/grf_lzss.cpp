/*
 * Expands groups of one control byte and up to eight items, lowest bit first: a clear bit copies a
 * literal byte, a set bit repeats earlier output.
 */
#include "patcher/grf/grf_lzss.h"

bool LzssDecode(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize) {
  size_t in = 0;
  size_t out = 0;
  while (in < inputSize) {
    const uint8_t control = input[in++];
    for (int bit = 0; bit < 8 && in < inputSize; ++bit) {
      if ((control & (1u << bit)) == 0) {
        if (out == outputSize) return false;
        output[out++] = input[in++];
        continue;
      }
      if (inputSize - in < 2) return false;
      const unsigned word = input[in] | (static_cast<unsigned>(input[in + 1]) << 8);
      in += 2;
      // Word 0x3005 gives distance 5 and length 3 + 2 = 5; lengths run from 2 to 17, so distance 0
      // fails the check below.
      const size_t distance = word & 0xFFF;
      const size_t length = (word >> 12) + 2;
      // Copies never overlap themselves and never reach before the output's start.
      if (distance > out || distance < length) return false;
      if (length > outputSize - out) return false;
      for (size_t i = 0; i < length; ++i) output[out + i] = output[out - distance + i];
      out += length;
    }
  }
  return out == outputSize;
}
