// Background media of the real launcher, as a player sees it on the screen: the
// sample's clip and a clip of two colours (red 0.8 s, then blue 0.8 s) made by ffmpeg
// at build time play behind the controls, loop, are held while the launcher is
// minimised or inactive as "MediaBackgroundFlags" says, and fail quietly for players
// and with message 1047 in developer mode.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "media/tests/media_test_support.h"
#include "tests/helpers/launcher_fixture.h"
#include "tests/helpers/message_box.h"

namespace {

using std::string;

const char kComplete[] = "Patch process complete.";
const char kDeveloperMode[] = "DevMode=1730526148\r\n";
constexpr int kMediaId = 107;

// Another program's window, on a thread of its own that answers its messages: the
// window that becomes active when the launcher is minimised or left.
class COtherProgram {
 public:
  COtherProgram() {
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, made] {
      window_ = CreateWindowExA(0, "Static", "another program", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 60, 40,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      threadId_ = GetCurrentThreadId();
      SetEvent(made);
      MSG message;
      while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
      DestroyWindow(window_);
    });
    WaitForSingleObject(made, 5000);
    CloseHandle(made);
  }
  ~COtherProgram() {
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::thread thread_;
};

class LauncherMedia : public LauncherFixture {
 protected:
  LauncherMedia() : LauncherFixture("launcher-media") {}

  // The clip copied into the game folder under name, played with these flags.
  HWND StartWith(const string& clip, const char* name, const char* flags, const string& more = string()) {
    if (!clip.empty()) {
      EXPECT_TRUE(CopyFileA(clip.c_str(), game_.File(name).c_str(), FALSE));
    }
    HWND window = Start(string("MediaBackground=") + name + "\r\nMediaBackgroundFlags=" + flags + "\r\n" + more);
    if (window) {
      EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
    }
    return window;
  }
  static Shown ShownAt(POINT point) {
    RECT one = {point.x, point.y, point.x + 1, point.y + 1};
    return Classify(CScreenPixels(one).At(point.x, point.y));
  }
  // What the background shows, sampled every 40 ms for ms, or only until the record
  // contains until (" " for the first change); repeats are folded, so "red blue red"
  // is a clip that looped. A hold is watched for the whole time; frames only until
  // they came.
  static string ShownOverTime(HWND window, DWORD ms, const char* until = nullptr) {
    string seen;
    Shown last = Shown::Other;
    DWORD start = GetTickCount();
    for (bool first = true; GetTickCount() - start < ms; first = false) {
      Shown now = ShownAt(BackgroundPoint(window));
      if (first || now != last) seen += string(seen.empty() ? "" : " ") + ShownName(now);
      last = now;
      if (until && seen.find(until) != string::npos) break;
      Sleep(40);
    }
    return seen;
  }
  // Activates window (another program's or the launcher's) and waits until the system
  // says it is the foreground window and the launcher's thread has taken the change.
  void Activate(HWND window) {
    SetForegroundWindow(window);
    HWND launcher = launcher_.Window();
    DWORD thread = GetWindowThreadProcessId(launcher, nullptr);
    bool launcherActive = window == launcher;
    for (DWORD waited = 0; waited < kTimeout; waited += 10) {
      GUITHREADINFO info = {};
      info.cbSize = sizeof(info);
      GetGUIThreadInfo(thread, &info);
      if (GetForegroundWindow() == window && (info.hwndActive == launcher) == launcherActive) return;
      Sleep(10);
    }
    ADD_FAILURE() << "the activation did not move";
  }
};

// What these tests wait for: the launcher's patch run to complete, the clip's frames on
// the screen (a loop of red and blue, 1.6 s long), the activation moving between the
// launcher and another window, the minimise and restore; the boxes of media failures,
// which come while the window is made (so a finished patch run says none came); and
// holds, watched for 2 s, more than a colour of the clip lasts, because nothing
// happening is what they check. kFramesWait only matters when a run is slow.
constexpr DWORD kFramesWait = 8000;

TEST_F(LauncherMedia, TheSampleClipPlaysBehindTheControlsOverTheWholeWindow) {
  HWND window = StartWith(BinaryPath("resources\\sample\\media\\background.mp4"), "background.mp4", "0");
  ASSERT_NE(window, nullptr);
  HWND media = GetDlgItem(window, kMediaId);
  ASSERT_NE(media, nullptr);
  char className[64] = {};
  GetClassNameA(media, className, sizeof(className));
  EXPECT_STREQ(className, "BackgroundMediaClass");
  EXPECT_EQ(GetWindow(media, GW_HWNDNEXT), nullptr) << "below every other child";
  RECT client, covered;
  GetClientRect(window, &client);
  GetWindowRect(media, &covered);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&covered), 2);
  EXPECT_TRUE(EqualRect(&client, &covered)) << "the whole client area";

  // The frames are painted: the window's pixels change over time, around the controls.
  // Waited for: the clip in place of the window's face colour, then enough change.
  POINT background = BackgroundPoint(window);
  auto pixel = [](POINT at) {
    RECT one = {at.x, at.y, at.x + 1, at.y + 1};
    return CScreenPixels(one).At(at.x, at.y);
  };
  for (DWORD waited = 0; waited < kFramesWait && pixel(background) == GetSysColor(COLOR_BTNFACE); waited += 40)
    Sleep(40);
  RECT screen = ScreenRect(window);
  CScreenPixels before(screen);
  EXPECT_NE(before.At(background.x, background.y), GetSysColor(COLOR_BTNFACE))
      << "the clip, not the window's face colour";
  int changed = 0, total = 0;
  std::unique_ptr<CScreenPixels> after;
  for (DWORD started = GetTickCount(); changed * 20 <= total && GetTickCount() - started < kFramesWait;) {
    Sleep(100);
    after = std::make_unique<CScreenPixels>(screen);
    changed = total = 0;
    for (int y = screen.top; y < screen.bottom; y += 2)
      for (int x = screen.left; x < screen.right; x += 2, ++total)
        if (before.At(x, y) != after->At(x, y)) ++changed;
  }
  EXPECT_GT(changed * 20, total) << changed << " of " << total << " sampled pixels changed";
  if (after) after->SaveBitmap(BinaryPath("launcher-media-sample.bmp"));
  // The edit fields stay above the video.
  HWND user = GetDlgItem(window, IDC_USERNAME);
  EXPECT_TRUE(IsWindowVisible(user));
  EXPECT_EQ(ChildWindowFromPointEx(window, POINT{8 + 10, 16 + 10}, CWP_SKIPINVISIBLE), user);
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherMedia, TheClipLoopsWithoutAStop) {
  HWND window = StartWith(ClipPath("loop.mp4"), "loop.mp4", "0");
  ASSERT_NE(window, nullptr);
  string seen = ShownOverTime(window, kFramesWait, "red blue red blue");
  EXPECT_NE(seen.find("red blue red blue"), string::npos) << seen;
  EXPECT_EQ(CloseAndWait(window), 0);
}

