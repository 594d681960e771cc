// Damaged copies of real images: every single-byte change and every truncation fails
// with a result code, and changes hidden behind a recomputed CRC never produce pixels
// other than the image's own from its image data. No crash, no hang, no leak.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/allocator.h"
#include "ui/png_decoder.h"
#include "ui/tests/png_test_support.h"

namespace {

using std::string;

// A palette image, a 16-bit grey + alpha image, and truecolour data over five IDATs.
const char* const kImages[] = {"mutate_palette.png", "mutate_grey_alpha.png", "mutate_rgb_chunks.png"};

struct CHUNKSPAN {
  size_t start;  // of the length field
  uint32_t length;
  string type;
};

uint32_t BigEndian32(const string& bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::vector<CHUNKSPAN> ChunksOf(const string& bytes) {
  std::vector<CHUNKSPAN> chunks;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    CHUNKSPAN c = {at, BigEndian32(bytes, at), bytes.substr(at + 4, 4)};
    chunks.push_back(c);
    at += 12 + static_cast<size_t>(c.length);
  }
  return chunks;
}

void FixCrc(string* bytes, const CHUNKSPAN& chunk) {
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes->data() + chunk.start + 4), chunk.length + 4));
  size_t at = chunk.start + 8 + chunk.length;
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(crc >> (24 - 8 * i));
}

// Decodes; the result and, on success, the pixels.
RESULT Decode(const string& bytes, string* pixels) {
  PngImage* image = nullptr;
  RESULT r = DecodeBytes(bytes, 0, &image);
  if (r == PNG_OK) {
    *pixels = PixelsOf(image);
  } else if (image) {
    ADD_FAILURE() << "an image handed out with " << PngResultName(r);
  }
  ReleasePngImage(image);
  return r;
}

using PngMutationTest = CPngTest;

TEST_F(PngMutationTest, EverySingleByteChangeFails) {
  const uint8_t kChanges[] = {0x01, 0x02, 0x10, 0x80, 0xFF};
  for (const char* name : kImages) {
    const string original = ReadFixture(name);
    string pixels;
    ASSERT_EQ(Decode(original, &pixels), PNG_OK) << name;
    size_t accepted = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      for (uint8_t change : kChanges) {
        string bytes = original;
        bytes[i] = static_cast<char>(bytes[i] ^ change);
        if (Decode(bytes, &pixels) == PNG_OK && accepted++ < 5)
          ADD_FAILURE() << name << ": byte " << i << " changed by " << int(change) << " was accepted";
      }
    }
    EXPECT_EQ(accepted, 0u) << name;
  }
}

TEST_F(PngMutationTest, EveryTruncationFails) {
  for (const char* name : kImages) {
    const string original = ReadFixture(name);
    string pixels;
    for (size_t n = 0; n < original.size(); ++n)
      EXPECT_TRUE(Failed(Decode(original.substr(0, n), &pixels))) << name << " cut to " << n << " bytes";
  }
}

TEST_F(PngMutationTest, ChangesBehindARecomputedCrcNeverGiveOtherPixelsFromTheSameData) {
  const uint8_t kChanges[] = {0x01, 0x80, 0xFF};
  for (const char* name : kImages) {
    const string original = ReadFixture(name);
    string want;
    ASSERT_EQ(Decode(original, &want), PNG_OK) << name;
    for (const CHUNKSPAN& chunk : ChunksOf(original)) {
      const bool imageData = chunk.type == "IDAT";
      const bool ancillary = (chunk.type[0] & 0x20) != 0;
      for (size_t i = 0; i < chunk.length; ++i) {
        for (uint8_t change : kChanges) {
          string bytes = original;
          bytes[chunk.start + 8 + i] = static_cast<char>(bytes[chunk.start + 8 + i] ^ change);
          FixCrc(&bytes, chunk);
          string got;
          RESULT r = Decode(bytes, &got);
          SCOPED_TRACE(string(name) + " " + chunk.type + " byte " + std::to_string(i));
          if (ancillary) {
            // Skipped chunks change nothing.
            EXPECT_EQ(r, PNG_OK) << PngResultName(r);
            EXPECT_EQ(got, want);
          } else if (imageData && r == PNG_OK) {
            // Inflate's check value catches every change of meaning.
            EXPECT_EQ(got, want);
          }
        }
      }
    }
  }
}

}  // namespace
