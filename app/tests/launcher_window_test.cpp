// The real launcher as a player meets it, started as its own process on the test
// display against nginx (and the scripted slow server): its window and controls, the
// patch run shown in the status line and the bar, closing while idle and while a
// download runs, failures, "AutoEnter" 2, the dialog keys and the tooltips.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

// Drives the launcher's window from outside, through its controls, keys, mouse and messages, and
// compares what it shows with the files and the state number left in the game folder. A test
// serves a patch list with Serve, turns it into a configuration section with Section, and passes
// that to Start, which writes the ini file, launches the process and returns the window. Most
// tests then wait for a status text before checking anything, since patching runs on while the
// test looks. CloseAndWait ends the process and gives its exit code.
constexpr DWORD kTimeout = 30000;
// The last status text of a run without failure, also when there was nothing to patch; tests wait
// for it to know the launcher is idle.
const char kComplete[] = "Patch process complete.";

// The slow server sends 1 KiB every 50 ms: a megabyte takes nearly a minute.
string SlowMirror() { return TestServerHost(TestServer::Fault); }

// Holds one game folder and one launcher process for each test. The state file main.inf starts at
// zero, so every entry of a served list counts as new.
class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), game_.File("tovanel.exe").c_str(), FALSE));
    // Four zero bytes are state 0, the number State() gives while no entry has been applied.
    ASSERT_TRUE(WriteWholeFile(game_.File("main.inf"), string(4, '\0')));
  }
  // The served folder of this test: a patch list and its files.
  string Serve(const string& list, const std::vector<std::pair<string, string>>& files = {}) {
    // The folder is named after the running test, so the served files of two tests do not mix.
    string folder = string("window/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ServedFolder(folder.c_str());
    EXPECT_TRUE(WriteServedFile(folder + "/list.txt", list));
    for (const auto& file : files) EXPECT_TRUE(WriteServedFile(folder + "/" + file.first, file.second));
    // The slash at the end is required: the launcher refuses a section whose WebPath lacks it.
    return "/" + folder + "/";
  }
  // One patcher section over the served folder; files come from mirror when given.
  static string Section(const string& webPath, const string& mirror = string()) {
    string site = TestServerHost(TestServer::Http);
    // The sites are joined with a semicolon, nginx first, so that the list comes from there.
    if (!mirror.empty()) site += ";" + mirror;
    return "[Loriat.Patchers.Main]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\nWebList=list.txt\r\n"
           "WebPath=" + webPath + "\r\nWebSite=" + site + "\r\nWebProt=http\r\n";
  }
  HWND Start(const string& loriat, const string& sections) {
    // The lines in loriat follow directly on ConfigIsReady and so belong to [Loriat]. Each has to
    // end in a line break, or the next section header would run into it.
    EXPECT_TRUE(WriteWholeFile(game_.File("tovanel.ini"), "[Loriat]\r\nConfigIsReady=1\r\n" + loriat + sections));
    // Null stands both for a process that did not start and for a window that did not show in
    // time.
    if (!launcher_.Start(game_.File("tovanel.exe"), "", game_.Path())) return nullptr;
    return launcher_.WaitForWindow(kTimeout);
  }
  // Closes as a player does and gives the exit code (-1 when it does not end).
  long CloseAndWait(HWND window, DWORD timeout = kTimeout) {
    RequestClose(window);
    DWORD code = 0;
    return launcher_.WaitForExit(timeout, &code) ? static_cast<long>(code) : -1;
  }
  uint32_t State() {
    string bytes;
    // A missing file or one of another size gives 0xFFFFFFFF, which no test expects as a state.
    if (!ReadWholeFile(game_.File("main.inf"), &bytes) || bytes.size() != 4) return 0xFFFFFFFF;
    // Lowest byte first: 02 00 00 00 gives 2. The top byte is widened before its shift, since
    // shifting a large one as a signed int would overflow.
    return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
           static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
  }
  HWND StartSlowDownload(const string& list, const string& loriat = string());
  bool InGame(const char* name) {
    return GetFileAttributesA(game_.File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  CTestFolder game_{"launcher-window"};
  // Declared after game_ and therefore destroyed before it, while the folder the process was
  // started from still exists.
  CLauncherProcess launcher_;
};

TEST_F(LauncherWindow, PatchesShowsCompletionAndClosesWithZeroWhenIdle) {
  string path = Serve("1 readme.txt\n2 data/notes.txt\n", {{"readme.txt", "hello\r\n"}, {"data/notes.txt", "notes\r\n"}});
  HWND window = Start("", Section(path));
  ASSERT_NE(window, nullptr);
  std::vector<string> seen;
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout, &seen));
  EXPECT_EQ(ControlText(window), "Tovanel");
  // The state is the number of the last entry applied, here 2.
  EXPECT_EQ(State(), 2u);
  EXPECT_TRUE(InGame("readme.txt"));
  // The entry was data/notes.txt, but the file arrives in the game folder without its path.
  EXPECT_TRUE(InGame("notes.txt"));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), kComplete);
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, PlainWindowShowsItsControlsSideBySideAndReadable) {
  HWND window = Start("StatusTextAlign=1\r\nIDC_CHECKSAVE.DisplayName=#103\r\n", "");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
  RECT client;
  GetClientRect(window, &client);
  struct EXPECTED {
    int id;
    const char* className;
    DWORD style;
    DWORD exStyle;
  };
  const EXPECTED controls[] = {
      {IDC_USERNAME, "Edit", 0x54030080, WS_EX_CLIENTEDGE},
      {IDC_PASSWORD, "Edit", 0x540100A0, WS_EX_CLIENTEDGE},
      {IDC_CHECKSAVE, "Button", 0x54010002, 0},
      {IDC_STATUSBAR, "Static", 0x54000080 | SS_NOTIFY | SS_LEFT, 0},
      {IDC_PROGRESSBAR, "SkinnyProgressBar", WS_CHILD | WS_VISIBLE, 0},
  };
  std::vector<RECT> placed;
  for (const EXPECTED& e : controls) {
    CONTROLSTATE state;
    ASSERT_TRUE(ReadControl(window, e.id, &state)) << e.id;
    EXPECT_EQ(state.className, e.className) << e.id;
    EXPECT_EQ(state.style, e.style) << e.id;
    // Only the edge bit is compared; other extended style bits may differ. The plain style above
    // has to match in full.
    EXPECT_EQ(state.exStyle & WS_EX_CLIENTEDGE, e.exStyle) << e.id;
    EXPECT_TRUE(state.visible) << e.id;
    RECT inside;
    // A control lies wholly inside when its overlap with the client area is the control itself.
    EXPECT_TRUE(IntersectRect(&inside, &state.rect, &client) && EqualRect(&inside, &state.rect))
        << e.id << " lies in the window";
    EXPECT_GE(state.rect.bottom - state.rect.top, 14) << e.id << " is tall enough to read";
    // Comparing with the controls placed so far covers each pair once.
    for (const RECT& other : placed) {
      RECT overlap;
      EXPECT_FALSE(IntersectRect(&overlap, &state.rect, &other)) << e.id << " overlaps another control";
    }
    placed.push_back(state.rect);
  }
  EXPECT_EQ(ControlText(window, IDC_CHECKSAVE), "Save");
  EXPECT_EQ(FocusedControl(window), GetDlgItem(window, IDC_USERNAME)) << "the first tab stop";
  // What a player sees; kept beside the build for a look.
  CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("launcher-window-plain.bmp"));
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, NoPatcherSectionCompletesAtOnce) {
  HWND window = Start("", "");
  ASSERT_NE(window, nullptr);
  std::vector<string> seen;
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout, &seen));
  // An empty line is allowed because the status may be read before the first text is set.
  for (const string& text : seen) EXPECT_TRUE(text.empty() || text == kComplete) << text;
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, FailedDownloadShowsTheFailureAndStops) {
  // after.txt is really served, so its absence from the game folder means the run stopped and not
  // that it failed too.
  string path = Serve("1 missing.txt\n2 after.txt\n", {{"after.txt", "never\r\n"}});
  HWND window = Start("", Section(path));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitForStatusText(window, "Failed to get missing.txt", kTimeout));
  // Gives a run that wrongly went on time to change the status line.
  Sleep(300);
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), "Failed to get missing.txt") << "nothing runs after it";
  EXPECT_FALSE(InGame("after.txt"));
  EXPECT_EQ(State(), 0u);
  EXPECT_EQ(CloseAndWait(window), 0) << "the launcher stays open until closed";
}

