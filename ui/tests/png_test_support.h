#pragma once
// The PNG fixtures made by make_png_fixtures.py, and ways to decode them.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/allocator.h"
#include "support/result.h"

struct PngImage;

// Every allocation of a test is given back and no guard is damaged.
class CPngTest : public ::testing::Test {
 protected:
  void SetUp() override { GetAllocatorStatistics(&before_); }
  void TearDown() override {
    MEMSTATS after;
    GetAllocatorStatistics(&after);
    EXPECT_EQ(after.currentBlocks, before_.currentBlocks) << "allocator blocks leaked";
    EXPECT_FALSE(HasErrors()) << "a guard was damaged or a bad free happened";
  }
  MEMSTATS before_ = {};
};

struct PNGFIXTURE {
  std::string file;
  RESULT expect;
  uint32_t options;
  uint32_t width, height;
  bool claim;  // a small file claiming a huge image
};

// The manifest of the fixture folder; empty (with a test failure) when unreadable.
std::vector<PNGFIXTURE> LoadPngFixtures();
// The fixture of that file name (an empty one, with a test failure, when there is none).
PNGFIXTURE FindPngFixture(const std::string& file);
std::string PngFixturePath(const std::string& file);
// The file's bytes, and for a PNG_OK fixture its expected RGBA pixels.
std::string ReadFixture(const std::string& file);
std::string ExpectedPixels(const PNGFIXTURE& fixture);

// How the bytes reach the decoder.
enum class PngSource { kFile, kMemory, kSizeless };
const char* SourceName(PngSource source);
// Decodes the fixture's bytes through the chosen stream (kFile opens the fixture file).
RESULT DecodeFixture(const PNGFIXTURE& fixture, const std::string& bytes, PngSource source,
                     PngImage** image);
RESULT DecodeBytes(const std::string& bytes, uint32_t options, PngImage** image);

// The image's pixels as bytes.
std::string PixelsOf(const PngImage* image);
// Empty when equal, else where and how the first pixel differs.
std::string FirstPixelDifference(const std::string& got, const std::string& want, uint32_t width);
const char* PngResultName(RESULT result);
