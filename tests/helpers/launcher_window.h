#pragma once
// Drives a real launcher process on the test display as a player would: finds its
// window, reads its controls' texts, states and rectangles and the progress bar's
// position, clicks and presses keys, reads the window's pixels from the screen, and
// waits for status texts. Everything goes through the window system from outside
// the launcher's process. Keys, the focus and texts of single controls come from the
// dialog driver.
#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "app/launcher_controls.h"
#include "tests/helpers/dialog_driver.h"

class CLauncherProcess {
 public:
  CLauncherProcess() = default;
  // A launcher still running is ended (the test failed or forgot to close it).
  ~CLauncherProcess();
  CLauncherProcess(const CLauncherProcess&) = delete;
  CLauncherProcess& operator=(const CLauncherProcess&) = delete;

  // Starts program (a full path) with arguments in folder.
  bool Start(const std::string& program, const std::string& arguments, const std::string& folder);
  // Takes on a launcher that something else started: waits for a visible launcher
  // window of a process running program (a full path, compared without letter case).
  // False after the time-out.
  bool Attach(const std::string& program, DWORD timeoutMs);
  // Waits for the visible launcher window of the process; null after the time-out or
  // when the process ended first.
  HWND WaitForWindow(DWORD timeoutMs);
  // False when the process still runs after the time-out (it is left running).
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode);
  bool IsRunning() const;
  // The process's peak working set so far (0 once it has ended).
  size_t PeakWorkingSet() const;

  DWORD Id() const { return id_; }
  HANDLE Handle() const { return process_; }
  HWND Window() const { return window_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  HWND window_ = nullptr;
};

// The visible top-level launcher window ("CWindowUIClass") of a process, or null.
HWND FindLauncherWindow(DWORD processId);
// Every visible launcher window of processes other than the one given.
std::vector<HWND> OtherLaunchersWindows(DWORD exceptProcessId);
// The window of a launcher that another process than oldProcessId runs from program
// (the one a self-update started), with that process in *process (caller closes);
// null when none came within timeoutMs.
HWND WaitForNewLauncher(DWORD oldProcessId, const std::string& program, DWORD timeoutMs, HANDLE* process);

// What a control of the window shows.
struct CONTROLSTATE {
  HWND handle = nullptr;
  std::string className;
  std::string text;
  bool visible = false;
  bool enabled = false;
  int check = 0;  // BM_GETCHECK for buttons
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect = {};  // in the parent's client coordinates
};
bool ReadControl(HWND window, int controlId, CONTROLSTATE* out);
// The text of the window's control (through WM_GETTEXT, which reaches edits too).
std::string ControlText(HWND window, int controlId);
// The progress bar's position, -1 without a bar.
int ProgressPosition(HWND window);

// Polls the status line until it shows text; every distinct text seen meanwhile is
// appended to seen (when given). False on time-out or when the window went away.
bool WaitForStatusText(HWND window, const std::string& text, DWORD timeoutMs,
                       std::vector<std::string>* seen = nullptr);
// As above until the text starts with prefix; the text shown is returned in *shown.
bool WaitForStatusPrefix(HWND window, const std::string& prefix, DWORD timeoutMs,
                         std::string* shown, std::vector<std::string>* seen = nullptr);

// A left click in the middle of a control, as posted mouse messages.
void Click(HWND control);
// A close request, as the close box of the caption sends it.
void RequestClose(HWND window);

// The visible tooltip window of a process, or null.
HWND FindVisibleToolTip(DWORD processId);
// Rests the mouse at a screen point until a tooltip of the process shows (a tooltip
// shows once the mouse rests over its tool; every move starts the wait again), for at
// most 6 s; the tooltip, or null.
HWND HoverForToolTip(DWORD processId, POINT at);
// Real input, as the player's mouse and keyboard give it: a right click at a point of
// the screen, and keys pressed and released one after another (they go to the
// foreground window's thread, or to a menu it tracks).
void RightClickAt(POINT screen);
void SendKeys(const std::vector<WORD>& virtualKeys);
// The visible popup menu of a process ("#32768"), or null after the time-out.
HWND WaitForPopupMenu(DWORD processId, DWORD timeoutMs);

// Pixels of a screen rectangle, read from the screen.
class CScreenPixels {
 public:
  explicit CScreenPixels(const RECT& screenRect);
  // A pixel at screen coordinates (0 outside the rectangle).
  COLORREF At(int x, int y) const;
  const RECT& Rect() const { return rect_; }
  // A 24-bit BMP file of the pixels.
  bool SaveBitmap(const std::string& path) const;

 private:
  RECT rect_;
  std::vector<uint32_t> pixels_;  // 0x00RRGGBB, top-down
};
