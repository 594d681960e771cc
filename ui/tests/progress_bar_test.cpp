// The skinned progress bar on the test display, given solid test images: positions,
// the cap and fill geometry, every centre mode read back as pixels from the screen,
// the pie sectors, what a change invalidates, and who owns the images.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <math.h>

#include <string>
#include <vector>

#include "tests/helpers/launcher_window.h"
#include "ui/progress_operations.h"
#include "ui/skinny_progress_bar.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// An image of vertical stripes: widths[i] pixels of colors[i], side by side.
HBITMAP Stripes(const std::vector<int>& widths, const std::vector<COLORREF>& colors, int height) {
  int width = 0;
  for (int w : widths) width += w;
  HDC screen = GetDC(nullptr);
  // Made from the screen's context: a new memory context holds a monochrome bitmap, and a bitmap
  // compatible with that would lose the colours.
  HBITMAP image = CreateCompatibleBitmap(screen, width, height);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, image);
  int x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    HBRUSH brush = CreateSolidBrush(colors[i]);
    // FillRect leaves out the right and bottom edges, so the next stripe can start at exactly x +
    // widths[i].
    RECT part = {x, 0, x + widths[i], height};
    FillRect(memory, &part, brush);
    DeleteObject(brush);
    x += widths[i];
  }
  // A bitmap can be selected into only one device context at a time, so it is taken out before the
  // caller gets it. The caller owns it until a bar accepts it.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

HBITMAP Solid(int width, int height, COLORREF color) { return Stripes({width}, {color}, height); }

// A parent window on top of everything with one bar in it.
class ProgressBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterSkinnyProgressBar(GetModuleHandleA(nullptr)));
    // Topmost, because the tests read real screen pixels and another window over the bar would be
    // read instead.
    parent_ = CreateWindowExA(WS_EX_TOPMOST, "Static", "", WS_POPUP | WS_VISIBLE, 40, 40, 400, 200, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    bar_ = CreateSkinnyProgressBar(10, 10, parent_, 106, GetModuleHandleA(nullptr));
    ASSERT_NE(bar_, nullptr);
  }
  void TearDown() override {
    // Destroying the parent destroys the bar with it. A test that does this itself sets parent_ to
    // null.
    if (parent_) DestroyWindow(parent_);
  }
  void SetImage(int index, HBITMAP image) { SendMessageA(bar_, SPBM_SETIMAGE, index, reinterpret_cast<LPARAM>(image)); }
  // The 210 x 20 bar of the geometry example: blue track, 5-pixel red and green caps.
  void CappedBar(HBITMAP center) {
    // The caps leave 210 - 5 - 5 = 200 pixels for the fill, so one percent is two pixels in the
    // tests that use this bar.
    SetImage(SPBI_BACKGROUND, Solid(210, 20, kBlue));
    SetImage(SPBI_LEFT, Solid(5, 20, kRed));
    SetImage(SPBI_RIGHT, Solid(5, 20, kGreen));
    SetImage(SPBI_CENTER, center);
  }
  int SetPos(int position) { return static_cast<int>(SendMessageA(bar_, PBM_SETPOS, position, 0)); }
  // The bar painted, then one of its rows as colour runs "colour:count ...".
  std::vector<COLORREF> Row(int y) {
    // Paints before returning. The flush then sends out batched drawing, and the pause gives the
    // desktop time to show it before the screen is read.
    RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
    Sleep(50);
    RECT rect = ScreenRect(bar_);
    CScreenPixels pixels(rect);
    std::vector<COLORREF> row;
    for (int x = rect.left; x < rect.right; ++x) row.push_back(pixels.At(x, rect.top + y));
    return row;
  }
  COLORREF Pixel(int x, int y) {
    RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
    Sleep(50);
    RECT rect = ScreenRect(bar_);
    CScreenPixels pixels(rect);
    return pixels.At(rect.left + x, rect.top + y);
  }

  HWND parent_ = nullptr;
  HWND bar_ = nullptr;
};

struct RUN {
  COLORREF color;
  int length;
};

// Joins equal neighbours only: a colour that comes back later starts a new run, which lets the
// tile test count the copies.
std::vector<RUN> Runs(const std::vector<COLORREF>& row) {
  std::vector<RUN> runs;
  for (COLORREF c : row) {
    if (runs.empty() || runs.back().color != c)
      runs.push_back({c, 1});
    else
      ++runs.back().length;
  }
  return runs;
}

