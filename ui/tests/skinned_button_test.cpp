// Skinned buttons of the real launcher on the test display: the frame of the strip the
// screen shows after hover, press, focus and check, no hot frame without hot tracking,
// a button cut to its outline, and the name rule with its control IDs, the default
// button, "#" captions and their tooltips.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resources/control_ids.h"
#include "tests/helpers/message_box.h"
#include "ui/tests/skin_test_support.h"

namespace {

using std::string;

// The longest wait for one frame; a match ends the wait at once.
constexpr DWORD kFrameWait = 3000;
// Plain rectangles: the fixture background without its outline.
const char kRectangular[] = "SkinTransparencyType=2\r\n";

// The message goes straight to the control while the real pointer stays where it is, so a button
// can be pressed without being hot. Press and release both land on the centre, which makes them a
// click.
void PostMouse(HWND control, UINT message) {
  RECT client;
  GetClientRect(control, &client);
  PostMessageA(control, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
               MAKELPARAM(client.right / 2, client.bottom / 2));
}

// Moves the real pointer, unlike PostMouse, so that the button meets the mouse as it would under a
// player's hand.
void Hover(HWND control) {
  POINT at = CentreOf(control);
  SetCursorPos(at.x, at.y);
}

class SkinnedButtonTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so the pointer does not stay on a button and turn it hot in
  // the next test.
  void TearDown() override { ParkPointer(); }
};

