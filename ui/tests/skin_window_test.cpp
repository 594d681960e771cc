// The skinned launcher window as a player sees it: a real tovanel.exe on the test
// display with skin images made by ImageMagick, read from outside: its outline against
// ImageMagick's for each transparency type, its frame, place and size, its controls at
// their configured rectangles, dragging by the body, the skin folder, the built-in
// skin winning over files, and the plain layout without a skin.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "resources/control_ids.h"
#include "tests/helpers/message_box.h"
#include "ui/tests/skin_test_support.h"

namespace {

using std::string;

// Starts the launcher with chosen images and configuration, then inspects the window from the test
// process through window styles, regions, hit tests, screen pixels and simulated mouse input. Each
// test adds its files before starting the launcher, since the skin is chosen at start, and closes
// it at the end expecting exit code 0. The small helpers turn window state into sizes, regions and
// colours that can be compared. The last two tests go through StartExpectingReasons, because in
// developer mode message boxes come before the window and must be answered before it appears.
constexpr int kSkinWidth = 240, kSkinHeight = 160;
// The fixture's two single pixels that only one transparency type cuts out.
constexpr POINT kMagentaPixel = {60, 40};
// Its alpha is 254, just below opaque: type 1 cuts it out, while types 0 and 2 keep it. The
// magenta pixel is the opposite test, cut out by type 0 alone.
constexpr POINT kAlphaPixel = {100, 40};

// A client rectangle starts at (0, 0), so its right and bottom are the width and height.
SIZE ClientSize(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

// The launcher's window region, in window coordinates; null when it has none.
HRGN WindowRegion(HWND window) {
  // GetWindowRgn copies into a region that already exists, so an empty one is made first. The
  // caller owns the returned region and has to delete it.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (GetWindowRgn(window, region) == ERROR) {
    DeleteObject(region);
    return nullptr;
  }
  return region;
}

// Pixels where the region and ImageMagick's outline disagree.
int RegionMismatches(HRGN region, const string& mask, int width, int height) {
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The mask holds one byte per pixel, and only 255 counts as inside. It must have width *
      // height bytes, which the calling test asserts beforehand.
      bool inside = static_cast<BYTE>(mask[static_cast<size_t>(y) * width + x]) == 255;
      if ((PtInRegion(region, x, y) != FALSE) != inside) ++mismatches;
    }
  return mismatches;
}

// The point is passed by value, so converting it to screen coordinates leaves the caller's copy as
// it was.
COLORREF OnScreen(HWND window, POINT client) {
  ClientToScreen(window, &client);
  return ScreenPixel(client);
}

TEST(SkinWindow, OutlineFollowsEachTransparencyTypePixelForPixel) {
  // Only types 0 and 1 shape the window, so there are two masks, indexed by the type; type 2 is
  // left out of that lookup below.
  const string masks[] = {ReadSkinFixture("bgskin.type0.mask"), ReadSkinFixture("bgskin.type1.mask")};
  for (const string& mask : masks) ASSERT_EQ(mask.size(), static_cast<size_t>(kSkinWidth * kSkinHeight));
  for (int type = 0; type <= 2; ++type) {
    SCOPED_TRACE("SkinTransparencyType=" + std::to_string(type));
    CSkinnedLauncher launcher("skin-outline");
    ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
    HWND window = launcher.Start("SkinTransparencyType=" + std::to_string(type) + "\r\n");
    ASSERT_NE(window, nullptr);
    SIZE client = ClientSize(window);
    EXPECT_EQ(client.cx, kSkinWidth);
    EXPECT_EQ(client.cy, kSkinHeight);
    RECT frame = ScreenRect(window);
    EXPECT_EQ(frame.right - frame.left, kSkinWidth) << "no frame around the skin";
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    // Visibility and sibling clipping are masked out, since they don't describe the frame. What
    // remains is WS_POPUP 0x80000000, WS_SYSMENU 0x00080000 and WS_MINIMIZEBOX 0x00020000, so a
    // caption or border bit would fail the comparison.
    EXPECT_EQ(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS), 0x800A0000u) << "popup, system menu, minimise box";

    HRGN region = WindowRegion(window);
    if (type == 2) {
      EXPECT_EQ(region, nullptr) << "a rectangular window has no region";
    } else {
      ASSERT_NE(region, nullptr);
      EXPECT_EQ(RegionMismatches(region, masks[type], kSkinWidth, kSkinHeight), 0);
      DeleteObject(region);
    }
    // What the screen shows where one type cuts a pixel out and the other keeps it.
    Sleep(200);
    COLORREF magenta = OnScreen(window, kMagentaPixel);
    COLORREF nearlyOpaque = OnScreen(window, kAlphaPixel);
    // Where a pixel is cut out the window doesn't exist, and the screen shows whatever lies behind
    // it. The check therefore relies on that background not having the same colour.
    EXPECT_EQ(magenta == RGB(255, 0, 255), type != 0) << "the opaque magenta pixel";
    EXPECT_EQ(nearlyOpaque == RGB(20, 200, 40), type != 1) << "the pixel of alpha 254";
    EXPECT_EQ(launcher.Close(), 0);
  }
}