std::string Describe(const std::vector<RUN>& runs) {
  std::string text;
  char part[32];
  for (const RUN& r : runs) {
    // A COLORREF keeps red in its lowest byte, so five red pixels print as "0000FF:5 ".
    snprintf(part, sizeof(part), "%06lX:%d ", static_cast<unsigned long>(r.color), r.length);
    text += part;
  }
  return text;
}

// Puts the expected runs through the same formatting, so a failed comparison shows both rows as
// readable text.
std::string Expect(const std::vector<RUN>& runs) { return Describe(runs); }

TEST_F(ProgressBar, BackgroundSizesTheBarAndPositionsAreClamped) {
  RECT rect;
  GetClientRect(bar_, &rect);
  EXPECT_EQ(rect.right, 0) << "no size without a background";
  CappedBar(Solid(200, 20, kWhite));
  GetClientRect(bar_, &rect);
  EXPECT_EQ(rect.right, 210);
  EXPECT_EQ(rect.bottom, 20);
  EXPECT_EQ(SetPos(50), 0) << "returns the old position";
  // The old position comes back here; 150 itself is stored as 100, as the next line shows.
  EXPECT_EQ(SetPos(150), 50);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 100);
  EXPECT_EQ(SetPos(-3), 100);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ProgressBar, FillRunsBetweenTheCapsAndTheRightCapFollowsIt) {
  CappedBar(Solid(200, 20, kWhite));
  SetPos(50);
  // Half of the 200 free pixels are filled: 5 + 100 + 5 + 100 = 210. The right cap sits at the end
  // of the fill, not at the end of the bar.
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kWhite, 100}, {kGreen, 5}, {kBlue, 100}}));
  SetPos(100);
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kWhite, 200}, {kGreen, 5}}));
  SetPos(0);
  // An empty fill still draws both caps, side by side.
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kGreen, 5}, {kBlue, 200}}));
  // Back up from a full bar: what the fill left behind is repainted.
  SetPos(100);
  // Puts the full fill on the screen, so that the shorter one has something to replace.
  Row(10);
  SetPos(25);
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kWhite, 50}, {kGreen, 5}, {kBlue, 150}}));
}

TEST_F(ProgressBar, CenterModesCropSlideStretchAndTile) {
  // A centre image of two halves tells the modes apart.
  CappedBar(Stripes({100, 100}, {kWhite, kYellow}, 20));
  SetPos(25);  // a fill of 50
  // Crop shows the image's first 50 columns, all within its white half.
  SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_CROP, 0);
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kWhite, 50}, {kGreen, 5}, {kBlue, 150}}));
  // Slide shows the image's last 50 columns, all yellow, as if the image were pushed in from the
  // left.
  SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_SLIDE, 0);
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kYellow, 50}, {kGreen, 5}, {kBlue, 150}}));
  SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_STRETCH, 0);
  std::vector<COLORREF> row = Row(10);
  // Stretching squeezes 200 columns into 50, so the colours meet near column 25 of the fill.
  // Columns 10 and 40 are sampled well away from that seam, where scaling might mix the two.
  EXPECT_EQ(row[5 + 10], kWhite) << "the left half squeezed into the first half of the fill";
  EXPECT_EQ(row[5 + 40], kYellow);
  // Column 55 is 5 for the left cap plus 50 of fill, the first column of the right cap.
  EXPECT_EQ(row[55], kGreen);
  SetImage(SPBI_CENTER, Stripes({10, 20}, {kWhite, kYellow}, 20));
  SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_TILE, 0);
  SetPos(40);  // a fill of 80: two whole copies and a cut one of 20
  EXPECT_EQ(Describe(Runs(Row(10))),
            Expect({{kRed, 5}, {kWhite, 10}, {kYellow, 20}, {kWhite, 10}, {kYellow, 20}, {kWhite, 10},
                    {kYellow, 10}, {kGreen, 5}, {kBlue, 120}}));
}

