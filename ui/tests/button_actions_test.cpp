// What a click on a skinned button does, seen from outside a real launcher on the test
// display: programs started by the shell (with quoted paths and parameters), closing
// and minimising, the message box, the client start and the guard that holds other
// actions while the client runs, the background media played and paused, the sounds
// switched off and on in the user file, switch programs by their exit codes, the
// desktop shortcut, and groups of buttons shown and hidden.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resources/control_ids.h"
#include "media/tests/media_test_support.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_desktop.h"
#include "ui/tests/skin_test_support.h"

namespace {

using std::string;

// The value ends in a line break so that a test can append more keys to it, as the media and the
// group tests do.
const char kBase[] = "SkinTransparencyType=2\r\n";

// The number after "#" in the name is the control id by which Press, Check and Visible find the
// button again: "OPEN#300" is pressed with Press(window, 300). Each button is 60 by 20, so rows 30
// apart and columns 70 apart do not overlap. Without data the ActionData key is left out
// altogether rather than written empty.
string Button(const char* name, int x, int y, int type, const string& data = string()) {
  string keys = "X=" + std::to_string(x) + "\r\nY=" + std::to_string(y) + "\r\nW=60\r\nH=20\r\nActionType=" +
                std::to_string(type) + "\r\nDisplayName=" + name + "\r\n";
  if (!data.empty()) keys += "ActionData=" + data + "\r\n";
  return ButtonSection(name, keys);
}

// Posted, not sent: an action may open a message box, and a sent click would not return until
// somebody closed it, which is the test's own job. Posted clicks are taken in the order they were
// made, and several tests rely on that, but a test must wait for the effect of each one.
void Press(HWND window, int id) { PostMessageA(Control(window, id), BM_CLICK, 0, 0); }

// An empty file counts as not there yet, because a program creates its log before it writes to it.
// The content is handed out on success alone; after a timeout the caller's string is unchanged.
bool WaitForFile(const string& path, DWORD timeoutMs, string* content = nullptr) {
  string bytes;
  if (!WaitUntil([&] { return ReadWholeFile(path, &bytes) && !bytes.empty(); }, timeoutMs)) return false;
  if (content) *content = bytes;
  return true;
}

// Sent, so the answer is the state at this moment; after a Press it can still be the old one,
// which is why callers usually poll it with WaitUntil.
int Check(HWND window, int id) { return static_cast<int>(SendMessageA(Control(window, id), BM_GETCHECK, 0, 0)); }
bool Visible(HWND window, int id) { return IsWindowVisible(Control(window, id)) != FALSE; }

// The fixture holds no state: each test makes its own launcher, fills its folder, starts it and
// then presses buttons. Programs must be copied in before the press that runs them, and for a
// switch before Start.
class ButtonActions : public ::testing::Test {
 protected:
  // A probe program of the build tree copied into the launcher's folder.
  static bool AddProbe(CSkinnedLauncher& launcher, const char* program, const char* relative) {
    string target = launcher.File(relative);
    size_t slash = target.find_last_of('\\');
    // The result is ignored because the folder may exist already, as for the second program in
    // "probe dir"; if it really could not be made, the copy below fails. One missing level is
    // created, not a whole path.
    CreateDirectoryA(target.substr(0, slash).c_str(), nullptr);
    return CopyFileA(BinaryPath(program).c_str(), target.c_str(), FALSE) != FALSE;
  }
  // The client probe stands in for any program a button starts. Its log lies beside the copy and
  // takes its name, "tool.exe" giving "tool.exe.log", so the log proves which copy ran, and its
  // "params=" line shows what it was given.
  static bool AddClientProbe(CSkinnedLauncher& launcher, const char* relative) {
    return AddProbe(launcher, "launch\\probe_client.exe", relative);
  }
};

TEST_F(ButtonActions, ShellOpenSplitsAQuotedPathFromItsParameters) {
  CSkinnedLauncher launcher("action-open");
  ASSERT_TRUE(AddClientProbe(launcher, "probe dir\\probe tool.exe"));
  ASSERT_TRUE(AddClientProbe(launcher, "probe dir\\other tool.exe"));
  // Two blanks follow the closing quote, yet the log must read "params=-a -b": the blanks between
  // path and parameters belong to neither.
  HWND window = launcher.Start(kBase, Button("OPEN#300", 10, 10, 0, "\"probe dir\\probe tool.exe\"  -a -b") +
                                          Button("BROKEN#301", 10, 40, 0, "\"probe dir\\other tool.exe -a"));
  ASSERT_NE(window, nullptr);
  // The broken button goes first. Once the log of the second program exists, the first click has
  // been handled too, and the pause below gives a wrongly started program time to write its log.
  Press(window, 301);
  Press(window, 300);
  string log;
  ASSERT_TRUE(WaitForFile(launcher.File("probe dir\\probe tool.exe.log"), kSkinTimeout, &log));
  EXPECT_EQ(log, "params=-a -b\n");
  Sleep(500);
  EXPECT_FALSE(WaitForFile(launcher.File("probe dir\\other tool.exe.log"), 0)) << "an unclosed quote starts nothing";
  EXPECT_TRUE(launcher.Process().IsRunning()) << "type 0 keeps the launcher open";
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonActions, OpenAndCloseClosesOnlyWhenTheStartWorked) {
  {
    // The inner block ends this launcher before the second one is made.
    CSkinnedLauncher launcher("action-open-missing");
    HWND window = launcher.Start(kBase, Button("OPEN#300", 10, 10, 1, "missing.exe"));
    ASSERT_NE(window, nullptr);
    Press(window, 300);
    // Here -1 means that the process was still running when the time was up.
    EXPECT_EQ(launcher.WaitForExit(1500), -1) << "a failed start keeps the launcher open";
    EXPECT_EQ(launcher.Close(), 0);
  }
  CSkinnedLauncher launcher("action-open-close");
  ASSERT_TRUE(AddClientProbe(launcher, "tool.exe"));
  HWND window = launcher.Start(kBase, Button("OPEN#300", 10, 10, 1, "tool.exe -x"));
  ASSERT_NE(window, nullptr);
  Press(window, 300);
  EXPECT_EQ(launcher.WaitForExit(), 0);
  // Waited for even though the launcher has gone: the started program runs on its own and may
  // write its log after that exit.
  EXPECT_TRUE(WaitForFile(launcher.File("tool.exe.log"), kSkinTimeout));
}

TEST_F(ButtonActions, CloseMinimiseAndMessage) {
  CSkinnedLauncher launcher("action-window");
  // The doubled backslashes put the escapes themselves into the configuration, for the launcher to
  // decode. \x41 is hexadecimal and \101 octal for the same letter, hence "AA" in the expected
  // text.
  HWND window = launcher.Start(
      kBase, Button("MESSAGE#300", 10, 10, 3, "Line one\\nTab\\there \\x41\\101 \\\"q\\\"") +
                 Button("BAD#301", 10, 40, 3, "broken \\q") + Button("MINIMISE#302", 10, 70, 5) +
                 Button("CLOSE#303", 10, 100, 2));
  ASSERT_NE(window, nullptr);
  DWORD id = launcher.Process().Id();
  // Pressed before the good message, so that any box seen in the next second can come from this
  // button alone.
  Press(window, 301);
  MESSAGEBOXSEEN box;
  EXPECT_FALSE(WaitForMessageBox(id, nullptr, 1000, &box)) << "an invalid escape shows nothing";
  Press(window, 300);
  ASSERT_TRUE(WaitForMessageBox(id, "Tovanel", kSkinTimeout, &box));
  EXPECT_EQ(box.text, "Line one\nTab\there AA \"q\"");
  PressMessageBoxButton(box.window, IDOK);
  // A message box runs its own message loop, so the next press has to wait until the box is gone
  // to reach the launcher in its normal state.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box.window); }));

  Press(window, 302);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; })) << "minimised";
  // The asynchronous call does not make the test wait for the launcher's thread; the polling below
  // does, with a time limit.
  ShowWindowAsync(window, SW_RESTORE);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(window); }));
  Press(window, 303);
  EXPECT_EQ(launcher.WaitForExit(), 0) << "closed";
}

