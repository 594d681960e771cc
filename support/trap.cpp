/*
 * Reports a failed check to the debugger output, then ends the process at once, without running
 * destructors or exit handlers.
 */
#include "support/trap.h"

#include <windows.h>

void ProgrammingError(const char* what) {
  OutputDebugStringA("Tovanel: programming error: ");
  OutputDebugStringA(what);
  OutputDebugStringA("\n");
  if (IsDebuggerPresent()) DebugBreak();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_BREAKPOINT));
  // Keeps the noreturn promise, as TerminateProcess is declared as a call that returns.
  for (;;) {
  }
}

void DebuggerBreakIfAttached() {
  if (IsDebuggerPresent()) DebugBreak();
}