// A square bar of the pie mode: a black track and a red centre image.
class PieBar : public ProgressBar {
 protected:
  void SetUp() override {
    // The base creates the bar, so it must run before any image is set. No caps are set here.
    ProgressBar::SetUp();
    SetImage(SPBI_BACKGROUND, Solid(100, 100, kBlack));
    SetImage(SPBI_CENTER, Solid(100, 100, kRed));
  }
  void Mode(int origin, int deadArea) {
    // The origin travels with the mode in one message, while the dead area has a message of its
    // own.
    SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_PIE, origin);
    SendMessageA(bar_, SPBM_SETDEADAREA, 0, deadArea);
  }
  // "r" for red, "." for black at points around the centre at the given degrees.
  std::string Around(const std::vector<int>& degrees, int radius = 40) {
    RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
    Sleep(50);
    RECT rect = ScreenRect(bar_);
    CScreenPixels pixels(rect);
    std::string marks;
    for (int d : degrees) {
      double a = d * 3.14159265358979 / 180.0;
      int x = 50 + static_cast<int>(radius * cos(a));
      // Subtracted because screen y grows downward while the angles grow counter-clockwise. At 45
      // degrees and radius 40 both offsets are 28, giving the point (78, 22) in the upper right.
      int y = 50 - static_cast<int>(radius * sin(a));
      COLORREF c = pixels.At(rect.left + x, rect.top + y);
      // Other colours become '?', so a blended edge or a covering window fails the comparison
      // instead of passing for red or black.
      marks += c == kRed ? 'r' : c == kBlack ? '.' : '?';
    }
    return marks;
  }
};

// Points at 45 (upper right), 135 (upper left), 225 (lower left), 315 (lower right).
const std::vector<int> kQuadrants = {45, 135, 225, 315};

TEST_F(PieBar, QuarterGrowsCounterClockwiseFromAPositiveOrigin) {
  Mode(90, 0);
  SetPos(25);
  EXPECT_EQ(Around(kQuadrants), ".r..") << "between 12 and 9 o'clock";
  // The quarter spans 90 to 180 degrees. These points lie 5 degrees inside its two edges and the
  // next ones 5 degrees outside, which keeps them off the edge pixels.
  EXPECT_EQ(Around({95, 175}), "rr");
  EXPECT_EQ(Around({85, 185}), "..");
}

TEST_F(PieBar, QuarterGrowsClockwiseFromANegativeOrigin) {
  // The sign gives both the place and the direction: the sector starts at -90 degrees, 6 o'clock,
  // and grows towards 9 o'clock.
  Mode(-90, 0);
  SetPos(25);
  EXPECT_EQ(Around(kQuadrants), "..r.") << "between 6 and 9 o'clock";
  SetPos(50);
  EXPECT_EQ(Around(kQuadrants), ".rr.") << "on from 6 o'clock, clockwise";
}

TEST_F(PieBar, DeadAreaLeavesAGapCentredOnTheOrigin) {
  Mode(90, 40);
  SetPos(100);
  // The gap reaches 20 degrees to either side of the origin, from 70 to 110. The filled points at
  // 60 and 120 below are 10 degrees beyond it.
  EXPECT_EQ(Around({80, 90, 100}), "...") << "inside the 40-degree gap";
  EXPECT_EQ(Around({60, 120, 270, 0, 180}), "rrrrr");
  SetPos(0);
  EXPECT_EQ(Around(kQuadrants), "....");
  Mode(90, 0);
  SetPos(100);
  EXPECT_EQ(Around(kQuadrants), "rrrr");
}

TEST_F(PieBar, InvalidCenterModeChangesNeitherModeNorOrigin) {
  Mode(90, 0);
  SetPos(25);
  // Had the origin been taken although the mode was refused, the red quarter would now be at the
  // lower left.
  SendMessageA(bar_, SPBM_SETCENTERMODE, 7, -90);
  EXPECT_EQ(Around(kQuadrants), ".r..");
}

bool IsWindows8OrLater() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExA(&version);
  // Windows 7 reports 6.1 and Windows 8 reports 6.2. Later systems report at least 6.2 even to a
  // program whose manifest doesn't name them, so the answer holds for them too.
  return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion > 1);
}

// The bar's update region after a change, as a bounding rectangle and a region.
RECT UpdateRect(HWND bar) {
  RECT rect = {};
  // FALSE asks for no erasing, so measuring sends no background erase to the bar. With nothing to
  // update, the rectangle is empty.
  GetUpdateRect(bar, &rect, FALSE);
  return rect;
}

