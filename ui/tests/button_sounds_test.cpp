// The button sounds of the real launcher, heard on a real sound device: a pulseaudio
// null sink of the test's own (pulse_fixture.sh) whose monitor this test records. The
// skin folder's hover.wav (400 Hz) plays when the mouse enters a button, click.wav
// (1600 Hz) on a click; the sound button mutes both and the choice is written back to
// the player's file; and a closing button waits for its click to be heard when bit 0
// of "MediaForegroundFlags" says so.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resources/control_ids.h"
#include "ui/tests/skin_test_support.h"
#include "ui/tests/sound_recorder.h"

namespace {

using std::string;

constexpr int kHover = 400, kClick = 1600;
constexpr DWORD kSoundWait = 5000;
// Push buttons from a strip of 5 frames, the sound button from one of 10.
const char kKeys[] = "SkinTransparencyType=2\r\nButtonHotTrack=1\r\n";
const string kGo = ButtonSection("GO#300", "X=20\r\nY=60\r\nActionType=10\r\n");
const string kSounds = ButtonSection("SOUNDS#301", "X=120\r\nY=60\r\nActionType=12\r\n");
const string kClose = ButtonSection("CLOSE#302", "X=20\r\nY=110\r\nActionType=2\r\n");

class ButtonSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ParkPointer();
    ASSERT_TRUE(recorder_.Recording()) << recorder_.Problem();
  }
  void TearDown() override { ParkPointer(); }
  // A launcher with the sounds, the strips and the background in its skin folder.
  HWND Start(CSkinnedLauncher* launcher, const string& keys, const string& buttons, const char* click = "click.wav") {
    EXPECT_TRUE(launcher->AddFile("bgskin.png", "skin\\bgskin.png"));
    EXPECT_TRUE(launcher->AddFile("push5.png", "skin\\go.png"));
    EXPECT_TRUE(launcher->AddFile("push5.png", "skin\\close.png"));
    EXPECT_TRUE(launcher->AddFile("toggle10.png", "skin\\sounds.png"));
    EXPECT_TRUE(launcher->AddFile("hover.wav", "skin\\hover.wav"));
    EXPECT_TRUE(launcher->AddFile(click, "skin\\click.wav"));
    return launcher->Start(kKeys + keys, buttons);
  }
  // The mouse onto the button from outside it: the hover sound's moment.
  static DWORD Enter(HWND button) {
    ParkPointer();
    Sleep(300);
    DWORD now = GetTickCount();
    POINT at = CentreOf(button);
    SetCursorPos(at.x, at.y);
    return now;
  }
  // Under Wine the first sound a process plays starts late and loses its beginning,
  // while the sound system opens its stream: each launcher plays one hover first.
  static void WarmUp(HWND button) {
    Enter(button);
    Sleep(2500);
    ParkPointer();
    Sleep(500);
  }
  static DWORD ClickOn(HWND button) {
    DWORD now = GetTickCount();
    Click(button);
    return now;
  }
  static string UserFile(CSkinnedLauncher* launcher) {
    string text;
    ReadWholeFile(launcher->File("tovanel.ini"), &text);
    return text;
  }

  CSoundRecorder recorder_;
};

