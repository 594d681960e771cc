#pragma once
// The progress display of the launcher's taskbar button (ITaskbarList3). The system
// announces the button with the registered message "TaskbarButtonCreated"; until then,
// and after any failing call until the next announcement, no call is made, but the
// state and value are kept so the announcement can show them again.
#include <windows.h>
#include <shobjidl.h>
#include <stdint.h>

struct TaskbarProgress {
  ITaskbarList3* list;
  HWND window;
  UINT buttonCreatedMessage;  // "TaskbarButtonCreated"
  bool ready;                 // the button exists and the last call succeeded
  TBPFLAG state;              // the state last set
  ULONGLONG value;            // the value and total last set
  ULONGLONG total;
};

// Makes the system's taskbar list object for window. On failure *out stays null and
// the result is the failure's code; the launcher then has no taskbar display.
HRESULT CreateTaskbarProgress(HWND window, TaskbarProgress** out);
// The same over a taskbar list the caller made (the new object takes the reference).
HRESULT CreateTaskbarProgressFor(HWND window, ITaskbarList3* list, TaskbarProgress** out);
// True when message is the announcement of window's button: the display becomes
// ready and shows the kept state again. Any other message is not handled.
bool OnTaskbarMessage(TaskbarProgress* taskbar, HWND window, UINT message);
// Clears the display when ready, releases the object and frees it; null is ignored.
void ReleaseTaskbarProgress(TaskbarProgress* taskbar);

// The calls behind the progress operations; each keeps the state and calls the
// system only while ready.
void SetTaskbarState(TaskbarProgress* taskbar, TBPFLAG state);
void SetTaskbarValue(TaskbarProgress* taskbar, ULONGLONG value, ULONGLONG total);
