// The background media in a stand-in for the launcher window: what a player sees on
// the screen (frames, the loop, held and resumed playback, clicks through the video)
// and what an operator sees in developer mode when the media cannot be played.
#include <gtest/gtest.h>

#include <string>

#include "media/background_media.h"
#include "media/tests/media_test_support.h"
#include "tests/helpers/box_watcher.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kCentreX = kWidth / 2;
constexpr int kCentreY = kHeight / 2;
// What these tests wait for: the clip's frames on the screen (the first within about a
// second of opening, a loop of red and blue 1.6 s long), boxes that the media shows
// while the window is made, and holds, which are watched for a fixed time because
// nothing happening is what they check. The deadlines only matter when a run is slow.
constexpr DWORD kFramesWait = 8000;
constexpr DWORD kTimeout = 10000;

class BackgroundMediaTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    CloseLauncher();
    SetMediaKeys("", "0", false);
    CoUninitialize();
  }
  // The stand-in launcher with one control of its own, then the media as OnCreate
  // makes it (after the other children) and as the first show opens it.
  void OpenLauncher() {
    MakeLauncher();
    OpenBackgroundMedia(launcher_->get());
  }
  void MakeLauncher() {
    launcher_ = new CTestParentWindow(120, 120, kWidth, kHeight, kParentColour);
    control_ = CreateWindowExA(0, "Button", "Start", WS_CHILD | WS_VISIBLE, 10, 10, 60, 24, launcher_->get(),
                               reinterpret_cast<HMENU>(1), GetModuleHandleA(nullptr), nullptr);
    CreateBackgroundMedia(launcher_->get());
  }
  void CloseLauncher() {
    delete launcher_;
    launcher_ = nullptr;
  }
  std::string SeenOverTime(DWORD ms, const char* until = nullptr) {
    return ShownOverTime(*launcher_, kCentreX, kCentreY + 40, ms, until);
  }

  CTestParentWindow* launcher_ = nullptr;
  // A child of the launcher, so the handle is good only until CloseLauncher.
  HWND control_ = nullptr;
};

TEST_F(BackgroundMediaTest, PlaysLoopingBelowTheControlsOverTheWholeClientArea) {
  SetMediaKeys(ClipPath("loop.mp4"), "0", false);
  OpenLauncher();
  HWND media = MediaWindow();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(GetDlgItem(launcher_->get(), kBackgroundMediaId), media);
  EXPECT_EQ(GetWindow(control_, GW_HWNDLAST), media) << "the media is the last child in the z order";
  char className[64] = {};
  GetClassNameA(media, className, sizeof(className));
  EXPECT_STREQ(className, kBackgroundMediaClass);
  RECT rect;
  GetClientRect(media, &rect);
  EXPECT_EQ(rect.right, kWidth);
  EXPECT_EQ(rect.bottom, kHeight);
  EXPECT_TRUE(IsMediaPlaying());
  EXPECT_TRUE(IsMediaAutoStart());

  // 1.6 s of red then blue: the frames change and start over, waited for until seen.
  std::string seen = SeenOverTime(kFramesWait, "red blue red");
  EXPECT_NE(seen.find("red blue red"), std::string::npos) << seen;
  // The controls stay above the video.
  EXPECT_NE(Classify(launcher_->ScreenPixel(30, 20)), Shown::Red);

  CloseLauncher();
  EXPECT_EQ(MediaWindow(), nullptr);
  EXPECT_FALSE(IsMediaPlaying());
}