TEST_F(LauncherWindow, InvalidPatcherSectionShowsItsBoxAndPatchesNothing) {
  string path = Serve("1 readme.txt\n", {{"readme.txt", "hello\r\n"}});
  // Start is not used here because it waits for the window, and the box has to be answered before
  // that appears.
  ASSERT_TRUE(WriteWholeFile(game_.File("tovanel.ini"),
                             "[Loriat]\r\nConfigIsReady=1\r\n" + Section(path) +
                                 "[Loriat.Patchers.Broken]\r\nInfFile=b.inf\r\nWebPath=/x\r\nWebProt=http\r\n"));
  ASSERT_TRUE(launcher_.Start(game_.File("tovanel.exe"), "", game_.Path()));
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(launcher_.Id(), "Broken", kTimeout, &box));
  EXPECT_EQ(box.text, "Patcher WebPath must end in slash (/).");
  EXPECT_EQ(box.icon, "error");
  PressMessageBoxButton(box.window, IDOK);
  HWND window = launcher_.WaitForWindow(kTimeout);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
  EXPECT_FALSE(InGame("readme.txt")) << "the valid section before it is dropped too";
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, AutoEnterTwoShowsTheFailureThenCloses) {
  string path = Serve("1 missing.txt\n");
  // No close request follows in this test: the launcher has to end by itself once the box is
  // answered.
  ASSERT_NE(Start("AutoEnter=2\r\n", Section(path)), nullptr);
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(launcher_.Id(), "Tovanel", kTimeout, &box));
  EXPECT_EQ(box.text, "Failed to get missing.txt");
  EXPECT_EQ(box.icon, "error");
  PressMessageBoxButton(box.window, IDOK);
  DWORD code = 0;
  ASSERT_TRUE(launcher_.WaitForExit(kTimeout, &code)) << "closes by itself";
  EXPECT_EQ(code, 0u);
}

