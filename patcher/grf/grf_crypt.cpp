/*
 * Decrypts archive entries in place with a single DES round under a zero key, where full DES runs
 * sixteen rounds with a key schedule. GrfDecryptEntry picks the 8-byte blocks by the entry's flags
 * and, for mixed encryption, by a cycle taken from the compressed size; chosen blocks go through
 * DesOneRound and some of the others through ShuffleBlock. The standard's bit tables are expanded
 * on first use into byte-wise lookup tables that later calls only read. Blocks are handled
 * independently of each other, with no chaining.
 */
#include "patcher/grf/grf_crypt.h"

#include "patcher/grf/grf_archive.h"

namespace {

// The tables of the DES standard (FIPS 46-3); entries are 1-based bit numbers.
const uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

// The inverse of the initial permutation: that one puts input bit 1 in place 40, and the first
// entry here fetches bit 40 back into place 1.
const uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
};

// Widens 32 bits to eight groups of six. Neighbouring groups share their edge bits, wrapping
// round, so the first group starts with bit 32 and the last ends with bit 1.
const uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
};

const uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// Each box is its four rows of 16 laid end to end, indexed as row * 16 + column.
const uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Bit k (1-based, most significant first) of an inBits-wide value.
uint64_t PermuteBits(uint64_t in, int inBits, const uint8_t* table, int outBits) {
  uint64_t out = 0;
  for (int i = 0; i < outBits; ++i) {
    // Turns a 1-based number counted from the top into a right shift: with inBits 64, entry 58 is
    // read by shifting 6.
    uint64_t bit = (in >> (inBits - table[i])) & 1;
    out |= bit << (outBits - 1 - i);
  }
  return out;
}

// Byte-wise lookup tables built once from the bit tables above: a permutation is the OR
// of the images of its input bytes.
struct DESTABLES {
  uint64_t initial[8][256];
  uint64_t final[8][256];
  uint64_t expansion[4][256];
  uint32_t sp[8][64];  // S-box i followed by P, for a 6-bit group

  DESTABLES() {
    for (int position = 0; position < 8; ++position) {
      for (int value = 0; value < 256; ++value) {
        // One input byte in its place with all other bits zero; position 0 is the most significant
        // byte. The readers of these tables must shift the same way.
        uint64_t in = static_cast<uint64_t>(value) << (56 - 8 * position);
        initial[position][value] = PermuteBits(in, 64, kInitialPermutation, 64);
        final[position][value] = PermuteBits(in, 64, kFinalPermutation, 64);
      }
    }
    for (int position = 0; position < 4; ++position) {
      for (int value = 0; value < 256; ++value) {
        uint64_t in = static_cast<uint64_t>(value) << (24 - 8 * position);
        expansion[position][value] = PermuteBits(in, 32, kExpansion, 48);
      }
    }
    for (int box = 0; box < 8; ++box) {
      for (int six = 0; six < 64; ++six) {
        // The outer two bits of the group choose the row, the middle four the column. For six = 27
        // (011011) that is row 1, column 13, which holds 5 in the first box.
        int row = ((six >> 4) & 2) | (six & 1);
        int column = (six >> 1) & 15;
        // The first box's four bits belong at the top of the word and the eighth's at the bottom,
        // where P expects them.
        uint64_t s = static_cast<uint64_t>(kSBoxes[box][row * 16 + column]) << (28 - 4 * box);
        sp[box][six] = static_cast<uint32_t>(PermuteBits(s, 32, kPermutation, 32));
      }
    }
  }
};

// A function-local static: the language builds it once, even when several threads make the first
// call together.
const DESTABLES& Tables() {
  static const DESTABLES tables;
  return tables;
}

// OR is enough to combine the parts, since a permutation sends each input bit to a place of its
// own.
uint64_t ByteTable64(const uint64_t (*table)[256], uint64_t block) {
  uint64_t out = 0;
  for (int position = 0; position < 8; ++position)
    out |= table[position][(block >> (56 - 8 * position)) & 0xFF];
  return out;
}

