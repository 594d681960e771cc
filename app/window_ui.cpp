/*
 * Runs a top-level window from class registration to destruction. Run creates the window with this
 * object as the creation parameter, then pumps messages until EndMessageLoop sets the end flag or
 * a WM_QUIT arrives. Other messages are offered to the message filter, PreTranslateMessage and the
 * dialog keys in turn, and are translated and dispatched when none of these takes them. The MSG
 * that Run passes to the loop also carries a result back, since a WM_QUIT left in it supplies the
 * exit code.
 */
#include "app/window_ui.h"

#include "ui/tab_focus.h"

ATOM CWindowUI::RegisterWindowClass(WNDCLASSEXA* windowClass) { return RegisterClassExA(windowClass); }

HWND CWindowUI::CreateWindowHandle(DWORD exStyle, const char* className, const char* title,
                                   DWORD style, int x, int y, int width, int height, HWND parent,
                                   HMENU menu, HINSTANCE instance, void* parameter) {
  return CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu,
                         instance, parameter);
}

// Sleeps until new input reaches the thread, so the polling loop does not spin on an empty queue.
void CWindowUI::OnIdle() { WaitMessage(); }

bool CWindowUI::PreTranslateMessage(HWND, MSG*) { return false; }

bool CWindowUI::TranslateAccelerators(HWND window, HACCEL table, MSG* message) {
  if (!table) return false;
  if (message->hwnd != window && !IsChild(window, message->hwnd)) return false;
  return TranslateAcceleratorA(window, table, message) != 0;
}

void CWindowUI::Close(HWND window) { SendMessageA(window, WM_CLOSE, 0, 0); }

void CWindowUI::EndMessageLoop(int code) {
  exitCode_ = code;
  loopEnded_ = true;
}

void CWindowUI::RunMessageLoop(HWND window, MSG* message) {
  while (!loopEnded_) {
    if (!PeekMessageA(message, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessageA also delivers messages sent from other threads, and their handlers may end
      // the loop; without this second test OnIdle could then sleep with the end flag already set.
      if (loopEnded_) break;
      OnIdle();
      continue;
    }
    if (message->message == WM_QUIT) break;
    if (CallMsgFilterA(message, kMessageFilterCode)) continue;
    if (PreTranslateMessage(window, message)) continue;
    if (IsDialogMessageA(window, message)) continue;
    TranslateMessage(message);
    DispatchMessageA(message);
  }
}

int CWindowUI::Run() {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  if (!GetClassInfoExA(instance_, className_, &windowClass)) {
    windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = StaticWindowProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className_;
    if (!RegisterWindowClass(&windowClass)) return 1;
  }
  HWND window = CreateWindowHandle(exStyle_, className_, "", style_, 0, 0, GetSystemMetrics(SM_CXMINTRACK),
                                   GetSystemMetrics(SM_CYMINTRACK), nullptr, nullptr, instance_, this);
  if (!window) return 1;
  MSG message = {};
  RunMessageLoop(window, &message);
  int result = 1;
  if (message.message == WM_QUIT) {
    // The loop above this one must see the quit as well.
    result = static_cast<int>(message.wParam);
    PostQuitMessage(result);
  } else if (loopEnded_) {
    result = exitCode_;
  }
  DestroyWindow(window);
  return result;
}

void CWindowUI::SaveRestoreFocus(HWND window, UINT state, HWND, BOOL minimized) {
  if (minimized) return;
  if (state != WA_INACTIVE) {
    // The remembered control may have been destroyed while the window was inactive, so its handle
    // is checked before use.
    if (rememberedFocus_ && IsWindow(rememberedFocus_))
      SetFocus(rememberedFocus_);
    else
      FocusNextTabStop(window);
    return;
  }
  HWND focus = GetFocus();
  // Focus outside the window's children leaves the earlier remembered control in place.
  if (focus && IsChild(window, focus)) rememberedFocus_ = focus;
}
