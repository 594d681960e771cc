/*
 * Wraps Windows calls for loading libraries, measuring memory, moving file pointers, restarting
 * the program and writing formatted text. A file-pointer move tries the late-bound 64-bit call
 * first and falls back to SetFilePointer, in one call or, for long distances, in steps. Memory
 * figures are rounded down to whole allocation granules. Formatted text passes through a
 * 4,096-byte stack buffer on its way to a file or the debugger.
 */
#include "support/system.h"

#include <stdio.h>
#include <string.h>

bool LoadSystemLibrary(const char* name, HMODULE* module) {
  *module = nullptr;
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // A result of MAX_PATH or more is the size the call wanted, not a length written, so path holds
  // nothing usable.
  if (length == 0 || length >= MAX_PATH) {
    if (length >= MAX_PATH) SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  size_t used = length;
  if (path[used - 1] != '\\') path[used++] = '\\';
  size_t n = strlen(name);
  // Leaves room for the terminator: with 20 characters used, a name of 239 just fits, as 20 + 239
  // + 1 is 260.
  if (n >= MAX_PATH - used) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  memcpy(path + used, name, n + 1);
  *module = LoadLibraryA(path);
  return *module != nullptr;
}

bool LoadLibraryPlain(const char* name, HMODULE* module) {
  *module = LoadLibraryA(name);
  return *module != nullptr;
}

bool GetMemoryStatus(MEMORYSTATUSEX* record) {
  if (record->dwLength != 64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return g_pfnGlobalMemoryStatusEx(record) != FALSE;
}

bool GetMemoryFigures(MEMFIGURES* out) {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  if (!GetMemoryStatus(&status)) return false;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  uint64_t g = info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536;
  auto down = [g](uint64_t v) { return v - v % g; };
  auto lower = [](uint64_t a, uint64_t b) { return a < b ? a : b; };
  uint64_t range = down(reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress) -
                        reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress));
  out->granularity = g;
  out->addressRange = range;
  // The smaller of available memory and g, rounded down, can only be g or 0; 0 means that less
  // than one granule is available.
  out->physicalAtLeastGranule = down(lower(status.ullAvailPhys, g));
  out->physical = down(lower(status.ullAvailPhys, range));
  out->physicalHalf = down(out->physical / 2);
  out->virtualAtLeastGranule = down(lower(status.ullAvailVirtual, g));
  out->virtualMemory = down(lower(status.ullAvailVirtual, range));
  out->virtualHalf = down(out->virtualMemory / 2);
  return true;
}

namespace {

// One SetFilePointer call with both halves of the distance; false on
// INVALID_SET_FILE_POINTER with an error.
bool MoveOnce(HANDLE file, int64_t distance, DWORD method) {
  LONG high = static_cast<LONG>(distance >> 32);
  // 0xFFFFFFFF is also a valid low half of a position, so only the last error tells failure from
  // success, and it must be cleared first.
  SetLastError(0);
  DWORD low = SetFilePointer(file, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool CurrentFilePointer(HANDLE file, int64_t* position) {
  LONG high = 0;
  SetLastError(0);
  DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = (static_cast<int64_t>(high) << 32) | low;
  return true;
}

// Without SetFilePointerEx a 32-bit signed step is the largest move whose sign the
// call keeps; larger moves go in such steps from the current position. A step that
// fails (a move before the start) puts the pointer back where it was.
bool MoveInSteps(HANDLE file, int64_t distance, DWORD method) {
  int64_t start = 0;
  if (!CurrentFilePointer(file, &start)) return false;
  int64_t rest = distance;
  for (;;) {
    // A distance of 4294967296, for example, goes as 2147483647, 2147483647 and 2.
    int64_t step = rest;
    if (rest > 0x7FFFFFFF) step = 0x7FFFFFFF;
    if (rest < -0x7FFFFFFF - 1) step = -0x7FFFFFFF - 1;
    if (!MoveOnce(file, step, method)) {
      // Saved because moving back goes through MoveOnce, which clears the last error.
      DWORD error = GetLastError();
      MoveOnce(file, start, FILE_BEGIN);
      SetLastError(error);
      return false;
    }
    rest -= step;
    if (rest == 0) return true;
    // Only the first step counts from the caller's origin; later ones continue from where the
    // previous one ended.
    method = FILE_CURRENT;
  }
}

}  // namespace

bool MoveFilePointer(HANDLE file, int64_t distance, int64_t* position, DWORD method) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER now;
  if (g_pfnSetFilePointerEx(file, move, &now, method)) {
    if (position) *position = now.QuadPart;
    return true;
  }
  // Just this error, which the fallback for a missing function sets, leads to the older call;
  // another failure of the 64-bit call is final.
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;

  SetLastError(0);
  int32_t highPart = static_cast<int32_t>(distance >> 32);
  // The upper half is 0 or -1 for distances from -4294967296 to 4294967295, and these take a
  // single call.
  if (highPart == 0 || highPart == -1) {
    LONG high = highPart;
    DWORD low = SetFilePointer(file, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    if (position) *position = (static_cast<int64_t>(high) << 32) | low;
    return true;
  }
  if (!MoveInSteps(file, distance, method)) return false;
  return !position || CurrentFilePointer(file, position);
}

bool ReserveMemory(void* address, size_t size, DWORD allocationType, DWORD protection,
                   void** out) {
  *out = VirtualAlloc(address, size, allocationType, protection);
  return *out != nullptr;
}

bool RestartSelf(PROCESS_INFORMATION* info) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  GetStartupInfoA(&startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(path, GetCommandLineA(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  if (info) {
    *info = process;
  } else {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return true;
}

bool WriteFormattedV(HANDLE file, const char* format, va_list args) {
  char text[4096];
  int n = vsnprintf(text, sizeof(text), format, args);
  if (n < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // vsnprintf returns the length the whole text would need, so the stored text is measured
  // instead: of 5000 characters, 4095 are written.
  size_t length = strlen(text);  // output longer than the buffer is cut
  DWORD written = 0;
  return WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

bool WriteFormatted(HANDLE file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = WriteFormattedV(file, format, args);
  va_end(args);
  return ok;
}

void DebugTrace(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Unlike in the file writer, text that did not fit is dropped whole; an empty text or a
  // formatting error also sends nothing.
  if (n >= 1 && n <= 4095) OutputDebugStringA(text);
}
