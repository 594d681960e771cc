// The window font and the status font, the fonts shipped as "TTF" resources of this
// test program, and the height table.
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "launch/tests/login_fixture.h"
#include "ui/font_resources.h"

namespace {

using std::set;
using std::string;


// Callback for FaceNames: the enumeration passes an ENUMLOGFONTEXA whose first member is the
// LOGFONTA, so the cast reaches the full name, such as "Comfortaa Bold", which the plain LOGFONTA
// lacks. Returning TRUE keeps the enumeration going.
BOOL CALLBACK AddStyle(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM styles) {
  const ENUMLOGFONTEXA* full = reinterpret_cast<const ENUMLOGFONTEXA*>(font);
  reinterpret_cast<set<string>*>(styles)->insert(reinterpret_cast<const char*>(full->elfFullName));
  return TRUE;
}

// The full names of the faces of that family the system knows now.
set<string> FaceNames(const char* family) {
  set<string> names;
  HDC dc = GetDC(nullptr);
  LOGFONTA wanted = {};
  // With DEFAULT_CHARSET a face is reported once for each character set it supports. The set folds
  // these into one name, so a count is 0 or 1, and an unknown family gives an empty set.
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(wanted.lfFaceName, family, LF_FACESIZE);
  EnumFontFamiliesExA(dc, &wanted, AddStyle, reinterpret_cast<LPARAM>(&names), 0);
  ReleaseDC(nullptr, dc);
  return names;
}

// Asks the device context which face it really uses. If the requested one is not installed, the
// font mapper's substitute comes back, which the description held in the font object would not
// reveal.
string FaceOf(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  char face[LF_FACESIZE] = "";
  GetTextFaceA(dc, sizeof(face), face);
  // The font has to leave the device context before the caller deletes it, as GDI does not delete
  // a selected font.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return face;
}

// The logical height as the font was created with it: negative for a character height, 0 for the
// mapper's default.
LONG HeightOf(HFONT font) {
  LOGFONTA description = {};
  GetObjectA(font, sizeof(description), &description);
  return description.lfHeight;
}

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

// A top-level window with a child holding a grandchild, and a status line.
class CFontWindow {
 public:
  // The button sits two levels down so that a font given only to direct children would be noticed.
  // The status line is a direct child, so it belongs to the tree as well.
  CFontWindow() {
    window_ = CreateWindowExA(0, "Static", "fonts", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
    child_ = CreateWindowExA(0, "Static", "child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 40, window_, nullptr, nullptr,
                             nullptr);
    grandchild_ = CreateWindowExA(0, "Button", "grandchild", WS_CHILD | WS_VISIBLE, 0, 0, 90, 20, child_, nullptr,
                                  nullptr, nullptr);
    status_ = CreateWindowExA(0, "Static", "status", WS_CHILD | WS_VISIBLE, 0, 100, 200, 20, window_,
                              reinterpret_cast<HMENU>(105), nullptr, nullptr);
  }
  // Takes the children along. A test that must delete its fonts first destroys the window itself
  // and sets window_ to null, so that a stale handle is not destroyed here.
  ~CFontWindow() { DestroyWindow(window_); }
  CFontWindow(const CFontWindow&) = delete;
  CFontWindow& operator=(const CFontWindow&) = delete;
  // The control hands back the handle it was given, so the tests can compare handles. It stays
  // owned by whoever created the font.
  static HFONT FontOf(HWND w) { return reinterpret_cast<HFONT>(SendMessageA(w, WM_GETFONT, 0, 0)); }

  HWND window_, child_, grandchild_, status_;
};

TEST(Fonts, HeightTable) {
  // The height is minus points * dpi / 72: 9 points at 96 dpi give -12, and 10 points give 13.33,
  // hence -13. A negative size changes the sign: -9 gives 12.
  struct CASE {
    int points, dpi, height;
  } cases[] = {{9, 96, -12}, {9, 144, -18}, {12, 96, -16}, {10, 96, -13}, {9, 120, -15}, {0, 96, 0}, {-9, 96, 12}};
  for (const CASE& c : cases) EXPECT_EQ(PointsToHeightAt(c.points, c.dpi), c.height) << c.points << " at " << c.dpi;

  CFontWindow window;
  EXPECT_EQ(PointsToHeight(window.window_, 9), PointsToHeightAt(9, ScreenDpi()));
  // The literal height holds only at 96 dpi; at other settings the comparison with
  // PointsToHeightAt above has to do.
  if (ScreenDpi() == 96) {
    EXPECT_EQ(PointsToHeight(window.window_, 9), -12);
  }
  // A destroyed window leaves a handle for which no device context can be had; the height is then
  // 0 instead of a guess at the resolution.
  HWND gone = CreateWindowExA(0, "Static", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(PointsToHeight(gone, 9), 0) << "no device context";
}

TEST(Fonts, MessageFontInBothCharacterSets) {
  LOGFONTA narrow;
  LOGFONTW wide;
  ASSERT_TRUE(GetMessageFontA(&narrow));
  ASSERT_TRUE(GetMessageFontW(&wide));
  EXPECT_NE(narrow.lfFaceName[0], '\0');
  char converted[LF_FACESIZE];
  // The length -1 converts the terminating zero too, which the string comparison below relies on.
  WideCharToMultiByte(CP_ACP, 0, wide.lfFaceName, -1, converted, sizeof(converted), nullptr, nullptr);
  EXPECT_STREQ(converted, narrow.lfFaceName);
  EXPECT_EQ(wide.lfHeight, narrow.lfHeight);
  EXPECT_EQ(wide.lfWeight, narrow.lfWeight);
}

TEST(Fonts, FontOnTheWholeTree) {
  CFontWindow window;
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  SetFontOnTree(window.window_, font);
  EXPECT_EQ(CFontWindow::FontOf(window.child_), font);
  EXPECT_EQ(CFontWindow::FontOf(window.grandchild_), font);
  EXPECT_EQ(CFontWindow::FontOf(window.status_), font);
  // The controls still refer to the font, so they go before it is deleted.
  DestroyWindow(window.window_);
  window.window_ = nullptr;
  DeleteObject(font);
}

// Every test below installs the shipped fonts and takes them away again.
class ShippedFontsTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so installed faces do not reach the next test,
  // which may expect them to be absent.
  void TearDown() override { ReleaseFontResources(); }
};

TEST_F(ShippedFontsTest, TwoOfThreeAreInstalledAndRemovedWithTheirFiles) {
  CPrivateTempFolder temp;
  ASSERT_TRUE(FaceNames("Comfortaa").empty()) << "the face must exist only in this program's resources";
  EXPECT_EQ(LoadFontResources(), 2u);
  set<string> faces = FaceNames("Comfortaa");
  EXPECT_EQ(faces.count("Comfortaa Regular"), 1u) << "resource FONT1";
  EXPECT_EQ(faces.count("Comfortaa Bold"), 0u) << "resource FONT3 is the third and never installed";
  EXPECT_FALSE(FaceNames("Comfortaa Light").empty()) << "resource FONT2";
  // The result is the number of fonts installed, not of those newly added: a second call still
  // gives 2.
  EXPECT_EQ(LoadFontResources(), 2u) << "loading again adds nothing";

  ReleaseFontResources();
  EXPECT_TRUE(FaceNames("Comfortaa").empty());
  EXPECT_TRUE(FaceNames("Comfortaa Light").empty());
  char folder[MAX_PATH];
  GetTempPathA(sizeof(folder), folder);
  WIN32_FIND_DATAA found;
  // The search fails when nothing matches, which is the wanted outcome here. The message below
  // reads the found name only if the check fails, when the search has filled it in.
  HANDLE search = FindFirstFileA((string(folder) + "~afr*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left behind: " << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST_F(ShippedFontsTest, OneResourceWithItsFiles) {
  HMODULE module = GetModuleHandleA(nullptr);
  // Installs FONT3 directly, without the limit of two that LoadFontResources keeps, so here the
  // bold face does appear.
  FONTRESOURCE* font = AddFontFromResource(module, "TTF", "FONT3", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(FaceNames("Comfortaa").count("Comfortaa Bold"), 1u);
  EXPECT_NE(GetFileAttributesA(font->fontPath), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(strstr(font->fontPath, "~afr"), nullptr);
  // Both paths are copied first, because the record is not to be read once it has been passed to
  // RemoveFontFromResource.
  string fontPath = font->fontPath, added = font->path;
  RemoveFontFromResource(font);
  EXPECT_EQ(GetFileAttributesA(fontPath.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(added.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(AddFontFromResource(module, "TTF", "MISSING", 0), nullptr);
}

TEST_F(ShippedFontsTest, WindowAndStatusFontsUseTheShippedFace) {
  // Two different sizes call for two fonts: at 96 dpi the heights are -12 for the window and -16
  // for the status line.
  CTestConfig config("ui-test", "FontFace=Comfortaa\r\nFontSize=9\r\nFontSize2=12\r\n");
  // The faces have to be installed before the fonts are created and measured, or the mapper would
  // put another face in their place.
  ASSERT_EQ(LoadFontResources(), 2u);
  CFontWindow window;
  LAUNCHERFONTS fonts;
  CreateLauncherFonts(window.window_, window.status_, &fonts);
  ASSERT_NE(fonts.window, nullptr);
  ASSERT_NE(fonts.status, nullptr);
  EXPECT_EQ(FaceOf(fonts.window), "Comfortaa");
  EXPECT_EQ(FaceOf(fonts.status), "Comfortaa");
  EXPECT_EQ(HeightOf(fonts.window), PointsToHeightAt(9, ScreenDpi()));
  EXPECT_EQ(HeightOf(fonts.status), PointsToHeightAt(12, ScreenDpi()));
  EXPECT_EQ(CFontWindow::FontOf(window.child_), fonts.window);
  EXPECT_EQ(CFontWindow::FontOf(window.grandchild_), fonts.window);
  // The status line is part of the tree that gets the window font, so this also shows that its own
  // font is the one that remains.
  EXPECT_EQ(CFontWindow::FontOf(window.status_), fonts.status);
  DestroyWindow(window.window_);
  window.window_ = nullptr;
  DeleteLauncherFonts(&fonts);
}

// With both sizes at 9 no status font is made and the status line shares the window font. The
// expected height is compared only where a status font exists.
TEST_F(ShippedFontsTest, StatusFontOnlyWhenItsSizeDiffers) {
  struct CASE {
    const char* keys;
    bool status;
    int statusHeight;
  } cases[] = {
      {"FontFace=Comfortaa\r\nFontSize=9\r\nFontSize2=9\r\n", false, 0},
      // No "FontSize2" with the default size 9: a status font of height 0.
      {"FontFace=Comfortaa\r\n", true, 0},
  };
  LoadFontResources();
  // One window serves both cases, so each pass has to take its fonts off the controls before
  // deleting them.
  CFontWindow window;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.keys);
    CTestConfig config("ui-test", c.keys);
    LAUNCHERFONTS fonts;
    CreateLauncherFonts(window.window_, window.status_, &fonts);
    EXPECT_EQ(fonts.status != nullptr, c.status);
    if (fonts.status) {
      EXPECT_EQ(HeightOf(fonts.status), c.statusHeight);
    }
    EXPECT_EQ(CFontWindow::FontOf(window.status_), c.status ? fonts.status : fonts.window);
    // The controls keep using a font until they are given another.
    SetFontOnTree(window.window_, static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    DeleteLauncherFonts(&fonts);
  }
}

TEST_F(ShippedFontsTest, EmptyFaceLeavesTheChoiceToTheFontMapper) {
  CTestConfig config("ui-test", "FontFace=\r\nFontSize=9\r\n");
  CFontWindow window;
  LAUNCHERFONTS fonts;
  CreateLauncherFonts(window.window_, window.status_, &fonts);
  ASSERT_NE(fonts.window, nullptr);
  LOGFONTA description = {};
  GetObjectA(fonts.window, sizeof(description), &description);
  // The font object keeps the empty name as requested; only selecting it into a device context, as
  // FaceOf does, yields a real face.
  EXPECT_STREQ(description.lfFaceName, "");
  EXPECT_NE(FaceOf(fonts.window), "");
  DestroyWindow(window.window_);
  window.window_ = nullptr;
  DeleteLauncherFonts(&fonts);
}

}  // namespace
