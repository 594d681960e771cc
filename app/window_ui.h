#pragma once
// A top-level window that runs its own message loop: Run registers the class (once),
// creates the window with this object bound to it, runs the loop with the dialog keys
// (TAB and the arrows move between controls, ENTER sends WM_COMMAND IDOK, ESC
// IDCANCEL) and destroys the window when the loop ends. The object outlives its window.
#include <windows.h>

#include "app/window_proc.h"

constexpr const char kWindowUIClass[] = "CWindowUIClass";
// WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
constexpr DWORD kWindowUIStyle = 0x90C80000;
// The filter code the loop passes to CallMsgFilterA before its own handling.
constexpr int kMessageFilterCode = 0x57333257;

class CWindowUI : public CWindowProc {
 public:
  explicit CWindowUI(HINSTANCE instance) : instance_(instance) {}

  virtual ATOM RegisterWindowClass(WNDCLASSEXA* windowClass);
  virtual HWND CreateWindowHandle(DWORD exStyle, const char* className, const char* title,
                                  DWORD style, int x, int y, int width, int height, HWND parent,
                                  HMENU menu, HINSTANCE instance, void* parameter);
  virtual void OnIdle();
  // True when the message was consumed before the dialog keys and dispatching.
  virtual bool PreTranslateMessage(HWND window, MSG* message);
  // Accelerators of a table for the window and its children; not called by the loop.
  virtual bool TranslateAccelerators(HWND window, HACCEL table, MSG* message);
  virtual void Close(HWND window);
  // Ends the loop once the current message has been handled; Run returns code.
  virtual void EndMessageLoop(int code);
  virtual void RunMessageLoop(HWND window, MSG* message);
  // The exit code of the loop (or of a WM_QUIT), or 1 when the class cannot be
  // registered or the window cannot be created.
  virtual int Run();

  // For OnActivate: remembers the focused child on deactivation and gives the focus
  // back on activation (or to the first tab stop).
  void SaveRestoreFocus(HWND window, UINT state, HWND other, BOOL minimized);

 protected:
  HWND rememberedFocus_ = nullptr;
  const char* className_ = kWindowUIClass;
  HINSTANCE instance_;
  DWORD style_ = kWindowUIStyle;
  DWORD exStyle_ = 0;
  int exitCode_ = 0;
  bool loopEnded_ = false;
};