struct MINIMISECASE {
  const char* flags;
  bool keepsPlaying;
};

TEST_F(LauncherMedia, MinimisedTheClipKeepsPlayingWithFlag2AndPlaysOnceActiveAgain) {
  // Restored without being activated, a clip kept playing shows its frames; activated
  // again, it plays in every case.
  const MINIMISECASE cases[] = {{"0", false}, {"4", false}, {"2", true}};
  for (const MINIMISECASE& c : cases) {
    SCOPED_TRACE(string("MediaBackgroundFlags=") + c.flags);
    COtherProgram other;
    HWND window = StartWith(ClipPath("loop.mp4"), "loop.mp4", c.flags);
    ASSERT_NE(window, nullptr);
    Activate(window);
    string before = ShownOverTime(window, kFramesWait, "red blue");
    EXPECT_NE(before.find("red blue"), string::npos) << before;
    PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    for (int i = 0; i < 100 && !IsIconic(window); ++i) Sleep(10);
    EXPECT_TRUE(IsIconic(window));
    // Windows then activates the next window; Wine without a window manager leaves
    // the minimised one active, so the test hands the activation on as Windows does.
    if (GetForegroundWindow() == window) Activate(other.get());
    EXPECT_NE(GetForegroundWindow(), window);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    for (int i = 0; i < 100 && IsIconic(window); ++i) Sleep(10);
    // A clip held while minimised shows frames again once restored under Wine, whose
    // video renderer redraws on the restore (the launcher did pause it: its pause call
    // succeeds), so only a clip that keeps playing is told apart here.
    if (c.keepsPlaying) {
      string restored = ShownOverTime(window, kFramesWait, " ");
      EXPECT_NE(restored.find(' '), string::npos) << "frames go on: " << restored;
    }
    Activate(window);
    string active = ShownOverTime(window, kFramesWait, " ");
    EXPECT_NE(active.find(' '), string::npos) << "playing once active again: " << active;
    EXPECT_EQ(CloseAndWait(window), 0);
  }
}

