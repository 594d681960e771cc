// The sample launcher (tovanel-sample.exe) as a player meets it, a real process on the
// test display patching from nginx: its shaped window against ImageMagick's outline of
// the built-in skin, its start button lighting up, and the whole login: a name and a
// password typed, "Save" ticked, ENTER or Start pressed, the sample client started
// with the login on its command line while the launcher hides, and the launcher back
// once the client has ended. Over its background clip: the progress bar drawn from
// its pieces through a slow download and full at the end, the skin's own cursor over
// the window's body, and the focus kept in the login form beside the news pane.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include <oleacc.h>

#include "app/launcher_controls.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/accessible_reader.h"
#include "tests/helpers/message_box.h"
#include "ui/tests/skin_test_support.h"

namespace {

using std::string;

constexpr int kWidth = 800, kHeight = 544;
const char kComplete[] = "Patch process complete.";
const char kHoldEvent[] = "TovanelSampleClientHold";

// Pixels of the start button (192 x 60, cut to its shape) that differ from the frame
// of its strip.
int StartMismatches(HWND start, const STRIPPIXELS& strip, const string& shape, int frame) {
  RECT rect = ScreenRect(start);
  CScreenPixels pixels(rect);
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 192; ++x)
      if (static_cast<BYTE>(shape[y * 960 + frame * 192 + x]) == 255 &&
          pixels.At(rect.left + x, rect.top + y) != strip.At(frame * 192 + x, y))
        ++wrong;
  return wrong;
}

class SampleLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
    string folder = string("sample/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ServedFolder(folder.c_str());
    ASSERT_TRUE(WriteServedFile(folder + "/patchlist.txt", "1 welcome.txt\n"));
    ASSERT_TRUE(WriteServedFile(folder + "/welcome.txt", "Welcome, adventurer.\r\n"));
    patchers_ = "[Loriat.Patchers.MAIN]\r\nWebSite=" + TestServerHost(TestServer::Http) + "\r\nWebPath=/" + folder +
                "/\r\n";
    folder_ = folder;
    ASSERT_TRUE(WriteWholeFile(launcher_.File("sample.inf"), string(4, '\0')));
    ASSERT_TRUE(CopyFileA(BinaryPath("launch\\probe_client.exe").c_str(), launcher_.File("sample-client.exe").c_str(),
                          FALSE));
  }
  // The sample with the player's user file pointing its patcher at this test's folder.
  HWND Start() {
    HWND window = launcher_.Start("", patchers_);
    if (window) {
      EXPECT_TRUE(WaitForStatusText(window, kComplete, kSkinTimeout));
    }
    return window;
  }
  string ClientLog() {
    string log;
    return ReadWholeFile(launcher_.File("sample-client.exe.log"), &log) ? log : string();
  }
  string UserFile() {
    string text;
    ReadWholeFile(launcher_.File("tovanel-sample.ini"), &text);
    return text;
  }

  CSkinnedLauncher launcher_{"sample-launcher", "resources\\sample\\tovanel-sample.exe"};
  string patchers_;
  string folder_;
};

// The sample's bar, 476 x 22 from its pieces: the track, a 9-pixel cap at each end of
// the fill, the centre tiled between them.
constexpr int kBarWidth = 476, kBarHeight = 22, kCapWidth = 9;

struct BARPIECES {
  STRIPPIXELS track = ReadStrip("sample_progressbg.rgb", kBarWidth, kBarHeight);
  STRIPPIXELS left = ReadStrip("sample_progressleft.rgb", kCapWidth, kBarHeight);
  STRIPPIXELS right = ReadStrip("sample_progressright.rgb", kCapWidth, kBarHeight);
  bool Read() const { return track.width && left.width && right.width; }
};

