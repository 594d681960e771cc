#include "ui/tab_focus.h"

namespace {

struct TABSEARCH {
  HWND focus;     // the focused descendant, or null
  bool passed;    // the focused one was seen (or none has the focus)
  HWND before;    // the first tab stop seen before it
  HWND found;     // the first tab stop after it
};

bool TakesFocus(HWND control) {
  return IsWindowVisible(control) && IsWindowEnabled(control) &&
         (GetWindowLongPtrA(control, GWL_STYLE) & WS_TABSTOP);
}

BOOL CALLBACK VisitDescendant(HWND control, LPARAM parameter) {
  TABSEARCH* search = reinterpret_cast<TABSEARCH*>(parameter);
  if (!search->passed) {
    if (control == search->focus) {
      search->passed = true;
    } else if (!search->before && TakesFocus(control)) {
      search->before = control;
    }
    return TRUE;
  }
  if (!TakesFocus(control)) return TRUE;
  search->found = control;
  return FALSE;
}

}  // namespace

bool FocusNextTabStop(HWND window) {
  HWND focus = GetFocus();
  bool focusInside = focus && focus != window && IsChild(window, focus);
  TABSEARCH search = {focusInside ? focus : nullptr, !focusInside, nullptr, nullptr};
  EnumChildWindows(window, VisitDescendant, reinterpret_cast<LPARAM>(&search));
  HWND next = search.found ? search.found : search.before;
  if (!next) return false;
  SetFocus(next);
  return true;
}
