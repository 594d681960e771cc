#include "patcher/handlers/archive_path.h"

#include <windows.h>
#include <string.h>

#include "support/charset.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsForbiddenChar(unsigned char c) {
  return c < 0x20 || strchr("\\\":*?<>|", c) != nullptr;
}

// "." and "..", and the forms Windows trims down to them ("..." and ".. " among them).
bool IsDotsOnly(const char* part, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (part[i] != '.' && part[i] != ' ') return false;
  }
  return true;
}

bool EqualsUpper(const char* part, size_t length, const char* word) {
  size_t wordLength = strlen(word);
  if (length != wordLength) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(part[i]) != word[i]) return false;
  }
  return true;
}

// Windows opens the device whatever follows the first dot, and ignores blanks before
// it: "con", "CON.txt" and "nul .log" all name devices.
bool IsDeviceName(const char* part, size_t length) {
  size_t stem = 0;
  while (stem < length && part[stem] != '.') ++stem;
  while (stem > 0 && part[stem - 1] == ' ') --stem;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (EqualsUpper(part, stem, device)) return true;
  }
  if (stem != 4) return false;
  if (!EqualsUpper(part, 3, "COM") && !EqualsUpper(part, 3, "LPT")) return false;
  char digit = part[3];
  if (digit >= '0' && digit <= '9') return true;
  // So do the superscript digits, where the code page has them.
  wchar_t wide = 0;
  if (MultiByteToWideChar(CP_ACP, 0, &digit, 1, &wide, 1) != 1) return false;
  return wide == 0x00B9 || wide == 0x00B2 || wide == 0x00B3;
}

}  // namespace

bool IsSafeArchivePath(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/') return false;
  if (!IsWellFormedAnsi(name)) return false;
  // By character: the second byte of a double-byte character is no separator.
  for (const char* p = name; *p; p = NextAnsiChar(p)) {
    if (NextAnsiChar(p) == p + 1 && IsForbiddenChar(static_cast<unsigned char>(*p))) return false;
  }
  const char* part = name;
  for (;;) {
    const char* end = FindAnsiChar(part, '/');
    size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
    if (length != 0 && (IsDotsOnly(part, length) || IsDeviceName(part, length))) return false;
    if (!end) return true;
    part = end + 1;
  }
}
