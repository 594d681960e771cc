/*
 * Turns window messages into virtual calls on an object and, by default, back into messages.
 * StaticWindowProc looks up the object in the window's extra bytes and calls its WindowProc, which
 * unpacks the message for one handler; most default handlers repack it for DefaultProc. The first
 * show runs beside this path: OnWindowPosChanged arms a timer, FirstShowTimerProc passes its tick
 * to the object, and OnFirstShowTimer calls OnFirstShow and OnAfterFirstShow once, after OnCreated
 * has set its flag.
 */
#include "ui/window_proc_base.h"

#include <windowsx.h>

namespace {

// The cast through short keeps the sign: the word 0xFFFB becomes -5, not 65531.
int SignedLow(DWORD_PTR value) { return static_cast<short>(LOWORD(value)); }
int SignedHigh(DWORD_PTR value) { return static_cast<short>(HIWORD(value)); }
// Reverses GET_X_LPARAM and GET_Y_LPARAM by keeping the low 16 bits of each number: (-5, 10)
// becomes 0x000AFFFB, which unpacks to (-5, 10) again.
LPARAM PackPoint(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}
WPARAM Handle(const void* handle) { return reinterpret_cast<WPARAM>(handle); }
LPARAM Pointer(const void* pointer) { return reinterpret_cast<LPARAM>(pointer); }

}  // namespace

void CALLBACK FirstShowTimerProc(HWND window, UINT message, UINT_PTR id, DWORD tick) {
  CWindowProcBase* object = WindowProcObject(window);
  // The timer id is the address of the object that armed it, so a tick is dropped when the window
  // has no object any more or is bound to a different one.
  if (object && id == reinterpret_cast<UINT_PTR>(object)) object->OnFirstShowTimer(window, message, id, tick);
}

// Reads the pointer slot without checking the window's class. Use it on windows of this scheme:
// another class may keep something else in its extra bytes, which would be taken for an object.
CWindowProcBase* WindowProcObject(HWND window) {
  return reinterpret_cast<CWindowProcBase*>(GetWindowLongPtrA(window, 0));
}

bool RegisterChildWindowClass(HINSTANCE instance, const char* className) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof(wc);
  // A class already registered under this name counts as success, so the call can be repeated
  // before each window is made.
  if (GetClassInfoExA(instance, className, &wc)) return true;
  // Cleared again after the lookup, so that the fields not set below are zero whatever the lookup
  // left in them.
  wc = WNDCLASSEXA{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = StaticWindowProc;
  // Room for the object pointer at offset 0. Without these bytes SetWindowLongPtrA could not store
  // it and no message would reach the object.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = className;
  return RegisterClassExA(&wc) != 0;
}

LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWindowProcBase* object = WindowProcObject(window);
  if (!object && message == WM_NCCREATE) {
    // The cast from void* does not adjust the address, so the creation parameter must have been
    // converted to CWindowProcBase* before it was passed to CreateWindowExA.
    object = static_cast<CWindowProcBase*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    if (object) SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(object));
  }
  // Before WM_NCCREATE and after WM_NCDESTROY the window has no object.
  if (!object) return DefWindowProcA(window, message, wParam, lParam);
  // The WM_NCCREATE that binds the object is dispatched to it as well. For WM_NCDESTROY the
  // pointer was read above, so the handler runs to its end although it clears the slot.
  return object->WindowProc(window, message, wParam, lParam);
}

// The default handlers and the dispatcher go through this virtual method, so one override changes
// the default processing for all of them.
LRESULT CWindowProcBase::DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Setting a timer with the same window and id replaces the earlier one, so repeated calls leave a
// single timer. Windows raises the 0 to its shortest interval and delivers timer messages after
// other queued ones. With a procedure given, DispatchMessage calls that procedure, and the tick
// does not arrive at OnTimer.
void CWindowProcBase::ArmFirstShowTimer(HWND window) {
  SetTimer(window, reinterpret_cast<UINT_PTR>(this), 0, FirstShowTimerProc);
}

LRESULT CWindowProcBase::OnUserMessage(HWND, WPARAM, LPARAM) { return 0; }
void CWindowProcBase::OnUserMessage1(HWND, WPARAM, LPARAM) {}

void CWindowProcBase::OnActivate(HWND window, UINT state, HWND other, BOOL minimized) {
  DefaultProc(window, WM_ACTIVATE, MAKEWPARAM(state, minimized), Pointer(other));
}

void CWindowProcBase::OnClose(HWND window) { DefaultProc(window, WM_CLOSE, 0, 0); }

void CWindowProcBase::OnCommand(HWND window, int id, HWND control, UINT code) {
  DefaultProc(window, WM_COMMAND, MAKEWPARAM(id, code), Pointer(control));
}

