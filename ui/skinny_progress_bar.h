#pragma once
// The skinned progress bar: a child window of the class "SkinnyProgressBar" drawn from
// up to four images (background, left cap, right cap, centre). The fill between the
// caps grows with the position (0 to 100) in one of five centre modes; a change
// repaints only the area it touches.
#include <windows.h>
#include <stdint.h>

constexpr const char kSkinnyProgressBarClass[] = "SkinnyProgressBar";

// Messages of the class besides PBM_SETPOS and PBM_GETPOS.
constexpr UINT SPBM_SETIMAGE = WM_USER + 100;       // wParam index 0-3, lParam HBITMAP or none
constexpr UINT SPBM_SETCENTERMODE = WM_USER + 101;  // wParam mode 0-4, lParam origin (degrees)
constexpr UINT SPBM_SETDEADAREA = WM_USER + 102;    // lParam dead area (degrees)

// Image indexes of SPBM_SETIMAGE.
enum SkinnyImage { SPBI_BACKGROUND = 0, SPBI_LEFT = 1, SPBI_RIGHT = 2, SPBI_CENTER = 3 };

// Centre modes of SPBM_SETCENTERMODE ("ProgressCenterMode").
enum SkinnyCenterMode {
  SPBC_CROP = 0,     // the left f pixels of the centre image
  SPBC_SLIDE = 1,    // the right f pixels: the image slides in from the left
  SPBC_STRETCH = 2,  // the whole image stretched to f
  SPBC_TILE = 3,     // copies side by side, the last one cut (the mode at creation)
  SPBC_PIE = 4,      // the whole image clipped to a circular sector
};

// Registers the class for module once; also notes whether the system is Windows 8 or
// later, which decides how much a position change repaints in modes 0 and 3.
bool RegisterSkinnyProgressBar(HINSTANCE module);
// A bar at x, y without size: it takes the background image's size from
// SPBM_SETIMAGE with index 0. Null when the window cannot be made.
HWND CreateSkinnyProgressBar(int x, int y, HWND parent, int controlId, HINSTANCE module);

// Width of the fill for a percentage of the available width.
uint32_t FillWidth(uint32_t available, uint32_t percent);
// The sector between two percentages, in 1/100 degree, counter-clockwise from the
// positive x axis; origin and dead area in degrees.
void SectorAngles(uint32_t from, uint32_t to, int32_t origin, int32_t deadArea, int32_t* start,
                  int32_t* sweep);
// The sector of a width x height box around its centre, clipped to the box; the
// caller owns the region (null when GDI fails).
HRGN SectorRegion(int width, int height, int32_t start, int32_t sweep);
