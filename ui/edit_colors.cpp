/*
 * Chooses the brush and text colours for an edit field from the configured background mode, and
 * strips the field's frame on request. The solid brush is shared state in g_editBrush, replaced at
 * each call in that mode and finally deleted by ReleaseEditBrush.
 */
#include "ui/edit_colors.h"

#include "config/config_keys.h"

namespace {

// Window thread only: the brush of the last WM_CTLCOLOREDIT in mode 2.
HBRUSH g_editBrush = nullptr;

constexpr int EDITBACKGROUND_SKIN = 1;
constexpr int EDITBACKGROUND_SOLID = 2;

}  // namespace

HBRUSH ColorEditField(HDC dc, HWND edit, const EDITSKIN* skin) {
  if (!skin || !skin->hasBackground) return nullptr;
  switch (GetEditBackground()) {
    case EDITBACKGROUND_SKIN: {
      RECT part;
      GetClientRect(edit, &part);
      // The rectangle is mapped as two points: an 80 by 20 field at (100, 50) in the parent
      // becomes 100, 50, 180, 70.
      MapWindowPoints(edit, GetParent(edit), reinterpret_cast<POINT*>(&part), 2);
      if (skin->paintPart) skin->paintPart(dc, &part, skin->user);
      SetBkMode(dc, TRANSPARENT);
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    case EDITBACKGROUND_SOLID:
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetEditForegroundColor());
      // The system paints with the returned brush after this function has ended, so it is deleted
      // only at the next call.
      ReleaseEditBrush();
      g_editBrush = CreateSolidBrush(GetEditBackgroundColor());
      return g_editBrush;
    default:
      return nullptr;
  }
}

void ReleaseEditBrush() {
  if (g_editBrush) DeleteObject(g_editBrush);
  g_editBrush = nullptr;
}

void ApplyEditFrame(HWND edit) {
  if (!GetEditFrame()) return;
  LONG_PTR style = GetWindowLongPtrA(edit, GWL_STYLE);
  LONG_PTR exStyle = GetWindowLongPtrA(edit, GWL_EXSTYLE);
  SetWindowLongPtrA(edit, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_BORDER));
  SetWindowLongPtrA(edit, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  // SWP_FRAMECHANGED makes the system recalculate the frame, as the new styles alone do not.
  SetWindowPos(edit, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
