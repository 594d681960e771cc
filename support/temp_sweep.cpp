#include "support/temp_sweep.h"

#include <stdio.h>
#include <string.h>

#include "support/file_stream.h"
#include "support/path.h"

namespace {

const char* const kPrefixes[] = {"~mpv", "~afr"};
constexpr size_t kPrefixLength = 4;
constexpr size_t kMaxExtension = 8;
// A maker holds the lock for a few file operations; the sweep only waits that long.
constexpr DWORD kLockWait = 10000;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsPlainChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "<prefix>NNNN.<ext>" exactly, as CreateUniqueFile names them.
bool IsOwnName(const char* name, const char* prefix) {
  if (_strnicmp(name, prefix, kPrefixLength) != 0) return false;
  const char* p = name + kPrefixLength;
  for (size_t i = 0; i < 4; ++i, ++p)
    if (!IsHexDigit(*p)) return false;
  if (*p++ != '.') return false;
  size_t length = strlen(p);
  if (length == 0 || length > kMaxExtension) return false;
  for (; *p; ++p)
    if (!IsPlainChar(*p)) return false;
  return true;
}

unsigned SweepPrefix(const char* folder, const char* prefix) {
  char pattern[MAX_PATH + 16];
  int n = snprintf(pattern, sizeof(pattern), "%s%s*", folder, prefix);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(pattern)) return 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  unsigned removed = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!IsOwnName(found.cFileName, prefix)) continue;
    char path[MAX_PATH + 16];
    n = snprintf(path, sizeof(path), "%s%s", folder, found.cFileName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) continue;
    // A file in use is held without delete sharing: the deletion fails and it stays.
    if (DeleteFileA(path)) ++removed;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return removed;
}

}  // namespace

CTempFilesLock::CTempFilesLock() {
  char folder[MAX_PATH + 1];
  if (!GetTempFolder(folder, sizeof(folder))) return;
  char text[MAX_PATH + 32];
  int n = snprintf(text, sizeof(text), "Tovanel.TempFiles!%s", folder);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(text)) return;
  char name[MAX_PATH + 48] = "Local\\";
  if (!ObjectName(text, false, name + 6, sizeof(name) - 6)) return;
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (!mutex_) return;
  DWORD wait = WaitForSingleObject(mutex_, kLockWait);
  held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

CTempFilesLock::~CTempFilesLock() {
  if (held_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
}

unsigned SweepStaleTempFilesIn(const char* folder) {
  CTempFilesLock lock;
  if (!lock.Held()) return 0;
  unsigned removed = 0;
  for (const char* prefix : kPrefixes) removed += SweepPrefix(folder, prefix);
  return removed;
}

unsigned SweepStaleTempFiles() {
  char folder[MAX_PATH + 1];
  if (!GetTempFolder(folder, sizeof(folder))) return 0;
  return SweepStaleTempFilesIn(folder);
}
