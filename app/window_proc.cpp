#include "app/window_proc.h"

#include <windowsx.h>

#include "app/critical_section.h"

namespace {

CCriticalSection g_launcherLock;

CWindowProc* ObjectOf(HWND window) {
  return reinterpret_cast<CWindowProc*>(GetWindowLongPtrA(window, 0));
}

int SignedLow(DWORD_PTR value) { return static_cast<short>(LOWORD(value)); }
int SignedHigh(DWORD_PTR value) { return static_cast<short>(HIWORD(value)); }
LPARAM PackPoint(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}
WPARAM Handle(const void* handle) { return reinterpret_cast<WPARAM>(handle); }
LPARAM Pointer(const void* pointer) { return reinterpret_cast<LPARAM>(pointer); }

}  // namespace

CCriticalSection& LauncherLock() { return g_launcherLock; }

LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWindowProc* object = ObjectOf(window);
  if (!object && message == WM_NCCREATE) {
    object = static_cast<CWindowProc*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    if (object) SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(object));
  }
  // Before WM_NCCREATE and after WM_NCDESTROY the window has no object.
  if (!object) return DefWindowProcA(window, message, wParam, lParam);
  return object->WindowProc(window, message, wParam, lParam);
}

void CALLBACK FirstShowTimerProc(HWND window, UINT message, UINT_PTR id, DWORD tick) {
  CWindowProc* object = ObjectOf(window);
  if (object && id == reinterpret_cast<UINT_PTR>(object)) object->OnFirstShowTimer(window, message, id, tick);
}

LRESULT CWindowProc::DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void CWindowProc::ArmFirstShowTimer(HWND window) {
  SetTimer(window, reinterpret_cast<UINT_PTR>(this), 0, FirstShowTimerProc);
}

LRESULT CWindowProc::OnUserMessage(HWND, WPARAM, LPARAM) { return 0; }
void CWindowProc::OnUserMessage1(HWND, WPARAM, LPARAM) {}

void CWindowProc::OnActivate(HWND window, UINT state, HWND other, BOOL minimized) {
  DefaultProc(window, WM_ACTIVATE, MAKEWPARAM(state, minimized), Pointer(other));
}

void CWindowProc::OnClose(HWND window) { DefaultProc(window, WM_CLOSE, 0, 0); }

void CWindowProc::OnCommand(HWND window, int id, HWND control, UINT code) {
  DefaultProc(window, WM_COMMAND, MAKEWPARAM(id, code), Pointer(control));
}

void CWindowProc::OnContextMenu(HWND window, HWND target, UINT x, UINT y) {
  DefaultProc(window, WM_CONTEXTMENU, Handle(target), MAKELPARAM(x, y));
}

void CWindowProc::OnCopy(HWND window) { DefaultProc(window, WM_COPY, 0, 0); }

bool CWindowProc::OnCreate(HWND window, CREATESTRUCTA* create) {
  return DefaultProc(window, WM_CREATE, 0, Pointer(create)) != -1;
}

LRESULT CWindowProc::OnCreated(HWND, WPARAM, LPARAM, LRESULT proposed) {
  created_ = true;
  return proposed;
}

void CWindowProc::OnFirstShow(HWND, DWORD) {}

void CWindowProc::OnFirstShowTimer(HWND window, UINT, UINT_PTR id, DWORD tick) {
  if (firstShowDone_ || !created_) return;
  KillTimer(window, id);
  firstShowDone_ = true;
  OnFirstShow(window, tick);
  OnAfterFirstShow(window);
}

HBRUSH CWindowProc::OnCtlColorEdit(HWND window, HDC dc, HWND control, int) {
  return reinterpret_cast<HBRUSH>(DefaultProc(window, WM_CTLCOLOREDIT, Handle(dc), Pointer(control)));
}

HBRUSH CWindowProc::OnCtlColorStatic(HWND window, HDC dc, HWND control, int) {
  return reinterpret_cast<HBRUSH>(DefaultProc(window, WM_CTLCOLORSTATIC, Handle(dc), Pointer(control)));
}

void CWindowProc::OnDestroy(HWND window) { DefaultProc(window, WM_DESTROY, 0, 0); }

