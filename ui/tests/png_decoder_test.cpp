// The decoder against images made by ImageMagick and by a hand-built chunk writer with
// Python's zlib: every result code, and every pixel as the encoder decodes it.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/allocator.h"
#include "support/crc32.h"
#include "support/stream.h"
#include "ui/png_decoder.h"
#include "ui/tests/png_test_support.h"

namespace {

using std::string;

using PngDecoderTest = CPngTest;

// Decodes stored PNG files and compares the result code, the size and the pixels with what each
// fixture records, over the whole manifest and all three stream kinds. Further tests look at
// chosen pixels, the trailing-data option and the bottom-up copies. The last two measure how much
// memory a false size claim costs and read altered headers through ReadPngSize alone. The fixture
// class compares allocator block counts before and after each test, so an image must be released
// before its test ends, even on a path where none was expected.
TEST_F(PngDecoderTest, EveryFixtureGivesItsResultAndTheEncodersPixels) {
  for (const PNGFIXTURE& f : LoadPngFixtures()) {
    const string bytes = ReadFixture(f.file);
    // Only a fixture that should decode has expected pixels to load; for the others the string
    // stays empty and is not compared.
    const string want = f.expect == PNG_OK ? ExpectedPixels(f) : string();
    for (PngSource source : {PngSource::kFile, PngSource::kMemory, PngSource::kSizeless}) {
      SCOPED_TRACE(f.file + " through a " + SourceName(source));
      PngImage* image = nullptr;
      RESULT r = DecodeFixture(f, bytes, source, &image);
      if (f.claim && source == PngSource::kSizeless) {
        // Without a size to check against, a claim fails once the data runs out.
        EXPECT_TRUE(Failed(r)) << PngResultName(r);
        EXPECT_EQ(image, nullptr);
        // Reached even though the image should be null: one handed out by mistake is given back
        // here, so it doesn't also show up as a leak in TearDown.
        ReleasePngImage(image);
        continue;
      }
      EXPECT_EQ(r, f.expect) << PngResultName(r) << " instead of " << PngResultName(f.expect);
      if (r != PNG_OK) {
        EXPECT_EQ(image, nullptr);
        ReleasePngImage(image);
        continue;
      }
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(PngWidth(image), f.width);
      EXPECT_EQ(PngHeight(image), f.height);
      // The expected pixels are laid out for the fixture's own width and height, so comparing them
      // makes sense only once both sizes agree.
      if (PngWidth(image) == f.width && PngHeight(image) == f.height) {
        EXPECT_EQ(FirstPixelDifference(PixelsOf(image), want, f.width), "");
      }
      ReleasePngImage(image);
    }
  }
}

// A few pixels written out by hand, independent of the writer's own expectations.
TEST_F(PngDecoderTest, ConversionRulesOnSinglePixels) {
  struct {
    const char* file;
    uint32_t x, y;
    uint8_t rgba[4];
  } cases[] = {
      {"rgba16_high_bytes.png", 0, 0, {0x12, 0x56, 0x9A, 0xDE}},
      {"rgba16_high_bytes.png", 1, 0, {0x00, 0xFF, 0x80, 0x7F}},
      {"grey1_bits.png", 0, 0, {255, 255, 255, 255}},
      {"grey1_bits.png", 1, 0, {0, 0, 0, 255}},
      {"grey1_bits.png", 8, 0, {255, 255, 255, 255}},  // the last pixel of a partly used byte
      {"trns_rgb_key_10_20_30.png", 0, 0, {10, 20, 30, 0}},
      {"trns_rgb_key_10_20_30.png", 1, 0, {10, 20, 31, 255}},
      {"trns_rgb_key_10_20_30.png", 1, 1, {10, 20, 30, 0}},
      {"trns_palette_short.png", 0, 0, {200, 10, 10, 0}},
      {"trns_palette_short.png", 1, 0, {10, 200, 10, 128}},
      {"trns_palette_short.png", 2, 0, {10, 10, 200, 255}},
      {"trns_palette_short.png", 3, 0, {250, 250, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    PngImage* image = nullptr;
    ASSERT_EQ(DecodeBytes(ReadFixture(c.file), 0, &image), PNG_OK);
    // Rows follow each other without padding, four bytes to a pixel. In an image 3 pixels wide,
    // pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16.
    const uint8_t* p = PngPixels(image) + (static_cast<size_t>(c.y) * PngWidth(image) + c.x) * 4;
    // The strings are built with an explicit length of 4, so a zero byte such as a transparent
    // alpha is compared too and doesn't end the text early.
    EXPECT_EQ(string(reinterpret_cast<const char*>(p), 4), string(reinterpret_cast<const char*>(c.rgba), 4))
        << "pixel (" << c.x << ", " << c.y << ")";
    ReleasePngImage(image);
  }
}

TEST_F(PngDecoderTest, TrailingBytesNeedTheOption) {
  const string bytes = ReadFixture("trailing_allowed.png");
  PngImage* image = nullptr;
  EXPECT_EQ(DecodeBytes(bytes, 0, &image), PNG_E_TRAILING_DATA);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(DecodeBytes(bytes, PNGDECODE_TRAILING_OK, &image), PNG_OK);
  ReleasePngImage(image);
}

// Three pixels take 9 bytes of colour and 3 of alpha, which padding to a multiple of four makes 12
// and 4. Two rows therefore fill 24 and 8 bytes.
TEST_F(PngDecoderTest, BottomUpCopiesFlipRowsAndPadToFourBytes) {
  PngImage* image = nullptr;
  ASSERT_EQ(DecodeBytes(ReadFixture("rgba_3x2.png"), 0, &image), PNG_OK);
  ASSERT_EQ(PngRgbStride(image), 12u);
  ASSERT_EQ(PngAlphaStride(image), 4u);
  // Each buffer is two bytes longer than the copy needs. Those two must still hold 0xEE
  // afterwards, which shows that nothing was written past the last row.
  uint8_t rgb[26], alpha[10];
  memset(rgb, 0xEE, sizeof(rgb));
  memset(alpha, 0xEE, sizeof(alpha));
  CopyRgbBottomUp(image, rgb);
  CopyAlphaBottomUp(image, alpha);
  // The top image row (1..12) comes last; each pixel as B, G, R.
  const uint8_t wantRgb[26] = {15, 14, 13, 19, 18, 17, 23, 22, 21, 0, 0, 0,
                               3,  2,  1,  7,  6,  5,  11, 10, 9,  0, 0, 0, 0xEE, 0xEE};
  const uint8_t wantAlpha[10] = {16, 20, 24, 0, 4, 8, 12, 0, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(rgb, wantRgb, sizeof(rgb)), 0);
  EXPECT_EQ(memcmp(alpha, wantAlpha, sizeof(alpha)), 0);
  ReleasePngImage(image);
}

int g_failedAllocations = 0;
// Counts each call and tells the allocator to give up, so a refused request leaves a trace in the
// counter even when the decoder turns it into an ordinary result code.
int CountFailedAllocation(size_t, size_t, const MEMSTATS*, void*) {
  ++g_failedAllocations;
  return MEMFAIL_GIVE_UP;
}

// The allocator's peak during the call, above what was in use before it.
template <class F>
uint64_t AllocatorPeakDuring(F&& call) {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  // Lift the use up to the old peak, so that any new peak is the call's.
  size_t lift = static_cast<size_t>(stats.peakBytes - stats.currentBytes);
  // With an old peak of 1000 bytes and 300 in use, this takes 700 more. A call that then needs 50
  // bytes moves the peak to 1050, whereas without the lift it would stay hidden below 1000.
  void* balloon = lift ? Allocate(lift) : nullptr;
  GetAllocatorStatistics(&stats);
  // Read again after the lift, because the starting level has to include the balloon itself.
  const uint64_t base = stats.currentBytes;
  call();
  GetAllocatorStatistics(&stats);
  if (balloon) Free(balloon);
  return stats.peakBytes - base;
}

TEST_F(PngDecoderTest, SmallFilesClaimingHugeImagesFailWithoutAskingForMemory) {
  g_failedAllocations = 0;
  // The handler stays installed beyond this test unless it is taken out again. The loop below uses
  // only EXPECT checks, which don't return early, so the reset after it is reached.
  SetFailureHandler(CountFailedAllocation, nullptr);
  size_t claims = 0;
  for (const PNGFIXTURE& f : LoadPngFixtures()) {
    if (!f.claim) continue;
    ++claims;
    SCOPED_TRACE(f.file);
    const string bytes = ReadFixture(f.file);
    PngImage* image = nullptr;
    RESULT r = PATCH_E_NORESULT;
    uint64_t peak = AllocatorPeakDuring([&] { r = DecodeBytes(bytes, 0, &image); });
    EXPECT_EQ(r, f.expect) << PngResultName(r);
    EXPECT_EQ(image, nullptr);
    // The limit grows with the file and not with the claimed image: a file of 100 bytes has to
    // stay below 400 bytes of allocations.
    EXPECT_LT(peak, 4 * bytes.size()) << "bytes allocated for a file of " << bytes.size();
    ReleasePngImage(image);
  }
  SetFailureHandler(nullptr, nullptr);
  // Keeps the test from passing on an empty or shortened manifest, where the loop would check
  // little or nothing.
  EXPECT_GE(claims, 10u);
  EXPECT_EQ(g_failedAllocations, 0) << "an allocation was attempted and refused";
}

// The header of a fixture changed at one byte offset (the IHDR CRC recomputed when
// asked), read by ReadPngSize alone.
struct SIZECASE {
  const char* name;
  size_t keep;      // bytes of the file kept (0: all)
  size_t offset;    // byte changed, 0 for none
  uint8_t value;
  // With a new CRC the changed byte gets past the checksum and reaches the check the case is
  // about; without one, a changed width would end as PNG_E_CRC.
  bool fixCrc;
  RESULT expect;
  // The expected size. Zero together with PNG_OK marks the case whose size the test fills in
  // itself.
  uint32_t width, height;
};

// Writes the highest byte first, as PNG stores its numbers: 20000 is 0x4E20 and becomes 00 00 4E
// 20. The four bytes must already exist, since the string is not extended.
void PutBigEndian32(string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

TEST_F(PngDecoderTest, ReadPngSizeReadsTheHeaderOnly) {
  const string original = ReadFixture("rgba_3x2.png");
  // Signature and IHDR chunk take 8 + 4 + 4 + 13 + 4 = 33 bytes. The file must be longer, or the
  // cases that keep 33 bytes would cut nothing off.
  ASSERT_GT(original.size(), 33u);
  // Signature 0-7, IHDR length 8-11, type 12-15, width 16-19, height 20-23, CRC 29-32.
  const SIZECASE cases[] = {
      {"the image's own size", 0, 0, 0, false, PNG_OK, 3, 2},
      {"only the header", 33, 0, 0, false, PNG_OK, 3, 2},
      {"a claim of 20000 x 20000", 33, 16, 0, true, PNG_OK, 0, 0},
      {"cut in the header", 32, 0, 0, false, PNG_E_READ, 0, 0},
      {"a damaged signature", 0, 1, 'Q', false, PNG_E_SIGNATURE, 0, 0},
      {"a first chunk that is not IHDR", 0, 12, 'J', true, PNG_E_CHUNK_ORDER, 0, 0},
      {"a header of 12 bytes", 0, 11, 12, false, PNG_E_CHUNK_LENGTH, 0, 0},
      {"a damaged header", 0, 17, 0x7F, false, PNG_E_CRC, 0, 0},
      {"a width of 0", 0, 19, 0, true, PNG_E_HEADER, 0, 0},
  };
  for (const SIZECASE& c : cases) {
    SCOPED_TRACE(c.name);
    string bytes = c.keep ? original.substr(0, c.keep) : original;
    uint32_t wantWidth = c.width, wantHeight = c.height;
    // The claim needs eight bytes changed, so it is recognised by its zero width and takes this
    // branch instead of the single-byte change.
    if (c.expect == PNG_OK && c.width == 0) {
      PutBigEndian32(&bytes, 16, 20000);
      PutBigEndian32(&bytes, 20, 20000);
      wantWidth = wantHeight = 20000;
    } else if (c.offset) {
      // Offset 19 is the low byte of the width, so a 0 there turns 3 into 0; offset 11 turns the
      // length 13 into 12. That length case keeps its old CRC and still expects the length error,
      // so the length has to be checked first.
      bytes[c.offset] = static_cast<char>(c.value);
    }
    // The CRC covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from offset
    // 12, with the result stored at offset 29.
    if (c.fixCrc)
      PutBigEndian32(&bytes, 29, Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()) + 12, 17));
    CStreamRef stream;
    ASSERT_TRUE(CreateMemoryStream(&bytes[0], bytes.size(), stream.put()));
    // Both start at 7, so the zeros expected after a failure must have been written by
    // ReadPngSize.
    uint32_t width = 7, height = 7;
    RESULT r = ReadPngSize(stream.get(), &width, &height);
    EXPECT_EQ(r, c.expect) << PngResultName(r);
    EXPECT_EQ(width, c.expect == PNG_OK ? wantWidth : 0u);
    EXPECT_EQ(height, c.expect == PNG_OK ? wantHeight : 0u);
  }
}

}  // namespace