// Pixels of the bar on the screen that differ from the bar drawn with a fill of fill
// pixels: the left cap, the right cap after the fill, the track after that (the fill
// itself is not compared).
int BarMismatches(HWND bar, const BARPIECES& pieces, int fill) {
  RECT rect = ScreenRect(bar);
  if (rect.right - rect.left != kBarWidth || rect.bottom - rect.top != kBarHeight) return -1;
  CScreenPixels pixels(rect);
  int wrong = 0;
  for (int y = 0; y < kBarHeight; ++y) {
    for (int x = 0; x < kBarWidth; ++x) {
      COLORREF expected;
      if (x < kCapWidth)
        expected = pieces.left.At(x, y);
      else if (x < kCapWidth + fill)
        continue;
      else if (x < 2 * kCapWidth + fill)
        expected = pieces.right.At(x - kCapWidth - fill, y);
      else
        expected = pieces.track.At(x, y);
      if (pixels.At(rect.left + x, rect.top + y) != expected) ++wrong;
    }
  }
  return wrong;
}

TEST_F(SampleLauncher, ShapedByItsBuiltInSkinWithAStartButtonThatLightsUp) {
  ParkPointer();
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, kWidth);
  EXPECT_EQ(client.bottom, kHeight);
  string mask = ReadSkinFixture("sample_bgskin.type1.mask");
  ASSERT_EQ(mask.size(), static_cast<size_t>(kWidth * kHeight));
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(window, region), ERROR) << "the window is shaped";
  int mismatches = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if ((PtInRegion(region, x, y) != FALSE) != (static_cast<BYTE>(mask[static_cast<size_t>(y) * kWidth + x]) == 255))
        ++mismatches;
  DeleteObject(region);
  EXPECT_EQ(mismatches, 0) << "the outline is the background's opaque pixels";

  // The start button is cut to its shape: its pixels inside it are the strip's frame.
  HWND start = Control(window, IDOK);
  ASSERT_NE(start, nullptr);
  STRIPPIXELS strip = ReadStrip("sample_start.rgb", 960, 60);
  string shape = ReadSkinFixture("sample_start.type1.mask");
  ASSERT_EQ(strip.width, 960);
  ASSERT_EQ(shape.size(), 960u * 60u);
  auto mismatchesInShape = [&](int frame) { return StartMismatches(start, strip, shape, frame); };
  EXPECT_TRUE(WaitUntil([&] { return mismatchesInShape(0) == 0; }, 3000)) << "normal: " << mismatchesInShape(0);
  POINT centre = CentreOf(start);
  SetCursorPos(centre.x, centre.y);
  EXPECT_TRUE(WaitUntil([&] { return mismatchesInShape(3) == 0; }, 3000)) << "hot: " << mismatchesInShape(3);
  ParkPointer();
  EXPECT_TRUE(WaitUntil([&] { return mismatchesInShape(0) == 0; }, 3000)) << "normal again";
  EXPECT_EQ(launcher_.Close(), 0);
}

TEST_F(SampleLauncher, LoginStartsTheSampleClientAndTheLauncherComesBack) {
  HANDLE hold = CreateEventA(nullptr, FALSE, FALSE, kHoldEvent);
  ASSERT_NE(hold, nullptr);
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", kHoldEvent);
  HWND window = Start();
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", nullptr);
  ASSERT_NE(window, nullptr);

  // As a player: type the name, the password, tick "Save", press ENTER.
  Click(Control(window, IDC_USERNAME));
  ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) == Control(window, IDC_USERNAME); }));
  ASSERT_TRUE(TypeText(window, "player"));
  Click(Control(window, IDC_PASSWORD));
  ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) == Control(window, IDC_PASSWORD); }));
  ASSERT_TRUE(TypeText(window, "secret1"));
  Click(Control(window, IDC_CHECKSAVE));
  ASSERT_TRUE(WaitUntil([&] { return SendMessageA(Control(window, IDC_CHECKSAVE), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
  EXPECT_TRUE(WaitUntil([&] { return ControlText(window, IDC_USERNAME) == "player"; }));
  ASSERT_TRUE(PressKey(window, VK_RETURN));

  ASSERT_TRUE(WaitUntil([&] { return !ClientLog().empty(); })) << "the sample client started";
  EXPECT_EQ(ClientLog(), "params=-t:secret1 player \n") << "the password and the name on its command line";
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(window); })) << "the launcher hides while the client runs";
  string user = UserFile();
  EXPECT_NE(user.find("CheckSave=1"), string::npos) << user;
  EXPECT_NE(user.find("UserName=player"), string::npos) << user;
  EXPECT_EQ(user.find("secret1"), string::npos) << "the password is not saved in the clear";

  DeleteFileA(launcher_.File("sample-client.exe.log").c_str());
  SetEvent(hold);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); })) << "the launcher is back";
  EXPECT_EQ(ControlText(window, IDC_USERNAME), "player");

  // The Start button does the same.
  Click(Control(window, IDOK));
  ASSERT_TRUE(WaitUntil([&] { return !ClientLog().empty(); })) << "started again from the button";
  EXPECT_EQ(ClientLog(), "params=-t:secret1 player \n");
  SetEvent(hold);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }));
  CloseHandle(hold);
  EXPECT_EQ(launcher_.Close(), 0);
}

