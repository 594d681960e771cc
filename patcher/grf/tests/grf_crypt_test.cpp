// The block transform and entry decryption of old archives, and the LZSS decoder.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_crypt.h"
#include "patcher/grf/grf_lzss.h"
#include "patcher/grf/tests/grf_fixtures.h"

namespace {

// Full DES from the exposed building blocks plus the standard's key schedule: if the
// permutations or S-boxes had a wrong entry, these known answers would not come out.
const uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// As in the other key table, entries are 1-based bit positions counted from the most significant
// bit. They index the 56-bit value made of both key halves.
const uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The sixteen shifts add up to 28, the width of a key half, so both halves end the last round
// where they began.
const int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Bit numbers in the tables start at 1 on the most significant side, hence the shift by inBits
// minus the entry. With inBits 64, the entry 57 reads the bit 7 places above the lowest. Output is
// filled from its top bit down.
uint64_t Permute(uint64_t in, int inBits, const uint8_t* table, int outBits) {
  uint64_t out = 0;
  for (int i = 0; i < outBits; ++i) out |= ((in >> (inBits - table[i])) & 1) << (outBits - 1 - i);
  return out;
}

uint64_t FullDes(uint64_t key, uint64_t plain) {
  uint64_t cd = Permute(key, 64, kPc1, 56);
  // The 56-bit value splits into two 28-bit halves, which rotate separately below.
  uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd & 0xFFFFFFF);
  uint64_t v = DesInitialPermutation(plain);
  uint32_t left = static_cast<uint32_t>(v >> 32), right = static_cast<uint32_t>(v);
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      // This rotates within 28 bits: the shift by 27 brings the top bit round to the bottom, and
      // the mask drops its old copy from bit 28.
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    uint64_t k = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPc2, 48);
    uint32_t next = left ^ DesRoundFunction(right, k);
    left = right;
    right = next;
  }
  // The loop swaps the halves in every round, the last included, but DES has no swap after round
  // 16. Putting right in the high half takes that last swap back.
  return DesFinalPermutation((static_cast<uint64_t>(right) << 32) | left);
}

TEST(GrfCrypt, DesBuildingBlocksGiveKnownFullDesAnswers) {
  struct { uint64_t key, plain, cipher; } cases[] = {
      {0x133457799BBCDFF1ull, 0x0123456789ABCDEFull, 0x85E813540F0AB405ull},
      // Checked against OpenSSL's DES-ECB.
      {0xA25B1A5BBB465842ull, 0x7C0F550C83E787F3ull, 0xF254BA542BA546FCull},
      {0x9C588A081AC76CFBull, 0xB03DC83A9FCD8D4Bull, 0x1707DB78249D1ACBull},
      {0x14CB269B316E7AA2ull, 0x3148E959BC302A5Dull, 0xE3938313A7BCE9AFull},
  };
  for (const auto& c : cases) EXPECT_EQ(FullDes(c.key, c.plain), c.cipher) << std::hex << c.key;
}

TEST(GrfCrypt, OneRoundIsItsOwnInverseAndMatchesTheRoundFunction) {
  for (uint32_t seed = 1; seed < 200; ++seed) {
    std::string block = PatternBytes(8, seed * 7919);
    uint8_t b[8];
    memcpy(b, block.data(), 8);
    DesOneRound(b);
    // Makes sure the round changes the block, since a function that did nothing would also pass
    // the inverse check below.
    EXPECT_NE(0, memcmp(b, block.data(), 8));
    // One round with a zero key: L ^= f(R), R unchanged, between IP and FP.
    uint64_t v = 0;
    // The first byte becomes the highest, the bit order in which the permutations number a block.
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<uint8_t>(block[i]);
    uint64_t ip = DesInitialPermutation(v);
    uint32_t left = static_cast<uint32_t>(ip >> 32) ^ DesRoundFunction(static_cast<uint32_t>(ip), 0);
    // Unlike FullDes, the halves are not swapped here. The right half therefore stays the same, a
    // second call XORs the same value into the left half, and the two cancel.
    uint64_t expected = DesFinalPermutation((static_cast<uint64_t>(left) << 32) | static_cast<uint32_t>(ip));
    uint64_t got = 0;
    for (int i = 0; i < 8; ++i) got = (got << 8) | b[i];
    EXPECT_EQ(got, expected);
    DesOneRound(b);
    EXPECT_EQ(0, memcmp(b, block.data(), 8));
  }
}