TEST_F(SkinnedButtonTest, ScreenShowsTheFrameOfEachStateWithHotTracking) {
  // Parked before the start, so no button begins in its hot frame.
  ParkPointer();
  CSkinnedLauncher launcher("button-frames");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  ASSERT_TRUE(launcher.AddFile("push5.png", "skin\\go.png"));
  ASSERT_TRUE(launcher.AddFile("toggle10.png", "skin\\menu.png"));
  HWND window = launcher.Start(string(kRectangular) + "ButtonHotTrack=1\r\n",
                               ButtonSection("GO#300", "X=20\r\nY=60\r\nActionType=10\r\n") +
                                   ButtonSection("MENU#301", "X=120\r\nY=60\r\nActionType=14\r\n"));
  ASSERT_NE(window, nullptr);
  // Five frames of 64 x 28 for the push button, and ten of 40 x 24 for the toggle below.
  STRIPPIXELS push = ReadStrip("push5.rgb", 320, 28);
  STRIPPIXELS toggle = ReadStrip("toggle10.rgb", 400, 24);
  // ReadStrip leaves the width at 0 when the file is missing or has another size, so the test ends
  // here instead of waiting for frames that cannot match.
  ASSERT_EQ(push.width, 320);
  ASSERT_EQ(toggle.width, 400);
  HWND go = Control(window, 300);
  HWND menu = Control(window, 301);
  ASSERT_NE(go, nullptr);
  ASSERT_NE(menu, nullptr);

  EXPECT_TRUE(WaitForFrame(go, push, 0, kFrameWait)) << "normal";
  Hover(go);
  EXPECT_TRUE(WaitForFrame(go, push, 3, kFrameWait)) << "hot";
  ParkPointer();
  EXPECT_TRUE(WaitForFrame(go, push, 0, kFrameWait)) << "normal again once the mouse left";
  PostMouse(go, WM_LBUTTONDOWN);
  EXPECT_TRUE(WaitForFrame(go, push, 2, kFrameWait)) << "pressed";
  // The press gave the button the focus and the release keeps it, so the button goes to frame 1
  // and not back to 0.
  PostMouse(go, WM_LBUTTONUP);
  EXPECT_TRUE(WaitForFrame(go, push, 1, kFrameWait)) << "focused";
  Hover(go);
  EXPECT_TRUE(WaitForFrame(go, push, 4, kFrameWait)) << "hot and focused";
  ParkPointer();
  EXPECT_TRUE(WaitForFrame(go, push, 1, kFrameWait)) << "focused once the mouse left";

  EXPECT_TRUE(WaitForFrame(menu, toggle, 0, kFrameWait)) << "unchecked";
  // BM_CLICK acts as a press and a release: it checks the toggle and moves the focus to it, which
  // gives 5 + 1 = 6 here and takes the push button back to 0.
  PostMessageA(menu, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitForFrame(menu, toggle, 6, kFrameWait)) << "checked and focused";
  EXPECT_TRUE(WaitForFrame(go, push, 0, kFrameWait)) << "the other button lost the focus";
  // While the button is held the old check state still shows, 5 + 2 = 7; the state changes with
  // the release, which leads to frame 1.
  PostMouse(menu, WM_LBUTTONDOWN);
  EXPECT_TRUE(WaitForFrame(menu, toggle, 7, kFrameWait)) << "checked and pressed";
  PostMouse(menu, WM_LBUTTONUP);
  EXPECT_TRUE(WaitForFrame(menu, toggle, 1, kFrameWait)) << "unchecked and focused";
  Hover(menu);
  EXPECT_TRUE(WaitForFrame(menu, toggle, 4, kFrameWait)) << "unchecked, hot and focused";
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(SkinnedButtonTest, WithoutHotTrackingTheMouseChangesNoFrame) {
  ParkPointer();
  CSkinnedLauncher launcher("button-nohot");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  ASSERT_TRUE(launcher.AddFile("push3.png", "skin\\go.png"));
  HWND window = launcher.Start(string(kRectangular) + "ButtonHotTrack=0\r\n",
                               ButtonSection("GO#300", "X=20\r\nY=60\r\nActionType=10\r\n"));
  ASSERT_NE(window, nullptr);
  STRIPPIXELS strip = ReadStrip("push3.rgb", 300, 40);
  HWND go = Control(window, 300);
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(WaitForFrame(go, strip, 0, kFrameWait));
  Hover(go);
  // A change that must not come cannot be waited for, so the frame is sampled ten times over about
  // 600 ms with the pointer on the button.
  for (int i = 0; i < 10; ++i) {
    Sleep(60);
    EXPECT_EQ(FrameMismatches(go, strip, 0), 0) << "still the normal frame";
  }
  PostMouse(go, WM_LBUTTONDOWN);
  EXPECT_TRUE(WaitForFrame(go, strip, 2, kFrameWait)) << "pressed";
  PostMouse(go, WM_LBUTTONUP);
  // The pointer is still over the button, so this also shows that hovering adds nothing to the
  // focused frame.
  EXPECT_TRUE(WaitForFrame(go, strip, 1, kFrameWait)) << "focused, not hot";
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(SkinnedButtonTest, ButtonTransparencyCutsTheButtonToItsOutline) {
  CSkinnedLauncher launcher("button-shape");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  ASSERT_TRUE(launcher.AddFile("round5.png", "skin\\round.png"));
  HWND window = launcher.Start("SkinTransparencyType=1\r\nButtonTransparency=1\r\nButtonHotTrack=1\r\n",
                               ButtonSection("ROUND#300", "X=100\r\nY=80\r\nActionType=10\r\n"));
  ASSERT_NE(window, nullptr);
  HWND round = Control(window, 300);
  ASSERT_NE(round, nullptr);
  string mask = ReadSkinFixture("round5.type1.mask");
  // The mask covers the whole strip of five frames, 150 x 30, so a row is 150 bytes long although
  // just the first 30 columns are compared below.
  ASSERT_EQ(mask.size(), 150u * 30u);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  bool shaped = false;
  // The region comes with the drawing, some time after the window appears, so it is polled up to
  // 100 times, 20 ms apart. Each try copies into the same region.
  for (int i = 0; i < 100 && !shaped; ++i, Sleep(20)) shaped = GetWindowRgn(round, region) != ERROR;
  ASSERT_TRUE(shaped) << "the button has a region once drawn";
  int mismatches = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if ((PtInRegion(region, x, y) != FALSE) != (static_cast<BYTE>(mask[y * 150 + x]) == 255)) ++mismatches;
  DeleteObject(region);
  EXPECT_EQ(mismatches, 0) << "the region is the first frame's opaque pixels";
  // Outside the circle the launcher's background shows, not the strip's magenta.
  POINT corner = {0, 0};
  ClientToScreen(round, &corner);
  // The corner lies outside the circle, so the strip's key colour there would mean the button was
  // not cut.
  EXPECT_NE(ScreenPixel(corner), RGB(255, 0, 255));
  EXPECT_EQ(launcher.Close(), 0);
}

TEST_F(SkinnedButtonTest, NamesGiveControlIdsAndRefusedNamesShowTheirBox) {
  CSkinnedLauncher launcher("button-names");
  // The first name is refused for its lower-case letters. START and CLOSE carry their IDs 1 and 2
  // after the "#", while HELP and ABOUT give none and are found below under 200 and 201.
  string sections = ButtonSection("Start", "X=10\r\nY=10\r\nW=60\r\nH=20\r\nDisplayName=lower\r\n") +
                    ButtonSection("START#1", "X=10\r\nY=40\r\nW=60\r\nH=20\r\nActionType=10\r\nDisplayName=#1005\r\n") +
                    ButtonSection("HELP", "X=80\r\nY=40\r\nW=60\r\nH=20\r\nActionType=10\r\nDisplayName=Help\r\n") +
                    ButtonSection("ABOUT", "X=150\r\nY=40\r\nW=60\r\nH=20\r\nActionType=10\r\nDisplayName=About\r\n") +
                    ButtonSection("CLOSE#2", "X=10\r\nY=70\r\nW=60\r\nH=20\r\nActionType=10\r\nDisplayName=#1006\r\n");
  // Started in two steps, because the box comes before the window and has to be answered first;
  // Start would wait for a window that is held up by it.
  ASSERT_TRUE(launcher.Launch("", sections));
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(launcher.Process().Id(), "Start", kSkinTimeout, &box));
  EXPECT_EQ(box.text, "Invalid button identifier.");
  EXPECT_EQ(box.icon, "error");
  PressMessageBoxButton(box.window, IDOK);
  HWND window = launcher.WaitForWindow();
  ASSERT_NE(window, nullptr);

  struct EXPECTED {
    int id;
    const char* text;
  };
  // The texts "Start" and "Close" come from the captions #1005 and #1006, the other two from plain
  // display names.
  for (const EXPECTED& e : {EXPECTED{1, "Start"}, EXPECTED{200, "Help"}, EXPECTED{201, "About"}, EXPECTED{2, "Close"}}) {
    CONTROLSTATE state;
    ASSERT_TRUE(ReadControl(window, e.id, &state)) << e.id;
    EXPECT_EQ(state.className, "Button") << e.id;
    EXPECT_EQ(state.text, e.text) << e.id;
    // The button with ID 1 is the default one, the others are ordinary push buttons.
    EXPECT_EQ(state.style & BS_TYPEMASK, static_cast<DWORD>(e.id == 1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)) << e.id;
  }
  // "lower" is the display name of the refused section, so a button with that text would mean it
  // was made after all.
  EXPECT_EQ(FindWindowExA(window, nullptr, "Button", "lower"), nullptr) << "the refused button is not made";
  // A tooltip needs the real pointer at rest on the button, so the centre of CLOSE is given in
  // screen coordinates.
  HWND tip = HoverForToolTip(launcher.Process().Id(), CentreOf(Control(window, 2)));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(ControlText(tip), "Close") << "the tooltip shows the string of #1006";
  ParkPointer();
  EXPECT_EQ(launcher.Close(), 0);
}

}  // namespace
