#include "ui/fonts.h"

#include <string.h>

#include "config/config_keys.h"
#include "support/text.h"

namespace {

// The structure sizes without iPaddedBorderWidth, which every system version accepts.
constexpr UINT kNonClientMetricsSizeA = 340;
constexpr UINT kNonClientMetricsSizeW = 500;
static_assert(offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth) == kNonClientMetricsSizeA, "metrics A");
static_assert(offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth) == kNonClientMetricsSizeW, "metrics W");

BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
  SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

}  // namespace

bool GetMessageFontA(LOGFONTA* font) {
  memset(font, 0, sizeof(*font));
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = kNonClientMetricsSizeA;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSizeA, &metrics, 0)) return false;
  *font = metrics.lfMessageFont;
  return true;
}

bool GetMessageFontW(LOGFONTW* font) {
  memset(font, 0, sizeof(*font));
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = kNonClientMetricsSizeW;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSizeW, &metrics, 0)) {
    *font = metrics.lfMessageFont;
    return true;
  }
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  LOGFONTA narrow;
  if (!GetMessageFontA(&narrow)) return false;
  memcpy(font, &narrow, offsetof(LOGFONTA, lfFaceName));
  if (!MultiByteToWideChar(CP_ACP, 0, narrow.lfFaceName, -1, font->lfFaceName, LF_FACESIZE))
    font->lfFaceName[0] = L'\0';
  return true;
}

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
  description.lfHeight = PointsToHeight(launcher, statusSize);
  fonts->status = CreateFontIndirectA(&description);
  if (fonts->status && statusLine) SendMessageA(statusLine, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->status), TRUE);
}

void DeleteLauncherFonts(LAUNCHERFONTS* fonts) {
  if (fonts->status) DeleteObject(fonts->status);
  if (fonts->window) DeleteObject(fonts->window);
  fonts->status = nullptr;
  fonts->window = nullptr;
}
