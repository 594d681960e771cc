/*
 * Creates a popup window for tests and routes its messages to the object that owns it. The
 * constructor hands this to CreateWindowExA and Proc keeps it in the window's user data, where
 * later messages find the counter and the callback. Posted messages such as clicks are handled
 * only while the thread pumps, so construction and destruction each end with a PumpMessages run.
 */
#include "tests/helpers/test_parent_window.h"

namespace {

constexpr char kClassName[] = "TovanelTestParent";

}  // namespace

LRESULT CALLBACK CTestParentWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for a message that arrives before WM_NCCREATE has stored the pointer; it gets only the
  // default handling.
  auto* self = reinterpret_cast<CTestParentWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self) {
    if (message == WM_LBUTTONDOWN) ++self->buttonDowns_;
    if (message == WM_ACTIVATE && self->activate_) self->activate_(LOWORD(wParam), HIWORD(wParam));
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

CTestParentWindow::CTestParentWindow(int x, int y, int w, int h, COLORREF background) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExA(instance, kClassName, &wc)) {
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kClassName;
    RegisterClassExA(&wc);
  }
  brush_ = CreateSolidBrush(background);
  window_ = CreateWindowExA(0, kClassName, "Test parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h,
                            nullptr, nullptr, instance, this);
  // The class stays registered after a window is gone, so the brush is set after each creation;
  // the invalidation then erases the window with the new colour.
  SetClassLongPtrA(window_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_));
  InvalidateRect(window_, nullptr, TRUE);
  SetForegroundWindow(window_);
  PumpMessages(100);
}

CTestParentWindow::~CTestParentWindow() {
  if (window_) DestroyWindow(window_);
  if (brush_) DeleteObject(brush_);
  PumpMessages(50);
}

COLORREF CTestParentWindow::ScreenPixel(int x, int y) const {
  POINT point = {x, y};
  ClientToScreen(window_, &point);
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, point.x, point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// At least one pass runs, even for 0 ms. The unsigned subtraction survives a wrap of the tick
// count: from 0xFFFFFFF0 to 0x10 is 32 ms.
void PumpMessages(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(5);
  } while (GetTickCount() - start < ms);
}