void CWindowProc::OnDisplayChange(HWND window, UINT bitsPerPixel, UINT width, UINT height) {
  DefaultProc(window, WM_DISPLAYCHANGE, bitsPerPixel, MAKELPARAM(width, height));
}

void CWindowProc::OnDrawItem(HWND window, const DRAWITEMSTRUCT* item) {
  DefaultProc(window, WM_DRAWITEM, 0, Pointer(item));
}

void CWindowProc::OnDropFiles(HWND window, HDROP drop) {
  DefaultProc(window, WM_DROPFILES, Handle(drop), 0);
}

bool CWindowProc::OnEraseBkgnd(HWND window, HDC dc) {
  return DefaultProc(window, WM_ERASEBKGND, Handle(dc), 0) != 0;
}

LRESULT CWindowProc::OnGetDlgCode(HWND window, MSG* message) {
  return DefaultProc(window, WM_GETDLGCODE, message ? message->wParam : 0, Pointer(message));
}

HFONT CWindowProc::OnGetFont(HWND window) {
  return reinterpret_cast<HFONT>(DefaultProc(window, WM_GETFONT, 0, 0));
}

void CWindowProc::OnGetMinMaxInfo(HWND, MINMAXINFO*) {}

void CWindowProc::OnHelp(HWND window, HELPINFO* info) { DefaultProc(window, WM_HELP, 0, Pointer(info)); }

void CWindowProc::OnHScroll(HWND window, HWND control, UINT code, int position) {
  DefaultProc(window, WM_HSCROLL, MAKEWPARAM(code, static_cast<short>(position)), Pointer(control));
}

void CWindowProc::OnInitMenu(HWND window, HMENU menu) { DefaultProc(window, WM_INITMENU, Handle(menu), 0); }

void CWindowProc::OnInitMenuPopup(HWND window, HMENU menu, UINT item, BOOL systemMenu) {
  DefaultProc(window, WM_INITMENUPOPUP, Handle(menu), MAKELPARAM(item, systemMenu));
}

void CWindowProc::OnLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT keys) {
  DefaultProc(window, doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, keys, PackPoint(x, y));
}

void CWindowProc::OnLButtonUp(HWND window, int x, int y, UINT keys) {
  DefaultProc(window, WM_LBUTTONUP, keys, PackPoint(x, y));
}

void CWindowProc::OnMeasureItem(HWND window, MEASUREITEMSTRUCT* item) {
  DefaultProc(window, WM_MEASUREITEM, 0, Pointer(item));
}

void CWindowProc::OnMouseMove(HWND window, int x, int y, UINT keys) {
  DefaultProc(window, WM_MOUSEMOVE, keys, PackPoint(x, y));
}

void CWindowProc::OnMouseWheel(HWND window, int x, int y, int delta, UINT keys) {
  DefaultProc(window, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<short>(delta)), PackPoint(x, y));
}

BOOL CWindowProc::OnNcCreate(HWND window, CREATESTRUCTA* create) {
  return static_cast<BOOL>(DefaultProc(window, WM_NCCREATE, 0, Pointer(create)));
}

void CWindowProc::OnNcDestroy(HWND window) {
  SetWindowLongPtrA(window, 0, 0);
  DefaultProc(window, WM_NCDESTROY, 0, 0);
}

UINT CWindowProc::OnNcHitTest(HWND window, int x, int y) {
  return static_cast<UINT>(DefaultProc(window, WM_NCHITTEST, 0, PackPoint(x, y)));
}

void CWindowProc::OnNcLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT hitTest) {
  DefaultProc(window, doubleClick ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, hitTest, PackPoint(x, y));
}

void CWindowProc::OnNcRButtonUp(HWND window, int x, int y, UINT hitTest) {
  DefaultProc(window, WM_NCRBUTTONUP, hitTest, PackPoint(x, y));
}

LRESULT CWindowProc::OnNotify(HWND window, int id, NMHDR* header) {
  return DefaultProc(window, WM_NOTIFY, static_cast<WPARAM>(id), Pointer(header));
}