TEST(SkinWindow, CaptionKeepsTheFrameAroundAClientAreaOfTheImage) {
  CSkinnedLauncher launcher("skin-caption");
  // The same image and type 1 give a shaped window in the outline test; here only the caption
  // setting differs, and it has to win over the transparency type.
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  HWND window = launcher.Start("ShowWindowCaption=1\r\nSkinTransparencyType=1\r\n");
  ASSERT_NE(window, nullptr);
  SIZE client = ClientSize(window);
  EXPECT_EQ(client.cx, kSkinWidth);
  EXPECT_EQ(client.cy, kSkinHeight);
  EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_CAPTION);
  HRGN region = WindowRegion(window);
  EXPECT_EQ(region, nullptr) << "a framed window keeps its rectangle";
  if (region) DeleteObject(region);
  // Dragged only by its caption: the body is client area.
  POINT body = {120, 110};
  ClientToScreen(window, &body);
  // The hit test takes screen coordinates, which is why the point was converted. HTCLIENT means
  // that a press there is an ordinary click and doesn't start a move.
  EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(body.x, body.y)), HTCLIENT);
  EXPECT_EQ(launcher.Close(), 0);
}

// A left-button drag with real input from one screen point to another.
void Drag(POINT from, POINT to) {
  SetCursorPos(from.x, from.y);
  Sleep(100);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SendInput(1, &input, sizeof(input));
  Sleep(100);
  for (int step = 1; step <= 10; ++step) {
    // Multiplying before dividing keeps the steps even and makes the last one land exactly on the
    // target: for a distance of 45 the steps are 4, 9, 13 and so on up to 45.
    SetCursorPos(from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10);
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    // SetCursorPos has already placed the pointer. The relative move of 0 adds a real mouse input
    // event without shifting it further.
    input.mi.dx = input.mi.dy = 0;
    SendInput(1, &input, sizeof(input));
    Sleep(30);
  }
  input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof(input));
  Sleep(200);
}

TEST(SkinWindow, BodyDragsTheWindowAndControlsStayControls) {
  CSkinnedLauncher launcher("skin-drag");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  // Puts the user name field at (150, 120), 70 x 20, away from the body point (120, 80), so the
  // two hit tests below land on different things.
  HWND window = launcher.Start(
      "IDC_USERNAME.X=150\r\nIDC_USERNAME.Y=120\r\nIDC_USERNAME.W=70\r\nIDC_USERNAME.H=20\r\n");
  ASSERT_NE(window, nullptr);
  POINT body = {120, 80};
  ClientToScreen(window, &body);
  // Answering HTCAPTION for the body makes Windows treat a press there as one on a title bar, and
  // that moves the window.
  EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(body.x, body.y)), HTCAPTION);
  POINT field = CentreOf(Control(window, IDC_USERNAME));
  // The field gets the message itself and must keep answering HTCLIENT, or a click meant for
  // typing would drag the window.
  EXPECT_EQ(SendMessageA(Control(window, IDC_USERNAME), WM_NCHITTEST, 0, MAKELPARAM(field.x, field.y)), HTCLIENT);

  RECT before = ScreenRect(window);
  Drag(body, {body.x - 70, body.y + 45});
  RECT after = ScreenRect(window);
  // The window has to follow the pointer by the same distance, so any jump when the drag begins
  // would show up here.
  EXPECT_EQ(after.left - before.left, -70);
  EXPECT_EQ(after.top - before.top, 45);
  ParkPointer();
  EXPECT_EQ(launcher.Close(), 0);
}