// The coordinates are unsigned halves of lParam, so a menu requested from the keyboard, where
// lParam is -1, arrives as x = 65535 and y = 65535.
void CWindowProcBase::OnContextMenu(HWND window, HWND target, UINT x, UINT y) {
  DefaultProc(window, WM_CONTEXTMENU, Handle(target), MAKELPARAM(x, y));
}

void CWindowProcBase::OnCopy(HWND window) { DefaultProc(window, WM_COPY, 0, 0); }

bool CWindowProcBase::OnCreate(HWND window, CREATESTRUCTA* create) {
  return DefaultProc(window, WM_CREATE, 0, Pointer(create)) != -1;
}

// An override has to call this version: created_ is private, and while it is false
// OnFirstShowTimer ignores its ticks, so the first show would not run.
LRESULT CWindowProcBase::OnCreated(HWND, WPARAM, LPARAM, LRESULT proposed) {
  created_ = true;
  return proposed;
}

void CWindowProcBase::OnFirstShow(HWND, DWORD) {}

void CWindowProcBase::OnFirstShowTimer(HWND window, UINT, UINT_PTR id, DWORD tick) {
  // A tick before WM_CREATE has been handled leaves the timer running, so a later tick tries
  // again.
  if (firstShowDone_ || !created_) return;
  KillTimer(window, id);
  // Set before the handlers run. If OnFirstShow moves the window or runs a message loop,
  // OnWindowPosChanged then sees the flag and does not arm the timer again.
  firstShowDone_ = true;
  OnFirstShow(window, tick);
  OnAfterFirstShow(window);
}

HBRUSH CWindowProcBase::OnCtlColorEdit(HWND window, HDC dc, HWND control, int) {
  return reinterpret_cast<HBRUSH>(DefaultProc(window, WM_CTLCOLOREDIT, Handle(dc), Pointer(control)));
}

HBRUSH CWindowProcBase::OnCtlColorStatic(HWND window, HDC dc, HWND control, int) {
  return reinterpret_cast<HBRUSH>(DefaultProc(window, WM_CTLCOLORSTATIC, Handle(dc), Pointer(control)));
}

void CWindowProcBase::OnDestroy(HWND window) { DefaultProc(window, WM_DESTROY, 0, 0); }

void CWindowProcBase::OnDisplayChange(HWND window, UINT bitsPerPixel, UINT width, UINT height) {
  DefaultProc(window, WM_DISPLAYCHANGE, bitsPerPixel, MAKELPARAM(width, height));
}

// The handler does not receive wParam, so 0 is forwarded; the control's id is in the item's CtlID.
void CWindowProcBase::OnDrawItem(HWND window, const DRAWITEMSTRUCT* item) {
  DefaultProc(window, WM_DRAWITEM, 0, Pointer(item));
}

bool CWindowProcBase::OnEraseBkgnd(HWND window, HDC dc) {
  return DefaultProc(window, WM_ERASEBKGND, Handle(dc), 0) != 0;
}

LRESULT CWindowProcBase::OnGetDlgCode(HWND window, MSG* message) {
  // wParam of this message is the virtual key, which the handler gets just through message. The
  // pointer is null when the dialog code is queried without a key, and 0 is passed then.
  return DefaultProc(window, WM_GETDLGCODE, message ? message->wParam : 0, Pointer(message));
}

HFONT CWindowProcBase::OnGetFont(HWND window) {
  return reinterpret_cast<HFONT>(DefaultProc(window, WM_GETFONT, 0, 0));
}

void CWindowProcBase::OnGetMinMaxInfo(HWND, MINMAXINFO*) {}

void CWindowProcBase::OnHelp(HWND window, HELPINFO* info) { DefaultProc(window, WM_HELP, 0, Pointer(info)); }

// Carries 16 bits of the position, as the message does: a thumb position of 40000 arrives as
// -25536. A handler with a longer range has to ask GetScrollInfo.
void CWindowProcBase::OnHScroll(HWND window, HWND control, UINT code, int position) {
  DefaultProc(window, WM_HSCROLL, MAKEWPARAM(code, static_cast<short>(position)), Pointer(control));
}

void CWindowProcBase::OnInitMenu(HWND window, HMENU menu) { DefaultProc(window, WM_INITMENU, Handle(menu), 0); }

void CWindowProcBase::OnInitMenuPopup(HWND window, HMENU menu, UINT item, BOOL systemMenu) {
  DefaultProc(window, WM_INITMENUPOPUP, Handle(menu), MAKELPARAM(item, systemMenu));
}

void CWindowProcBase::OnLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT keys) {
  DefaultProc(window, doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, keys, PackPoint(x, y));
}

