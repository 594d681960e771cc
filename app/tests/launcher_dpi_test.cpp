// The launcher on a screen of the run's DPI (TOVANEL_EXPECTED_DPI: 96, or 144 in a Wine
// prefix whose LogPixels says so): the sample's skin keeps its pixel size, while the
// text of the account field, the status line and a system-drawn check box is drawn in
// fonts made for that DPI and is not cut. Each test saves a screenshot of the window
// in the build tree (dpi-<DPI>-<name>.bmp) to be looked at.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdlib.h>

#include <string>

#include "app/launcher_controls.h"
#include "patcher/tests/test_servers.h"
#include "ui/tests/skin_test_support.h"

namespace {

using std::string;

const char kComplete[] = "Patch process complete.";

int ExpectedDpi() {
  char value[16] = {};
  return GetEnvironmentVariableA("TOVANEL_EXPECTED_DPI", value, sizeof(value)) ? atoi(value) : 96;
}

// Rows and columns of a control's screen rectangle that hold ink: pixels that differ
// clearly from the control's background (the colour at its top-left corner), from
// column fromX on (a check box's label, right of its box).
struct INK {
  bool any = false;
  int top = 0, bottom = 0, left = 0, right = 0;  // relative to the control, inclusive
};
INK InkOf(HWND control, int fromX = 0) {
  RECT rect = ScreenRect(control);
  CScreenPixels pixels(rect);
  COLORREF ground = pixels.At(rect.left, rect.top);
  INK ink;
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left + fromX; x < rect.right; ++x) {
      COLORREF c = pixels.At(x, y);
      int difference = abs(GetRValue(c) - GetRValue(ground)) + abs(GetGValue(c) - GetGValue(ground)) +
                       abs(GetBValue(c) - GetBValue(ground));
      if (difference < 160) continue;
      int cx = x - rect.left, cy = y - rect.top;
      if (!ink.any) {
        ink = {true, cy, cy, cx, cx};
        continue;
      }
      if (cy < ink.top) ink.top = cy;
      if (cy > ink.bottom) ink.bottom = cy;
      if (cx < ink.left) ink.left = cx;
      if (cx > ink.right) ink.right = cx;
    }
  return ink;
}

int HeightOf(HWND control) {
  RECT rect = ScreenRect(control);
  return rect.bottom - rect.top;
}

// Ink that keeps a pixel of the control's ground above and below: the line is not cut.
void ExpectWholeLine(HWND control, const char* what, int fromX = 0) {
  INK ink = InkOf(control, fromX);
  ASSERT_TRUE(ink.any) << what << " shows text";
  EXPECT_GT(ink.top, 0) << what << ": cut at the top";
  EXPECT_LT(ink.bottom, HeightOf(control) - 1) << what << ": cut at the bottom";
}

// Types an account name as a player does, then moves to the password field, so that
// the caret has gone out of the field that is measured.
void TypeAccountName(HWND window) {
  HWND name = Control(window, IDC_USERNAME);
  Click(name);
  ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) == name; }));
  ASSERT_TRUE(TypeText(window, "Jolly player"));
  ASSERT_TRUE(WaitUntil([&] { return ControlText(window, IDC_USERNAME) == "Jolly player"; }));
  Click(Control(window, IDC_PASSWORD));
  ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) == Control(window, IDC_PASSWORD); }));
}

void SaveShot(HWND window, const char* name) {
  string file = BinaryPath((string("dpi-") + std::to_string(ExpectedDpi()) + "-" + name + ".bmp").c_str());
  CScreenPixels(ScreenRect(window)).SaveBitmap(file);
  printf("screenshot: %s\n", file.c_str());
}

TEST(LauncherDpi, TheScreenHasTheDpiOfTheRun) {
  SetProcessDPIAware();
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(dpi, ExpectedDpi());
}