// Until the first show opens it, the media window waits below the controls and shows
// nothing of its own; what the player and the window asked for meanwhile holds once
// the clip has joined.
TEST_F(BackgroundMediaTest, WaitsBelowTheControlsUntilOpenedAndKeepsWhatWasAskedMeanwhile) {
  SetMediaKeys(ClipPath("loop.mp4"), "0", false);
  MakeLauncher();
  HWND waiting = GetDlgItem(launcher_->get(), kBackgroundMediaId);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(MediaWindow(), nullptr) << "nothing is open yet";
  EXPECT_EQ(GetWindow(control_, GW_HWNDLAST), waiting) << "already at the bottom of the z order";
  EXPECT_TRUE(IsMediaPlaying()) << "meant to play once open";
  PumpMessages(300);
  EXPECT_EQ(Classify(launcher_->ScreenPixel(kCentreX, kCentreY + 40)), Shown::Parent)
      << "the launcher's own background shows through";

  MediaPause();
  MediaSuspend();
  MediaResume();
  OpenBackgroundMedia(launcher_->get());
  ASSERT_EQ(MediaWindow(), waiting);
  EXPECT_FALSE(IsMediaPlaying());
  PumpMessages(300);
  std::string held = SeenOverTime(1500);
  EXPECT_EQ(held.find("red"), std::string::npos) << held;
  MediaPlay();
  std::string playing = SeenOverTime(2500);
  EXPECT_NE(playing.find("red blue"), std::string::npos) << playing;
}

TEST_F(BackgroundMediaTest, ClicksOnTheVideoReachTheLauncher) {
  SetMediaKeys(ClipPath("loop.mp4"), "0", false);
  OpenLauncher();
  ASSERT_NE(MediaWindow(), nullptr);
  // The click goes to the video once it shows.
  std::string seen = SeenOverTime(kFramesWait, "red");
  ASSERT_NE(seen.find("red"), std::string::npos) << seen;
  POINT point = {kCentreX, kCentreY};
  ClientToScreen(launcher_->get(), &point);
  SetCursorPos(point.x, point.y);
  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, clicks, sizeof(INPUT));
  EXPECT_TRUE(PumpUntil(2000, [&] { return launcher_->ButtonDowns() == 1; }));
}

TEST_F(BackgroundMediaTest, NoAutoStartWaitsForPlay) {
  SetMediaKeys(ClipPath("loop.mp4"), "1", false);
  OpenLauncher();
  ASSERT_NE(MediaWindow(), nullptr);
  EXPECT_FALSE(IsMediaAutoStart());
  EXPECT_FALSE(IsMediaPlaying());
  std::string before = SeenOverTime(800);
  EXPECT_EQ(before.find("red"), std::string::npos) << before;
  MediaPlay();
  EXPECT_TRUE(IsMediaPlaying());
  std::string after = SeenOverTime(kFramesWait, "red blue");
  EXPECT_NE(after.find("red blue"), std::string::npos) << after;
}

// Paused or held playback shows one frame: over 2 s (more than a colour of the clip
// lasts) the screen does not change. A hold is watched for that long; playback only
// until its first change.
bool ShowsOneFrame(const std::string& seen) { return seen.find(' ') == std::string::npos; }

TEST_F(BackgroundMediaTest, SuspendHoldsAndResumeRestartsOnlyWhatThePlayerWanted) {
  SetMediaKeys(ClipPath("loop.mp4"), "0", false);
  OpenLauncher();
  ASSERT_NE(MediaWindow(), nullptr);
  ASSERT_NE(SeenOverTime(kFramesWait, "red").find("red"), std::string::npos) << "the clip plays";

  // After each hold, a frame the renderer had queued may still be drawn: nothing tells
  // when the last one is, so a hold is watched from 200 ms on.
  MediaSuspend();
  EXPECT_TRUE(IsMediaSuspended());
  PumpMessages(200);
  EXPECT_TRUE(ShowsOneFrame(SeenOverTime(2000)));
  MediaResume();
  EXPECT_FALSE(IsMediaSuspended());
  std::string running = SeenOverTime(kFramesWait, " ");
  EXPECT_FALSE(ShowsOneFrame(running)) << running;

  // Paused by the player while held: resuming leaves it paused.
  MediaSuspend();
  MediaPause();
  MediaResume();
  EXPECT_FALSE(IsMediaPlaying());
  PumpMessages(200);
  EXPECT_TRUE(ShowsOneFrame(SeenOverTime(2000)));
  // Play while held only remembers the wish.
  MediaSuspend();
  MediaPlay();
  EXPECT_TRUE(IsMediaPlaying());
  PumpMessages(200);
  EXPECT_TRUE(ShowsOneFrame(SeenOverTime(1500)));
  MediaResume();
  running = SeenOverTime(kFramesWait, " ");
  EXPECT_FALSE(ShowsOneFrame(running)) << running;
}