// Sizes sit on both sides of the digit limits. Up to two digits give 1, three or four give the
// digit count plus 1, five or six plus 9, and seven or more plus 15, so 123456789 with nine digits
// gives 24.
TEST(GrfCrypt, MixCycleFollowsTheDigitsOfTheCompressedSize) {
  struct { uint32_t size, cycle; } cases[] = {
      {0, 1}, {99, 1}, {100, 4}, {150, 4}, {9999, 5}, {10000, 14}, {999999, 15},
      {1000000, 22}, {123456789, 24}, {4000000000u, 25},
  };
  for (const auto& c : cases) EXPECT_EQ(GrfMixCycle(c.size), c.cycle) << c.size;
}

// Compressed size 150: cycle 4, so blocks 20, 24, 28 ... are DES blocks; of the plain
// ones block 30 is the eighth, the first shuffled one, then every seventh plain one.
TEST(GrfCrypt, MixedDecryptionTouchesExactlyTheBlocksOfItsPattern) {
  // Sixty blocks are enough for the shuffle to come round four times, at blocks 30, 39, 49 and 58.
  const size_t blocks = 60;
  std::string original = PatternBytes(blocks * 8, 3);
  std::string data = original;
  GrfDecryptEntry(reinterpret_cast<uint8_t*>(&data[0]), data.size(), GRF_ENTRY_MIXCRYPT, 150);
  int plainCount = 0;
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t expect[8];
    memcpy(expect, original.data() + 8 * i, 8);
    // The first 20 blocks are DES whatever the cycle. After them the block index counts from the
    // start of the entry, not from block 20.
    bool des = i < 20 || i % 4 == 0;
    bool shuffled = false;
    // DES blocks must not advance plainCount, so it is raised only here. The counts 8, 15, 22 and
    // so on are the shuffled ones.
    if (!des) shuffled = (++plainCount >= 8) && (plainCount - 8) % 7 == 0;
    if (des) DesOneRound(expect);
    if (shuffled) {
      const uint8_t* in = reinterpret_cast<const uint8_t*>(original.data() + 8 * i);
      const uint8_t order[7] = {3, 4, 6, 0, 1, 2, 5};
      for (int k = 0; k < 7; ++k) expect[k] = in[order[k]];
    }
    // The eighth byte of a shuffled block goes through the substitution, which has its own test,
    // so only seven bytes are compared.
    if (shuffled) {
      EXPECT_EQ(0, memcmp(data.data() + 8 * i, expect, 7)) << "block " << i;
    } else {
      EXPECT_EQ(0, memcmp(data.data() + 8 * i, expect, 8)) << "block " << i;
    }
  }
  // Block 30 is the first shuffled block, 31 stays plain.
  EXPECT_NE(0, memcmp(data.data() + 8 * 30, original.data() + 8 * 30, 8));
  EXPECT_EQ(0, memcmp(data.data() + 8 * 31, original.data() + 8 * 31, 8));
}

// Each pair is tried in both directions, so 0x00 must become 0x2B and 0x2B must become 0x00. The
// pair of 0x05 with itself stands for values outside the table, which stay as they are.
TEST(GrfCrypt, ShuffledBlocksSubstituteTheirLastByteByPairs) {
  const uint8_t pairs[][2] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                              {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}, {0x05, 0x05}};
  for (const auto& pair : pairs) {
    for (int direction = 0; direction < 2; ++direction) {
      // With 31 blocks, the last one, block 30, is the first shuffled block for compressed size
      // 150.
      std::string data(31 * 8, '\x11');
      data[30 * 8 + 7] = static_cast<char>(pair[direction]);
      GrfDecryptEntry(reinterpret_cast<uint8_t*>(&data[0]), data.size(), GRF_ENTRY_MIXCRYPT, 150);
      EXPECT_EQ(static_cast<uint8_t>(data[30 * 8 + 7]), pair[1 - direction]);
    }
  }
}

TEST(GrfCrypt, HeaderEncryptionCoversTwentyBlocksAndShortEntriesWhole) {
  for (size_t blocks : {3u, 20u, 45u}) {
    std::string original = PatternBytes(blocks * 8 + 5, 11);  // a partial block stays as it is
    std::string data = original;
    // The size 99999 would mean cycle 14 under mixed encryption and touch blocks 28 and 42 of the
    // longest case. With the header flag they must stay plain.
    GrfDecryptEntry(reinterpret_cast<uint8_t*>(&data[0]), data.size(), GRF_ENTRY_HEADERCRYPT, 99999);
    for (size_t i = 0; i < blocks; ++i) {
      uint8_t expect[8];
      memcpy(expect, original.data() + 8 * i, 8);
      if (i < 20) DesOneRound(expect);
      EXPECT_EQ(0, memcmp(data.data() + 8 * i, expect, 8)) << blocks << " block " << i;
    }
    EXPECT_EQ(data.substr(blocks * 8), original.substr(blocks * 8));
  }
}

