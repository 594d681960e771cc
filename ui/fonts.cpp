#include "ui/fonts.h"

#include <string.h>

#include "config/config_keys.h"
#include "support/text.h"

namespace {

BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
  SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

constexpr int kDesignDpi = 96;

int ScreenDpiOf(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return kDesignDpi;
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  return dpi > 0 ? dpi : kDesignDpi;
}

// The height for a font of "size 0": the font mapper's default size, which is the
// same number of pixels whatever the screen's DPI, so it stands for that size on a
// 96-DPI screen and is scaled on others. 0 (the mapper's default itself) at 96 DPI.
LONG DefaultHeightFor(HWND window, LOGFONTA description) {
  int dpi = ScreenDpiOf(window);
  if (dpi == kDesignDpi) return 0;
  description.lfHeight = 0;
  HFONT font = CreateFontIndirectA(&description);
  HDC dc = GetDC(window);
  TEXTMETRICA metrics = {};
  bool measured = false;
  if (font && dc) {
    HGDIOBJ previous = SelectObject(dc, font);
    measured = GetTextMetricsA(dc, &metrics) != FALSE;
    SelectObject(dc, previous);
  }
  if (dc) ReleaseDC(window, dc);
  if (font) DeleteObject(font);
  // A positive height asks for that cell height, as the mapper's default gives it.
  return measured ? MulDiv(metrics.tmHeight, dpi, kDesignDpi) : 0;
}

}  // namespace

// The negative sign asks GDI for character height instead of cell height. At 96 dots per inch, 10
// points give -13.
int PointsToHeightAt(int points, int dotsPerInch) { return -MulDiv(points, dotsPerInch, 72); }

int PointsToHeight(HWND window, int points) {
  HDC dc = GetDC(window);
  if (!dc) return 0;
  int height = PointsToHeightAt(points, GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(window, dc);
  return height;
}

void SetFontOnTree(HWND window, HFONT font) {
  EnumChildWindows(window, SetFontOnChild, reinterpret_cast<LPARAM>(font));
  // EnumChildWindows does not include the window itself.
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  InvalidateRect(window, nullptr, TRUE);
}

void CreateLauncherFonts(HWND launcher, HWND statusLine, LAUNCHERFONTS* fonts) {
  fonts->window = nullptr;
  fonts->status = nullptr;
  LOGFONTA description;
  GetMessageFontA(&description);
  // An empty face leaves the choice to the font mapper.
  CopyTruncate(description.lfFaceName, GetFontFace(), LF_FACESIZE);
  int32_t size = GetFontSize();
  description.lfHeight = PointsToHeight(launcher, size);
  fonts->window = CreateFontIndirectA(&description);
  if (fonts->window) SetFontOnTree(launcher, fonts->window);

  int32_t statusSize = GetFontSize2();
  if (statusSize == size) return;
  description.lfHeight = statusSize ? PointsToHeight(launcher, statusSize) : DefaultHeightFor(launcher, description);
  fonts->status = CreateFontIndirectA(&description);
  if (fonts->status && statusLine) SendMessageA(statusLine, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->status), TRUE);
}

void DeleteLauncherFonts(LAUNCHERFONTS* fonts) {
  if (fonts->status) DeleteObject(fonts->status);
  if (fonts->window) DeleteObject(fonts->window);
  fonts->status = nullptr;
  fonts->window = nullptr;
}