// One activation report, the flags in force at that moment and whether playback must then be held.
struct ACTIVATIONCASE {
  // The flags as the configuration stores them, a decimal sum of bits: "6" is 2 and 4 together.
  const char* flags;
  bool minimized;
  bool inactive;
  bool suspended;
};

TEST_F(BackgroundMediaTest, ActivationFollowsTheFlags) {
  const ACTIVATIONCASE cases[] = {
      {"0", true, true, true},    // minimised: held
      {"0", false, true, false},  // inactive: plays on
      {"2", true, true, false},   // minimised, flag 2: plays on
      {"4", false, true, true},   // inactive, flag 4: held
      {"6", true, true, true},    // minimised and inactive with flag 4: held
      {"4", false, false, false}, // active again: resumed
  };
  SetMediaKeys(ClipPath("loop.mp4"), "0", false);
  OpenLauncher();
  ASSERT_NE(MediaWindow(), nullptr);
  for (const ACTIVATIONCASE& c : cases) {
    // The flags change while the media is open, so the expected results need MediaFollowActivation
    // to go by the current value and not by the one at opening.
    GlobalConfig()->Set("Loriat", "MediaBackgroundFlags", c.flags);
    // Clears the hold the previous row may have left, so that each row starts from running
    // playback.
    MediaResume();
    MediaFollowActivation(c.minimized, c.inactive);
    EXPECT_EQ(IsMediaSuspended(), c.suspended) << "flags " << c.flags << " minimised " << c.minimized;
  }
}

// The stand-in launcher's WM_ACTIVATE as the launcher window's handler treats it.
void FollowActivation(UINT state, BOOL minimized) { MediaFollowActivation(minimized != FALSE, state == WA_INACTIVE); }

TEST_F(BackgroundMediaTest, AnotherWindowActivatedHoldsPlaybackWithFlag4) {
  SetMediaKeys(ClipPath("loop.mp4"), "4", false);
  OpenLauncher();
  ASSERT_NE(MediaWindow(), nullptr);
  launcher_->SetActivateProc(FollowActivation);
  SetForegroundWindow(launcher_->get());
  ASSERT_TRUE(PumpUntil(2000, [&] { return GetForegroundWindow() == launcher_->get(); }));
  ASSERT_FALSE(IsMediaSuspended());

  CTestParentWindow other(500, 120, 100, 100, RGB(0, 128, 0));
  SetForegroundWindow(other.get());
  EXPECT_TRUE(PumpUntil(2000, [] { return IsMediaSuspended(); }));
  EXPECT_TRUE(ShowsOneFrame(SeenOverTime(1500)));

  SetForegroundWindow(launcher_->get());
  EXPECT_TRUE(PumpUntil(2000, [] { return !IsMediaSuspended(); }));
  std::string running = SeenOverTime(kFramesWait, " ");
  EXPECT_FALSE(ShowsOneFrame(running)) << running;
  launcher_->SetActivateProc(nullptr);
}

TEST_F(BackgroundMediaTest, BuiltInMediaPlaysFromATemporaryCopy) {
  CPrivateTempFolder temp;
  SetMediaKeys("LOOP.MP4", "0", false);
  OpenLauncher();
  ASSERT_NE(MediaWindow(), nullptr);
  char folder[MAX_PATH];
  GetTempPathA(sizeof(folder), folder);
  std::string pattern = std::string(folder) + "~mpv*.mp4";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  std::string copy = std::string(folder) + found.cFileName;
  std::string seen = SeenOverTime(kFramesWait, "red blue");
  EXPECT_NE(seen.find("red blue"), std::string::npos) << seen;

  CloseLauncher();
  EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << copy;
}

TEST_F(BackgroundMediaTest, MissingFileMakesNoWindowAndNoMessage) {
  for (bool developer : {false, true}) {
    SetMediaKeys(ClipPath("no-such-clip.mp4"), "0", developer);
    CBoxWatcher watcher(kTimeout);
    OpenLauncher();
    watcher.Stop();
    EXPECT_EQ(MediaWindow(), nullptr);
    EXPECT_EQ(GetDlgItem(launcher_->get(), kBackgroundMediaId), nullptr);
    EXPECT_FALSE(watcher.Seen()) << watcher.Box().text;
    CloseLauncher();
  }
}

