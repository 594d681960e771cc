/*
 * Implements a progress bar window drawn from up to four bitmaps: a background, a left cap, a
 * centre for the fill and a right cap. A CSkinnyBar object, stored in the window's extra bytes,
 * holds the bitmaps, the fill mode and the position. Messages change that object and invalidate
 * what is affected; painting then reads it. FillWidth, SectorAngles and SectorRegion do the
 * geometry for both invalidating and painting, so that the two agree. The class has to be
 * registered before a bar is created.
 */
#include "ui/skinny_progress_bar.h"

#include <commctrl.h>
#include <math.h>

#include "support/allocator.h"
#include "ui/gdi.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Systems before Windows 8 repaint the crop and tile fills only from the old fill's end.
bool g_windows8OrLater = false;

// One per bar window: a reference for the creator and one for the window.
class CSkinnyBar : public CMemAllocator {
 public:
  void AddRef() { ++refs_; }
  // The last reference takes the bitmaps with it, so whoever sends one with SPBM_SETIMAGE must not
  // delete it. The count is a plain number without interlocking, which ties it to one thread.
  void Release() {
    if (--refs_ > 0) return;
    for (HBITMAP image : images)
      if (image) DeleteObject(image);
    delete this;
  }

  // Owned by the bar and indexed by the SPBI_ values.
  HBITMAP images[4] = {};
  // An empty slot has width and height 0, so the layout sums work without asking whether an image
  // is there.
  int widths[4] = {};
  int heights[4] = {};
  int mode = SPBC_TILE;
  int32_t origin = 0;    // degrees, pie mode
  int32_t deadArea = 0;  // degrees, pie mode
  // Kept within 0 to 100 by SetPosition.
  uint32_t position = 0;

 private:
  // Private, so that the object can end only through Release.
  ~CSkinnyBar() = default;
  long refs_ = 1;
};

// Null until WM_NCCREATE has stored the pointer and again from WM_NCDESTROY on.
CSkinnyBar* BarOf(HWND window) { return reinterpret_cast<CSkinnyBar*>(GetWindowLongPtrA(window, 0)); }

bool Meets(const RECT& box, const RECT& paint) {
  RECT common;
  // An empty box meets nothing, so a fill or cap of no width is not drawn.
  return IntersectRect(&common, &box, &paint) != FALSE;
}

// The room between the caps; never negative.
uint32_t Available(const RECT& client, const CSkinnyBar* bar) {
  // A bar 200 pixels wide with two caps of 10 leaves 180 for the fill.
  int width = client.right - client.left - bar->widths[SPBI_LEFT] - bar->widths[SPBI_RIGHT];
  return width > 0 ? static_cast<uint32_t>(width) : 0;
}

void Blit(HDC dc, HDC memory, HBITMAP image, int x, int y, int width, int height, int sourceX,
          int sourceY) {
  CSelectObject selected(memory, image);
  BitBlt(dc, x, y, width, height, memory, sourceX, sourceY, SRCCOPY);
}

void DrawPie(HDC dc, HDC memory, const CSkinnyBar* bar, int left) {
  int32_t start = 0;
  int32_t sweep = 0;
  // Painting covers everything from 0 to the position, while InvalidateChange asks only for the
  // part between two positions.
  SectorAngles(0, bar->position, bar->origin, bar->deadArea, &start, &sweep);
  CRegion sector(SectorRegion(bar->widths[SPBI_CENTER], bar->heights[SPBI_CENTER], start, sweep));
  if (!sector) return;
  // The region is in the control's coordinates; a printing context may have moved its origin.
  POINT origin = {0, 0};
  LPtoDP(dc, &origin, 1);
  OffsetRgn(sector.get(), origin.x, origin.y);
  CSavedDC saved(dc);
  SelectClipRgn(dc, sector.get());
  Blit(dc, memory, bar->images[SPBI_CENTER], left, 0, bar->widths[SPBI_CENTER],
       bar->heights[SPBI_CENTER], 0, 0);
}

