#pragma once
// Finds a message box shown by a process and works it as a user would.
#include <windows.h>
#include <string>

struct MESSAGEBOXSEEN {
  HWND window = nullptr;
  std::string caption;
  std::string text;
  // "error", "warning", "information", "question" or "" (none or unknown)
  std::string icon;
};

// Waits up to timeoutMs for a visible top-level dialog ("#32770") of the process (any
// process when processId is 0) whose caption equals caption (any caption when null).
HWND WaitForDialogBox(DWORD processId, const char* caption, DWORD timeoutMs);
// Waits up to timeoutMs for a top-level "#32770" window of the process (any process
// when processId is 0) whose caption equals caption (any caption when null).
bool WaitForMessageBox(DWORD processId, const char* caption, DWORD timeoutMs,
                       MESSAGEBOXSEEN* out);
// Presses the button with the given id (IDOK, IDCANCEL, IDRETRY, ...).
bool PressMessageBoxButton(HWND box, int buttonId);