TEST(SkinWindow, PlacedCentredFivePercentAboveTheMiddleOfTheWorkArea) {
  CSkinnedLauncher launcher("skin-place");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  HWND window = launcher.Start("");
  ASSERT_NE(window, nullptr);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  RECT placed = ScreenRect(window);
  int workHeight = work.bottom - work.top;
  EXPECT_EQ((placed.left + placed.right) / 2, (work.left + work.right) / 2);
  // With a work area 1080 high starting at 0, the window's middle belongs at 540 - 54 = 486, which
  // puts the top of the 160 high skin at 406.
  EXPECT_EQ(placed.top + kSkinHeight / 2, work.top + workHeight / 2 - 5 * workHeight / 100);
  EXPECT_EQ(launcher.Close(), 0);
}

TEST(SkinWindow, SkinDirectoryIsAFolderBelowTheExecutableAndTheNameIsLowerCase) {
  CSkinnedLauncher launcher("skin-directory");
  ASSERT_TRUE(launcher.AddFile("plain.png", "Skins\\Blue\\bgskin.png"));
  // A second background lies in the default folder as a decoy. The two images differ in size, so
  // the client area tells which one was loaded.
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png")) << "the default folder is not read";
  HWND window = launcher.Start("SkinDirectory=Skins\\Blue\r\n");
  ASSERT_NE(window, nullptr);
  SIZE client = ClientSize(window);
  // 180 x 120 is the size of plain.png; 240 x 160 would mean that the default folder had been
  // read.
  EXPECT_EQ(client.cx, 180);
  EXPECT_EQ(client.cy, 120);
  EXPECT_EQ(launcher.Close(), 0);
}

TEST(SkinWindow, BuiltInBackgroundWinsOverAFileOfTheSameName) {
  CSkinnedLauncher launcher("skin-builtin", "resources\\sample\\tovanel-sample.exe");
  // This file is 180 x 120. The client size of 800 x 544 expected below can't come from it, which
  // shows that the image inside the sample program was used.
  ASSERT_TRUE(launcher.AddFile("plain.png", "skin\\bgskin.png"));
  // No server: the patch run fails at once, which changes nothing here.
  HWND window = launcher.Start("", "[Loriat.Patchers.MAIN]\r\nWebSite=127.0.0.1:9\r\n");
  ASSERT_NE(window, nullptr);
  SIZE client = ClientSize(window);
  EXPECT_EQ(client.cx, 800);
  EXPECT_EQ(client.cy, 544);
  EXPECT_EQ(launcher.Close(), 0);
}

