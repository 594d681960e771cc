/*
 * Looks up the parent's id in a process snapshot, opens that process and keeps the handle when
 * three checks pass in turn: it still runs, it was created no later than this process, and it runs
 * from one of the given images. When a check fails the handle is closed and the result is null.
 */
#include "launch/self_update_parent.h"

#include <tlhelp32.h>

#include "support/file_identity.h"
#include "support/file_stream.h"

namespace {

DWORD ParentProcessId() {
  CHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsValid()) return 0;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless dwSize holds the structure's size.
  entry.dwSize = sizeof(entry);
  DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry))
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  return 0;
}

bool CreatedBefore(HANDLE earlier, HANDLE later) {
  FILETIME created[2], unused[3];
  if (!GetProcessTimes(earlier, &created[0], &unused[0], &unused[1], &unused[2]) ||
      !GetProcessTimes(later, &created[1], &unused[0], &unused[1], &unused[2]))
    return false;
  // Equal creation times pass, since two processes can start within one clock step.
  return CompareFileTime(&created[0], &created[1]) <= 0;
}

bool SameName(const char* a, const char* b) {
  char fullA[MAX_PATH], fullB[MAX_PATH];
  DWORD lengthA = GetFullPathNameA(a, MAX_PATH, fullA, nullptr);
  DWORD lengthB = GetFullPathNameA(b, MAX_PATH, fullB, nullptr);
  // For a path too long for the buffer GetFullPathNameA returns the size it needs, so a length of
  // MAX_PATH or more means the buffer holds no usable path.
  return lengthA && lengthA < MAX_PATH && lengthB && lengthB < MAX_PATH && lstrcmpiA(fullA, fullB) == 0;
}

// The name a process was started from stays with it when its file is renamed, so
// the name is compared first; the file identity covers other spellings of a path.
bool RunsFrom(HANDLE process, const char* const* images, size_t count) {
  char image[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameA(process, 0, image, &size)) return false;
  for (size_t i = 0; i < count; ++i)
    if (SameName(image, images[i]) || IsSameFilePath(image, images[i])) return true;
  return false;
}

}  // namespace

HANDLE OpenParentRunningFrom(const char* const* images, size_t count) {
  DWORD parent = ParentProcessId();
  if (!parent) return nullptr;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
  if (!process) return nullptr;
  // A wait of 0 ms returns WAIT_TIMEOUT while the process runs; an ended process gives
  // WAIT_OBJECT_0 and is rejected.
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && CreatedBefore(process, GetCurrentProcess()) &&
      RunsFrom(process, images, count))
    return process;
  CloseHandle(process);
  return nullptr;
}
