#pragma once
// Polling a condition with a deadline, for what a test can see only by looking again
// (a control's state, a file another process writes).
#include <windows.h>

constexpr DWORD kWaitUntilTimeout = 30000;

// Polls condition every pollMs until it holds; false once timeoutMs passed without.
template <class CONDITION>
bool WaitUntil(CONDITION condition, DWORD timeoutMs = kWaitUntilTimeout, DWORD pollMs = 20) {
  DWORD started = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(pollMs);
  }
  return true;
}
