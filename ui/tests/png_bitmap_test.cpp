// Bitmaps from the built-in sample skin and from image files, read back through GDI
// and compared with ImageMagick's decoding of the same files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/allocator.h"
#include "ui/png_bitmap.h"
#include "ui/png_decoder.h"
#include "ui/tests/png_test_support.h"

namespace {

using std::string;

// The bitmap's pixels as top-down R, G, B bytes.
string ReadBack(HBITMAP bitmap, int* width, int* height) {
  BITMAP info = {};
  // A null or invalid handle ends here. The text returned cannot equal a pixel string of whole RGB
  // triples from a fixture, so the comparison fails with a readable reason, and the caller's width
  // and height stay as they were.
  if (!GetObjectA(bitmap, sizeof(info), &info)) return "no bitmap";
  *width = info.bmWidth;
  *height = info.bmHeight;
  BITMAPINFO request = {};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks for the top row first, the order of the expected pixels; a positive one
  // would deliver the image upside down.
  request.bmiHeader.biHeight = -info.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 24;
  request.bmiHeader.biCompression = BI_RGB;
  // Rows of a DIB are padded to a multiple of four bytes: 3 pixels take 9 bytes and a stride of
  // 12. A block sized without the padding would be too small for GetDIBits.
  const size_t stride = (static_cast<size_t>(info.bmWidth) * 3 + 3) & ~static_cast<size_t>(3);
  std::vector<unsigned char> block(stride * info.bmHeight);
  HDC screen = GetDC(nullptr);
  // GDI converts from whatever depth the bitmap has to 24 bits, so screen bitmaps and 8-bit alpha
  // sections can be compared in the same way.
  int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, block.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != info.bmHeight) return "GetDIBits failed";
  string rgb;
  for (int y = 0; y < info.bmHeight; ++y)
    for (int x = 0; x < info.bmWidth; ++x) {
      // Stepping by the stride for rows and by 3 for pixels leaves the padding out of the result.
      const unsigned char* p = &block[y * stride + x * 3];
      // GDI stores blue first, so the bytes are taken in reverse to give R, G, B.
      rgb += static_cast<char>(p[2]);
      rgb += static_cast<char>(p[1]);
      rgb += static_cast<char>(p[0]);
    }
  return rgb;
}

// From RGBA: the colour part, or the alpha repeated as grey.
string Channels(const string& rgba, bool alpha) {
  string out;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (alpha) {
      // A pixel 10, 20, 30, 128 becomes 128, 128, 128 here and 10, 20, 30 in the other branch.
      // That matches ReadBack, which returns a grey alpha bitmap as three equal bytes.
      out.append(3, rgba[i + 3]);
    } else {
      out.append(rgba, i, 3);
    }
  }
  return out;
}

int BitsOf(HBITMAP bitmap, bool* dibSection) {
  DIBSECTION section = {};
  // GetObject fills the whole DIBSECTION only for a DIB section. For a screen bitmap it fills just
  // the leading BITMAP and returns that smaller size, so the depth is valid in both cases while
  // the size tells them apart.
  int got = GetObjectA(bitmap, sizeof(section), &section);
  *dibSection = got == sizeof(DIBSECTION) && section.dsBm.bmBits != nullptr;
  return section.dsBm.bmBitsPixel;
}

void ExpectBitmaps(HBITMAP colour, HBITMAP alpha, const string& rgba, uint32_t width, uint32_t height,
                   uint32_t flags) {
  // A failed ASSERT leaves only this helper. The callers go on to delete whichever of the two
  // bitmaps they got, hence their null checks.
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(alpha, nullptr);
  int w = 0, h = 0;
  EXPECT_EQ(ReadBack(colour, &w, &h), Channels(rgba, false)) << "colour pixels differ";
  EXPECT_EQ(w, static_cast<int>(width));
  EXPECT_EQ(h, static_cast<int>(height));
  EXPECT_EQ(ReadBack(alpha, &w, &h), Channels(rgba, true)) << "alpha pixels differ";
  bool colourSection = false, alphaSection = false;
  int colourBits = BitsOf(colour, &colourSection);
  int alphaBits = BitsOf(alpha, &alphaSection);
  // As DIB sections the two differ in depth, 24 bits for colour and 8 for alpha; as screen bitmaps
  // both take the depth of the screen.
  if (flags & PNGLOAD_DIBSECTION) {
    EXPECT_TRUE(colourSection && alphaSection);
    EXPECT_EQ(colourBits, 24);
    EXPECT_EQ(alphaBits, 8);
  } else {
    HDC screen = GetDC(nullptr);
    // The depth is the bits of one plane times the planes, for example 32 * 1 = 32.
    int screenBits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    EXPECT_FALSE(colourSection || alphaSection);
    EXPECT_EQ(colourBits, screenBits);
    EXPECT_EQ(alphaBits, screenBits);
  }
}

// GDI objects are counted on Windows; under Wine the count reads 0 throughout.
class PngBitmapTest : public CPngTest {
 protected:
  void SetUp() override {
    CPngTest::SetUp();
    // Counted after the base class has set up, and compared after it has torn down, so a bitmap
    // that a test or the loader leaves behind shows as a higher count.
    gdiObjects_ = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  }
  void TearDown() override {
    CPngTest::TearDown();
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiObjects_) << "GDI objects leaked";
  }
  DWORD gdiObjects_ = 0;
};

