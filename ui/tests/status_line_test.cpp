// The status line's middle ellipsis, measured with a real font on the screen's
// context, and the text a static control ends up with.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/status_line.h"

namespace {

using std::string;

class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = GetDC(nullptr);
    LOGFONTA description = {};
    description.lfHeight = -12;
    lstrcpyA(description.lfFaceName, "Tahoma");
    font_ = CreateFontIndirectA(&description);
    old_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(font_);
    ReleaseDC(nullptr, dc_);
  }
  int Width(const string& text) {
    SIZE size;
    GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // What the line shows for a text in a width.
  string Shown(const string& text, int width) {
    size_t kept = 0;
    if (!FitMiddleEllipsis(dc_, text.c_str(), width, &kept)) return text;
    return text.substr(0, kept) + "..." + text.substr(text.size() - kept);
  }

  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(StatusLine, TextThatFitsIsUnchanged) {
  string text = "Patch process complete.";
  size_t kept = 99;
  EXPECT_FALSE(FitMiddleEllipsis(dc_, text.c_str(), Width(text), &kept));
  EXPECT_EQ(kept, 99u);
  EXPECT_FALSE(FitMiddleEllipsis(dc_, "", 0, &kept));
}

TEST_F(StatusLine, TooWideTextKeepsAsManyLeadingAsTrailingCharacters) {
  string text = "Getting data/texture/effect/sky_wide.bmp";  // 40 characters
  ASSERT_EQ(text.size(), 40u);
  int width = Width(text) - 30;
  string shown = Shown(text, width);
  ASSERT_NE(shown, text);
  size_t kept = (shown.size() - 3) / 2;
  EXPECT_EQ(shown, text.substr(0, kept) + "..." + text.substr(40 - kept));
  // The most that fits: one more character on each side does not.
  int dots = Width("...");
  EXPECT_LE(dots + Width(text.substr(0, kept)) + Width(text.substr(40 - kept)), width);
  EXPECT_GT(dots + Width(text.substr(0, kept + 1)) + Width(text.substr(40 - kept - 1)), width);
}

TEST_F(StatusLine, EdgeWidthsAndShortTexts) {
  string text = "Failed to get list.txt";
  size_t kept = 0;
  // Not even one character on each side: left as it is.
  EXPECT_FALSE(FitMiddleEllipsis(dc_, text.c_str(), Width("...") + 1, &kept));
  // One pixel too narrow still shortens.
  EXPECT_TRUE(FitMiddleEllipsis(dc_, text.c_str(), Width(text) - 1, &kept));
  EXPECT_GE(kept, 1u);
  EXPECT_LE(2 * kept + 5, text.size() + 1) << "stops once 2c + 5 reaches the length";
  // A short text that does not fit keeps one character on each side.
  EXPECT_TRUE(FitMiddleEllipsis(dc_, "abcdef", Width("abcdef") - 1, &kept));
  EXPECT_EQ(kept, 1u);
  // A context that cannot measure gives nothing.
  EXPECT_FALSE(FitMiddleEllipsis(nullptr, text.c_str(), 10, &kept));
}

TEST_F(StatusLine, ControlShowsTheShortenedTextAndKeepsTheWhole) {
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  HWND line = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 120, 18, parent,
                              reinterpret_cast<HMENU>(105), GetModuleHandleA(nullptr), nullptr);
  SendMessageA(line, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  string text = "Failed to get data/a/very/long/patch/name.gpf";
  SetStatusLineText(parent, 105, text.c_str());
  char shown[256];
  GetWindowTextA(line, shown, sizeof(shown));
  EXPECT_EQ(Shown(text, 120), shown);
  EXPECT_NE(text, shown);
  EXPECT_EQ(text, StatusLineFullText());
  SetStatusLineText(parent, 105, "Short");
  GetWindowTextA(line, shown, sizeof(shown));
  EXPECT_STREQ(shown, "Short");
  // No such control: nothing happens.
  SetStatusLineText(parent, 999, "ignored");
  EXPECT_STREQ(StatusLineFullText(), "Short");
  DestroyWindow(parent);
}

TEST(StatusLineColors, NothingWithoutASkin) {
  HDC dc = GetDC(nullptr);
  EDITSKIN none = {false, nullptr, nullptr};
  EXPECT_EQ(ColorStatusBar(dc, GetDesktopWindow(), &none), nullptr);
  EXPECT_EQ(ColorStatusBar(dc, GetDesktopWindow(), nullptr), nullptr);
  ReleaseDC(nullptr, dc);
}

}  // namespace
