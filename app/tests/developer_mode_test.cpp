// Developer mode in the real launcher, driven as whoever prepares a configuration
// drives it: a right click on the window's background, the menu worked with the
// keyboard, a choice in the list, a text confirmed. What it does is read from the
// bar (position, style and pixels), the status line and the taskbar display, whose
// calls a recording taskbar list takes (Wine's shows nothing).
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/list_dialog.h"
#include "app/text_dialog.h"
#include "tests/helpers/launcher_fixture.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/taskbar_record.h"

namespace {

using std::string;

const char kComplete[] = "Patch process complete.";
const char kDeveloperMode[] = "DevMode=1730526148\r\n";
const char kSampleStatus[] = "2011-11-11aRagexe.rgz - 1114/4521451";
constexpr COLORREF kPlainBarFill = RGB(0, 120, 215);

// The menu's entries as keys from its first opening: the submenu "Progress Bar" with
// "Disabled", "Error State" and "Set Value...", then "Set Status Text...".
const std::vector<WORD> kDisabled = {VK_DOWN, VK_RIGHT, VK_RETURN};
const std::vector<WORD> kErrorState = {VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN};
const std::vector<WORD> kSetValue = {VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN};
const std::vector<WORD> kSetStatusText = {VK_DOWN, VK_DOWN, VK_RETURN};

class DeveloperMode : public LauncherFixture {
 protected:
  DeveloperMode() : LauncherFixture("developer-mode") {}

  HWND StartIdle(const string& loriat) {
    HWND window = Start(loriat);
    if (window) {
      // A large status font shows it shortened.
      EXPECT_TRUE(WaitForStatusPrefix(window, "Pa", kTimeout, nullptr));
    }
    return window;
  }
  // Right-clicks the background; the menu that opened, or null.
  HWND OpenMenu(HWND window, DWORD timeoutMs = kTimeout) {
    SetForegroundWindow(window);
    Sleep(100);
    RightClickAt(BackgroundPoint(window));
    return WaitForPopupMenu(launcher_.Id(), timeoutMs);
  }
  // Opens the menu and picks an entry with the keys.
  void Pick(HWND window, const std::vector<WORD>& keys) {
    ASSERT_NE(OpenMenu(window), nullptr);
    SendKeys(keys);
    Sleep(200);
  }
  // Hiding a window takes Wine about two seconds without a window manager.
  static void WaitUntilClosed(HWND dialog) {
    for (DWORD waited = 0; IsWindow(dialog) && waited < 10000; waited += 20) Sleep(20);
  }
  // "Set Value..." with the choice at index (steps down from nothing selected).
  void SetValue(HWND window, int index) {
    Pick(window, kSetValue);
    HWND dialog = WaitForDialogBox(launcher_.Id(), "Set Progress Bar Value", kTimeout);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 8);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), -1) << "nothing preselected";
    for (int i = 0; i <= index; ++i) PressKey(dialog, VK_DOWN);
    Sleep(100);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), index);
    PressKey(dialog, VK_RETURN);
    WaitUntilClosed(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    Sleep(100);
  }
  static bool BarIndeterminate(HWND window) {
    return (GetWindowLongPtrA(GetDlgItem(window, IDC_PROGRESSBAR), GWL_STYLE) & PBS_MARQUEE) != 0;
  }
  // The share of the bar's inside painted in the fill colour, in percent.
  static int FilledPercent(HWND window) {
    RECT bar = ScreenRect(GetDlgItem(window, IDC_PROGRESSBAR));
    CScreenPixels pixels(bar);
    int y = (bar.top + bar.bottom) / 2, filled = 0;
    int inside = bar.right - bar.left - 2;  // less the one-pixel caps
    for (int x = bar.left + 1; x < bar.right - 1; ++x)
      if (pixels.At(x, y) == kPlainBarFill) ++filled;
    return inside > 0 ? filled * 100 / inside : -1;
  }
};

