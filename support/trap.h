#pragma once
// Programming errors (a reference count of 0, an index out of range) stop the program.

// Breaks into an attached debugger, then ends the process with STATUS_BREAKPOINT.
[[noreturn]] void ProgrammingError(const char* what);

// A debugger break requested by a diagnostic option: only when a debugger listens.
void DebuggerBreakIfAttached();

#define VORN_CHECK(cond) \
  do { if (!(cond)) ProgrammingError(#cond); } while (0)
