#include "support/path.h"

#include <stdio.h>
#include <string.h>

#include "support/charset.h"
#include "support/trap.h"

// By character, so that the second byte of a double-byte character is never taken
// for a separator.
bool HasParentReference(const char* name) {
  if (strlen(name) < 3) return false;
  if (strncmp(name, "..\\", 3) == 0) return true;
  for (const char* p = name; *p; p = NextAnsiChar(p)) {
    if (*p == '\\' && p[1] == '.' && p[2] == '.' && (p[3] == '\\' || p[3] == '\0')) return true;
  }
  return false;
}

namespace {

bool Overflow() {
  SetLastError(ERROR_BUFFER_OVERFLOW);
  return false;
}

// Writes tail after buffer[at] and checks the room.
bool PutAt(char* buffer, size_t size, size_t at, const char* tail) {
  size_t n = strlen(tail);
  if (at > size || n >= size - at) return Overflow();
  memcpy(buffer + at, tail, n + 1);
  return true;
}

}  // namespace

bool ModulePath(HMODULE module, char* buffer, size_t size, const char* newName,
                const char* newExtension) {
  if (size == 0 || size > MAXDWORD) return Overflow();
  DWORD length = GetModuleFileNameA(module, buffer, static_cast<DWORD>(size));
  if (length == 0) return false;
  if (length >= size) return Overflow();
  char* slash = FindLastAnsiChar(buffer, '\\');
  size_t nameAt = slash ? static_cast<size_t>(slash - buffer) + 1 : 0;

  if (newName) {
    if (!PutAt(buffer, size, nameAt, newName)) return false;
    if (!newExtension) return true;
    size_t end = strlen(buffer);
    return PutAt(buffer, size, end, ".") && PutAt(buffer, size, end + 1, newExtension);
  }

  // The file's name as stored on disk, which may differ in case from the path.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(buffer, &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    if (!PutAt(buffer, size, nameAt, found.cFileName)) return false;
  }
  if (!newExtension) return true;
  char* dot = strrchr(buffer + nameAt, '.');
  size_t at = dot ? static_cast<size_t>(dot - buffer) : strlen(buffer);
  return PutAt(buffer, size, at, ".") && PutAt(buffer, size, at + 1, newExtension);
}

bool ObjectName(const char* text, bool global, char* buffer, size_t size) {
  const char* prefix = global ? "Global\\" : "";
  if (global) VORN_CHECK(size >= 8);
  size_t p = strlen(prefix);
  size_t n = strlen(text);
  if (size == 0 || n >= size - p) return Overflow();
  memcpy(buffer, prefix, p);
  memcpy(buffer + p, text, n + 1);
  // Only whole characters change: a double-byte character keeps both its bytes.
  for (char* c = buffer + p; *c; c = const_cast<char*>(NextAnsiChar(c))) {
    if (NextAnsiChar(c) != c + 1) continue;
    if (*c == '\\') *c = '!';
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  return true;
}

bool JoinPath(const char* folder, const char* relative, const char* suffix, char* out, size_t size) {
  int written = _snprintf(out, size, "%s\\%s%s", folder, relative, suffix);
  if (written < 0 || static_cast<size_t>(written) >= size) return false;
  for (char* p = out + strlen(folder); *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}
