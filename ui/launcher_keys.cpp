#include "ui/launcher_keys.h"

#include <algorithm>

#include "resources/control_ids.h"
#include "ui/button_registry.h"

namespace {

constexpr size_t kMaxTabStops = 128;

bool TakesFocus(HWND control) {
  return IsWindowVisible(control) && IsWindowEnabled(control) && (GetWindowLongPtrA(control, GWL_STYLE) & WS_TABSTOP);
}

bool IsClass(HWND window, const char* name) {
  char className[16];
  return GetClassNameA(window, className, sizeof(className)) && lstrcmpiA(className, name) == 0;
}

struct TABSTOP {
  HWND window;
  RECT rect;  // screen coordinates: only the order matters
};

bool ReadsBefore(const TABSTOP& a, const TABSTOP& b) {
  if (a.rect.top != b.rect.top) return a.rect.top < b.rect.top;
  return a.rect.left < b.rect.left;
}

// The direct child of launcher that holds the focus (the focus itself, or the pane it
// is in), or null.
HWND FocusedChild(HWND launcher) {
  HWND focus = GetFocus();
  while (focus && GetParent(focus) != launcher) focus = GetParent(focus);
  return focus;
}

bool MoveFocus(HWND launcher, bool backwards) {
  HWND next = NextTabStopInReadingOrder(launcher, FocusedChild(launcher), backwards);
  if (!next) return false;
  SetFocus(next);
  // As the dialog keys do: an edit reached by TAB has its text selected, and from now
  // on the focus is shown.
  if (IsClass(next, "Edit")) SendMessageA(next, EM_SETSEL, 0, -1);
  SendMessageA(launcher, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  return true;
}

// A configured button (not the check box, where ENTER still starts the game).
bool IsPressedByEnter(HWND control) {
  int id = GetDlgCtrlID(control);
  return id != IDC_CHECKSAVE && IsClass(control, "Button") && FindButtonRecord(id) && IsWindowEnabled(control);
}

}  // namespace

HWND NextTabStopInReadingOrder(HWND launcher, HWND from, bool backwards) {
  TABSTOP stops[kMaxTabStops];
  size_t count = 0;
  for (HWND child = GetWindow(launcher, GW_CHILD); child && count < kMaxTabStops;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!TakesFocus(child)) continue;
    stops[count].window = child;
    GetWindowRect(child, &stops[count].rect);
    ++count;
  }
  if (count == 0) return nullptr;
  // Stable: controls at one place keep their window order.
  std::stable_sort(stops, stops + count, ReadsBefore);
  size_t at = count;
  for (size_t i = 0; i < count; ++i)
    if (stops[i].window == from) at = i;
  if (at == count) return stops[backwards ? count - 1 : 0].window;
  return stops[backwards ? (at + count - 1) % count : (at + 1) % count].window;
}

bool TranslateLauncherKey(HWND launcher, const MSG* message) {
  if (message->message != WM_KEYDOWN) return false;
  if (message->hwnd != launcher && !IsChild(launcher, message->hwnd)) return false;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  HWND focused = FocusedChild(launcher);
  // Keys inside a pane (a web page) are the pane's.
  if (focused && focused != GetFocus()) return false;
  switch (message->wParam) {
    case VK_TAB:
      return MoveFocus(launcher, GetKeyState(VK_SHIFT) < 0);
    case VK_RETURN:
      if (!focused || !IsPressedByEnter(focused)) return false;
      SendMessageA(focused, BM_CLICK, 0, 0);
      return true;
    default:
      return false;
  }
}