TEST_F(ButtonActions, ClientStartHoldsEveryOtherActionUntilTheClientEnds) {
  CSkinnedLauncher launcher("action-client");
  ASSERT_TRUE(AddClientProbe(launcher, "game.exe"));
  // The event has a name so that the probe, a process of its own, can find it. It is manual-reset,
  // so once set it stays set for whoever waits on it.
  HANDLE hold = CreateEventA(nullptr, TRUE, FALSE, "TovanelSkinTestHold");
  ASSERT_NE(hold, nullptr);
  // A process gets its environment when it is created, so the variable must be set before Start to
  // pass through the launcher to the client. It is removed right afterwards to keep it from
  // launchers of later tests; the running one keeps its copy.
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", "TovanelSkinTestHold");
  HWND window = launcher.Start(kBase, Button("START#1", 10, 10, 4, "game.exe -extra") +
                                          Button("MESSAGE#300", 10, 40, 3, "hello"));
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", nullptr);
  ASSERT_NE(window, nullptr);
  DWORD id = launcher.Process().Id();
  Press(window, 1);
  string log;
  ASSERT_TRUE(WaitForFile(launcher.File("game.exe.log"), kSkinTimeout, &log));
  // The nine characters compared are "params=" and "-t": the launcher's own parameters come first,
  // and the button's "-extra" is looked for anywhere in the log.
  EXPECT_EQ(log.compare(0, 9, "params=-t"), 0) << log;
  EXPECT_NE(log.find("-extra"), string::npos) << log;
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(window); })) << "hidden while the client runs";
  // A hidden window still receives posted messages, so both clicks do arrive and it is the guard
  // that drops them.
  Press(window, 300);
  Press(window, 1);
  MESSAGEBOXSEEN box;
  EXPECT_FALSE(WaitForMessageBox(id, nullptr, 1000, &box)) << "no other action runs meanwhile";
  // Deleted while the first client is still held, so that a log found after the release could come
  // from a second start alone.
  DeleteFileA(launcher.File("game.exe.log").c_str());
  SetEvent(hold);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); })) << "back after the client";
  EXPECT_FALSE(WaitForFile(launcher.File("game.exe.log"), 300)) << "the refused start did not run later";
  Press(window, 300);
  ASSERT_TRUE(WaitForMessageBox(id, "Tovanel", kSkinTimeout, &box)) << "actions run again";
  EXPECT_EQ(box.text, "hello");
  PressMessageBoxButton(box.window, IDOK);
  CloseHandle(hold);
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonActions, StartAndCloseEndsTheLauncherOnceTheClientStarted) {
  CSkinnedLauncher launcher("action-client-close");
  ASSERT_TRUE(AddClientProbe(launcher, "game.exe"));
  HWND window = launcher.Start(kBase, Button("START#1", 10, 10, 6, "game.exe"));
  ASSERT_NE(window, nullptr);
  Press(window, 1);
  EXPECT_EQ(launcher.WaitForExit(), 0);
  EXPECT_TRUE(WaitForFile(launcher.File("game.exe.log"), kSkinTimeout));
}