// A launcher downloading a megabyte from the slow server, with the entries of list.
HWND LauncherWindow::StartSlowDownload(const string& list, const string& loriat) {
  // EXPECT is used throughout because the fatal ASSERT forms need a function returning void.
  // Callers check the window themselves.
  EXPECT_NE(TestServerPort(TestServer::Fault), 0u) << "fault server fixture not running";
  HWND window = Start(loriat, Section(Serve(list), SlowMirror()));
  EXPECT_NE(window, nullptr);
  if (window) {
    // The status line names the file without its folder, so slow/1000000 shows as 1000000. Once it
    // does, the transfer is under way and a test can interrupt it.
    EXPECT_TRUE(WaitForStatusPrefix(window, "1000000 - ", kTimeout, nullptr)) << "downloading";
  }
  return window;
}

TEST_F(LauncherWindow, ClosingDuringASlowDownloadCancelsItAndKeepsTheState) {
  HWND window = StartSlowDownload("1 slow/1000000\n");
  ASSERT_NE(window, nullptr);
  DWORD asked = GetTickCount();
  std::vector<string> after;
  RequestClose(window);
  // What the window shows after the request, until it goes: the cancel is the
  // player's, not a failure of the download.
  EXPECT_FALSE(WaitForStatusText(window, "Failed to get slow/1000000", 10000, &after));
  for (const string& text : after) EXPECT_NE(text.compare(0, 7, "Failed "), 0) << text;
  DWORD code = 0;
  ASSERT_TRUE(launcher_.WaitForExit(kTimeout, &code));
  // The whole file takes about 49 seconds, 977 pieces at 50 ms each, so an end within 20 cannot be
  // a finished download. The unsigned subtraction also holds when the tick counter wraps.
  EXPECT_LT(GetTickCount() - asked, 20000u) << "the download was cancelled, not finished";
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(State(), 0u) << "the state file is unchanged";
  EXPECT_FALSE(InGame("1000000"));
}

TEST_F(LauncherWindow, QuitMessageDuringADownloadEndsWithItsCode) {
  HWND window = StartSlowDownload("1 slow/1000000\n");
  ASSERT_NE(window, nullptr);
  // A quit ends the loop while a job runs: the window goes only once the job gave up.
  PostThreadMessageA(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 3, 0);
  DWORD code = 0;
  ASSERT_TRUE(launcher_.WaitForExit(kTimeout, &code)) << "no wait for the worker forever";
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(State(), 0u);
}

