/*
 * Implements a CONFIGBACKEND over the Windows profile functions. The source handle is an allocated
 * copy of the path, made by Open or OpenWide and freed by Close, so each operation passes the path
 * anew and the handle holds no open file. Read and both enumerations fetch their text through
 * ReadProfile, which returns a block that its caller must free.
 */
#include "config/profile_backend.h"

#include <windows.h>
#include <string.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/text.h"

namespace {

constexpr DWORD kStep = 1024;

const char* Path(CONFIGSOURCE source) { return static_cast<const char*>(source); }

bool Open(const char* source, CONFIGSOURCE* out) {
  *out = DuplicateString(source);
  return *out != nullptr;
}

bool OpenWide(const wchar_t* source, CONFIGSOURCE* out) {
  *out = nullptr;
  char* path = nullptr;
  int size = 0;
  // On success the converted path belongs to the handle and is freed in Close.
  if (!ToAnsiAlloc(CP_ACP, 0, source, -1, &path, &size)) return false;
  *out = path;
  return true;
}

void Close(CONFIGSOURCE source) { Free(source); }

bool Write(CONFIGSOURCE source, const char* section, const char* key, const char* value) {
  // Without a key the value is dropped as well, so the call removes the whole section.
  return WritePrivateProfileStringA(section, key, key ? value : nullptr, Path(source)) != FALSE;
}

// GetPrivateProfileStringA into a buffer that grows until the text fits: the function
// reports a cut value with size - 1 and a cut name list with size - 2.
char* ReadProfile(const char* section, const char* key, const char* path, DWORD slack,
                  DWORD* length) {
  DWORD size = kStep;
  for (;;) {
    char* buffer = static_cast<char*>(Allocate(size));
    if (!buffer) return nullptr;
    DWORD got = GetPrivateProfileStringA(section, key, "", buffer, size, path);
    // A text that just fits looks the same as a cut one: with 1,024 bytes and slack 1, a length of
    // 1,022 is accepted, while 1,023 leads to another pass with 2,048 bytes.
    if (got < size - slack) {
      *length = got;
      return buffer;
    }
    Free(buffer);
    // Stops before doubling could overflow the DWORD.
    if (size > MAXDWORD / 2) return nullptr;
    size *= 2;
  }
}

bool Read(CONFIGSOURCE source, const char* section, const char* key, char* buffer, size_t size,
          size_t* length) {
  DWORD got = 0;
  char* value = ReadProfile(section, key, Path(source), 1, &got);
  if (!value) return false;
  *length = got;
  if (buffer && size) CopyTruncate(buffer, value, size);
  Free(value);
  return true;
}

// Walks a list of NUL-separated names ending in an empty one.
template <class Proc>
bool WalkNames(const char* names, DWORD length, Proc proc) {
  for (DWORD pos = 0; pos < length && names[pos];) {
    const char* name = names + pos;
    if (!proc(name)) return false;
    pos += static_cast<DWORD>(strlen(name)) + 1;
  }
  return true;
}

bool EnumerateKeys(CONFIGSOURCE source, const char* section, CONFIGSOURCEKEYPROC callback,
                   void* user) {
  DWORD length = 0;
  char* names = ReadProfile(section, nullptr, Path(source), 2, &length);
  if (!names) return false;
  // The names sit in their own buffer, so a callback may read the source again during the walk.
  bool ok = WalkNames(names, length, [&](const char* key) { return callback(source, section, key, user); });
  Free(names);
  return ok;
}

bool EnumerateSections(CONFIGSOURCE source, CONFIGSOURCESECTIONPROC callback, void* user) {
  DWORD length = 0;
  char* names = ReadProfile(nullptr, nullptr, Path(source), 2, &length);
  if (!names) return false;
  bool ok = WalkNames(names, length, [&](const char* section) { return callback(source, section, user); });
  Free(names);
  return ok;
}

}  // namespace

// The order must follow the members of CONFIGBACKEND.
const CONFIGBACKEND g_profileBackend = {Open, Write, Read, EnumerateKeys, EnumerateSections,
                                        Close, OpenWide};
