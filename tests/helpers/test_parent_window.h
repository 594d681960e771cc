#pragma once
// A plain top-level window on the test display that stands in for the launcher window
// as the parent of its child windows (panes, media): filled with one colour, its
// children clipped, its mouse and activation messages counted.
#include <windows.h>
#include <stdint.h>

class CTestParentWindow {
 public:
  // A visible popup at (x, y) of the screen whose client area is w x h.
  CTestParentWindow(int x, int y, int w, int h, COLORREF background);
  ~CTestParentWindow();
  CTestParentWindow(const CTestParentWindow&) = delete;
  CTestParentWindow& operator=(const CTestParentWindow&) = delete;

  HWND get() const { return window_; }
  // The colour shown at the client point, read from the screen.
  COLORREF ScreenPixel(int x, int y) const;
  // Left-button presses that reached this window's client area.
  int ButtonDowns() const { return buttonDowns_; }
  // Called with every WM_ACTIVATE (state, minimised) the window receives.
  typedef void (*ACTIVATEPROC)(UINT state, BOOL minimized);
  void SetActivateProc(ACTIVATEPROC proc) { activate_ = proc; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  HBRUSH brush_ = nullptr;
  int buttonDowns_ = 0;
  ACTIVATEPROC activate_ = nullptr;
};

// Dispatches the thread's messages for ms milliseconds.
void PumpMessages(DWORD ms);
// Pumps until done() is true or timeoutMs passed; returns done().
template <class Condition>
bool PumpUntil(DWORD timeoutMs, Condition done) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    PumpMessages(20);
  }
  return true;
}
