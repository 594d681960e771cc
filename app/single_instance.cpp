/*
 * Keeps a second launcher from the same path out by owning a named mutex. EnsureSingleInstance
 * builds the name from the module path, AcquireNamedMutex takes it without waiting, and
 * ReleaseSingleInstance gives it back.
 */
#include "app/single_instance.h"

#include "config/config_keys.h"
#include "support/path.h"

bool AcquireNamedMutex(const char* name, const char* windowClass, HANDLE* out) {
  *out = nullptr;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) return false;
  DWORD wait = WaitForSingleObject(mutex, 0);
  // An abandoned mutex counts as taken: its last owner ended without releasing it, and this thread
  // now owns it.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    *out = mutex;
    return true;
  }
  if (wait == WAIT_TIMEOUT) {
    if (windowClass) {
      HWND other = FindWindowA(windowClass, nullptr);
      if (other) SetForegroundWindow(other);
    }
    CloseHandle(mutex);
    SetLastError(WAIT_TIMEOUT);
    return false;
  }
  // Read before CloseHandle, which may change the last error.
  DWORD error = GetLastError();
  CloseHandle(mutex);
  SetLastError(error);
  return false;
}

bool EnsureSingleInstance(HANDLE* mutex) {
  *mutex = nullptr;
  if (GetSecondInstance()) return true;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return false;
  char name[MAX_PATH];
  if (!ObjectName(path, false, name, sizeof(name))) return false;
  return AcquireNamedMutex(name, nullptr, mutex);
}

void ReleaseSingleInstance(HANDLE* mutex) {
  if (!*mutex) return;
  ReleaseMutex(*mutex);
  CloseHandle(*mutex);
  *mutex = nullptr;
}