TEST_F(BackgroundMediaTest, DamagedFileIsSilentForPlayers) {
  SetMediaKeys(ClipPath("damaged.mp4"), "0", false);
  CBoxWatcher watcher(kTimeout);
  OpenLauncher();
  watcher.Stop();
  EXPECT_EQ(MediaWindow(), nullptr);
  EXPECT_EQ(GetDlgItem(launcher_->get(), kBackgroundMediaId), nullptr);
  EXPECT_FALSE(watcher.Seen()) << watcher.Box().text;
}

// The graph's log files of developer mode ("~mpv*.tmp") in the temporary folder.
int GraphLogFiles() {
  char folder[MAX_PATH];
  GetTempPathA(sizeof(folder), folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(folder) + "~mpv*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  // FindFirstFileA has already delivered the first match, so counting starts at one.
  int count = 1;
  while (FindNextFileA(search, &found)) ++count;
  FindClose(search);
  return count;
}

TEST_F(BackgroundMediaTest, DeveloperModePlaysAndLeavesNoGraphLog) {
  int before = GraphLogFiles();
  SetMediaKeys(ClipPath("loop.mp4"), "0", true);
  CBoxWatcher watcher(kTimeout);
  OpenLauncher();
  watcher.Stop();
  ASSERT_NE(MediaWindow(), nullptr);
  std::string seen = SeenOverTime(kFramesWait, "red");
  EXPECT_NE(seen.find("red"), std::string::npos) << seen;
  EXPECT_FALSE(watcher.Seen()) << watcher.Box().text;
  CloseLauncher();
  EXPECT_EQ(GraphLogFiles(), before);
}

TEST_F(BackgroundMediaTest, DamagedFileShowsMessage1047InDeveloperMode) {
  SetMediaKeys(ClipPath("damaged.mp4"), "0", true);
  CBoxWatcher watcher(kTimeout);
  OpenLauncher();
  ASSERT_TRUE(watcher.Seen());
  const MESSAGEBOXSEEN& box = watcher.Box();
  EXPECT_EQ(box.caption, "Tovanel");
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(box.text.rfind("Background Media Failed (hr=0x", 0), 0u) << box.text;
  EXPECT_EQ(box.text.size(), std::string("Background Media Failed (hr=0x12345678).").size()) << box.text;
  EXPECT_NE(box.text.find("(hr=0x8"), std::string::npos) << "a failure code: " << box.text;
  EXPECT_EQ(watcher.Owner(), launcher_->get());
  EXPECT_EQ(MediaWindow(), nullptr);
  EXPECT_EQ(GetDlgItem(launcher_->get(), kBackgroundMediaId), nullptr);
}

}  // namespace

namespace {

// The sample launcher's clip in a window of the sample skin's size: the mist drifts
// through the banner and the moon's glow breathes, so the banner's pixels change.
TEST(SampleBackgroundClip, PlaysFromTheExecutableWithItsBannerMoving) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetMediaKeys("BACKGROUND.MP4", "0", false);
  {
    CTestParentWindow launcher(0, 0, 800, 544, kParentColour);
    CreateBackgroundMedia(launcher.get());
    OpenBackgroundMedia(launcher.get());
    ASSERT_NE(MediaWindow(), nullptr);
    // Waited for: the clip's first frame (the skin's panel instead of the parent's
    // colour), then the banner's pixels changing.
    EXPECT_TRUE(PumpUntil(kFramesWait, [&] { return Classify(launcher.ScreenPixel(400, 300)) == Shown::Other; }))
        << "the skin's panel, not the parent";
    const POINT probes[] = {{300, 170}, {400, 185}, {520, 175}, {686, 125}, {640, 86}};
    auto read = [&] {
      std::string pixels;
      for (const POINT& p : probes) pixels += std::to_string(launcher.ScreenPixel(p.x, p.y)) + " ";
      return pixels;
    };
    const std::string first = read();
    std::string later;
    EXPECT_TRUE(PumpUntil(kFramesWait, [&] { return (later = read()) != first; })) << first;
  }
  EXPECT_EQ(MediaWindow(), nullptr);
  SetMediaKeys("", "0", false);
  CoUninitialize();
}

}  // namespace