TEST_F(ButtonSounds, TheMouseEnteringAButtonSoundsHoverAndAClickSoundsClick) {
  CSkinnedLauncher launcher("button-sounds");
  HWND window = Start(&launcher, "", kGo);
  ASSERT_NE(window, nullptr);
  HWND go = Control(window, 300);
  ASSERT_NE(go, nullptr);
  DWORD before = GetTickCount();
  Sleep(500);
  EXPECT_EQ(Describe(recorder_.Heard(before)), "silence") << "nothing plays by itself";
  WarmUp(go);

  DWORD entered = Enter(go);
  HEARDSOUND hover = recorder_.WaitForSound(entered, kHover, kSoundWait);
  EXPECT_GT(hover.ms, 200u) << Describe(recorder_.Heard(entered));
  EXPECT_LT(hover.ms, 500u) << "the whole 0.3 s sound, once";

  DWORD clicked = ClickOn(go);
  HEARDSOUND click = recorder_.WaitForSound(clicked, kClick, kSoundWait);
  EXPECT_GT(click.ms, 200u) << Describe(recorder_.Heard(clicked));
  EXPECT_LT(click.ms, 500u);
  // Moving over the button it is already in plays no second hover.
  DWORD moved = GetTickCount();
  POINT at = CentreOf(go);
  SetCursorPos(at.x + 3, at.y + 1);
  Sleep(800);
  EXPECT_EQ(Describe(recorder_.Heard(moved)), "silence");
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(ButtonSounds, TheSoundButtonMutesBothAndTheChoiceIsWrittenBack) {
  CSkinnedLauncher launcher("button-sounds-mute");
  HWND window = Start(&launcher, "", kGo + kSounds);
  ASSERT_NE(window, nullptr);
  HWND go = Control(window, 300);
  HWND sounds = Control(window, 301);
  ASSERT_NE(sounds, nullptr);
  EXPECT_EQ(SendMessageA(sounds, BM_GETCHECK, 0, 0), BST_CHECKED) << "checked: sounds on";
  WarmUp(go);

  // Its own click still sounds, then everything is silent.
  DWORD muted = ClickOn(sounds);
  EXPECT_GT(recorder_.WaitForSound(muted, kClick, kSoundWait).ms, 200u) << Describe(recorder_.Heard(muted));
  EXPECT_TRUE(WaitUntil([&] { return SendMessageA(sounds, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 3000));
  EXPECT_TRUE(WaitUntil([&] { return UserFile(&launcher).find("MediaForegroundMute=1") != string::npos; }, 3000))
      << UserFile(&launcher);
  DWORD quiet = Enter(go);
  Sleep(300);
  Click(go);
  Sleep(1200);
  EXPECT_EQ(Describe(recorder_.Heard(quiet)), "silence") << "muted: no hover, no click";

  // On again: written back, and the hover sounds again.
  ClickOn(sounds);
  EXPECT_TRUE(WaitUntil([&] { return SendMessageA(sounds, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 3000));
  EXPECT_TRUE(WaitUntil([&] { return UserFile(&launcher).find("MediaForegroundMute=0") != string::npos; }, 3000))
      << UserFile(&launcher);
  DWORD entered = Enter(go);
  EXPECT_GT(recorder_.WaitForSound(entered, kHover, kSoundWait).ms, 200u) << Describe(recorder_.Heard(entered));
  EXPECT_EQ(launcher.Close(), 0);

  // A launcher started with the muting saved is silent, its button unchecked.
  CSkinnedLauncher again("button-sounds-muted");
  window = Start(&again, "MediaForegroundMute=1\r\n", kGo + kSounds);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageA(Control(window, 301), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  quiet = Enter(Control(window, 300));
  Sleep(1000);
  EXPECT_EQ(Describe(recorder_.Heard(quiet)), "silence");
  EXPECT_EQ(again.Close(), 0);
}

struct CLOSECASE {
  const char* flags;
  bool waits;  // the window stays until the 1.5 s click has been heard
};

TEST_F(ButtonSounds, AClosingButtonWaitsForItsClickWhenTheFlagSaysSo) {
  const CLOSECASE cases[] = {{"1", true}, {"0", false}};
  for (const CLOSECASE& c : cases) {
    SCOPED_TRACE(string("MediaForegroundFlags=") + c.flags);
    CSkinnedLauncher launcher("button-sounds-close");
    HWND window = Start(&launcher, string("MediaForegroundFlags=") + c.flags + "\r\n", kClose, "longclick.wav");
    ASSERT_NE(window, nullptr);
    HWND close = Control(window, 302);
    ASSERT_NE(close, nullptr);
    WarmUp(close);
    DWORD clicked = ClickOn(close);
    DWORD hidden = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          hidden = GetTickCount() - clicked;
          return !IsWindowVisible(window);
        },
        10000));
    if (c.waits) {
      EXPECT_GE(hidden, 1300u) << "the window went before its click was heard";
      HEARDSOUND click = recorder_.WaitForSound(clicked, kClick, kSoundWait);
      EXPECT_GE(click.ms, 1300u) << "the whole click: " << Describe(recorder_.Heard(clicked));
    } else {
      EXPECT_LT(hidden, 800u) << "the window goes at once";
    }
    EXPECT_EQ(launcher.WaitForExit(), 0);
    // The next case hears its own click only.
    Sleep(1600);
  }
}

}  // namespace