TEST(SkinWindow, ControlsTakeTheirConfiguredRectanglesAndStripsTheirFrameSize) {
  CSkinnedLauncher launcher("skin-layout");
  ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
  ASSERT_TRUE(launcher.AddFile("check6.png", "skin\\checksave.png"));
  ASSERT_TRUE(launcher.AddFile("progressbg.png", "skin\\progressbg.png"));
  // A button's image is found by the part of its section name before the number sign: STRIP#300
  // uses strip.png and gets the control ID 300. PLAIN#301 has no such file, so it stays without an
  // image.
  ASSERT_TRUE(launcher.AddFile("push3.png", "skin\\strip.png"));
  HWND window = launcher.Start(
      "EditFrame=1\r\n"
      "IDC_USERNAME.X=30\r\nIDC_USERNAME.Y=20\r\nIDC_USERNAME.W=90\r\nIDC_USERNAME.H=18\r\n"
      "IDC_PASSWORD.X=30\r\nIDC_PASSWORD.Y=44\r\nIDC_PASSWORD.W=91\r\nIDC_PASSWORD.H=19\r\n"
      "IDC_CHECKSAVE.X=30\r\nIDC_CHECKSAVE.Y=70\r\nIDC_CHECKSAVE.W=80\r\nIDC_CHECKSAVE.H=20\r\n"
      "IDC_CHECKSAVE.DisplayName=#103\r\n"
      "IDC_STATUSBAR.X=10\r\nIDC_STATUSBAR.Y=120\r\nIDC_STATUSBAR.W=200\r\nIDC_STATUSBAR.H=16\r\n"
      "IDC_PROGRESSBAR.X=12\r\nIDC_PROGRESSBAR.Y=140\r\n",
      ButtonSection("STRIP#300", "X=130\r\nY=10\r\nW=50\r\nH=20\r\nActionType=10\r\n") +
          ButtonSection("PLAIN#301", "X=130\r\nY=60\r\nW=77\r\nH=23\r\nActionType=10\r\n"));
  ASSERT_NE(window, nullptr);
  struct EXPECTED {
    int id;
    RECT rect;
  };
  // Right and bottom are position plus size: X=30 with W=90 ends at 120. For a control with a
  // strip the configured W and H give way to the size of one frame, so the check box is 60 / 6 =
  // 10 wide and button 300 is 300 / 3 = 100 wide.
  const EXPECTED expected[] = {
      {IDC_USERNAME, {30, 20, 120, 38}},
      {IDC_PASSWORD, {30, 44, 121, 63}},
      {IDC_CHECKSAVE, {30, 70, 40, 85}},    // one frame of the 60 x 15 strip of 6
      {IDC_STATUSBAR, {10, 120, 210, 136}},
      {IDC_PROGRESSBAR, {12, 140, 132, 152}},  // the size of its background image
      {300, {130, 10, 230, 50}},            // one frame of the 300 x 40 strip of 3
      {301, {130, 60, 207, 83}},            // no image: the section's rectangle
  };
  for (const EXPECTED& e : expected) {
    HWND control = Control(window, e.id);
    ASSERT_NE(control, nullptr) << e.id;
    RECT rect = ClientRectOf(window, control);
    EXPECT_TRUE(EqualRect(&rect, &e.rect)) << e.id << ": " << rect.left << "," << rect.top << " - " << rect.right
                                           << "," << rect.bottom;
  }
  // EditFrame=1 is set above, and with it neither edit field may carry a flat or a sunken border.
  for (int id : {IDC_USERNAME, IDC_PASSWORD}) {
    EXPECT_FALSE(GetWindowLongPtrA(Control(window, id), GWL_STYLE) & WS_BORDER) << id;
    EXPECT_FALSE(GetWindowLongPtrA(Control(window, id), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << id;
  }
  // The button type is a number in the low style bits and not a set of flags, so it is masked out
  // and compared as a whole. Controls with a strip are owner-drawn; the one without an image stays
  // an ordinary push button.
  EXPECT_EQ(GetWindowLongPtrA(Control(window, 300), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(GetWindowLongPtrA(Control(window, IDC_CHECKSAVE), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(GetWindowLongPtrA(Control(window, 301), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  // The name was configured as "#103", so the caption shows that such a number is looked up and
  // not displayed as it stands.
  EXPECT_EQ(ControlText(window, IDC_CHECKSAVE), "Save");
  EXPECT_EQ(launcher.Close(), 0);
}

TEST(SkinWindow, WithoutBackgroundThePlainWindowHoldsEveryButton) {
  CSkinnedLauncher launcher("skin-none");
  // The button ends at 480 + 100 = 580 across and 300 + 30 = 330 down, so the plain window has to
  // be at least that large inside.
  HWND window = launcher.Start("", ButtonSection("FAR#300", "X=480\r\nY=300\r\nW=100\r\nH=30\r\nActionType=10\r\n"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_CAPTION) << "a framed window";
  HRGN region = WindowRegion(window);
  EXPECT_EQ(region, nullptr);
  if (region) DeleteObject(region);
  RECT client;
  GetClientRect(window, &client);
  RECT button = ClientRectOf(window, Control(window, 300));
  RECT inside;
  // If the part shared by button and client area equals the button, no edge of it is cut off.
  // IntersectRect returns false when the two don't meet at all.
  EXPECT_TRUE(IntersectRect(&inside, &button, &client) && EqualRect(&inside, &button)) << "the button is in the window";
  EXPECT_EQ(launcher.Close(), 0);
}

// Goes in front of the test's own keys, so that it falls under [Loriat] with them.
const char kDeveloperMode[] = "DevMode=1730526148\r\n";

// Starts the launcher; in developer mode it first shows one box for each reason given,
// in order, which are read and closed. The window, or null.
HWND StartExpectingReasons(CSkinnedLauncher* launcher, bool developer, const std::vector<string>& reasons,
                           const string& loriat, const string& sections = string()) {
  // Launch is used instead of Start, which would wait for the window while a box is still holding
  // it back.
  if (!launcher->Launch((developer ? kDeveloperMode : "") + loriat, sections)) return nullptr;
  DWORD id = launcher->Process().Id();
  MESSAGEBOXSEEN box;
  // For players the list is replaced by an empty one, so no box is waited for here; one that
  // appears anyway is caught by the check after the window has come up.
  for (const string& reason : developer ? reasons : std::vector<string>()) {
    if (!WaitForMessageBox(id, "Tovanel", kSkinTimeout, &box)) {
      ADD_FAILURE() << "no box for: " << reason;
      // Gives up after the first absent box, since waiting the full timeout for each remaining one
      // would only delay the failure.
      break;
    }
    EXPECT_EQ(box.text, reason);
    EXPECT_EQ(box.icon, "error");
    // The launcher goes on only once the box is answered, so a box left open would block both the
    // next one and the window.
    PressMessageBoxButton(box.window, IDOK);
    // The next box comes once this one has gone.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); }));
  }
  HWND window = launcher->WaitForWindow();
  // Waits half a second more for a box that nobody expects, in either mode. Reasons beyond the
  // given list and messages shown to players both end up here.
  EXPECT_FALSE(WaitForMessageBox(id, nullptr, 500, &box)) << "a box: " << box.text;
  if (box.window) PressMessageBoxButton(box.window, IDOK);
  return window;
}

// An image with its real pixel size, which the expected message has to quote.
struct LARGECASE {
  const char* file;
  long width, height;
};

TEST(SkinWindow, ABackgroundLargerThanTheScreenIsRefusedForThePlainLayout) {
  // The first two exceed the screen in one direction only, so both width and height have to be
  // checked. The third is small on disk but enormous once decoded.
  const LARGECASE cases[] = {
      {"wide_bg.png", 16000, 16},
      {"tall_bg.png", 16, 16000},
      {"huge_bg.png", 20000, 20000},  // 400 million pixels in a 48 KiB file
  };
  // The virtual screen spans all monitors, and the launcher's message must name the same numbers.
  const long screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN), screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  for (const LARGECASE& c : cases) {
    // The outcome must be the same plain window in both modes; developer mode only adds the
    // explanation.
    for (bool developer : {false, true}) {
      SCOPED_TRACE(string(c.file) + (developer ? " in developer mode" : " for players"));
      CSkinnedLauncher launcher("skin-too-large");
      ASSERT_TRUE(launcher.AddFile(c.file, "skin\\bgskin.png"));
      string reason = "Skin image BGSKIN is " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                      " pixels, larger than the screen (" + std::to_string(screenWidth) + " x " +
                      std::to_string(screenHeight) + "): it is not used.";
      HWND window = StartExpectingReasons(&launcher, developer, {reason}, "");
      ASSERT_NE(window, nullptr);
      // The plain layout: a framed window of the plain size with the login row.
      EXPECT_TRUE(GetWindowLongPtrA(window, GWL_STYLE) & WS_CAPTION) << "a framed window";
      HRGN region = WindowRegion(window);
      EXPECT_EQ(region, nullptr);
      if (region) DeleteObject(region);
      SIZE client = ClientSize(window);
      // A client area smaller than the screen shows that the refused image had no say in the
      // window's size.
      EXPECT_LT(client.cx, screenWidth);
      EXPECT_LT(client.cy, screenHeight);
      RECT user = ClientRectOf(window, Control(window, IDC_USERNAME));
      // The place of the user name field in the plain layout: 150 x 24 at (16, 16).
      RECT plainUser = {16, 16, 166, 40};
      EXPECT_TRUE(EqualRect(&user, &plainUser)) << user.left << "," << user.top;
      // 300 MiB is far below what the largest image would need: 20000 x 20000 pixels at 4 bytes
      // each come to 1.6 billion bytes. The size therefore has to be refused before the pixels are
      // decoded.
      EXPECT_LT(launcher.Process().PeakWorkingSet(), 300u << 20) << "no memory for the image's pixels";
      EXPECT_EQ(launcher.Close(), 0);
    }
  }
}

TEST(SkinWindow, AStripTheLauncherCannotShowLeavesItsControlSystemDrawn) {
  for (bool developer : {false, true}) {
    SCOPED_TRACE(developer ? "in developer mode" : "for players");
    CSkinnedLauncher launcher("skin-narrow-strip");
    ASSERT_TRUE(launcher.AddFile("bgskin.png", "skin\\bgskin.png"));
    // Five pixels shared by six frames leave 0 for each, and narrow2.png has 2 pixels for 3
    // frames, so both are refused. The strip with 3 pixels for 3 frames is just wide enough and is
    // used.
    ASSERT_TRUE(launcher.AddFile("narrow5.png", "skin\\checksave.png"));
    ASSERT_TRUE(launcher.AddFile("narrow2.png", "skin\\narrow.png"));
    ASSERT_TRUE(launcher.AddFile("narrow3.png", "skin\\thin.png"));
    // A strip whose frames are each far larger than the screen.
    ASSERT_TRUE(launcher.AddFile("huge_bg.png", "skin\\huge.png"));
    // Both sizes are read from the running display, so the expected text fits whatever screen the
    // test has.
    const string screen =
        std::to_string(GetSystemMetrics(SM_CXVIRTUALSCREEN)) + " x " + std::to_string(GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // In the order the skin lays the controls out: the check box, then the buttons.
    std::vector<string> reasons = {
        "Skin image CHECKSAVE is 5 pixels wide, narrower than its 6 frames: the control is drawn without it.",
        "Skin image NARROW is 2 pixels wide, narrower than its 3 frames: the control is drawn without it.",
        "Skin image HUGE is 20000 x 20000 pixels, larger than the screen (" + screen + "): it is not used.",
    };
    // No reason is listed for THIN, so a message about that accepted strip would break the
    // expected order and fail.
    HWND window = StartExpectingReasons(
        &launcher, developer, reasons,
        "IDC_CHECKSAVE.X=30\r\nIDC_CHECKSAVE.Y=70\r\nIDC_CHECKSAVE.W=80\r\nIDC_CHECKSAVE.H=20\r\n"
        "IDC_CHECKSAVE.DisplayName=#103\r\n",
        ButtonSection("NARROW#300", "X=130\r\nY=10\r\nW=77\r\nH=23\r\nActionType=10\r\nDisplayName=Narrow\r\n") +
            ButtonSection("THIN#301", "X=130\r\nY=60\r\nW=50\r\nH=20\r\nActionType=10\r\n") +
            ButtonSection("HUGE#302", "X=20\r\nY=110\r\nW=60\r\nH=24\r\nActionType=10\r\n"));
    ASSERT_NE(window, nullptr);
    struct EXPECTED {
      int id;
      RECT rect;
      // The expected button type, as wide as the value from GetWindowLongPtrA that it is compared
      // with.
      LONG_PTR type;
    };
    // Button 301 asks for 50 x 20 but gets the size of one frame, 1 x 40. The refused ones keep
    // what was configured, for example 130 + 77 = 207 across for button 300.
    const EXPECTED expected[] = {
        {IDC_CHECKSAVE, {30, 70, 110, 90}, BS_CHECKBOX},  // refused: its configured rectangle
        {300, {130, 10, 207, 33}, BS_PUSHBUTTON},        // refused: its section's rectangle
        {301, {130, 60, 131, 100}, BS_OWNERDRAW},         // one pixel for each frame: a strip
        {302, {20, 110, 80, 134}, BS_PUSHBUTTON},         // refused: its section's rectangle
    };
    for (const EXPECTED& e : expected) {
      HWND control = Control(window, e.id);
      ASSERT_NE(control, nullptr) << e.id;
      EXPECT_TRUE(IsWindowVisible(control)) << e.id;
      RECT rect = ClientRectOf(window, control);
      EXPECT_TRUE(EqualRect(&rect, &e.rect)) << e.id << ": " << rect.left << "," << rect.top << " - " << rect.right
                                             << "," << rect.bottom;
      // A refused strip must also leave the control with its system type; an owner-drawn control
      // without an image would have nothing to draw from.
      EXPECT_EQ(GetWindowLongPtrA(control, GWL_STYLE) & BS_TYPEMASK, e.type) << e.id;
    }
    EXPECT_EQ(ControlText(window, 300), "Narrow") << "a system-drawn button shows its caption";
    EXPECT_LT(launcher.Process().PeakWorkingSet(), 300u << 20) << "no memory for the huge strip's pixels";
    EXPECT_EQ(launcher.Close(), 0);
  }
}

}  // namespace