class SampleAtDpi : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessDPIAware();
    ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
    string folder = "dpi/" + std::to_string(ExpectedDpi());
    ServedFolder(folder.c_str());
    ASSERT_TRUE(WriteServedFile(folder + "/patchlist.txt", "1 welcome.txt\n"));
    ASSERT_TRUE(WriteServedFile(folder + "/welcome.txt", "Welcome.\r\n"));
    patchers_ = "[Loriat.Patchers.MAIN]\r\nWebSite=" + TestServerHost(TestServer::Http) + "\r\nWebPath=/" + folder +
                "/\r\n";
    ASSERT_TRUE(WriteWholeFile(launcher_.File("sample.inf"), string(4, '\0')));
  }

  CSkinnedLauncher launcher_{"launcher-dpi", "resources\\sample\\tovanel-sample.exe"};
  string patchers_;
};

TEST_F(SampleAtDpi, TheSkinKeepsItsPixelsAndTheTextItsLines) {
  ParkPointer();
  HWND window = launcher_.Start("", patchers_);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForStatusText(window, kComplete, kSkinTimeout));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 800) << "the skin's own size";
  EXPECT_EQ(client.bottom, 544);
  RECT start = ClientRectOf(window, Control(window, IDOK));
  EXPECT_EQ(start.right - start.left, 192) << "one frame of the strip";
  EXPECT_EQ(start.bottom - start.top, 60);

  HWND name = Control(window, IDC_USERNAME);
  ASSERT_NO_FATAL_FAILURE(TypeAccountName(window));
  ParkPointer();
  SaveShot(window, "sample");

  // A 9-point line: 12 pixels at 96 DPI, 18 at 144.
  const int em = MulDiv(9, ExpectedDpi(), 72);
  for (int id : {IDC_USERNAME, IDC_STATUSBAR}) {
    SCOPED_TRACE(id);
    HWND control = Control(window, id);
    ExpectWholeLine(control, id == IDC_USERNAME ? "the account field" : "the status line");
    INK ink = InkOf(control);
    printf("control %d: %d high, ink rows %d to %d\n", id, HeightOf(control), ink.top, ink.bottom);
    EXPECT_GE(ink.bottom - ink.top + 1, em * 3 / 4) << "a font made for this DPI";
    EXPECT_LE(ink.bottom - ink.top + 1, em + 2);
  }
  // The fields keep their middle in the skin's slots.
  RECT field = ClientRectOf(window, name);
  EXPECT_NEAR((field.top + field.bottom) / 2, 280 + 8, 1);
  EXPECT_EQ(launcher_.Close(), 0);
}

TEST(PlainAtDpi, TheCheckBoxLabelAndTheFieldsAreWhole) {
  SetProcessDPIAware();
  CSkinnedLauncher launcher("launcher-dpi-plain");
  // A longer label than the plain row was drawn for.
  HWND window = launcher.Start("IDC_CHECKSAVE.DisplayName=Remember my account\r\nSkinDirectory=none\r\n");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !ControlText(window, IDC_STATUSBAR).empty(); }));
  HWND name = Control(window, IDC_USERNAME);
  ASSERT_NO_FATAL_FAILURE(TypeAccountName(window));
  ParkPointer();
  SaveShot(window, "plain");
  ExpectWholeLine(name, "the account field");
  // The label, right of the box (the system's box is as wide as a menu's check mark).
  HWND box = Control(window, IDC_CHECKSAVE);
  const int labelX = GetSystemMetrics(SM_CXMENUCHECK) + 1;
  ExpectWholeLine(box, "the check box's label", labelX);
  INK label = InkOf(box, labelX);
  RECT rect = ScreenRect(box);
  EXPECT_LT(label.right, rect.right - rect.left - 1) << "the label is not cut at the right";
  RECT client;
  GetClientRect(window, &client);
  POINT corner = {rect.right, rect.bottom};
  ScreenToClient(window, &corner);
  EXPECT_LE(corner.x, client.right) << "the window holds the whole check box";
  EXPECT_EQ(launcher.Close(), 0);
}

}  // namespace
