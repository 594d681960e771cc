/*
 * Converts text between ANSI code pages and UTF-16, and walks ANSI text by character. The Alloc
 * conversions call the Windows function twice, first to measure and then to fill a block from
 * Allocate; on failure they leave null in the output and the reason in the last error. The
 * searches and the replacement step with NextAnsiChar, so the second byte of a double-byte
 * character is not compared. The functions share no state and can be called in any order.
 */
#include "support/charset.h"

#include "support/allocator.h"

bool ToWide(const char* text, wchar_t* buffer, size_t size) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, static_cast<int>(size > INT_MAX ? INT_MAX : size));
  return n != 0;
}

bool ToWideAlloc(UINT codePage, const char* text, int length, wchar_t** out, int* count) {
  *out = nullptr;
  if (count) *count = 0;
  // With length -1 the NUL is converted and counted: "ab" gives a count of 3, but 2 when length is
  // 2.
  int n = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (n <= 0) return false;
  wchar_t* wide = static_cast<wchar_t*>(Allocate((static_cast<size_t>(n) + 1) * sizeof(wchar_t)));
  if (!wide) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  int done = MultiByteToWideChar(codePage, 0, text, length, wide, n);
  if (done <= 0) {
    // Kept across Free, which may change the last error.
    DWORD error = GetLastError();
    Free(wide);
    SetLastError(error);
    return false;
  }
  wide[done] = L'\0';  // also when length excluded the NUL
  *out = wide;
  if (count) *count = done;
  return true;
}

namespace {

int Narrow(UINT codePage, DWORD flags, const wchar_t* text, int length, char* buffer, int size) {
  int n = WideCharToMultiByte(codePage, flags, text, length, buffer, size, nullptr, nullptr);
  // Some code pages, UTF-8 among them, refuse WC_NO_BEST_FIT_CHARS. Only that error leads to a
  // second try; others reach the caller.
  if (n == 0 && flags && GetLastError() == ERROR_INVALID_FLAGS)
    n = WideCharToMultiByte(codePage, 0, text, length, buffer, size, nullptr, nullptr);
  return n;
}

}  // namespace

bool ToAnsi(const wchar_t* text, char* buffer, size_t size) {
  return Narrow(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer, static_cast<int>(size > INT_MAX ? INT_MAX : size)) != 0;
}

bool ToAnsiAlloc(UINT codePage, DWORD flags, const wchar_t* text, int length, char** out,
                 int* size) {
  *out = nullptr;
  if (size) *size = 0;
  int n = Narrow(codePage, flags, text, length, nullptr, 0);
  if (n <= 0) return false;
  char* narrow = static_cast<char*>(Allocate(static_cast<size_t>(n) + 1));
  if (!narrow) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  int done = Narrow(codePage, flags, text, length, narrow, n);
  if (done <= 0) {
    DWORD error = GetLastError();
    Free(narrow);
    SetLastError(error);
    return false;
  }
  narrow[done] = '\0';
  *out = narrow;
  if (size) *size = done;
  return true;
}

bool DuplicateWide(const wchar_t* text, wchar_t** copy) {
  *copy = static_cast<wchar_t*>(Duplicate(text, (wcslen(text) + 1) * sizeof(wchar_t)));
  if (!*copy) SetLastError(ERROR_OUTOFMEMORY);
  return *copy != nullptr;
}

BSTR AnsiToBstr(const char* text) {
  if (!text) return nullptr;
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  // length includes the NUL, and SysAllocStringLen adds room for one itself: "abc" gives length 4
  // and a BSTR of 3. The conversion below writes its NUL into that extra place.
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
  if (!result) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, text, -1, result, length);
  return result;
}

namespace {

bool IsLeadByte(char c) { return (c & 0x80) && IsDBCSLeadByte(static_cast<BYTE>(c)); }

}  // namespace

const char* NextAnsiChar(const char* p) {
  if (!*p) return p;
  // A lead byte right before the NUL advances by one only; by two, the walk would jump over the
  // end of the text.
  if (IsLeadByte(*p) && p[1]) return p + 2;
  return p + 1;
}

const char* FindAnsiChar(const char* text, char c) {
  for (const char* p = text; *p; p = NextAnsiChar(p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* FindLastAnsiChar(const char* text, char c) {
  const char* last = nullptr;
  for (const char* p = text; *p; p = NextAnsiChar(p)) {
    if (*p == c) last = p;
  }
  return last;
}

char* FindLastAnsiChar(char* text, char c) {
  return const_cast<char*>(FindLastAnsiChar(static_cast<const char*>(text), c));
}

void ReplaceAnsiChar(char* text, char from, char to) {
  for (char* p = text; *p; p = const_cast<char*>(NextAnsiChar(p))) {
    if (*p == from) *p = to;
  }
}

bool IsWellFormedAnsi(const char* text) {
  const char* p = text;
  while (*p && !(*p & 0x80)) ++p;
  if (!*p) return true;  // plain ASCII, the common case
  CPINFO info;
  // In a single-byte code page there are no pairs to break.
  if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize < 2) return true;
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0) != 0;
}