TEST_F(ProgressBar, ChangeInvalidatesOnlyWhatItTouches) {
  CappedBar(Solid(200, 20, kWhite));
  SetPos(20);  // fill 40
  // Clears what is waiting, so the region measured next comes from the second change alone.
  ValidateRect(bar_, nullptr);
  SetPos(50);  // fill 100
  RECT tiled = UpdateRect(bar_);
  EXPECT_EQ(tiled.left, IsWindows8OrLater() ? 0 : 5 + 40) << "from the old fill's end before Windows 8";
  // Includes the right cap at its new place after the fill of 100.
  EXPECT_EQ(tiled.right, 5 + 100 + 5);
  EXPECT_EQ(tiled.top, 0);
  EXPECT_EQ(tiled.bottom, 20);

  SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_SLIDE, 0);
  ValidateRect(bar_, nullptr);
  SetPos(30);
  RECT slid = UpdateRect(bar_);
  // Sliding moves the whole centre image, so the columns that were already filled change as well.
  EXPECT_EQ(slid.left, 0);
  // Going down from 50 to 30 leaves the old fill and its cap to be cleared, so the larger fill
  // sets the right edge.
  EXPECT_EQ(slid.right, 5 + 100 + 5) << "up to the larger fill";

  // The pie repaints the sector between the two values only.
  SendMessageA(bar_, SPBM_SETCENTERMODE, SPBC_PIE, 90);
  SetPos(0);
  ValidateRect(bar_, nullptr);
  SetPos(25);
  // GetUpdateRgn writes into an existing region, so an empty one is made first.
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(bar_, update, FALSE);
  int32_t start = 0, sweep = 0;
  SectorAngles(0, 25, 90, 0, &start, &sweep);
  // The box is the 200 x 20 of the centre, not the 210 x 20 of the whole bar. Here start and sweep
  // are both 9000, the quarter from 12 to 9 o'clock.
  HRGN sector = SectorRegion(200, 20, start, sweep);
  EXPECT_TRUE(EqualRgn(update, sector));
  DeleteObject(update);
  DeleteObject(sector);
  ValidateRect(bar_, nullptr);
  SetPos(25);
  EXPECT_EQ(GetUpdateRect(bar_, nullptr, FALSE), FALSE) << "no change, nothing to paint";
}

TEST_F(ProgressBar, BarOwnsItsImages) {
  HBITMAP first = Solid(50, 10, kRed);
  HBITMAP second = Solid(60, 12, kGreen);
  SetImage(SPBI_BACKGROUND, first);
  // Setting the same handle again must not count as replacing it, or the bar would delete the
  // image it goes on using.
  SetImage(SPBI_BACKGROUND, first);
  BITMAP info;
  // GetObjectA returns the size of the structure for a live bitmap and 0 for a deleted handle,
  // which makes it the test for ownership here and below.
  EXPECT_EQ(GetObjectA(first, sizeof(info), &info), static_cast<int>(sizeof(info))) << "the same image is kept";
  SetImage(SPBI_BACKGROUND, second);
  EXPECT_EQ(GetObjectA(first, sizeof(info), &info), 0) << "the replaced image is deleted";
  RECT rect;
  GetClientRect(bar_, &rect);
  EXPECT_EQ(rect.right, 60);
  EXPECT_EQ(rect.bottom, 12);
  HBITMAP ignored = Solid(5, 5, kRed);
  // The index is refused, so ownership stays with the test, which deletes the image itself.
  SetImage(4, ignored);
  EXPECT_EQ(GetObjectA(ignored, sizeof(info), &info), static_cast<int>(sizeof(info)));
  DeleteObject(ignored);
  DestroyWindow(parent_);
  // Keeps TearDown from destroying the window a second time.
  parent_ = nullptr;
  EXPECT_EQ(GetObjectA(second, sizeof(info), &info), 0) << "the last images go with the window";
}

struct FILLCASE {
  uint32_t available, percent, fill;
};

TEST(FillWidth, IntegerRulesAndLargeWidths) {
  const FILLCASE cases[] = {
      {200, 0, 0},
      {200, 100, 200},
      {200, 50, 100},
      {200, 33, 66},
      {43383508, 99, 42949672},        // the largest width of the exact product
      {43383509, 50, 21691754},        // 100 / 50 divides
      {43383509, 33, 14316557},        // a / 100 * p in floating point, truncated
      {0xFFFFFFFFu, 99, 4252017622u},
  };
  for (const FILLCASE& c : cases)
    EXPECT_EQ(FillWidth(c.available, c.percent), c.fill) << c.available << " at " << c.percent;
}

struct ANGLECASE {
  uint32_t from, to;
  // Whole degrees, while start and sweep are in hundredths of a degree.
  int32_t origin, dead;
  int32_t start, sweep;
};

