// Unique temporary files: "<folder>\<prefix:4><NNNN>.<extension>".
#include <stdio.h>
#include <string.h>

#include "support/charset.h"
#include "support/file_stream.h"
#include "support/trap.h"

namespace {

bool FolderExists(const char* folder) {
  DWORD attributes = GetFileAttributesA(folder);
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FormatName(char* out, size_t size, const char* folder, const char* separator,
                const char* prefix, unsigned number, const char* extension) {
  // Folder "C:\Temp", prefix "setup", number 42 and extension "tmp" give "C:\Temp\setu002A.tmp":
  // at most four bytes of the prefix, then four hex digits.
  int n = snprintf(out, size, "%s%s%.4s%04X.%s", folder, separator, prefix, number, extension);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  return true;
}

// By character: the last byte of a folder name can be the second half of a
// double-byte character that merely looks like "\\".
const char* SeparatorAfter(const char* folder) {
  const char* last = FindLastAnsiChar(folder, '\\');
  return (last && last[1] == '\0') ? "" : "\\";
}

bool CheckArguments(const char* folder, const char* prefix, char* outName, size_t nameSize,
                    HANDLE* outHandle) {
  if (outHandle) *outHandle = INVALID_HANDLE_VALUE;
  if (!folder || !prefix || !outName || nameSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (strchr(prefix, '\\')) ProgrammingError("temporary file prefix with a backslash");
  return true;
}

}  // namespace

// Tries numbers until CREATE_NEW succeeds; that mode checks and creates in one step, so two
// processes cannot both win a name. Returns the number used in the name. 0 is a possible number as
// well as the failure result, so the last error, cleared on success, decides.
unsigned CreateUniqueFile(const char* folder, const char* prefix, const char* extension,
                          DWORD access, DWORD flagsAndAttributes, DWORD share, char* outName,
                          size_t nameSize, HANDLE* outHandle) {
  if (!CheckArguments(folder, prefix, outName, nameSize, outHandle)) return 0;
  if (!extension) extension = "tmp";
  const char* separator = SeparatorAfter(folder);
  unsigned number = (GetTickCount() + 1) & 0xFFFF;
  // Starts from the tick count and wraps from FFFF to 0000, so 65536 attempts try each number
  // once.
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt, number = (number + 1) & 0xFFFF) {
    if (!FormatName(outName, nameSize, folder, separator, prefix, number, extension)) return 0;
    HANDLE handle = CreateFileA(outName, access, share, nullptr, CREATE_NEW, flagsAndAttributes,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (outHandle) *outHandle = handle;
      else CloseHandle(handle);
      SetLastError(0);
      return number;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS) continue;
    // Access can be denied because a folder already has the name, so while the target folder
    // exists the next number is tried. A path not found in an existing folder ends the search
    // instead.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND) {
      if (!FolderExists(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      if (error == ERROR_ACCESS_DENIED) continue;
    }
    // FolderExists may have changed the last error, so the code from CreateFileA is put back.
    SetLastError(error);
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// A nonzero fixedNumber only builds the name: no file is made and *outHandle becomes
// INVALID_HANDLE_VALUE. Its low 16 bits count, so 0x12345 gives 2345.
unsigned CreateUniqueTempFile(const char* folder, const char* prefix, const char* extension,
                              unsigned fixedNumber, char* outName, size_t nameSize, DWORD share,
                              bool keep, HANDLE* outHandle) {
  if (fixedNumber == 0) {
    DWORD flags = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
    // Without outHandle the new file's handle is closed at once, which would delete the file, so
    // the flag is set only for a caller who receives the handle.
    if (outHandle && !keep) flags |= FILE_FLAG_DELETE_ON_CLOSE;
    return CreateUniqueFile(folder, prefix, extension, GENERIC_READ | GENERIC_WRITE, flags, share,
                            outName, nameSize, outHandle);
  }
  if (!CheckArguments(folder, prefix, outName, nameSize, outHandle)) return 0;
  if (!FormatName(outName, nameSize, folder, SeparatorAfter(folder), prefix, fixedNumber & 0xFFFF,
                  extension ? extension : "tmp")) {
    return 0;
  }
  SetLastError(0);
  return fixedNumber & 0xFFFF;
}

bool GetTempFolder(char* buffer, size_t size) {
  DWORD length = GetTempPathA(static_cast<DWORD>(size > MAXDWORD ? MAXDWORD : size), buffer);
  if (length == 0) return false;
  if (length >= size) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  return true;
}

HANDLE MakeTempFileName(const char* prefix, const char* extension, DWORD share, bool keep,
                        char* outName, size_t nameSize) {
  char folder[MAX_PATH + 1];
  if (!GetTempFolder(folder, sizeof(folder))) return INVALID_HANDLE_VALUE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  unsigned number = CreateUniqueTempFile(folder, prefix, extension, 0, outName, nameSize, share, keep, &handle);
  // Number 0 alone is no failure: if the last error is 0, the file numbered 0000 was created.
  if (number == 0 && GetLastError() != 0) return INVALID_HANDLE_VALUE;
  return handle;
}