void DrawFill(HDC dc, HDC memory, const CSkinnyBar* bar, int left, int fill, const RECT& paint) {
  HBITMAP image = bar->images[SPBI_CENTER];
  int imageWidth = bar->widths[SPBI_CENTER];
  int height = bar->heights[SPBI_CENTER];
  // The pie comes first because its shape is a sector; the box computed from fill does not apply
  // to it.
  if (bar->mode == SPBC_PIE) {
    DrawPie(dc, memory, bar, left);
    return;
  }
  RECT box = {left, 0, left + fill, height};
  if (!Meets(box, paint)) return;
  switch (bar->mode) {
    case SPBC_CROP:
      // Uncovers the image from its left end, which stays in place as the fill grows.
      Blit(dc, memory, image, left, 0, fill, height, 0, 0);
      break;
    case SPBC_SLIDE:
      // Shows the right end of the image, so it seems to slide in from the left: with an image of
      // 200 and a fill of 50, the source starts at 150.
      Blit(dc, memory, image, left, 0, fill, height, imageWidth - fill, 0);
      break;
    case SPBC_STRETCH: {
      CSavedDC saved(dc);
      SetStretchBltMode(dc, HALFTONE);
      // The brush origin has to be set again after choosing HALFTONE, or brush patterns may be
      // misaligned.
      SetBrushOrgEx(dc, 0, 0, nullptr);
      CSelectObject selected(memory, image);
      StretchBlt(dc, left, 0, fill, height, memory, 0, 0, imageWidth, height, SRCCOPY);
      break;
    }
    case SPBC_TILE: {
      // A step of 0 would keep the loop below from ending.
      if (imageWidth <= 0) break;
      CSelectObject selected(memory, image);
      for (int x = 0; x < fill; x += imageWidth) {
        // The last tile is cut to what is left: a fill of 50 with an image of 20 is drawn as 20,
        // 20 and 10.
        int width = fill - x < imageWidth ? fill - x : imageWidth;
        BitBlt(dc, left + x, 0, width, height, memory, 0, 0, SRCCOPY);
      }
      break;
    }
    default:
      break;
  }
}

// Draws from back to front: background, left cap, fill, right cap. Nothing is erased beforehand,
// so the background has to cover what an earlier position left behind.
void Paint(HWND window, const CSkinnyBar* bar, HDC dc, const RECT& paint) {
  CMemoryDC memory(dc);
  if (!memory) return;
  RECT client;
  GetClientRect(window, &client);
  int left = bar->widths[SPBI_LEFT];
  // Source and target use the same coordinates, because the window has the size of this image.
  if (bar->images[SPBI_BACKGROUND])
    Blit(dc, memory.get(), bar->images[SPBI_BACKGROUND], paint.left, paint.top,
         paint.right - paint.left, paint.bottom - paint.top, paint.left, paint.top);
  if (bar->images[SPBI_LEFT]) {
    RECT box = {client.left, client.top, client.left + left, client.top + bar->heights[SPBI_LEFT]};
    if (Meets(box, paint))
      Blit(dc, memory.get(), bar->images[SPBI_LEFT], box.left, box.top, left,
           bar->heights[SPBI_LEFT], 0, 0);
  }
  // With a left cap of 10, room for 180 and position 50, the fill is 90 wide and the right cap
  // begins at x = 100.
  int fill = static_cast<int>(FillWidth(Available(client, bar), bar->position));
  if (bar->images[SPBI_CENTER]) DrawFill(dc, memory.get(), bar, left, fill, paint);
  if (bar->images[SPBI_RIGHT]) {
    // The right cap follows the end of the fill.
    RECT box = {left + fill, 0, left + fill + bar->widths[SPBI_RIGHT], bar->heights[SPBI_RIGHT]};
    if (Meets(box, paint))
      Blit(dc, memory.get(), bar->images[SPBI_RIGHT], box.left, box.top,
           bar->widths[SPBI_RIGHT], bar->heights[SPBI_RIGHT], 0, 0);
  }
}