TEST(GrfCrypt, TestEncryptionIsUndoneByEntryDecryption) {
  // The sizes have two, three, four, five and seven digits, giving cycles 1, 4, 5, 14 and 22. With
  // cycle 1 every whole block is DES and none is shuffled.
  for (uint32_t compressed : {50u, 150u, 5000u, 50000u, 2000000u}) {
    for (uint8_t flags : {GRF_ENTRY_MIXCRYPT, GRF_ENTRY_HEADERCRYPT}) {
      size_t size = (compressed + 7) & ~7u;
      // The cap only saves time. The uncapped compressed size is still passed to both calls,
      // because the cycle depends on it and must agree.
      if (size > 400000) size = 400000;
      std::string original = PatternBytes(size, compressed);
      std::string data = original;
      EncryptEntry(reinterpret_cast<uint8_t*>(&data[0]), size, flags, compressed);
      EXPECT_NE(data, original);
      GrfDecryptEntry(reinterpret_cast<uint8_t*>(&data[0]), size, flags, compressed);
      EXPECT_EQ(data, original) << compressed << " flags " << int(flags);
    }
  }
}

struct LZSSCASE {
  const char* what;
  std::string input;
  size_t outputSize;
  bool ok;
  std::string output;
};

// Builds the string byte by byte, so zero bytes inside it are kept where a plain literal would
// end.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(GrfLzss, DecodesLiteralsAndReferencesAndRejectsDamage) {
  // A reference is two bytes, low byte first: the low 12 bits are the distance, the top 4 the
  // length minus 2. 0x11, 0xF0 is 0xF011, so distance 17 and length 17. Control bits are used from
  // the lowest up, and a set bit means a reference.
  const LZSSCASE cases[] = {
      {"literals only", Bytes({0x00, 'a', 'b', 'c'}), 3, true, "abc"},
      // Control 0b0100: two literals, then distance 2, length 2 ("ab"), then literal.
      {"one reference", Bytes({0x04, 'a', 'b', 0x02, 0x00, 'c'}), 5, true, "ababc"},
      // Length field 15: 17 bytes copied from distance 17.
      {"longest reference", std::string(1, '\x00') + "abcdefgh" + std::string(1, '\x00') + "ijklmnop" +
           Bytes({0x02, 'q', 0x11, 0xF0}), 34, true, "abcdefghijklmnopqabcdefghijklmnopq"},
      {"second control byte", Bytes({0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x00, '9'}), 9, true,
       "123456789"},
      {"distance beyond output", Bytes({0x02, 'a', 0x05, 0x00}), 3, false, ""},
      {"distance below length", Bytes({0x04, 'a', 'b', 0x01, 0x10}), 5, false, ""},
      {"distance zero", Bytes({0x02, 'a', 0x00, 0x00}), 3, false, ""},
      {"input ends inside a reference", Bytes({0x04, 'a', 'b', 0x02}), 4, false, ""},
      {"output too long", Bytes({0x00, 'a', 'b', 'c'}), 2, false, ""},
      {"reference past the end", Bytes({0x04, 'a', 'b', 0x02, 0x00}), 3, false, ""},
      {"output too short", Bytes({0x00, 'a', 'b'}), 3, false, ""},
      {"empty", std::string(), 0, true, ""},
  };
  for (const LZSSCASE& c : cases) {
    // The 16 extra bytes show writes past the stated size, and keep the buffer non-empty in the
    // case with no output.
    std::string out(c.outputSize + 16, '\x7F');
    bool ok = LzssDecode(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(),
                         reinterpret_cast<uint8_t*>(&out[0]), c.outputSize);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out.substr(0, c.outputSize), c.output) << c.what;
    }
    // Never a byte beyond the stated size.
    EXPECT_EQ(out.substr(c.outputSize), std::string(16, '\x7F')) << c.what;
  }
}

TEST(GrfLzss, TheTestEncoderRoundTripsThroughTheDecoder) {
  for (uint32_t seed = 1; seed < 6; ++seed) {
    std::string data = PatternBytes(5000 * seed, seed) + std::string(300, 'z');
    std::string packed = LzssEncode(data);
    // Literals alone would make the result one eighth longer than the input, so a smaller one
    // proves that references were written.
    EXPECT_LT(packed.size(), data.size());
    std::string out(data.size(), '\0');
    ASSERT_TRUE(LzssDecode(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                           reinterpret_cast<uint8_t*>(&out[0]), out.size()));
    EXPECT_EQ(out, data);
  }
}

}  // namespace