// The first byte becomes the most significant whatever the machine's byte order, so bit 1 of the
// standard is the top bit of p[0].
uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void StoreBigEndian(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

uint32_t RoundFunction(const DESTABLES& t, uint32_t right, uint64_t key) {
  uint64_t e = 0;
  for (int position = 0; position < 4; ++position)
    e |= t.expansion[position][(right >> (24 - 8 * position)) & 0xFF];
  // Just the low 48 bits of the key count; the lookups below mask off anything higher.
  e ^= key;
  uint32_t f = 0;
  for (int box = 0; box < 8; ++box) f |= t.sp[box][(e >> (42 - 6 * box)) & 63];
  return f;
}

// The substitution of the shuffled blocks' last byte: pairs of exchanged values.
uint8_t SubstituteByte(uint8_t value) {
  // No value appears in two pairs, so the first match is the sole one and substituting twice
  // restores the byte.
  static const uint8_t kPairs[7][2] = {
      {0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
      {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE},
  };
  for (const auto& pair : kPairs) {
    if (value == pair[0]) return pair[1];
    if (value == pair[1]) return pair[0];
  }
  return value;
}

// Works from a copy because the outputs overwrite bytes still to be read. Unlike the DES round
// this is not its own inverse: after two passes byte 2 holds the original byte 5, so encrypting
// needs the reverse order.
void ShuffleBlock(uint8_t* block) {
  uint8_t in[8];
  for (int i = 0; i < 8; ++i) in[i] = block[i];
  block[0] = in[3];
  block[1] = in[4];
  block[2] = in[6];
  block[3] = in[0];
  block[4] = in[1];
  block[5] = in[2];
  block[6] = in[5];
  block[7] = SubstituteByte(in[7]);
}

// Zero counts as one digit.
uint32_t DecimalDigits(uint32_t value) {
  uint32_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

uint64_t DesInitialPermutation(uint64_t block) { return ByteTable64(Tables().initial, block); }

uint64_t DesFinalPermutation(uint64_t block) { return ByteTable64(Tables().final, block); }

uint32_t DesRoundFunction(uint32_t right, uint64_t roundKey48) {
  return RoundFunction(Tables(), right, roundKey48);
}

void DesOneRound(uint8_t* block) {
  const DESTABLES& t = Tables();
  uint64_t v = ByteTable64(t.initial, LoadBigEndian(block));
  uint32_t left = static_cast<uint32_t>(v >> 32);
  uint32_t right = static_cast<uint32_t>(v);
  // The right half passes through unchanged, so a second run computes the same value here and the
  // XOR cancels it.
  left ^= RoundFunction(t, right, 0);
  v = (static_cast<uint64_t>(left) << 32) | right;
  StoreBigEndian(block, ByteTable64(t.final, v));
}

// The result is at least 1, so it can serve as a divisor. Examples: 99 gives 1, 999 gives 4, 12345
// gives 14 and 1234567 gives 22.
uint32_t GrfMixCycle(uint32_t compressedSize) {
  uint32_t digits = DecimalDigits(compressedSize);
  if (digits < 3) return 1;
  if (digits < 5) return digits + 1;
  if (digits < 7) return digits + 9;
  return digits + 15;
}

// Mixed encryption wins when both flags are set; with neither, the data stays as it is.
// compressedSize must be the exact size, not the aligned one: 9999 gives cycle 5, but its aligned
// 10000 gives 14.
void GrfDecryptEntry(uint8_t* data, size_t size, uint8_t flags, uint32_t compressedSize) {
  const size_t blocks = size / 8;
  const size_t head = blocks < 20 ? blocks : 20;
  if (flags & GRF_ENTRY_MIXCRYPT) {
    for (size_t i = 0; i < head; ++i) DesOneRound(data + 8 * i);
    const uint32_t cycle = GrfMixCycle(compressedSize);
    size_t plain = 0;
    // The cycle is tested against the block's index in the whole entry, not its distance from
    // block 20: with cycle 14 the next DES block is 28. With cycle 1 every block takes the DES
    // round and none is shuffled.
    for (size_t i = 20; i < blocks; ++i) {
      if (i % cycle == 0) {
        DesOneRound(data + 8 * i);
        continue;
      }
      // Counts just the blocks the cycle passed over. With cycle 14, blocks 20 to 27 are plain 1
      // to 8, so 27 is shuffled; 28 is not counted, and 35 is the 15th and shuffled next.
      ++plain;
      // Every seventh plain block after the first seven: the 8th, 15th, 22nd ...
      if (plain >= 8 && (plain - 8) % 7 == 0) ShuffleBlock(data + 8 * i);
    }
    return;
  }
  // Here the encryption ends after at most 20 blocks, 160 bytes; the rest is stored unencrypted.
  if (flags & GRF_ENTRY_HEADERCRYPT) {
    for (size_t i = 0; i < head; ++i) DesOneRound(data + 8 * i);
  }
}