void CWindowProc::OnPaint(HWND window) { DefaultProc(window, WM_PAINT, 0, 0); }

void CWindowProc::OnParentButtonDown(HWND, UINT, UINT, int, int) {}

void CWindowProc::OnParentNotify(HWND window, UINT event, LPARAM lParam, UINT childId) {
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

void CWindowProc::OnPrintClient(HWND window, HDC dc, UINT flags) {
  DefaultProc(window, WM_PRINTCLIENT, Handle(dc), flags);
}

void CWindowProc::OnRButtonUp(HWND window, int x, int y, UINT keys) {
  DefaultProc(window, WM_RBUTTONUP, keys, PackPoint(x, y));
}

void CWindowProc::OnSetFont(HWND window, HFONT font, BOOL redraw) {
  DefaultProc(window, WM_SETFONT, Handle(font), MAKELPARAM(redraw, 0));
}

void CWindowProc::OnSize(HWND window, UINT state, int width, int height) {
  DefaultProc(window, WM_SIZE, state, PackPoint(width, height));
}

void CWindowProc::OnAfterFirstShow(HWND) {}

void CWindowProc::OnSysCommand(HWND window, UINT command, int x, int y) {
  DefaultProc(window, WM_SYSCOMMAND, command, PackPoint(x, y));
}

void CWindowProc::OnThemeChanged(HWND window) { DefaultProc(window, WM_THEMECHANGED, 0, 0); }

void CWindowProc::OnTimer(HWND window, UINT_PTR id) { DefaultProc(window, WM_TIMER, id, 0); }

void CWindowProc::OnVScroll(HWND window, HWND control, UINT code, int position) {
  DefaultProc(window, WM_VSCROLL, MAKEWPARAM(code, static_cast<short>(position)), Pointer(control));
}

void CWindowProc::OnWindowPosChanged(HWND window, const WINDOWPOS* position) {
  // Every move before the first tick re-arms the same timer: the first show runs once,
  // after creation and placement are over.
  if (!firstShowDone_) ArmFirstShowTimer(window);
  DefaultProc(window, WM_WINDOWPOSCHANGED, 0, Pointer(position));
}

LRESULT CWindowProc::OnWindowPosChanging(HWND window, WINDOWPOS* position) {
  return DefaultProc(window, WM_WINDOWPOSCHANGING, 0, Pointer(position));
}

LRESULT CWindowProc::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = reinterpret_cast<HWND>(lParam);
  switch (message) {
    case WM_USER: return OnUserMessage(window, wParam, lParam);
    case WM_USER + 1: OnUserMessage1(window, wParam, lParam); return 1;
    case WM_ACTIVATE:
      OnActivate(window, LOWORD(wParam), control, HIWORD(wParam));
      return 0;
    case WM_CLOSE: OnClose(window); return 0;
    case WM_COMMAND: OnCommand(window, LOWORD(wParam), control, HIWORD(wParam)); return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(window, reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_COPY: OnCopy(window); return 0;
    case WM_CREATE: {
      bool created = OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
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
    case WM_DROPFILES: OnDropFiles(window, reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(window, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_GETDLGCODE: return OnGetDlgCode(window, reinterpret_cast<MSG*>(lParam));
    case WM_GETFONT: return reinterpret_cast<LRESULT>(OnGetFont(window));
    case WM_HELP: OnHelp(window, reinterpret_cast<HELPINFO*>(lParam)); return 1;
    case WM_HSCROLL: OnHScroll(window, control, LOWORD(wParam), SignedHigh(wParam)); return 0;
    case WM_INITMENU: OnInitMenu(window, reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(window, reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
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
      OnMouseWheel(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), SignedHigh(wParam), LOWORD(wParam));
      return 0;
    case WM_NCCREATE: return OnNcCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
    case WM_NCDESTROY: OnNcDestroy(window); return 0;
    case WM_NCHITTEST: return OnNcHitTest(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    case WM_NCLBUTTONDOWN:
      OnNcLButtonDown(window, FALSE, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_NCRBUTTONUP:
      OnNcRButtonUp(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
      return 0;
    case WM_NOTIFY: return OnNotify(window, static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam));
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