void OnPaint(HWND window, const CSkinnyBar* bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc && !IsRectEmpty(&ps.rcPaint)) Paint(window, bar, dc, ps.rcPaint);
  // Runs even when nothing was drawn, since every BeginPaint needs its EndPaint.
  EndPaint(window, &ps);
}

// Invalidates what a change of position from one value to another touches; nothing is
// erased, the painting covers it.
void InvalidateChange(HWND window, const CSkinnyBar* bar, uint32_t from, uint32_t to) {
  // Sorting the two values lets a growing and a shrinking bar share the same steps.
  uint32_t lo = from < to ? from : to;
  uint32_t hi = from < to ? to : from;
  RECT client;
  GetClientRect(window, &client);
  uint32_t available = Available(client, bar);
  int left = bar->widths[SPBI_LEFT];
  int right = bar->widths[SPBI_RIGHT];
  int fillLo = static_cast<int>(FillWidth(available, lo));
  int fillHi = static_cast<int>(FillWidth(available, hi));
  RECT area = client;
  // Reaches to the end of the right cap at the higher position, so the old and the new place of
  // the cap are both covered. With caps of 10, room for 180 and a change from 20 to 50, the fills
  // are 36 and 90 and the area ends at 110.
  area.right = left + fillHi + right;
  switch (bar->mode) {
    case SPBC_CROP:
    case SPBC_TILE:
      // Left of the smaller fill both positions show the same pixels in these modes, so the area
      // can begin there, at 10 + 36 = 46 in the example above.
      if (!g_windows8OrLater) area.left = left + fillLo;
      InvalidateRect(window, &area, FALSE);
      break;
    case SPBC_SLIDE:
    case SPBC_STRETCH:
      // Here every pixel of the fill moves with the position, so its whole length is repainted on
      // any system.
      InvalidateRect(window, &area, FALSE);
      break;
    case SPBC_PIE: {
      int32_t start = 0;
      int32_t sweep = 0;
      // Only the sector between the two positions changes.
      SectorAngles(lo, hi, bar->origin, bar->deadArea, &start, &sweep);
      CRegion sector(SectorRegion(static_cast<int>(available), client.bottom - client.top, start, sweep));
      if (sector) InvalidateRgn(window, sector.get(), FALSE);
      break;
    }
    default:
      break;
  }
}

LRESULT SetPosition(HWND window, CSkinnyBar* bar, WPARAM wParam) {
  // Read as a signed number so that negative requests become 0 instead of 100: -5 gives 0 and 250
  // gives 100.
  int requested = static_cast<int>(wParam);
  uint32_t position = requested < 0 ? 0 : requested > 100 ? 100 : static_cast<uint32_t>(requested);
  uint32_t old = bar->position;
  if (position != old) {
    bar->position = position;
    InvalidateChange(window, bar, old, position);
  }
  // Returns the previous position, as the standard progress bar does for PBM_SETPOS.
  return static_cast<LRESULT>(old);
}