TEST_F(LauncherWindow, ValueModeOneShowsTheSectionWhileAFileDownloads) {
  HWND window = StartSlowDownload("1 status/200\n2 slow/1000000\n3 status/200\n", "ProgressValueMode=1\r\n");
  ASSERT_NE(window, nullptr);
  // The first entry is done and the second is still loading: 100 * 1 / 3 is 33, rounded down. The
  // bytes of the running file do not count in this mode.
  EXPECT_EQ(ProgressPosition(window), 33) << "one of three entries";
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, DialogKeysAndTheCheckBox) {
  HWND window = Start("", "");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
  HWND user = GetDlgItem(window, IDC_USERNAME);
  HWND password = GetDlgItem(window, IDC_PASSWORD);
  HWND box = GetDlgItem(window, IDC_CHECKSAVE);
  ASSERT_EQ(FocusedControl(window), user);
  PressKey(window, VK_TAB);
  // The key is handled in another process, so the test gives it time before it reads the focus.
  Sleep(200);
  EXPECT_EQ(FocusedControl(window), password);
  // Without a button 1 or 2, ENTER and ESC do nothing: no box, no close.
  PressKey(window, VK_RETURN);
  PressKey(window, VK_ESCAPE);
  Sleep(500);
  MESSAGEBOXSEEN seen;
  // A box or a closed window would show that one of the two keys had been taken as a command.
  EXPECT_FALSE(WaitForMessageBox(launcher_.Id(), nullptr, 200, &seen));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), kComplete);
  // The check box toggles on a click, which also gives it the focus, and on SPACE.
  Click(box);
  Sleep(300);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_EQ(FocusedControl(window), box);
  PressKey(window, VK_SPACE);
  Sleep(300);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, F1ShowsOneAboutBoxOverTheWindow) {
  HWND window = Start("", "");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
  // F1 as real input: the system turns the key into WM_HELP.
  SetForegroundWindow(window);
  Sleep(200);
  SendKeys({VK_F1, VK_F1});
  HWND about = WaitForDialogBox(launcher_.Id(), "About Tovanel...", kTimeout);
  ASSERT_NE(about, nullptr);
  // Leaves a second box time to appear before the count.
  Sleep(500);
  int boxes = 0;
  // Counts the visible top-level windows with the caption. The callback captures nothing, as
  // EnumWindows takes a plain function, so the counter comes in through the LPARAM; returning TRUE
  // keeps the walk going.
  EnumWindows(
      [](HWND candidate, LPARAM count) -> BOOL {
        char caption[64];
        if (IsWindowVisible(candidate) && GetWindowTextA(candidate, caption, sizeof(caption)) &&
            lstrcmpA(caption, "About Tovanel...") == 0)
          ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&boxes));
  EXPECT_EQ(boxes, 1) << "a second F1 opens no second box";
  EXPECT_EQ(GetWindow(about, GW_OWNER), window);
  EXPECT_TRUE(ClickButton(about, IDOK));
  // Waits for the box to go, at most 100 times 50 ms, or 5 seconds.
  for (int i = 0; i < 100 && IsWindow(about); ++i) Sleep(50);
  EXPECT_FALSE(IsWindow(about));
  // Once closed, the next F1 shows it again.
  SetForegroundWindow(window);
  Sleep(200);
  SendKeys({VK_F1});
  about = WaitForDialogBox(launcher_.Id(), "About Tovanel...", kTimeout);
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(ClickButton(about, IDOK));
  for (int i = 0; i < 100 && IsWindow(about); ++i) Sleep(50);
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWindow, TooltipOverTheStatusLineShowsTheWholeText) {
  // Patch list names hold up to 63 characters.
  string name = "folder/with/a/long/name/for/a/patch/file/sky_texture_big.grf";
  // The name has 60 characters, within the limit, and the failure text 74. No file is served under
  // it, so the download fails and the long text appears.
  string path = Serve("1 " + name + "\n");
  HWND window = Start("", Section(path));
  ASSERT_NE(window, nullptr);
  string failure = "Failed to get " + name;
  string shown;
  ASSERT_TRUE(WaitForStatusPrefix(window, "Failed to get ", kTimeout, &shown));
  EXPECT_NE(shown, failure) << "the line shows it shortened";
  RECT line = ScreenRect(GetDlgItem(window, IDC_STATUSBAR));
  // Points 20 pixels in from the left edge and halfway down, well within the line.
  HWND tip = HoverForToolTip(launcher_.Id(), {line.left + 20, (line.top + line.bottom) / 2});
  ASSERT_NE(tip, nullptr) << "a tooltip shows over the status line";
  EXPECT_EQ(ControlText(tip), failure);
  // Takes the pointer off the status line before the window closes.
  SetCursorPos(0, 0);
  EXPECT_EQ(CloseAndWait(window), 0);
}

}  // namespace
