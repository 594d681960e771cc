/*
 * Centres a dialog over its visible owner, or else over the work area of the nearest monitor, then
 * pushes it back inside that work area.
 */
#include "app/dialog_placement.h"

namespace {

LONG Centre(LONG low, LONG high, LONG size) { return low + (high - low - size) / 2; }

// Keeps [*start, *start + size) inside [low, high), the leading edge winning.
void Clamp(LONG* start, LONG size, LONG low, LONG high) {
  // The order decides for a dialog that is too large: size 2000 in 0 to 1920 first gives -80, then
  // 0, so the left or top edge stays visible.
  if (*start + size > high) *start = high - size;
  if (*start < low) *start = low;
}

}  // namespace

void PlaceOverOwner(HWND dialog) {
  RECT box;
  if (!GetWindowRect(dialog, &box)) return;
  HWND owner = GetWindow(dialog, GW_OWNER);
  // A minimised window's rectangle is no use for centring.
  bool overOwner = owner && IsWindowVisible(owner) && !IsIconic(owner);

  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  HMONITOR handle = MonitorFromWindow(overOwner ? owner : dialog, MONITOR_DEFAULTTONEAREST);
  if (!GetMonitorInfoA(handle, &monitor)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);

  RECT around = monitor.rcWork;
  if (overOwner) GetWindowRect(owner, &around);
  LONG width = box.right - box.left;
  LONG height = box.bottom - box.top;
  LONG x = Centre(around.left, around.right, width);
  LONG y = Centre(around.top, around.bottom, height);
  Clamp(&x, width, monitor.rcWork.left, monitor.rcWork.right);
  Clamp(&y, height, monitor.rcWork.top, monitor.rcWork.bottom);
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
