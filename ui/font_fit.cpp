#include "ui/font_fit.h"

#include <initializer_list>

#include "resources/control_ids.h"
#include "ui/gdi.h"

namespace {

constexpr size_t kLabelSize = 256;

bool IsOwnerDrawn(HWND button) { return (GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW; }

// Resizes the control to size, keeping its middle where it was.
void GrowAboutMiddle(HWND launcher, HWND control, SIZE size) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, launcher, reinterpret_cast<POINT*>(&rect), 2);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (size.cx <= width && size.cy <= height) return;
  int x = rect.left - (size.cx - width) / 2;
  int y = rect.top - (size.cy - height) / 2;
  // A check box keeps its left edge: its box is where the skin or layout put it.
  char className[16];
  if (GetClassNameA(control, className, sizeof(className)) && lstrcmpiA(className, "Button") == 0) x = rect.left;
  SetWindowPos(control, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

SIZE SizeForText(HWND control, const char* text, bool wantWidth, SIZE beside, int margin) {
  RECT window, client;
  GetWindowRect(control, &window);
  GetClientRect(control, &client);
  SIZE size = {window.right - window.left, window.bottom - window.top};
  CWindowDC dc(control);
  if (!dc) return size;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  CSelectObject selected(dc.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRICA metrics;
  if (!GetTextMetricsA(dc.get(), &metrics)) return size;
  SIZE frame = {size.cx - client.right, size.cy - client.bottom};
  LONG line = metrics.tmHeight + margin;
  LONG height = (beside.cy > line ? beside.cy : line) + frame.cy;
  if (height > size.cy) size.cy = height;
  if (!wantWidth) return size;
  SIZE extent = {};
  if (!GetTextExtentPoint32A(dc.get(), text, lstrlenA(text), &extent)) return size;
  LONG width = extent.cx + beside.cx + margin + frame.cx;
  if (width > size.cx) size.cx = width;
  return size;
}

void FitControlsToFonts(HWND launcher) {
  const SIZE none = {0, 0};
  // An edit keeps a pixel above and below its line.
  for (int id : {IDC_USERNAME, IDC_PASSWORD}) {
    HWND control = GetDlgItem(launcher, id);
    if (control) GrowAboutMiddle(launcher, control, SizeForText(control, "", false, none, 2));
  }
  HWND status = GetDlgItem(launcher, IDC_STATUSBAR);
  if (status) GrowAboutMiddle(launcher, status, SizeForText(status, "", false, none, 0));
  HWND checkBox = GetDlgItem(launcher, IDC_CHECKSAVE);
  if (!checkBox || IsOwnerDrawn(checkBox)) return;
  char label[kLabelSize];
  if (GetWindowTextA(checkBox, label, sizeof(label)) < 0) label[0] = '\0';
  // The system's box, a gap of about a character's width before the label, and room
  // for the focus rectangle around the label.
  int box = GetSystemMetrics(SM_CXMENUCHECK);
  SIZE beside = {box + box / 2, GetSystemMetrics(SM_CYMENUCHECK)};
  GrowAboutMiddle(launcher, checkBox, SizeForText(checkBox, label, true, beside, 2));
}