void SetImage(HWND window, CSkinnyBar* bar, WPARAM index, HBITMAP image) {
  // The index is unsigned, so one comparison is enough. A refused bitmap is not taken over and
  // remains the sender's.
  if (index > SPBI_CENTER) return;
  HBITMAP& slot = bar->images[index];
  // Sending the bitmap that is already in the slot must not delete it.
  if (slot && slot != image) DeleteObject(slot);
  slot = image;
  BITMAP info;
  bool sized = image && GetObjectA(image, sizeof(info), &info) == sizeof(info);
  bar->widths[index] = sized ? info.bmWidth : 0;
  bar->heights[index] = sized ? info.bmHeight : 0;
  // The background decides the size of the window; without one the bar shrinks to nothing.
  if (index == SPBI_BACKGROUND)
    SetWindowPos(window, nullptr, 0, 0, bar->widths[index], bar->heights[index],
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  // Any image can shift the others, so the whole bar is repainted.
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK SkinnyProgressBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CSkinnyBar* bar = BarOf(window);
  if (message == WM_NCCREATE) {
    bar = static_cast<CSkinnyBar*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    // A window created without a bar object stores nothing, and its messages then all go to
    // DefWindowProcA.
    if (bar) {
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(bar));
      bar->AddRef();
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
  if (!bar) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_NCDESTROY:
      // The pointer is cleared before the reference is given up, because Release may delete the
      // object. The code after the switch no longer touches it.
      SetWindowLongPtrA(window, 0, 0);
      bar->Release();
      break;
    case WM_PAINT:
      OnPaint(window, bar);
      return 0;
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(window, &client);
      // The caller's device context has no update region, so the whole client area is painted.
      Paint(window, bar, reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case PBM_SETPOS:
      return SetPosition(window, bar, wParam);
    case PBM_GETPOS:
      // Read-only: lets the progress operations skip a position the bar already shows,
      // and lets a caller know what the bar shows.
      return static_cast<LRESULT>(bar->position);
    case SPBM_SETIMAGE:
      SetImage(window, bar, wParam, reinterpret_cast<HBITMAP>(lParam));
      return 0;
    case SPBM_SETCENTERMODE:
      // An unknown mode is ignored together with its origin, so the previous setting stays
      // complete.
      if (wParam > SPBC_PIE) return 0;
      bar->mode = static_cast<int>(wParam);
      bar->origin = static_cast<int32_t>(lParam);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case SPBM_SETDEADAREA:
      bar->deadArea = static_cast<int32_t>(lParam);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool IsWindows8OrLater() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // An unknown version counts as an older system, which only narrows the area invalidated in crop
  // and tile mode.
  if (!GetVersionExA(&version)) return false;
  // Windows 8 is version 6.2 and Windows 7 is 6.1, hence the test for a minor number above 1.
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         (version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion > 1));
}

// A point far out on the ray at an angle (1/100 degree, counter-clockwise, y up).
POINT RayPoint(double centerX, double centerY, double radius, int64_t angle) {
  double radians = static_cast<double>(angle) / 100.0 * kPi / 180.0;
  POINT point;
  // floor of the value plus 0.5 rounds negative coordinates the same way as positive ones, and
  // points outside the box often are negative.
  point.x = static_cast<LONG>(floor(centerX + radius * cos(radians) + 0.5));
  // Screen y grows downwards, so the sine is subtracted. With the centre at (50, 50) and a radius
  // of 402, the angle 9000 gives (50, -352).
  point.y = static_cast<LONG>(floor(centerY - radius * sin(radians) + 0.5));
  return point;
}

}  // namespace

bool RegisterSkinnyProgressBar(HINSTANCE module) {
  WNDCLASSA existing;
  // An existing class counts as success, so this can be called repeatedly for the same module.
  if (GetClassInfoA(module, kSkinnyProgressBarClass, &existing)) return true;
  g_windows8OrLater = IsWindows8OrLater();
  WNDCLASSA wc = {};
  wc.lpfnWndProc = SkinnyProgressBarProc;
  // Room for the one pointer that BarOf reads at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = module;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  wc.lpszClassName = kSkinnyProgressBarClass;
  return RegisterClassA(&wc) != 0;
}

HWND CreateSkinnyProgressBar(int x, int y, HWND parent, int controlId, HINSTANCE module) {
  CSkinnyBar* bar = new CSkinnyBar;
  if (!bar) return nullptr;
  // Created with no size; the background image supplies it later through SetImage.
  HWND window = CreateWindowExA(0, kSkinnyProgressBarClass, "", WS_CHILD | WS_VISIBLE, x, y, 0, 0,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)),
                                module, bar);
  // The window holds its own reference now, or the bar goes with this one.
  bar->Release();
  return window;
}

