/*
 * Computes a window's position on a monitor's work area in screen coordinates, then applies it
 * with SetWindowPos. The work area comes from the nearest monitor, or from SystemParametersInfoA
 * when that lookup fails. The placement arithmetic makes no window calls and needs only its
 * arguments.
 */
#include "ui/work_area.h"

namespace {

typedef HMONITOR(WINAPI* PFNMONITORFROMWINDOW)(HWND, DWORD);
typedef BOOL(WINAPI* PFNGETMONITORINFOA)(HMONITOR, LPMONITORINFO);

// The monitor functions are looked up at run time, as systems without them exist.
bool MonitorWorkArea(HWND window, RECT* work) {
  HMODULE user = GetModuleHandleA("user32.dll");
  if (!user) return false;
  auto monitorFromWindow = reinterpret_cast<PFNMONITORFROMWINDOW>(
      reinterpret_cast<void*>(GetProcAddress(user, "MonitorFromWindow")));
  auto getMonitorInfo = reinterpret_cast<PFNGETMONITORINFOA>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetMonitorInfoA")));
  if (!monitorFromWindow || !getMonitorInfo) return false;
  HMONITOR monitor = monitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  // GetMonitorInfoA fails unless the size is set first.
  info.cbSize = sizeof(info);
  if (!monitor || !getMonitorInfo(monitor, &info)) return false;
  *work = info.rcWork;
  return true;
}

}  // namespace

POINT PlaceOnWorkArea(const RECT& work, const RECT& rect, int percent) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int workHeight = work.bottom - work.top;
  POINT at;
  at.x = work.left + (work.right - work.left) / 2 - width / 2;
  // With work from 0 to 1000, height 200 and percent 10, this gives 500 - 100 + 100 = 500.
  at.y = work.top + workHeight / 2 - height / 2 + percent * workHeight / 100;
  if (at.x + width > work.right) at.x = work.right - width;
  if (at.y + height > work.bottom) at.y = work.bottom - height;
  // Left and top come last, so a rect larger than the work area keeps its top-left corner inside.
  if (at.x < work.left) at.x = work.left;
  if (at.y < work.top) at.y = work.top;
  return at;
}

bool PlaceRectOnWorkArea(HWND window, const RECT* rect, int percent) {
  RECT work;
  if (!MonitorWorkArea(window, &work) && !SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return false;
  POINT at = PlaceOnWorkArea(work, *rect, percent);
  HWND parent = GetParent(window);
  // GetParent also returns a popup's owner, but popups are positioned in screen coordinates, hence
  // the WS_CHILD test.
  if (parent && (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD)) MapWindowPoints(nullptr, parent, &at, 1);
  return SetWindowPos(window, nullptr, at.x, at.y, rect->right - rect->left, rect->bottom - rect->top,
                      SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != FALSE;
}
