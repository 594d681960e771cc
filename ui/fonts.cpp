/*
 * Builds the launcher's fonts from the system's message font, replacing its face and height with
 * the configured ones, and hands them to the windows. Windows keep using a font handle without
 * owning it, so the fonts must live until DeleteLauncherFonts.
 */
#include "ui/fonts.h"

#include <string.h>

#include "config/config_keys.h"
#include "support/text.h"

namespace {

BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
  SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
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
  // With equal sizes no second font is made, and fonts->status stays null.
  if (statusSize == size) return;
  // The description is reused, so the status font differs from the window font in height only.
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
