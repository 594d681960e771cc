/*
 * Creates folders level by level, tells files from folders and finds resource bytes inside a
 * loaded module.
 */
#include <string.h>

#include "support/charset.h"
#include "support/file_stream.h"

// True only when this call makes the last folder; one that already exists gives false with
// ERROR_ALREADY_EXISTS. If only C:\a exists, C:\a\b\c fails at first, the recursion makes C:\a\b,
// and the retry makes c.
bool CreateFolderPath(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return true;
  if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
  const char* slash = FindLastAnsiChar(path, '\\');
  if (!slash || slash == path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  size_t length = static_cast<size_t>(slash - path);
  char parent[MAX_PATH];
  if (length >= sizeof(parent)) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  memcpy(parent, path, length);
  parent[length] = '\0';
  // A parent that has appeared in the meantime is as good as one made here.
  if (!CreateFolderPath(parent) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return CreateDirectoryA(path, nullptr) != FALSE;
}

bool IsExistingFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The bytes belong to the module: the caller does not free them, and they last only while it stays
// loaded.
bool LoadResourceBytes(HMODULE module, const char* type, const char* name, DWORD* outSize,
                       const void** outBytes) {
  *outSize = 0;
  *outBytes = nullptr;
  HRSRC found = FindResourceA(module, name, type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  if (!bytes) return false;
  *outSize = SizeofResource(module, found);
  *outBytes = bytes;
  return true;
}
