#pragma once
// The window manager's corner preference for a window (Windows 11 rounds the corners
// of top-level windows unless asked not to).
#include <windows.h>

enum WindowCornerStyle {
  CORNER_DEFAULT = 0,
  CORNER_SQUARE = 1,
  CORNER_ROUND = 2,
  CORNER_ROUND_SMALL = 3,
};

// DwmSetWindowAttribute of the corner preference, late-bound from the system's
// "dwmapi.dll". Its result, or E_NOTIMPL when the system has neither the library nor
// the function (then nothing happens).
HRESULT SetWindowCornerPreference(HWND window, int style);