// What the launcher's client area shows at a point over the background media.
Shown MediaAt(HWND window, POINT client) {
  // The point is a copy, so the caller's client coordinates survive the conversion. The pixel
  // comes from the screen, so the launcher must not be covered there.
  ClientToScreen(window, &client);
  return Classify(ScreenPixel(client));
}

// True when the media shows both of the clip's colours within ms.
bool Plays(HWND window, POINT at, DWORD ms) {
  // A still picture shows one colour at a given point however long it is watched, so seeing both
  // proves that frames advance.
  bool red = false, blue = false;
  DWORD started = GetTickCount();
  // The unsigned difference stays right when the tick count wraps to zero. A playing clip ends the
  // loop early, while a still one costs the full time.
  while (GetTickCount() - started < ms && !(red && blue)) {
    Shown shown = MediaAt(window, at);
    red = red || shown == Shown::Red;
    blue = blue || shown == Shown::Blue;
    Sleep(40);
  }
  return red && blue;
}

// Waited for: the launcher's window, the clip's two colours (up to 6 s, ended once both
// were seen) and the toggle's check mark. A held clip is watched for 2 s, more than its
// 1.6 s loop, since nothing happening is what is checked; the 300 ms before it let a
// frame the renderer had queued be drawn, which nothing announces.
TEST_F(ButtonActions, MediaButtonsPlayPauseAndToggleTheBackground) {
  CSkinnedLauncher launcher("action-media");
  ASSERT_TRUE(CopyFileA(ClipPath("loop.mp4").c_str(), launcher.File("loop.mp4").c_str(), FALSE));
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  HWND window = launcher.Start(string(kBase) + "MediaBackground=loop.mp4\r\nMediaBackgroundFlags=1\r\n",
                               Button("PLAY#300", 10, 10, 7) + Button("PAUSE#301", 80, 10, 8) +
                                   Button("TOGGLE#302", 150, 10, 11));
  ASSERT_NE(window, nullptr);
  // Below the three buttons, which end at y = 30, so the point shows the media and not a button.
  const POINT at = {120, 110};
  EXPECT_EQ(Check(window, 302), BST_UNCHECKED) << "the media does not start by itself";
  EXPECT_FALSE(Plays(window, at, 2000));
  Press(window, 300);
  EXPECT_TRUE(Plays(window, at, 6000)) << "played";
  Press(window, 301);
  Sleep(300);
  EXPECT_FALSE(Plays(window, at, 2000)) << "paused";
  Press(window, 302);
  EXPECT_TRUE(WaitUntil([&] { return Check(window, 302) == BST_CHECKED; }));
  EXPECT_TRUE(Plays(window, at, 6000)) << "toggled on";
  Press(window, 302);
  EXPECT_TRUE(WaitUntil([&] { return Check(window, 302) == BST_UNCHECKED; }));
  Sleep(300);
  EXPECT_FALSE(Plays(window, at, 2000)) << "toggled off";
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonActions, SoundsToggleIsSavedInTheUserFile) {
  CSkinnedLauncher launcher("action-sounds");
  HWND window = launcher.Start(kBase, Button("SOUNDS#300", 10, 10, 12));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Check(window, 300), BST_CHECKED) << "checked means the sounds are on";
  string user;
  // The key stores muting, the opposite of the check mark: the first press writes 1 and clears the
  // mark, the second writes 0 and sets it again.
  for (int expected : {1, 0}) {
    Press(window, 300);
    string key = "MediaForegroundMute=" + std::to_string(expected);
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(launcher.File("tovanel.ini"), &user) && user.find(key) != string::npos; }))
        << user;
    EXPECT_EQ(Check(window, 300), expected ? BST_UNCHECKED : BST_CHECKED);
  }
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonActions, SwitchProgramsSetTheStateByTheirExitCodes) {
  CSkinnedLauncher launcher("action-switch");
  ASSERT_TRUE(AddProbe(launcher, "ui\\switch_probe.exe", "switch.exe"));
  // Written before Start because the launcher already runs the program then to learn the first
  // state; that run is the log's first line, "--state" without a number.
  ASSERT_TRUE(WriteWholeFile(launcher.File("switch.exe.code"), "1"));
  HWND window = launcher.Start(kBase, Button("SWITCH#300", 10, 10, 13, "switch.exe --state") +
                                          Button("GONE#301", 10, 40, 13, "missing.exe"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Control(window, 301), nullptr) << "a switch whose program cannot start is removed";
  EXPECT_EQ(Check(window, 300), BST_CHECKED) << "exit code 1 at the start";
  struct STEP {
    const char* code;  // the program's answer, or null: its last parameter
    int checked;
  };
  // Traced from the checked start: the first press asks for 0 but is answered 1, so the mark
  // stays. The second asks for 0 again and gets it, the third asks for 1, and the fourth asks for
  // 0, where the answer 7 changes nothing. Hence the numbers 0, 0, 1, 0 in the log.
  const STEP steps[] = {
      {"1", BST_CHECKED},      // asked for 0, the program says 1
      {nullptr, BST_UNCHECKED},
      {nullptr, BST_CHECKED},
      {"7", BST_UNCHECKED},    // another answer keeps the new state
  };
  for (const STEP& step : steps) {
    // The answer has to be in place before the press, since the program looks for it when it runs.
    if (step.code)
      WriteWholeFile(launcher.File("switch.exe.code"), step.code);
    else
      DeleteFileA(launcher.File("switch.exe.code").c_str());
    Press(window, 300);
    EXPECT_TRUE(WaitUntil([&] { return Check(window, 300) == step.checked; }, 5000)) << (step.code ? step.code : "-");
    // In the first step the expected state equals the one before the press, so the wait above can
    // succeed before the click is handled. The pause and second check catch a mark that changes
    // late.
    Sleep(200);
    EXPECT_EQ(Check(window, 300), step.checked);
  }
  string log;
  ReadWholeFile(launcher.File("switch.exe.log"), &log);
  EXPECT_EQ(log, "--state\n--state 0\n--state 0\n--state 1\n--state 0\n") << "the new state is the last parameter";
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonActions, ShortcutButtonPutsALinkOnTheDesktop) {
  // Declared before the launcher, so it is in place when the launcher starts and is destroyed
  // after it.
  CTestDesktop desktop;
  CSkinnedLauncher launcher("action-shortcut");
  // The "%20" must be decoded to a blank: the link looked for is "Skin Test.lnk".
  HWND window = launcher.Start(kBase, Button("LINK#300", 10, 10, 9, "displayname=Skin%20Test"));
  ASSERT_NE(window, nullptr);
  Press(window, 300);
  EXPECT_TRUE(WaitUntil([&] {
    return GetFileAttributesA(desktop.Folder().File("Skin Test.lnk").c_str()) != INVALID_FILE_ATTRIBUTES;
  }));
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonActions, GroupsOpenLikeMenusAndCloseOnAnyOtherClick) {
  CSkinnedLauncher launcher("action-group");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  // The list names buttons as their sections do, "#" part included.
  HWND window = launcher.Start(string(kBase) + "IDC_CHECKSAVE.X=150\r\nIDC_CHECKSAVE.Y=100\r\nIDC_CHECKSAVE.W=60\r\n"
                               "IDC_CHECKSAVE.H=20\r\n",
                               Button("EARLY#299", 150, 10, 10) +
                                          Button("MENU#300", 10, 10, 14, "A#301;EARLY#299;NONE;B#302") +
                                          Button("A#301", 80, 40, 10) + Button("B#302", 80, 70, 10) +
                                          Button("OTHER#303", 10, 100, 10));
  ASSERT_NE(window, nullptr);
  // The letters come in a fixed order, so one comparison covers all three buttons: "AEB" is fully
  // open and an empty string fully closed. "NONE" in the list names no button, and B after it must
  // still open.
  auto shown = [&] { return string(Visible(window, 301) ? "A" : "") + (Visible(window, 299) ? "E" : "") +
                            (Visible(window, 302) ? "B" : ""); };
  EXPECT_EQ(shown(), "AB") << "declared before the group button: hidden; after it: visible until a collapse";
  Press(window, 300);
  EXPECT_TRUE(WaitUntil([&] { return shown() == "AEB"; })) << shown();
  EXPECT_TRUE(WaitUntil([&] { return Check(window, 300) == BST_CHECKED; }));
  Press(window, 300);
  EXPECT_TRUE(WaitUntil([&] { return shown().empty(); })) << shown();
  EXPECT_TRUE(WaitUntil([&] { return Check(window, 300) == BST_UNCHECKED; }));

  Press(window, 300);
  EXPECT_TRUE(WaitUntil([&] { return shown() == "AEB"; }));
  Press(window, 303);
  EXPECT_TRUE(WaitUntil([&] { return shown().empty(); })) << "another button closes the group";
  EXPECT_TRUE(WaitUntil([&] { return Check(window, 300) == BST_UNCHECKED; }));

  Press(window, 300);
  EXPECT_TRUE(WaitUntil([&] { return shown() == "AEB"; }));
  // This check box is one of the launcher's own controls, not a button section; the keys added to
  // the base settings give it its place.
  Press(window, IDC_CHECKSAVE);
  EXPECT_TRUE(WaitUntil([&] { return shown().empty(); })) << "the check box closes the group";

  Press(window, 300);
  // The group must be seen open first, or the empty string left by the previous collapse would
  // satisfy the check below at once.
  EXPECT_TRUE(WaitUntil([&] { return shown() == "AEB"; }));
  // Another window takes the activation.
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
  SetForegroundWindow(other);
  EXPECT_TRUE(WaitUntil([&] { return shown().empty(); }, 5000)) << "losing the activation closes the group";
  DestroyWindow(other);
  EXPECT_EQ(launcher.Close(), 0);
}

}  // namespace