uint32_t FillWidth(uint32_t available, uint32_t percent) {
  // Both ends are answered exactly, so rounding never leaves a gap at 100 percent.
  if (percent == 0) return 0;
  if (percent >= 100) return available;
  // Up to this width a * 99 still fits 32 bits.
  if (available <= 43383508u) return available * percent / 100;
  // For percentages that divide 100 the sum stays in whole numbers: 25 percent is a division by 4.
  if (100 % percent == 0) return available / (100 / percent);
  return static_cast<uint32_t>(static_cast<double>(available) / 100.0 * percent);
}

void SectorAngles(uint32_t from, uint32_t to, int32_t origin, int32_t deadArea, int32_t* start,
                  int32_t* sweep) {
  int32_t lo = static_cast<int32_t>(from < to ? from : to);
  int32_t hi = static_cast<int32_t>(from < to ? to : from);
  // Percent times degrees gives hundredths of a degree directly: 100 times 360 is 36000, the full
  // circle. From 0 to 25 without a dead area the sweep is 9000, a quarter.
  int32_t span = 360 - deadArea;
  *sweep = (hi - lo) * span;
  // Half of the dead area lies on each side of the origin. With origin 90 and a dead area of 60
  // the sector starts at 12000; at 100 percent it sweeps 30000, which leaves 60 to 120 degrees
  // free.
  int32_t d = (origin < 0 ? origin - deadArea / 2 : origin + deadArea / 2) * 100;
  // The sign of the origin sets the direction: from 0 upwards the sector grows counter-clockwise,
  // below 0 clockwise. For origin -90 and 0 to 25 percent the start is -9000 - 9000 - 0 = -18000,
  // so the sector ends at the origin.
  int32_t e = lo * span;
  *start = origin < 0 ? d - *sweep - e : d + e;
}

HRGN SectorRegion(int width, int height, int32_t start, int32_t sweep) {
  // An empty region and not null, which the callers take as a failure.
  if (sweep <= 0) return CreateRectRgn(0, 0, 0, 0);
  if (sweep >= 36000) return CreateRectRgn(0, 0, width, height);
  // A fan from the centre through points far outside the box, one on each ray of the
  // sector's edges and one on each quadrant boundary between them: no two neighbours
  // are more than 90 degrees apart, so the straight edges stay outside the box and the
  // fan clipped to the box is exactly the sector.
  double centerX = width / 2.0;
  double centerY = height / 2.0;
  double radius = 2.0 * (static_cast<double>(width) + height) + 2.0;
  // A sweep below 36000 crosses at most four quadrant boundaries, so the centre, the two edges and
  // the boundaries need no more than seven points.
  POINT points[8];
  int count = 0;
  points[count++] = {static_cast<LONG>(width / 2), static_cast<LONG>(height / 2)};
  // 64 bits keep the sum of start and sweep from overflowing.
  int64_t first = start;
  int64_t last = first + sweep;
  points[count++] = RayPoint(centerX, centerY, radius, first);
  // Finds the first multiple of 9000 above first. Division rounds towards zero, so negative angles
  // are lowered beforehand: -100 gives -9099 / 9000 = -1 and thus the boundary 0, while 4500 gives
  // 9000.
  int64_t boundary = (first >= 0 ? first / 9000 : (first - 8999) / 9000) * 9000 + 9000;
  // Stopping below 7 keeps a place in the array for the closing edge.
  for (; boundary < last && count < 7; boundary += 9000)
    points[count++] = RayPoint(centerX, centerY, radius, boundary);
  points[count++] = RayPoint(centerX, centerY, radius, last);
  HRGN fan = CreatePolygonRgn(points, count, WINDING);
  if (!fan) return nullptr;
  CRegion box(CreateRectRgn(0, 0, width, height));
  // The fan is a bare handle, so it has to be deleted by hand on failure; on success it passes to
  // the caller.
  if (!box || CombineRgn(fan, fan, box.get(), RGN_AND) == ERROR) {
    DeleteObject(fan);
    return nullptr;
  }
  return fan;
}
