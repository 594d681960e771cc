// The skin's and the buttons' pieces that need no window: the split of "ActionData",
// the frame of each owner-draw state, the place on a work area, skin file paths, the
// regions of bitmaps and the frame counts of the strips.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resources/control_ids.h"
#include "launch/tests/login_fixture.h"
#include "support/path.h"
#include "ui/action_data.h"
#include "ui/button_registry.h"
#include "ui/png_bitmap.h"
#include "ui/skin_files.h"
#include "ui/skin_region.h"
#include "ui/skinned_button.h"
#include "ui/tests/skin_test_support.h"
#include "ui/work_area.h"

namespace {

using std::string;

// Runs the window-free functions of the skin and its buttons over tables of inputs and expected
// results. The functions don't feed one another, but some depend on surrounding state: skin paths
// and frame counts come from the configuration that a CTestConfig holds for the length of a block,
// and button records live in a registry shared by the process. Such state is set up before the
// calls and dropped afterwards, so that no other test meets it.
TEST(ActionData, SplitsTheFileFromItsParameters) {
  struct CASE {
    const char* data;
    bool ok;
    const char* file;
    const char* parameters;  // null: none
  };
  // Blanks and tabs between the file and its parameters are dropped, but spacing inside the
  // parameters is kept. A closing quote must be followed by white space or the end, and an empty
  // file name is refused with or without quotes.
  const CASE cases[] = {
      {"\"C:\\Program Files\\Game\\game.exe\" -a -b", true, "C:\\Program Files\\Game\\game.exe", "-a -b"},
      {"\"quoted.exe\"", true, "quoted.exe", nullptr},
      {"game.exe", true, "game.exe", nullptr},
      {"game.exe   ", true, "game.exe", nullptr},
      {"game.exe \t -x  y", true, "game.exe", "-x  y"},
      {"http://localhost/page?a=1", true, "http://localhost/page?a=1", nullptr},
      {"\"unclosed.exe -x", false, nullptr, nullptr},
      {"\"closed\"-x", false, nullptr, nullptr},
      {"\"\"", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
  };
  for (const CASE& c : cases) {
    CAllocPtr file;
    // Starts as a real string, so the null expected for an entry without parameters must have been
    // written by the call.
    const char* parameters = "untouched";
    EXPECT_EQ(SplitActionData(c.data, &file, &parameters), c.ok) << c.data;
    if (!c.ok) {
      EXPECT_FALSE(file) << c.data;
      continue;
    }
    EXPECT_STREQ(file.as<char>(), c.file) << c.data;
    if (c.parameters)
      EXPECT_STREQ(parameters, c.parameters) << c.data;
    else
      EXPECT_EQ(parameters, nullptr) << c.data;
  }
}

// Unchecked frames run normal, focused, pressed, hot, hot with focus. Checked ones repeat that
// order after 5 frames, or after 3 when the strip has no hot frames: hot with focus and checked is
// 5 + 4 = 9 with hot tracking and 3 + 1 = 4 without. Pressed wins over hot, as in 5 + 2 = 7.
TEST(SkinnedButtonFrame, EachStateHasItsFrame) {
  struct CASE {
    UINT state;
    bool checked;
    bool hotTrack;
    int frame;
  };
  const CASE cases[] = {
      {0, false, true, 0},
      {ODS_FOCUS, false, true, 1},
      {ODS_SELECTED | ODS_FOCUS, false, true, 2},
      {ODS_HOTLIGHT, false, true, 3},
      {ODS_HOTLIGHT | ODS_FOCUS, false, true, 4},
      {0, true, true, 5},
      {ODS_SELECTED | ODS_HOTLIGHT, true, true, 7},
      {ODS_HOTLIGHT | ODS_FOCUS, true, true, 9},
      // Strips without hot tracking have no hot frames.
      {ODS_HOTLIGHT, false, false, 0},
      {ODS_HOTLIGHT | ODS_FOCUS, true, false, 4},
      {ODS_SELECTED, true, false, 5},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(SkinnedButtonFrame(c.state, c.checked, c.hotTrack), c.frame)
        << std::hex << c.state << " checked " << c.checked << " hot tracking " << c.hotTrack;
}

TEST(WorkArea, CentresFivePercentUpAndStaysInside) {
  struct CASE {
    RECT work;
    int width, height, percent;
    POINT expected;
  };
  // The offset is a percentage of the work area's height, negative for up. The second case shows
  // the rounding: half of 801 counts as 400, so the left edge is 960 - 400 = 560, the same as for
  // a width of 800. In the last case 400 + 160 - 300 = 260 would end at 860, so the top moves back
  // to 200.
  const CASE cases[] = {
      // 1080 high: the centre ends 54 pixels above the work area's centre.
      {{0, 0, 1920, 1080}, 800, 600, -5, {560, 186}},
      {{0, 0, 1920, 1080}, 801, 601, -5, {560, 186}},
      {{1920, 40, 3200, 1064}, 400, 300, 0, {2360, 402}},
      // Pushed out at the top: moved back down.
      {{0, 0, 1280, 1024}, 300, 1000, -5, {490, 0}},
      // Larger than the work area: its left and top edges win.
      {{100, 50, 900, 650}, 1000, 700, 10, {100, 50}},
      // Moved down past the bottom: moved back up.
      {{0, 0, 1000, 800}, 200, 600, 20, {400, 200}},
  };
  for (const CASE& c : cases) {
    RECT rect = {0, 0, c.width, c.height};
    POINT at = PlaceOnWorkArea(c.work, rect, c.percent);
    EXPECT_EQ(at.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(at.y, c.expected.y) << c.width << "x" << c.height;
  }
}

// Keeps the final backslash, so callers can append a relative path directly: "C:\t\a.exe" gives
// "C:\t\".
string ExecutableFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof(path));
  string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

TEST(SkinFilePath, NameLowerCasedBelowTheSkinDirectoryBesideTheExecutable) {
  {
    // The braces end this configuration's life before the next block creates its own, so the skin
    // directory set here can't reach the second case.
    CTestConfig config("skin-path", "SkinDirectory=Skins\\Blue\r\n");
    ASSERT_TRUE(config.ok());
    char path[MAX_PATH];
    ASSERT_TRUE(BuildSkinFilePath("BGSKIN", "png", path, sizeof(path)));
    EXPECT_EQ(string(path), ExecutableFolder() + "Skins\\Blue\\bgskin.png");
  }
  {
    CTestConfig config("skin-path-none", "");
    ASSERT_TRUE(config.ok());
    char path[MAX_PATH];
    ASSERT_TRUE(BuildSkinFilePath("Hover", "wav", path, sizeof(path)));
    EXPECT_EQ(string(path), ExecutableFolder() + "hover.wav");
    // Folder and name together come to exactly MAX_PATH characters, so the path is too long even
    // before the extension and the closing null are added.
    string longName(MAX_PATH - ExecutableFolder().size(), 'N');
    // Cleared first, so the error code checked below has to come from the failed call.
    SetLastError(0);
    EXPECT_FALSE(BuildSkinFilePath(longName.c_str(), "png", path, sizeof(path)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  }
}

TEST(SkinRegion, KeyColourRemovedOrKeptAlone) {
  HBITMAP bitmap = LoadPngBitmap(nullptr, SkinFixture("plain.png").c_str(), PNGLOAD_FROMFILE, nullptr);
  ASSERT_NE(bitmap, nullptr);
  // The plain image holds one colour: removing another keeps it whole, keeping only
  // that other one leaves nothing; its own colour the other way round.
  struct CASE {
    COLORREF key;
    RegionMode mode;
    bool whole;
  };
  const CASE cases[] = {
      {RGB(255, 0, 255), REGION_REMOVE_KEY, true},
      {RGB(255, 0, 255), REGION_KEY_ONLY, false},
      {RGB(200, 180, 40), REGION_REMOVE_KEY, false},
      {RGB(200, 180, 40), REGION_KEY_ONLY, true},
  };
  for (const CASE& c : cases) {
    // Starts out covering the whole image, so an empty region afterwards can only be the work of
    // RegionFromBitmap.
    HRGN region = CreateRectRgn(0, 0, 180, 120);
    ASSERT_TRUE(RegionFromBitmap(region, bitmap, c.key, c.mode));
    RECT box;
    // GetRgnBox also reports the kind of region. SIMPLEREGION means a single rectangle, so
    // together with the box it proves there is no hole; the box alone would not.
    int kind = GetRgnBox(region, &box);
    if (c.whole) {
      EXPECT_EQ(kind, SIMPLEREGION);
      RECT whole = {0, 0, 180, 120};
      EXPECT_TRUE(EqualRect(&box, &whole));
    } else {
      EXPECT_EQ(kind, NULLREGION);
    }
    // Each round owns its region and deletes it, while the bitmap serves all four cases and is
    // deleted once after the loop.
    DeleteObject(region);
  }
  DeleteObject(bitmap);
}

// Gives every type from 0 to 15 a button with the ID 300 + type. With hot tracking a plain button
// has 5 frames and a two-state one 10; without it the counts are 3 and 6.
TEST(ButtonRegistry, TwoStateControlsHaveTwiceTheFrames) {
  CTestConfig config("skin-frames", "ButtonHotTrack=1\r\n");
  ASSERT_TRUE(config.ok());
  for (int type = 0; type <= 15; ++type) RegisterButtonRecord(MakeButtonRecord(300 + type, "B", "", "", type));
  for (int type = 0; type <= 15; ++type) {
    bool twoState = type >= BUTTON_MEDIA_TOGGLE && type <= BUTTON_GROUP;
    EXPECT_EQ(IsTwoStateButton(300 + type), twoState) << type;
    EXPECT_EQ(ButtonFrameCount(300 + type), twoState ? 10 : 5) << type;
  }
  EXPECT_TRUE(IsTwoStateButton(IDC_CHECKSAVE)) << "the check box, registered or not";
  EXPECT_EQ(ButtonFrameCount(IDC_CHECKSAVE), 10);
  // The records are not registered again, so the counts of 6 and 3 below show that the setting is
  // read when the count is asked for and not stored with a button.
  config.Set("ButtonHotTrack", "0");
  EXPECT_EQ(ButtonFrameCount(IDC_CHECKSAVE), 6);
  EXPECT_EQ(ButtonFrameCount(300), 3);
  // The registry outlives the test body, so the sixteen records have to be removed here or later
  // tests would find them.
  FreeButtonRegistry();
  EXPECT_FALSE(IsTwoStateButton(311)) << "no record after the registry is freed";
}

}  // namespace
