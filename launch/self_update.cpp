#include "launch/self_update.h"

#include <stdio.h>
#include <string.h>

#include "launch/executable_image.h"
#include "launch/self_update_parent.h"
#include "launch/update_signer.h"
#include "support/file_identity.h"
#include "support/file_stream.h"
#include "support/path.h"
#include "support/system.h"

namespace {

constexpr char kInstallerSwitch[] = "/UPDATE:\x01";
constexpr char kInstallerDelimiter = '\x01';
constexpr size_t kInstallerCommandSize = 648;

// Deleting a file another launcher still runs from fails until that process ends.
// The old launcher ends when the player has answered its "will be restarted" box,
// so while the file is held open we wait up to 5 minutes; a file that nobody holds
// and that still cannot be deleted (missing rights, read-only media) is given up
// after 5 seconds, and a folder of that name is never waited for.
constexpr DWORD kDeleteRetryMs = 500;
constexpr unsigned kStuckFileRetries = 10;
unsigned g_heldFileRetries = 600;

// An update file this start could not remove. It is most likely the previous
// launcher's executable, so this process must never take it for a new version.
bool g_leftoverKept = false;
bool g_leftoverKnown = false;
FILEIDENTITY g_leftover;

bool IsKeptLeftover(HANDLE file) {
  if (!g_leftoverKept) return false;
  FILEIDENTITY identity;
  if (!g_leftoverKnown || !GetFileIdentity(file, &identity)) return true;
  return IsUnchangedFile(identity, g_leftover);
}

void RememberLeftover(const char* path) {
  g_leftoverKept = true;
  g_leftoverKnown = GetPathIdentity(path, &g_leftover);
  DebugTrace("Launcher update file %s could not be removed; it stays until the next start.\n",
             path);
}

// A running executable (or a file some process keeps open without write sharing)
// refuses writers; a file that merely may not be deleted does not.
bool IsHeldOpen(const char* path) {
  CHandle file(CreateFileA(path, GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (file.IsValid()) return false;
  DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Deletes a file, retrying every 500 ms while it cannot be deleted yet. True when
// no file of that name is left; false when a folder has that name or the bound of
// retries ran out.
bool DeleteWhenReleased(const char* path) {
  unsigned tries = 0;
  for (;;) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (DeleteFileA(path)) return true;
    unsigned limit = IsHeldOpen(path) ? g_heldFileRetries : kStuckFileRetries;
    if (++tries >= limit) return false;
    Sleep(kDeleteRetryMs);
  }
}

// Waits, within the same bound, until no process holds the file (a missing file is
// held by none). False when it is still held.
bool WaitUntilReleased(const char* path) {
  for (unsigned tries = 0; IsHeldOpen(path); ++tries) {
    if (tries + 1 >= g_heldFileRetries) return false;
    Sleep(kDeleteRetryMs);
  }
  return true;
}

bool ParkingName(const char* launcher, char* parking, size_t size) {
  int length = snprintf(parking, size, "%s.tmp", launcher);
  return length > 0 && static_cast<size_t>(length) < size;
}

void ClearAttributes(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
}

bool StartProgram(const char* application, char* commandLine) {
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The update file runs as installer and puts itself in the launcher's place once
// this process has ended. When it cannot be started, a launcher moved aside goes
// back to its name so that the player keeps a working launcher.
bool StartInstaller(const char* update, const char* own, const char* parking) {
  char command[kInstallerCommandSize];
  int length = snprintf(command, sizeof(command), "\"%s\" /UPDATE:" "\x01" "%s" "\x01", update, own);
  bool started = length > 0 && static_cast<size_t>(length) < sizeof(command) &&
                 StartProgram(update, command);
  if (!started) {
    DebugTrace("Launcher update installer %s not started (error %lu).\n", update, GetLastError());
    if (parking) MoveFileA(parking, own);
  }
  return started;
}

bool Refuse(const char* update, const char* why, RESULT code) {
  DebugTrace("Launcher update %s refused: %s (code=%08X).\n", update, why,
             static_cast<unsigned>(code));
  return false;
}

// Puts the update in the place of a launcher that no longer runs. The copy goes
// through the parking name and replaces the launcher in one move, so that its name
// holds the old or the new version at every moment; where no copy can be made there,
// the launcher is overwritten in place. When even that fails and the launcher's name
// is empty, whatever the parking name holds (the old version or the copy) takes it,
// so that the player keeps a launcher.
bool ReplaceLauncher(const char* updateFile, const char* target, const char* parking) {
  ClearAttributes(target);
  ClearAttributes(parking);
  if (CopyFileA(updateFile, parking, FALSE) && MoveFileExA(parking, target, MOVEFILE_REPLACE_EXISTING))
    return true;
  if (CopyFileA(updateFile, target, FALSE)) return true;
  if (GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES) MoveFileA(parking, target);
  return false;
}

// A running program can be renamed: the launcher still held moves to the parking
// name and runs on from there, and the update takes the launcher's name. Undone when
// the copy fails.
bool PlaceBesideRunning(const char* updateFile, const char* target, const char* parking) {
  ClearAttributes(parking);
  if (!MoveFileExA(target, parking, MOVEFILE_REPLACE_EXISTING)) return false;
  if (CopyFileA(updateFile, target, TRUE)) return true;
  MoveFileA(parking, target);
  return false;
}

// The previous launcher ends when the player has answered its "will be restarted"
// box, however long that takes; until then it holds the single-instance mutex, and a
// launcher started meanwhile would end at once. It is this process's parent and runs
// from the launcher's file or, when its swap failed half-way, from the parking name.
// When it cannot be found, the wait is for those files to be released, bounded as
// the deletion waits are. True once neither is held.
bool WaitForPreviousLauncher(const char* target, const char* parking) {
  const char* images[] = {target, parking};
  HANDLE previous = OpenParentRunningFrom(images, 2);
  if (previous) {
    WaitForSingleObject(previous, INFINITE);
    CloseHandle(previous);
  }
  return WaitUntilReleased(target) && WaitUntilReleased(parking);
}

// Installer mode: the previous launcher, named by the command line, is replaced by
// this process's own file, started, and this process ends. When the previous launcher
// moved itself aside before its update failed, the launcher's name is free and the
// new version takes it at once, so that the update is in place whatever happens to
// this process afterwards (the player logging off, the wait giving up): the next
// start runs it. Nothing is started while the previous launcher may still run.
[[noreturn]] void CompleteAsInstaller(const char* target, const char* updateFile) {
  char parking[MAX_PATH + 8];  // the target has fewer than MAX_PATH characters
  ParkingName(target, parking, sizeof(parking));
  bool placed = GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES &&
                CopyFileA(updateFile, target, TRUE);
  bool released = WaitForPreviousLauncher(target, parking);
  if (!released) {
    if (!placed) placed = PlaceBesideRunning(updateFile, target, parking);
    DebugTrace("Launcher %s is still held; the update %s.\n", target,
               placed ? "is in place for the next start" : "could not be put in place");
    ExitProcess(0);
  }
  if (!placed && !ReplaceLauncher(updateFile, target, parking))
    DebugTrace("Launcher %s could not be replaced (error %lu).\n", target, GetLastError());
  StartProgram(target, nullptr);
  ExitProcess(0);
}

bool IsRunningFrom(const char* path) {
  char own[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
  return length != 0 && length < MAX_PATH && IsSameFilePath(own, path);
}

// The installer argument is honoured only by a process running from the update
// file, and never names that file itself: any other process given the argument
// starts normally instead of deleting and overwriting a file of the caller's choice.
bool IsInstallerProcess(const char* target, const char* updateFile) {
  return IsRunningFrom(updateFile) && !IsSameFilePath(target, updateFile);
}

}  // namespace

void SetHeldFileWaitLimit(DWORD milliseconds) {
  g_heldFileRetries = milliseconds / kDeleteRetryMs ? milliseconds / kDeleteRetryMs : 1;
}

bool FindInstallerTarget(const char* commandLine, char* target, size_t size) {
  const char* found = strstr(commandLine, kInstallerSwitch);
  if (!found) return false;
  const char* text = found + (sizeof(kInstallerSwitch) - 1);
  size_t length = strlen(text);
  if (length < 2 || length > MAX_PATH || text[length - 1] != kInstallerDelimiter) return false;
  size_t pathLength = length - 1;
  if (memchr(text, kInstallerDelimiter, pathLength) || pathLength >= size) return false;
  memcpy(target, text, pathLength);
  target[pathLength] = '\0';
  return true;
}

bool PrepareLauncherUpdate(const char* updateFile) {
  char own[MAX_PATH];
  if (!ModulePath(nullptr, own, sizeof(own), nullptr, nullptr)) return false;
  char update[MAX_PATH];
  DWORD length = GetFullPathNameA(updateFile, MAX_PATH, update, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  DWORD attributes = GetFileAttributesA(update);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  char parking[MAX_PATH];
  if (!ParkingName(own, parking, sizeof(parking))) return false;

  // Downloaded code about to run: no writer may change it between the checks and
  // the moves, so it stays open without write sharing until it has been moved.
  SetFileAttributesA(update, FILE_ATTRIBUTE_NORMAL);
  CHandle held(CreateFileA(update, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (!held.IsValid()) return Refuse(update, "cannot be opened", SUP_E_IO);
  if (IsKeptLeftover(held.get())) return Refuse(update, "left over from the previous launcher", SUP_E_FAIL);
  FILEIDENTITY ownIdentity, updateIdentity;
  if (GetPathIdentity(own, &ownIdentity) && GetFileIdentity(held.get(), &updateIdentity) &&
      IsSameFile(ownIdentity, updateIdentity))
    return Refuse(update, "is the running launcher", SUP_E_INVALIDARG);
  RESULT image = CheckExecutableFile(held.get(), nullptr);
  if (Failed(image)) return Refuse(update, "not a complete x64 executable", image);
  RESULT signer = CheckUpdateSigner(own, update, held.get());
  if (Failed(signer)) return Refuse(update, "signature not accepted", signer);

  SetFileAttributesA(own, FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(parking, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(parking);
  bool parked = MoveFileA(own, parking) != FALSE;
  bool placed = parked && MoveFileA(update, own);
  if (placed) MoveFileA(parking, update);
  held.Close();

  // Once the new version has the launcher's name the update is in place, even when
  // the old file could not take the update file's name: it then stays as the
  // parking file, which the next update removes.
  if (placed) {
    if (!RestartSelf(nullptr))
      DebugTrace("Updated launcher %s not started (error %lu).\n", own, GetLastError());
    return true;
  }
  return StartInstaller(update, own, parked ? parking : nullptr);
}

void FinishLauncherUpdate(const char* updateFile) {
  char target[MAX_PATH];
  if (FindInstallerTarget(GetCommandLineA(), target, sizeof(target)) &&
      IsInstallerProcess(target, updateFile))
    CompleteAsInstaller(target, updateFile);

  // Started from the update file itself (by hand, or with a refused installer
  // argument): it cannot be deleted while it runs, so it is not waited for.
  if (IsRunningFrom(updateFile)) return;
  ClearAttributes(updateFile);
  if (!DeleteWhenReleased(updateFile)) RememberLeftover(updateFile);
}