// The dead area shrinks the circle that 100 percent covers, and half of it comes before the start.
// With 40 degrees dead, one percent is 3.2 degrees. From 25 to 50 at origin -90 the sector runs
// clockwise from -110 - 80 = -190 to -110 - 160 = -270. The start is always the lower angle and
// the sweep is positive, hence -27000 and 8000.
TEST(SectorAngles, OriginDeadAreaAndDirection) {
  const ANGLECASE cases[] = {
      {0, 25, 90, 0, 9000, 9000},
      {0, 25, -90, 0, -18000, 9000},
      {0, 100, 90, 40, 11000, 32000},
      {25, 50, -90, 40, -27000, 8000},
      {50, 25, 0, 0, 9000, 9000},  // either order
  };
  for (const ANGLECASE& c : cases) {
    int32_t start = 0, sweep = 0;
    SectorAngles(c.from, c.to, c.origin, c.dead, &start, &sweep);
    EXPECT_EQ(start, c.start) << c.from << "-" << c.to << " origin " << c.origin;
    EXPECT_EQ(sweep, c.sweep) << c.from << "-" << c.to << " origin " << c.origin;
  }
}

TEST(SectorRegion, EmptyWholeAndClipped) {
  RECT box;
  // A sweep of 0 still gives a region handle, an empty one, which has to be deleted like the
  // others.
  HRGN none = SectorRegion(100, 50, 1234, 0);
  EXPECT_EQ(GetRgnBox(none, &box), NULLREGION);
  DeleteObject(none);
  HRGN all = SectorRegion(100, 50, 0, 36000);
  // A full turn is the whole rectangle, not the ellipse inside it: the pie fills the corners too.
  EXPECT_EQ(GetRgnBox(all, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 50);
  DeleteObject(all);
  // Three quarters: everything but the lower right.
  HRGN most = SectorRegion(100, 50, 0, 27000);
  EXPECT_TRUE(PtInRegion(most, 90, 5));
  EXPECT_TRUE(PtInRegion(most, 5, 5));
  EXPECT_TRUE(PtInRegion(most, 5, 45));
  EXPECT_FALSE(PtInRegion(most, 90, 45));
  // Without one quadrant the shape is an L, which a single rectangle can't describe.
  EXPECT_EQ(GetRgnBox(most, &box), COMPLEXREGION);
  EXPECT_GE(box.left, 0);
  EXPECT_LE(box.right, 100) << "clipped to the box";
  DeleteObject(most);
}

TEST_F(ProgressBar, OperationsKeepWhatWasWaitingToBePainted) {
  CappedBar(Solid(200, 20, kWhite));
  ValidateRect(bar_, nullptr);
  SetPos(20);
  // Reading the bar colour switches redrawing off and validates; the area of the
  // change before must still be painted.
  ProgressSetValue(bar_, nullptr, 30, 100);
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(bar_, update, FALSE);
  // The first change filled up to x = 45 and the second goes on to 65. Where a change is
  // invalidated only from the old fill's end, the second alone wouldn't cover x = 15, so this
  // point shows that the earlier area was kept.
  EXPECT_TRUE(PtInRegion(update, 5 + 10, 10)) << "inside the first change";
  EXPECT_TRUE(PtInRegion(update, 5 + 50, 10)) << "inside the second change";
  DeleteObject(update);
  // 30 percent of 200 is 60, and 5 + 60 + 5 + 140 is the full 210.
  EXPECT_EQ(Describe(Runs(Row(10))), Expect({{kRed, 5}, {kWhite, 60}, {kGreen, 5}, {kBlue, 140}}));
}

TEST_F(ProgressBar, OperationsOnTheSkinnedBar) {
  CappedBar(Solid(200, 20, kWhite));
  // The operation takes an amount and a total and turns them into percent: 3 of 4 becomes 75.
  ProgressSetValue(bar_, nullptr, 3, 4);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 75);
  ProgressError(bar_, nullptr);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 75) << "the bar keeps its position";
  ProgressIndeterminate(bar_, nullptr);
  // Only the style bit marks the indeterminate state on this bar; setting a value afterwards must
  // clear it again.
  EXPECT_TRUE(GetWindowLongPtrA(bar_, GWL_STYLE) & PBS_MARQUEE);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 75) << "no marquee of its own";
  ProgressSetValue(bar_, nullptr, 0, 100);
  EXPECT_FALSE(GetWindowLongPtrA(bar_, GWL_STYLE) & PBS_MARQUEE);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 0);
  ProgressSetValue(bar_, nullptr, 40, 100);
  ProgressReset(bar_, nullptr);
  EXPECT_EQ(SendMessageA(bar_, PBM_GETPOS, 0, 0), 0);
  // WM_SETREDRAW with FALSE takes the visible style off a window, so a bar left in that state
  // would count as hidden.
  EXPECT_TRUE(IsWindowVisible(bar_)) << "reading the bar colour leaves it visible";
}

