// ShellExecuteExA on a thread of its own, so the caller never waits for the shell.
#include <string.h>

#include "support/allocator.h"
#include "support/system.h"

namespace {

constexpr ULONG kUnsupportedMask = 0x4F;  // class name, class key, item-ID list, process handle

volatile LONG g_running = 0;  // shell-open threads that have not freed their copy yet

// Must agree with CopyText on the room taken: the terminator counts, and a null string takes
// nothing.
size_t TextSize(const char* text) { return text ? strlen(text) + 1 : 0; }

char* CopyText(char** cursor, const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* copy = *cursor;
  memcpy(copy, text, n);
  *cursor += n;
  return copy;
}

DWORD WINAPI ShellOpenThread(void* parameter) {
  SHELLEXECUTEINFOA* info = static_cast<SHELLEXECUTEINFOA*>(parameter);
  ShellExecuteExA(info);
  // Freed before the count drops, so a count of zero means that no copy is outstanding.
  Free(info);
  InterlockedDecrement(&g_running);
  return 0;
}

}  // namespace

// True means only that the thread was started; the result of ShellExecuteExA is dropped.
bool ShellOpenAsync(const SHELLEXECUTEINFOA* info) {
  if (info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Class names and item-ID lists are not copied, and a process handle would come back only in the
  // private copy, which the thread frees.
  if (info->fMask & kUnsupportedMask) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  size_t texts = TextSize(info->lpVerb) + TextSize(info->lpFile) + TextSize(info->lpParameters) +
                 TextSize(info->lpDirectory);
  // One block holds the structure and then its strings, so one Free releases it all: "open" and
  // "a.txt" add 5 + 6 = 11 bytes.
  SHELLEXECUTEINFOA* copy = static_cast<SHELLEXECUTEINFOA*>(Allocate(sizeof(*copy) + texts));
  if (!copy) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  *copy = *info;
  char* cursor = reinterpret_cast<char*>(copy + 1);
  copy->lpVerb = CopyText(&cursor, info->lpVerb);
  copy->lpFile = CopyText(&cursor, info->lpFile);
  copy->lpParameters = CopyText(&cursor, info->lpParameters);
  copy->lpDirectory = CopyText(&cursor, info->lpDirectory);

  // Counted before the thread exists, so WaitForShellOpens cannot see zero while this open is
  // pending.
  InterlockedIncrement(&g_running);
  HANDLE thread = CreateThread(nullptr, 0, ShellOpenThread, copy, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    // Saved because the cleanup calls may change the last error.
    DWORD error = GetLastError();
    InterlockedDecrement(&g_running);
    Free(copy);
    SetLastError(error);
    return false;
  }
  ResumeThread(thread);
  Sleep(1);
  CloseHandle(thread);
  return true;
}

bool WaitForShellOpens(DWORD timeoutMs) {
  DWORD started = GetTickCount();
  while (g_running > 0) {
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(10);
  }
  return true;
}