TEST_F(DeveloperMode, WithoutItARightClickOnTheBackgroundOpensNoMenu) {
  HWND window = StartIdle("");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(OpenMenu(window, 1000), nullptr);
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), kComplete);
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(DeveloperMode, TheMenuOpensWhereTheBackgroundWasClicked) {
  HWND window = StartIdle(kDeveloperMode);
  ASSERT_NE(window, nullptr);
  HWND menu = OpenMenu(window);
  ASSERT_NE(menu, nullptr);
  RECT placed;
  GetWindowRect(menu, &placed);
  POINT clicked = BackgroundPoint(window);
  // Its corner is at the point, or moved just enough to keep it on the screen.
  EXPECT_TRUE(placed.left == clicked.x || placed.right == clicked.x) << placed.left << " " << clicked.x;
  EXPECT_TRUE(placed.top == clicked.y || placed.bottom == clicked.y) << placed.top << " " << clicked.y;
  CScreenPixels(ScreenRect(menu)).SaveBitmap(BinaryPath("developer-menu.bmp"));
  SendKeys({VK_ESCAPE});
  for (int i = 0; i < 50 && IsWindowVisible(menu); ++i) Sleep(20);
  EXPECT_FALSE(IsWindowVisible(menu)) << "ESC closes it with nothing chosen";
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), kComplete);
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(DeveloperMode, ProgressCommandsDriveTheBarAndTheTaskbar) {
  CTaskbarRecord taskbar(game_.Path());
  ASSERT_TRUE(taskbar.Registered());
  HWND window = StartIdle(string(kDeveloperMode) + "ProgressValueMode=1\r\n");
  ASSERT_NE(window, nullptr);
  CTaskbarRecord::AnnounceButton(window);
  taskbar.Take();

  SetValue(window, 2);  // "25%"
  EXPECT_EQ(ProgressPosition(window), 25);
  EXPECT_FALSE(BarIndeterminate(window));
  EXPECT_NEAR(FilledPercent(window), 25, 1) << "a quarter of the bar is painted";
  EXPECT_EQ(taskbar.Take(), "state 2, value 25/100, value 25/100");
  CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("developer-bar-25.bmp"));

  Pick(window, kErrorState);
  EXPECT_EQ(taskbar.Take(), "state 4");
  EXPECT_EQ(ProgressPosition(window), 25) << "the skinned bar keeps its position";

  Pick(window, kDisabled);
  EXPECT_EQ(taskbar.Take(), "state 0");
  EXPECT_EQ(ProgressPosition(window), 25) << "only the taskbar display goes";

  SetValue(window, 7);  // "Indeterminate"
  EXPECT_TRUE(BarIndeterminate(window));
  EXPECT_EQ(taskbar.Take(), "state 1, state 1");

  SetValue(window, 6);  // "100%" leaves the indeterminate display
  EXPECT_FALSE(BarIndeterminate(window));
  EXPECT_EQ(ProgressPosition(window), 100);
  EXPECT_EQ(taskbar.Take(), "state 2, value 100/100, value 100/100");
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), kComplete) << "no command touched the status line";
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(DeveloperMode, CancellingTheListChangesNothing) {
  HWND window = StartIdle(string(kDeveloperMode) + "ProgressValueMode=1\r\n");
  ASSERT_NE(window, nullptr);
  Pick(window, kSetValue);
  HWND dialog = WaitForDialogBox(launcher_.Id(), "Set Progress Bar Value", kTimeout);
  ASSERT_NE(dialog, nullptr);
  PressKey(dialog, VK_DOWN);
  PressKey(dialog, VK_DOWN);
  Sleep(100);
  ClickButton(dialog, IDCANCEL);
  WaitUntilClosed(dialog);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(ProgressPosition(window), 0);
  EXPECT_FALSE(BarIndeterminate(window));
  EXPECT_EQ(CloseAndWait(window), 0);
}

struct STATUSCASE {
  const char* name;
  const char* fontSize2;  // a large status font makes the sample text too wide
  const char* typed;      // replaces the selected initial text; null: confirmed as it is
};