// What a screen reader hears of each control, read from outside the launcher as a
// screen reader reads it: the skin draws the labels, so the fields are named by the
// defaults of the player's language (the sample names none), the buttons by their
// "DisplayName", the status line by its text and the bar with its value.
TEST_F(SampleLauncher, ScreenReadersHearEveryControlByNameRoleAndState) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  struct EXPECTED {
    int id;
    const char* name;
    long role;
    long state;  // bits that must be set
  };
  const EXPECTED expected[] = {
      {IDC_USERNAME, "Account name", ROLE_SYSTEM_TEXT, 0},
      {IDC_PASSWORD, "Password", ROLE_SYSTEM_TEXT, STATE_SYSTEM_PROTECTED},
      {IDC_CHECKSAVE, "Save", ROLE_SYSTEM_CHECKBUTTON, 0},
      {IDOK, "Start", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_DEFAULT},
      {IDCANCEL, "Close", ROLE_SYSTEM_PUSHBUTTON, 0},
      {IDC_STATUSBAR, kComplete, ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY},
      {IDC_PROGRESSBAR, "", ROLE_SYSTEM_PROGRESSBAR, STATE_SYSTEM_READONLY},
  };
  for (const EXPECTED& control : expected) {
    SCOPED_TRACE(control.id);
    ACCESSIBLESEEN seen = ReadAccessible(Control(window, control.id));
    ASSERT_TRUE(seen.found);
    if (control.id != IDC_PROGRESSBAR) {
      EXPECT_EQ(seen.name, control.name);
    }
    EXPECT_EQ(seen.role, control.role);
    EXPECT_EQ(seen.state & control.state, control.state);
  }
  // The buttons without a number, by their names.
  int pushButtons = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    if (id < 200) continue;
    ACCESSIBLESEEN seen = ReadAccessible(child);
    char text[64] = {};
    GetWindowTextA(child, text, sizeof(text));
    if (seen.role == ROLE_SYSTEM_PUSHBUTTON && seen.name == text) ++pushButtons;
  }
  EXPECT_EQ(pushButtons, 2) << "Minimise and Visit website";

  ACCESSIBLESEEN bar = ReadAccessible(Control(window, IDC_PROGRESSBAR));
  EXPECT_TRUE(bar.hasValue);
  EXPECT_EQ(bar.value, std::to_string(ProgressPosition(window)) + "%") << "what the bar shows";
  // The check box says when it is ticked.
  Click(Control(window, IDC_CHECKSAVE));
  EXPECT_TRUE(WaitUntil([&] { return ReadAccessible(Control(window, IDC_CHECKSAVE)).state & STATE_SYSTEM_CHECKED; }));
  ACCESSIBLESEEN password = ReadAccessible(Control(window, IDC_PASSWORD));
  EXPECT_FALSE(password.hasValue && !password.value.empty()) << "a password is never read out";
  EXPECT_EQ(launcher_.Close(), 0);
}

