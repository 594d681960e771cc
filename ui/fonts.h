#pragma once
// The launcher's fonts: the window font from "FontFace" and "FontSize", the status
// line's font from "FontSize2", both based on the system's message font.
#include <windows.h>

#include "ui/message_font.h"  // the message font the window font starts from

// -points * dpi / 72, rounded: the character height of a font of that point size.
int PointsToHeightAt(int points, int dotsPerInch);
// The same at the vertical resolution of the window's device context; 0 without one.
int PointsToHeight(HWND window, int points);

// WM_SETFONT without redraw to every descendant, then to the window, which is then
// repainted with its background.
void SetFontOnTree(HWND window, HFONT font);

// The launcher owns both and deletes them at its destruction (DeleteLauncherFonts).
struct LAUNCHERFONTS {
  HFONT window;  // set on the whole window
  HFONT status;  // on the status line only, when "FontSize2" differs from "FontSize"
};
// Shipped fonts must be loaded first (LoadFontResources) for "FontFace" to name one.
// A "FontSize2" of 0 (not given) is the font mapper's default size: height 0 on a
// 96-DPI screen, that many pixels scaled to the screen's DPI on others.
void CreateLauncherFonts(HWND launcher, HWND statusLine, LAUNCHERFONTS* fonts);
void DeleteLauncherFonts(LAUNCHERFONTS* fonts);
