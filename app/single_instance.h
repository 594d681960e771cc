#pragma once
// One launcher per executable path: a named mutex derived from the path.
#include <windows.h>

// Creates the mutex and takes it without waiting. When another process holds it: with
// a window-class name, that process's first top-level window of the class comes to
// the foreground; the last error becomes WAIT_TIMEOUT and the call fails.
bool AcquireNamedMutex(const char* name, const char* windowClass, HANDLE* out);

// Success without a mutex when "SecondInstance" allows more launchers; otherwise
// success only when no launcher from the same path runs. *mutex is the held mutex or
// null.
bool EnsureSingleInstance(HANDLE* mutex);
// ReleaseMutex and CloseHandle when a mutex is held; clears *mutex.
void ReleaseSingleInstance(HANDLE* mutex);