void CWindowProcBase::OnLButtonUp(HWND window, int x, int y, UINT keys) {
  DefaultProc(window, WM_LBUTTONUP, keys, PackPoint(x, y));
}

void CWindowProcBase::OnMeasureItem(HWND window, MEASUREITEMSTRUCT* item) {
  DefaultProc(window, WM_MEASUREITEM, 0, Pointer(item));
}

void CWindowProcBase::OnMouseMove(HWND window, int x, int y, UINT keys) {
  DefaultProc(window, WM_MOUSEMOVE, keys, PackPoint(x, y));
}

void CWindowProcBase::OnMouseWheel(HWND window, int x, int y, int delta, UINT keys) {
  DefaultProc(window, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<short>(delta)), PackPoint(x, y));
}

BOOL CWindowProcBase::OnNcCreate(HWND window, CREATESTRUCTA* create) {
  return static_cast<BOOL>(DefaultProc(window, WM_NCCREATE, 0, Pointer(create)));
}

// Clears the slot first, so messages sent during the default processing bypass the object. An
// override must call this version, or the window keeps pointing to the object. The object is not
// deleted here; that stays with its owner.
void CWindowProcBase::OnNcDestroy(HWND window) {
  SetWindowLongPtrA(window, 0, 0);
  DefaultProc(window, WM_NCDESTROY, 0, 0);
}

// These are screen coordinates, as in the other non-client mouse messages, while the client-area
// button and move handlers get client coordinates.
UINT CWindowProcBase::OnNcHitTest(HWND window, int x, int y) {
  return static_cast<UINT>(DefaultProc(window, WM_NCHITTEST, 0, PackPoint(x, y)));
}

void CWindowProcBase::OnNcLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT hitTest) {
  DefaultProc(window, doubleClick ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, hitTest, PackPoint(x, y));
}

void CWindowProcBase::OnNcRButtonUp(HWND window, int x, int y, UINT hitTest) {
  DefaultProc(window, WM_NCRBUTTONUP, hitTest, PackPoint(x, y));
}

void CWindowProcBase::OnPaint(HWND window) { DefaultProc(window, WM_PAINT, 0, 0); }

void CWindowProcBase::OnParentButtonDown(HWND, UINT, UINT, int, int) {}

// What lParam holds depends on the event: a point for a button press, the child's handle when a
// child is created or destroyed. It is therefore unpacked in the button cases alone and forwarded
// whole below.
void CWindowProcBase::OnParentNotify(HWND window, UINT event, LPARAM lParam, UINT childId) {
  switch (event) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      OnParentButtonDown(window, event, childId & 0xFFFF, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      break;
    default:
      break;
  }
  DefaultProc(window, WM_PARENTNOTIFY, MAKEWPARAM(event, childId), lParam);
}

void CWindowProcBase::OnPrintClient(HWND window, HDC dc, UINT flags) {
  DefaultProc(window, WM_PRINTCLIENT, Handle(dc), flags);
}

void CWindowProcBase::OnRButtonUp(HWND window, int x, int y, UINT keys) {
  DefaultProc(window, WM_RBUTTONUP, keys, PackPoint(x, y));
}

void CWindowProcBase::OnSetFont(HWND window, HFONT font, BOOL redraw) {
  DefaultProc(window, WM_SETFONT, Handle(font), MAKELPARAM(redraw, 0));
}

void CWindowProcBase::OnSize(HWND window, UINT state, int width, int height) {
  DefaultProc(window, WM_SIZE, state, PackPoint(width, height));
}

void CWindowProcBase::OnAfterFirstShow(HWND) {}

// The command arrives with its low four bits, which Windows uses internally. Compare command &
// 0xFFF0: dragging the caption gives 0xF012, which masks to SC_MOVE, 0xF010.
void CWindowProcBase::OnSysCommand(HWND window, UINT command, int x, int y) {
  DefaultProc(window, WM_SYSCOMMAND, command, PackPoint(x, y));
}

void CWindowProcBase::OnThemeChanged(HWND window) { DefaultProc(window, WM_THEMECHANGED, 0, 0); }

void CWindowProcBase::OnTimer(HWND window, UINT_PTR id) { DefaultProc(window, WM_TIMER, id, 0); }

void CWindowProcBase::OnVScroll(HWND window, HWND control, UINT code, int position) {
  DefaultProc(window, WM_VSCROLL, MAKEWPARAM(code, static_cast<short>(position)), Pointer(control));
}

void CWindowProcBase::OnWindowPosChanged(HWND window, const WINDOWPOS* position) {
  // Every move before the first tick re-arms the same timer: the first show runs once.
  if (!firstShowDone_) ArmFirstShowTimer(window);
  // DefWindowProcA sends WM_SIZE and WM_MOVE out of this message, so an override that does not
  // forward it gets no OnSize from it.
  DefaultProc(window, WM_WINDOWPOSCHANGED, 0, Pointer(position));
}