struct PERCENTCASE {
  uint32_t done, total;
  uint8_t percent;
};

// The quotient is truncated, so 1 of 3 gives 33, and a total of 0 gives 0 instead of dividing. 300
// percent keeps its low 8 bits, 300 - 256 = 44. The last case would overflow if the amount were
// multiplied by 100 in 32 bits.
TEST(ProgressPercent, SmallAndLargeTotals) {
  const PERCENTCASE cases[] = {
      {1, 3, 33}, {0, 0, 0}, {5, 0, 0}, {65535, 65535, 100}, {50000, 100000, 50},
      {99, 100, 99}, {300, 100, 44},  // 300 % cut to 8 bits
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
  };
  for (const PERCENTCASE& c : cases)
    EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// The messages of interest a system progress control receives.
std::vector<std::string>* g_progressMessages = nullptr;
// The control's own window procedure, held in a global because a window procedure gets no context
// argument.
WNDPROC g_progressProc = nullptr;

LRESULT CALLBACK RecordProgress(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const char* name = message == PBM_SETSTATE ? "state" : message == PBM_SETMARQUEE ? "marquee"
                   : message == PBM_SETBARCOLOR ? "color" : message == PBM_SETPOS ? "pos" : nullptr;
  // The bar colour travels in lParam; the other three messages carry their value in wParam.
  if (name && g_progressMessages)
    g_progressMessages->push_back(std::string(name) + " " +
                                  std::to_string(message == PBM_SETBARCOLOR ? lParam : static_cast<LPARAM>(wParam)));
  // Passed on unchanged, so the control behaves as it would without the recorder. CallWindowProcA
  // is needed because the saved value may be a handle rather than a plain function address.
  return CallWindowProcA(g_progressProc, window, message, wParam, lParam);
}

// The same operations drive a system progress control; what it is told depends on
// whether it answers PBM_GETSTATE (states) or not (bar colours).
TEST(ProgressOperations, DriveASystemProgressControl) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  // Registers the progress class; creating the control depends on it.
  InitCommonControlsEx(&controls);
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 60, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, parent, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> messages;
  g_progressMessages = &messages;
  g_progressProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordProgress)));
  // A control that knows states answers with a nonzero one, normal being 1. One that doesn't know
  // the message returns 0.
  bool states = SendMessageA(bar, PBM_GETSTATE, 0, 0) != 0;
  // Joins and clears the record, so each check sees only the messages since the previous take.
  auto take = [&messages] {
    std::string text;
    for (const std::string& m : messages) text += (text.empty() ? "" : ", ") + m;
    messages.clear();
    return text;
  };
  ProgressSetValue(bar, nullptr, 30, 100);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 30);
  // Drops the messages of the first value, which aren't checked.
  take();
  ProgressIndeterminate(bar, nullptr);
  EXPECT_TRUE(GetWindowLongPtrA(bar, GWL_STYLE) & PBS_MARQUEE);
  EXPECT_NE(take().find("marquee 1"), std::string::npos);
  ProgressError(bar, nullptr);
  EXPECT_TRUE(GetWindowLongPtrA(bar, GWL_STYLE) & PBS_MARQUEE) << "an error keeps the style";
  std::string error = take();
  // Position 0 means the animation is stopped before any other recorded message goes out.
  EXPECT_EQ(error.find("marquee 0"), 0u) << error;
  // State 2 is the error state. Without states the bar is coloured instead, and 255 is pure red as
  // a COLORREF.
  if (states)
    EXPECT_NE(error.find("state 2"), std::string::npos) << error;
  else
    EXPECT_NE(error.find("color 255"), std::string::npos) << error;
  ProgressReset(bar, nullptr);
  EXPECT_FALSE(GetWindowLongPtrA(bar, GWL_STYLE) & PBS_MARQUEE);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
  std::string reset = take();
  EXPECT_NE(reset.find("pos 0"), std::string::npos) << reset;
  // The list is local to this test, so recording stops before the window goes. The saved procedure
  // stays set, because the messages of the destruction still pass through it.
  g_progressMessages = nullptr;
  DestroyWindow(parent);
}

}  // namespace