// The keyboard alone reaches every control: TAB goes through them as a player reads
// the window, the focused start button shows its focused frame, SPACE and ENTER press
// the focused button, and ESC does what the close button does.
TEST_F(SampleLauncher, TabReachesEveryButtonInReadingOrderAndSpaceOrEnterPressesIt) {
  ParkPointer();
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND minimise = nullptr, website = nullptr;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char text[64] = {};
    GetWindowTextA(child, text, sizeof(text));
    if (string(text) == "Minimise") minimise = child;
    if (string(text) == "Visit website") website = child;
  }
  ASSERT_NE(minimise, nullptr);
  ASSERT_NE(website, nullptr);
  Click(Control(window, IDC_USERNAME));
  ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) == Control(window, IDC_USERNAME); }));
  // From the top: the fields, the check box, the web site, Start, then the caption's
  // buttons at the very top, and round again.
  const HWND order[] = {Control(window, IDC_PASSWORD), Control(window, IDC_CHECKSAVE), website,
                        Control(window, IDOK),         minimise,                       Control(window, IDCANCEL),
                        Control(window, IDC_USERNAME)};
  STRIPPIXELS strip = ReadStrip("sample_start.rgb", 960, 60);
  string shape = ReadSkinFixture("sample_start.type1.mask");
  HWND start = Control(window, IDOK);
  for (HWND next : order) {
    ASSERT_TRUE(PressKey(window, VK_TAB));
    ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) == next; })) << GetDlgCtrlID(next);
    if (next == start) {
      EXPECT_TRUE(WaitUntil([&] { return StartMismatches(start, strip, shape, 1) == 0; }))
          << "the focused frame of the strip: " << StartMismatches(start, strip, shape, 1);
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return StartMismatches(start, strip, shape, 0) == 0; })) << "normal again";

  // SPACE, then ENTER, on the focused minimise button.
  auto tabTo = [&](HWND target) {
    for (int i = 0; i < 8 && FocusedControl(window) != target; ++i) {
      HWND before = FocusedControl(window);
      if (!PressKey(window, VK_TAB) || !WaitUntil([&] { return FocusedControl(window) != before; })) return false;
    }
    return FocusedControl(window) == target;
  };
  for (WORD key : {static_cast<WORD>(VK_SPACE), static_cast<WORD>(VK_RETURN)}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) != nullptr; }));
    ASSERT_TRUE(tabTo(minimise));
    ASSERT_TRUE(PressKey(window, key));
    EXPECT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; })) << "minimised";
    PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window) && IsWindowVisible(window); }));
  }
  EXPECT_FALSE(ClientLog().size()) << "ENTER pressed the focused button, not Start";

  // ESC is the close button.
  ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) != nullptr; }));
  ASSERT_TRUE(PressKey(window, VK_ESCAPE));
  EXPECT_EQ(launcher_.WaitForExit(), 0);
}

TEST_F(SampleLauncher, TheBarStaysDrawnOverTheClipWhileItDownloadsAndEndsFull) {
  ASSERT_NE(TestServerPort(TestServer::Fault), 0u) << "fault server fixture not running";
  BARPIECES pieces;
  ASSERT_TRUE(pieces.Read());
  // A file from the slow mirror (20 KiB/s): ten seconds of progress updates, each of
  // which used to leave the bar to the clip.
  ASSERT_TRUE(WriteServedFile(folder_ + "/patchlist.txt", "1 slow/200000\n"));
  string patchers = "[Loriat.Patchers.MAIN]\r\nWebSite=" + TestServerHost(TestServer::Http) + ";" +
                    TestServerHost(TestServer::Fault) + "\r\nWebPath=/" + folder_ + "/\r\n";
  HWND window = launcher_.Start("", patchers);
  ASSERT_NE(window, nullptr);
  HWND bar = Control(window, IDC_PROGRESSBAR);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(WaitForStatusPrefix(window, "200000 - ", kSkinTimeout, nullptr));
  // "ProgressValueMode" 1 with one entry: the bar shows 0 % throughout the download.
  int samples = 0, wrongSamples = 0;
  string text, firstWrong;
  while ((text = ControlText(window, IDC_STATUSBAR)) != kComplete && IsWindow(window)) {
    ASSERT_EQ(text.compare(0, 9, "200000 - "), 0) << text;
    int wrong = BarMismatches(bar, pieces, 0);
    ++samples;
    if (wrong != 0 && wrongSamples++ == 0) {
      firstWrong = text + ": " + std::to_string(wrong) + " pixels";
      CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("sample-launcher-bar-lost.bmp"));
    }
    Sleep(400);
  }
  EXPECT_GE(samples, 10) << "the download took long enough to be watched";
  EXPECT_EQ(wrongSamples, 0) << "of " << samples << " samples the bar was not drawn, first at " << firstWrong;
  // Complete: the bar full, right cap at the end, and it stays so over the clip.
  EXPECT_TRUE(WaitUntil([&] { return ProgressPosition(window) == 100; }, 3000)) << ProgressPosition(window);
  const int full = kBarWidth - 2 * kCapWidth;
  EXPECT_TRUE(WaitUntil([&] { return BarMismatches(bar, pieces, full) == 0; }, 3000))
      << BarMismatches(bar, pieces, full);
  Sleep(1500);
  EXPECT_EQ(BarMismatches(bar, pieces, full), 0) << "still drawn";
  CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("sample-launcher-complete.bmp"));
  EXPECT_EQ(launcher_.Close(), 0);
}