LRESULT CWindowProcBase::OnWindowPosChanging(HWND window, WINDOWPOS* position) {
  return DefaultProc(window, WM_WINDOWPOSCHANGING, 0, Pointer(position));
}

LRESULT CWindowProcBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Meaningful just for the messages that carry a window in lParam, such as WM_COMMAND,
  // WM_ACTIVATE and the scroll messages; the other cases do not use it.
  HWND control = reinterpret_cast<HWND>(lParam);
  switch (message) {
    case WM_USER: return OnUserMessage(window, wParam, lParam);
    case WM_USER + 1: OnUserMessage1(window, wParam, lParam); return 1;
    case WM_ACTIVATE: OnActivate(window, LOWORD(wParam), control, HIWORD(wParam)); return 0;
    case WM_CLOSE: OnClose(window); return 0;
    case WM_COMMAND: OnCommand(window, LOWORD(wParam), control, HIWORD(wParam)); return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(window, reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COPY: OnCopy(window); return 0;
    case WM_CREATE: {
      bool created = OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
      // OnCreated runs after a failed OnCreate too, and its return value is what Windows sees: -1
      // destroys the window and makes CreateWindowExA return null.
      return OnCreated(window, wParam, lParam, created ? 0 : -1);
    }
    case WM_CTLCOLOREDIT:
      return reinterpret_cast<LRESULT>(OnCtlColorEdit(window, reinterpret_cast<HDC>(wParam), control, CTLCOLOR_EDIT));
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(OnCtlColorStatic(window, reinterpret_cast<HDC>(wParam), control, CTLCOLOR_STATIC));
    case WM_DESTROY: OnDestroy(window); return 0;
    case WM_DISPLAYCHANGE:
      OnDisplayChange(window, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_DRAWITEM: OnDrawItem(window, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(window, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_GETDLGCODE: return OnGetDlgCode(window, reinterpret_cast<MSG*>(lParam));
    case WM_GETFONT: return reinterpret_cast<LRESULT>(OnGetFont(window));
    case WM_HELP: OnHelp(window, reinterpret_cast<HELPINFO*>(lParam)); return 1;
    case WM_HSCROLL: OnHScroll(window, control, LOWORD(wParam), SignedHigh(wParam)); return 0;
    case WM_INITMENU: OnInitMenu(window, reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(window, reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    // WM_LBUTTONDBLCLK has no case here and goes to DefaultProc unchanged, so doubleClick is FALSE
    // in calls from the dispatcher.
    case WM_LBUTTONDOWN:
      OnLButtonDown(window, FALSE, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_MEASUREITEM: OnMeasureItem(window, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      // The delta is signed: one notch towards the user has the high word 0xFF88, which is -120.
      // The point is in screen coordinates.
      OnMouseWheel(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), SignedHigh(wParam), LOWORD(wParam));
      return 0;
    // A result of FALSE ends the creation, and CreateWindowExA returns null.
    case WM_NCCREATE: return OnNcCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
    case WM_NCDESTROY: OnNcDestroy(window); return 0;
    case WM_NCHITTEST: return OnNcHitTest(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    case WM_NCLBUTTONDOWN:
      OnNcLButtonDown(window, FALSE, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_NCRBUTTONUP:
      OnNcRButtonUp(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_PAINT: OnPaint(window); return 0;
    case WM_PARENTNOTIFY: OnParentNotify(window, LOWORD(wParam), lParam, HIWORD(wParam)); return 0;
    case WM_PRINTCLIENT:
      OnPrintClient(window, reinterpret_cast<HDC>(wParam), static_cast<UINT>(lParam));
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_SETFONT: OnSetFont(window, reinterpret_cast<HFONT>(wParam), LOWORD(lParam)); return 0;
    case WM_SIZE: OnSize(window, static_cast<UINT>(wParam), SignedLow(lParam), SignedHigh(lParam)); return 0;
    case WM_SYSCOMMAND:
      OnSysCommand(window, static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_THEMECHANGED: OnThemeChanged(window); return 0;
    case WM_TIMER: OnTimer(window, wParam); return 0;
    case WM_VSCROLL: OnVScroll(window, control, LOWORD(wParam), SignedHigh(wParam)); return 0;
    case WM_WINDOWPOSCHANGED: OnWindowPosChanged(window, reinterpret_cast<const WINDOWPOS*>(lParam)); return 0;
    case WM_WINDOWPOSCHANGING: return OnWindowPosChanging(window, reinterpret_cast<WINDOWPOS*>(lParam));
    default: return DefaultProc(window, message, wParam, lParam);
  }
}