// Resource names; in lower case they also name the fixtures, so "START" is checked against
// skin_start.png.
const char* const kSkinImages[] = {"BGSKIN",   "START",      "CLOSE",        "MINIMISE",       "WEBSITE",
                                   "CHECKSAVE", "PROGRESSBG", "PROGRESSLEFT", "PROGRESSCENTER", "PROGRESSRIGHT"};

TEST_F(PngBitmapTest, BuiltInImagesMakeBitmapsWithTheirPixels) {
  for (const char* name : kSkinImages) {
    string file = "skin_" + string(name) + ".png";
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : file) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const PNGFIXTURE f = FindPngFixture(file);
    ASSERT_EQ(f.file, file);
    const string rgba = ExpectedPixels(f);
    for (uint32_t flags : {0u, static_cast<uint32_t>(PNGLOAD_DIBSECTION)}) {
      SCOPED_TRACE(string(name) + (flags ? " as DIB sections" : " as screen bitmaps"));
      HBITMAP alpha = nullptr;
      HBITMAP colour = LoadPngBitmap(GetModuleHandleA(nullptr), name, flags, &alpha);
      ExpectBitmaps(colour, alpha, rgba, f.width, f.height, flags);
      // The caller owns both bitmaps, and each needs its own DeleteObject; deleting the colour one
      // does not free the alpha one.
      if (colour) DeleteObject(colour);
      if (alpha) DeleteObject(alpha);
    }
  }
}

TEST_F(PngBitmapTest, ResourceNamesCompareWithoutLetterCaseAndAlphaIsOptional) {
  // The resource is spelled PROGRESSBG in the list above. A null alpha pointer means that no alpha
  // bitmap is handed out, so one created and kept inside would show in the GDI count.
  HBITMAP colour = LoadPngBitmap(GetModuleHandleA(nullptr), "progressBg", 0, nullptr);
  EXPECT_NE(colour, nullptr);
  if (colour) DeleteObject(colour);
}

TEST_F(PngBitmapTest, FilesMakeBitmapsWithTheirPixels) {
  // The image, and the fixture whose pixels it has: bytes after the end are allowed here.
  const char* const kFiles[][2] = {{"im_palette_d4.png", "im_palette_d4.png"},
                                   {"im_grey_alpha_d16.png", "im_grey_alpha_d16.png"},
                                   {"rgba16_many_chunks.png", "rgba16_many_chunks.png"},
                                   {"trns_palette_d2.png", "trns_palette_d2.png"},
                                   {"trailing_refused.png", "trailing_allowed.png"}};
  for (const auto& file : kFiles) {
    // The second name supplies size and pixels, while the first is the file that gets loaded. They
    // differ only for the image with trailing bytes.
    const PNGFIXTURE f = FindPngFixture(file[1]);
    ASSERT_EQ(f.expect, PNG_OK);
    const string rgba = ExpectedPixels(f);
    for (uint32_t flags : {0u, static_cast<uint32_t>(PNGLOAD_DIBSECTION)}) {
      SCOPED_TRACE(string(file[0]) + (flags ? " as DIB sections" : " as screen bitmaps"));
      HBITMAP alpha = nullptr;
      // With PNGLOAD_FROMFILE the name is a path and the module has to be null; a module together
      // with this flag is refused, as the failure cases below show.
      HBITMAP colour = LoadPngBitmap(nullptr, PngFixturePath(file[0]).c_str(), PNGLOAD_FROMFILE | flags, &alpha);
      ExpectBitmaps(colour, alpha, rgba, f.width, f.height, flags);
      if (colour) DeleteObject(colour);
      if (alpha) DeleteObject(alpha);
    }
  }
}

TEST_F(PngBitmapTest, FailuresGiveNoBitmapAndTheErrorOfTheStep) {
  const HMODULE self = GetModuleHandleA(nullptr);
  // The table below keeps pointers into these strings, so they have to outlive the loop.
  const string interlaced = PngFixturePath("im_interlaced.png");
  const string damaged = PngFixturePath("crc_idat.png");
  const string missing = PngFixturePath("no_such_image.png");
  struct {
    const char* what;
    HMODULE module;
    const char* name;
    uint32_t flags;
    DWORD error;  // 0: no error to check
  } cases[] = {
      {"an unknown flag", self, "BGSKIN", 0x1, ERROR_INVALID_PARAMETER},
      {"a file with a module", self, interlaced.c_str(), PNGLOAD_FROMFILE, ERROR_INVALID_PARAMETER},
      {"a file without a name", nullptr, nullptr, PNGLOAD_FROMFILE, ERROR_INVALID_PARAMETER},
      {"a missing file", nullptr, missing.c_str(), PNGLOAD_FROMFILE, ERROR_FILE_NOT_FOUND},
      {"a missing resource", self, "NOSUCHIMAGE", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"an interlaced file", nullptr, interlaced.c_str(), PNGLOAD_FROMFILE, 0},
      {"a damaged file", nullptr, damaged.c_str(), PNGLOAD_FROMFILE | PNGLOAD_DIBSECTION, 0},
  };
  // A marker that differs from null, so the test can tell an output left alone from one that was
  // cleared. It is no bitmap and is never deleted.
  HBITMAP kUntouched = reinterpret_cast<HBITMAP>(static_cast<INT_PTR>(0x5EED));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HBITMAP alpha = kUntouched;
    // Cleared for each case, so that an error left by the one before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(LoadPngBitmap(c.module, c.name, c.flags, &alpha), nullptr);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // On failure the alpha output is not written at all, whichever step failed, so callers must
    // set it themselves beforehand if they mean to test it afterwards.
    EXPECT_EQ(alpha, kUntouched);
  }
}

}  // namespace