TEST_F(DeveloperMode, SetStatusTextShowsTheEnteredTextShortenedWhenItDoesNotFit) {
  const STATUSCASE cases[] = {
      {"the initial text, too wide for the line", "26", nullptr},
      {"a typed text that fits", "", "Checking the skin"},
  };
  for (const STATUSCASE& c : cases) {
    SCOPED_TRACE(c.name);
    string keys = kDeveloperMode;
    if (*c.fontSize2) keys += string("FontSize2=") + c.fontSize2 + "\r\n";
    HWND window = StartIdle(keys);
    ASSERT_NE(window, nullptr);
    Pick(window, kSetStatusText);
    HWND dialog = WaitForDialogBox(launcher_.Id(), "Set Status Text", kTimeout);
    ASSERT_NE(dialog, nullptr);
    HWND field = GetDlgItem(dialog, IDC_TEXT_FIELD);
    EXPECT_EQ(ControlText(field), kSampleStatus);
    DWORD start = 0, end = 0;
    SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, sizeof(kSampleStatus) - 1) << "all of it selected";
    if (c.typed) {
      TypeText(dialog, c.typed);
      Sleep(100);
    }
    PressKey(dialog, VK_RETURN);
    WaitUntilClosed(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    Sleep(100);
    string shown = ControlText(window, IDC_STATUSBAR);
    if (c.typed) {
      EXPECT_EQ(shown, c.typed);
    } else {
      // As many leading as trailing characters around "...".
      string full = kSampleStatus;
      size_t dots = shown.find("...");
      ASSERT_NE(dots, string::npos) << shown;
      size_t kept = dots;
      EXPECT_GT(kept, 0u);
      EXPECT_EQ(shown.size(), 2 * kept + 3) << shown;
      EXPECT_EQ(shown.substr(0, kept), full.substr(0, kept));
      EXPECT_EQ(shown.substr(dots + 3), full.substr(full.size() - kept));
      CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("developer-status-text.bmp"));
    }
    EXPECT_EQ(CloseAndWait(window), 0);
  }
}

// The About box (F1) tells whoever prepares the launcher which key patch lists must be
// signed with: the fingerprint of the built-in "PatchSignatureKey" (the user file
// cannot set it), in two halves. The key is one openssl made; sha256sum gave its
// fingerprint.
TEST_F(DeveloperMode, TheAboutBoxShowsTheSignatureKeysFingerprint) {
  const string key =
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEXT3Hhc+JKH6KIMs0DzIbX0nCWebevbcGuJF/Nx4I2m2xFKZJeH91nyWge2lW5ojD5Wg5hEAk01E9K1uYYDF08g==";
  struct ABOUTCASE {
    const char* name;
    string built;  // the built-in configuration's keys of [Loriat]
    string user;   // the user file's
    const char* shown;
  } cases[] = {
      {"a key", "PatchSignatureKey=" + key + "\r\n", kDeveloperMode,
       "Patches must be signed by the key with SHA-256\r\n3bb757445df93a4300793e939df3f822\r\n"
       "ea2a443368fa026521baa3e6aa1b6267"},
      {"no key", "", kDeveloperMode, "Patches are not checked: PatchSignatureKey is not set."},
      {"not in developer mode", "PatchSignatureKey=" + key + "\r\n", "", nullptr},
  };
  for (const ABOUTCASE& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(game_.File("built.ini"), "[Loriat]\r\nConfigIsReady=1\r\n" + c.built));
    string output;
    ASSERT_EQ(RunProcess("\"" + BinaryPath("app\\tovanel-tool.exe") + "\" bini compile built.ini tovanel.bini",
                         game_.Path().c_str(), kTimeout, &output),
              0)
        << output;
    HWND window = StartIdle(c.user);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    SendKeys({VK_F1});
    HWND about = WaitForDialogBox(launcher_.Id(), "About Tovanel...", kTimeout);
    ASSERT_NE(about, nullptr);
    string notice = ControlText(GetDlgItem(about, 104));
    if (c.shown) {
      EXPECT_NE(notice.find(c.shown), string::npos) << notice;
      string shot = string("developer-about-") + c.name + ".bmp";
      for (char& ch : shot)
        if (ch == ' ') ch = '-';
      CScreenPixels(ScreenRect(about)).SaveBitmap(BinaryPath(shot.c_str()));
    } else {
      EXPECT_EQ(notice, "Tovanel game updater and launcher.");
    }
    PressKey(about, VK_RETURN);
    WaitUntilClosed(about);
    EXPECT_EQ(CloseAndWait(window), 0);
  }
}

}  // namespace