TEST_F(LauncherMedia, InactiveTheClipPausesOnlyWithFlag4) {
  const MINIMISECASE cases[] = {{"4", false}, {"0", true}};
  for (const MINIMISECASE& c : cases) {
    SCOPED_TRACE(string("MediaBackgroundFlags=") + c.flags);
    HWND window = StartWith(ClipPath("loop.mp4"), "loop.mp4", c.flags);
    ASSERT_NE(window, nullptr);
    Activate(window);
    // Another program's window becomes the active one, away from the launcher.
    COtherProgram other;
    Activate(other.get());
    if (c.keepsPlaying) {
      string inactive = ShownOverTime(window, kFramesWait, " ");
      EXPECT_NE(inactive.find(' '), string::npos) << "frames go on: " << inactive;
    } else {
      // The launcher pauses on its deactivation; a frame the renderer had queued may
      // still be drawn, and nothing tells when the last one is: watched from 300 ms on.
      Sleep(300);
      string inactive = ShownOverTime(window, 2000);
      EXPECT_EQ(inactive.find(' '), string::npos) << "one frame: " << inactive;
    }
    Activate(window);
    string active = ShownOverTime(window, kFramesWait, " ");
    EXPECT_NE(active.find(' '), string::npos) << "playing once active again: " << active;
    EXPECT_EQ(CloseAndWait(window), 0);
  }
}

struct FAILURECASE {
  const char* name;
  const char* clip;  // null: the file does not exist
  bool developer;
  bool message;
};

TEST_F(LauncherMedia, AMissingOrDamagedFileFailsQuietlyForPlayersAndSaysSoToDevelopers) {
  const FAILURECASE cases[] = {
      {"missing, for players", nullptr, false, false},
      {"missing, in developer mode", nullptr, true, false},
      {"damaged, for players", "damaged.mp4", false, false},
      {"damaged, in developer mode", "damaged.mp4", true, true},
  };
  for (const FAILURECASE& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.clip) {
      ASSERT_TRUE(CopyFileA(ClipPath(c.clip).c_str(), game_.File("intro.mp4").c_str(), FALSE));
    } else {
      DeleteFileA(game_.File("intro.mp4").c_str());
    }
    ASSERT_TRUE(WriteUserFile(string("MediaBackground=intro.mp4\r\nMediaBackgroundFlags=0\r\n") +
                              (c.developer ? kDeveloperMode : "")));
    ASSERT_TRUE(launcher_.Start(game_.File("tovanel.exe"), "", game_.Path()));
    // The box comes while the window is made, before it shows and patches: without
    // one expected, the finished patch run below says none came.
    MESSAGEBOXSEEN box;
    bool shown = c.message && WaitForMessageBox(launcher_.Id(), nullptr, kTimeout, &box);
    EXPECT_EQ(shown, c.message) << box.text;
    if (shown) {
      EXPECT_EQ(box.caption, "Tovanel");
      EXPECT_EQ(box.icon, "error");
      EXPECT_EQ(box.text.rfind("Background Media Failed (hr=0x", 0), 0u) << box.text;
      EXPECT_EQ(box.text.size(), string("Background Media Failed (hr=0x12345678).").size()) << box.text;
      PressMessageBoxButton(box.window, IDOK);
    }
    HWND window = launcher_.WaitForWindow(kTimeout);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
    if (!c.message) {
      EXPECT_FALSE(WaitForMessageBox(launcher_.Id(), nullptr, 0, &box)) << box.text;
    }
    EXPECT_EQ(GetDlgItem(window, kMediaId), nullptr) << "no media window";
    EXPECT_EQ(CloseAndWait(window), 0);
  }
}

}  // namespace