TEST_F(SampleLauncher, TheBodyShowsTheSkinsCursor) {
  ParkPointer();
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  // The skin's "DEFAULT" cursor is the class cursor of the window and of the bar: the
  // bar's client area shows it (another process cannot read a class's cursor).
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  CURSORINFO info = {};
  info.cbSize = sizeof(info);
  POINT onBar = CentreOf(Control(window, IDC_PROGRESSBAR));
  SetCursorPos(onBar.x, onBar.y);
  ASSERT_TRUE(WaitUntil([&] { return GetCursorInfo(&info) && info.hCursor && info.hCursor != arrow; }, 3000))
      << "the sample's gold arrow over the bar";
  HCURSOR skinCursor = info.hCursor;
  // Points of the body that no control covers: the banner, the frame between the
  // panels, below the news panel (client coordinates of the 800 x 544 skin).
  const POINT body[] = {{200, 120}, {524, 300}, {270, 250}};
  for (const POINT& at : body) {
    POINT screen = at;
    ClientToScreen(window, &screen);
    HWND under = ChildWindowFromPointEx(window, at, CWP_SKIPINVISIBLE);
    ASSERT_TRUE(under == window || GetDlgCtrlID(under) == IDC_BACKGROUNDMEDIA) << at.x << "," << at.y << " is body";
    SetCursorPos(screen.x, screen.y);
    EXPECT_TRUE(WaitUntil([&] { return GetCursorInfo(&info) && info.hCursor == skinCursor; }, 3000))
        << at.x << "," << at.y << ": cursor " << info.hCursor << ", the arrow is " << arrow;
    SetCursorPos(screen.x + 3, screen.y + 2);
    Sleep(100);
    EXPECT_TRUE(GetCursorInfo(&info) && info.hCursor == skinCursor) << "and stays on a move";
  }
  ParkPointer();
  EXPECT_EQ(launcher_.Close(), 0);
}

TEST_F(SampleLauncher, ASavedNameKeepsTheFocusInThePasswordBesideTheNewsPane) {
  HANDLE hold = CreateEventA(nullptr, FALSE, FALSE, kHoldEvent);
  ASSERT_NE(hold, nullptr);
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", kHoldEvent);
  HWND window = launcher_.Start("CheckSave=1\r\nUserName=player\r\n", patchers_);
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForStatusText(window, kComplete, kSkinTimeout));
  EXPECT_EQ(ControlText(window, IDC_USERNAME), "player");
  HWND password = Control(window, IDC_PASSWORD);
  // The news pane exists and the focus is where the login form put it.
  HWND pane = FindWindowExA(window, nullptr, "BrowserHostClass", nullptr);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(FocusedControl(window), password) << "focus in " << FocusedControl(window);
  // The player types the password and presses ENTER, without a click.
  ASSERT_TRUE(TypeText(window, "secret1"));
  ASSERT_TRUE(PressKey(window, VK_RETURN));
  MESSAGEBOXSEEN box;
  EXPECT_FALSE(WaitForMessageBox(launcher_.Process().Id(), nullptr, 1000, &box)) << box.text;
  if (box.window) PressMessageBoxButton(box.window, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return !ClientLog().empty(); })) << "the client started";
  EXPECT_EQ(ClientLog(), "params=-t:secret1 player \n");
  SetEvent(hold);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }));
  CloseHandle(hold);
  EXPECT_EQ(launcher_.Close(), 0);
}

}  // namespace
