#include "launch/desktop_shortcut.h"

#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "support/message.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/charset.h"
#include "support/com_ref.h"
#include "support/path.h"
#include "support/text.h"

namespace {

constexpr char kDisplayNameKey[] = "displayname";
// A third pair, or just an "&" after the second, ends the action with the 'Q' message.
constexpr size_t kQueryPairs = 2;

// Folds only A to Z by adding 32, so the locale has no influence. Strings of different length
// differ at the shorter one's NUL, so neither is read past its end.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

void ShowShortcutError(HWND window, char rune, uint32_t code) {
  ShowErrorFormat(window, MessageId(IDS_SHORTCUT_FAILED), rune, code);
}

// Characters that would leave the desktop folder or are no part of a file name.
void MakeFileName(char* name) {
  for (char* p = name; *p; ++p)
    if (strchr("\\/<>|:", *p)) *p = '_';
}

HRESULT SaveShellLink(const char* target, const char* description, const char* linkPath) {
  CComRef<IShellLinkA> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.putVoid());
  if (FAILED(hr)) return hr;
  link->SetPath(target);
  link->SetDescription(description);
  // Saving is done through a second interface of the same link object, which takes a wide path.
  CComRef<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.putVoid());
  if (FAILED(hr)) return hr;
  wchar_t widePath[MAX_PATH];
  if (!ToWide(linkPath, widePath, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
  return file->Save(widePath, TRUE);
}

// Steps 5 and 6 once the launcher's path and the decoded name are known.
void SaveDesktopLink(HWND window, const char* ownPath, const char* name) {
  char desktop[MAX_PATH];
  if (!SHGetSpecialFolderPathA(window, desktop, CSIDL_DESKTOP, FALSE)) {
    ShowShortcutError(window, 'P', GetLastError());
    return;
  }
  char linkPath[MAX_PATH];
  int length = snprintf(linkPath, sizeof(linkPath), "%s\\%s.lnk", desktop, name);
  // snprintf returns the length it needed, so a cut path shows as more than 259. A 250-character
  // folder and a 10-character name need 250 + 1 + 10 + 4 = 265 and are refused with code 265.
  if (length < 1 || length > MAX_PATH - 1) {
    ShowShortcutError(window, 'S', static_cast<uint32_t>(length));
    return;
  }
  HRESULT hr = SaveShellLink(ownPath, name, linkPath);
  if (FAILED(hr)) ShowShortcutError(window, 'L', static_cast<uint32_t>(hr));
}

}  // namespace

// Keys and values are pointers into text, whose separators are overwritten with NULs.
// "displayname=A%26B&x" gives "displayname" with "A%26B", then "x" with null. The first pair is
// stored before any capacity test, so capacity must be at least 1.
RESULT ParseQueryPairs(char* text, QUERYPAIR* pairs, size_t capacity, size_t* found, size_t* stopAt) {
  size_t count = 0;
  char* p = text;
  for (;;) {
    char* key = p;
    char* value = nullptr;
    while (*p && *p != '&') {
      // Later "=" signs belong to the value: "a=b=c" gives "b=c".
      if (*p == '=' && !value) {
        *p = '\0';
        value = p + 1;
      }
      ++p;
    }
    // Remembered now, because the next step overwrites the "&".
    bool more = *p == '&';
    if (more) *p = '\0';
    if (key[0] || value) {
      pairs[count].key = key;
      pairs[count].value = value;
      ++count;
    }
    if (!more) break;
    // Tested before another pair is begun, which keeps the store above within pairs.
    if (count == capacity) {
      *found = count;
      *stopAt = static_cast<size_t>(p - text);
      return SUP_MORE;
    }
    ++p;
  }
  *found = count;
  *stopAt = static_cast<size_t>(p - text);
  return SUP_OK;
}

const char* FindQueryValue(const QUERYPAIR* pairs, size_t count, const char* key, size_t occurrence,
                           const char* fallback) {
  for (size_t i = 0; i < count; ++i) {
    if (!EqualNoCase(pairs[i].key, key)) continue;
    // Counts down over matching keys only: with occurrence 1 the first match is skipped and the
    // second one answers.
    if (occurrence-- > 0) continue;
    return pairs[i].value ? pairs[i].value : fallback;
  }
  return fallback;
}

bool PercentDecode(const char* text, char* buffer, size_t size) {
  size_t out = 0;
  for (const char* p = text; *p;) {
    char c = *p++;
    if (c == '%') {
      unsigned high = DigitValue(p[0]);
      // The second digit is looked at only after a valid first one, so a "%" at the end does not
      // lead past the NUL. "%41" gives 4 * 16 + 1 = 65, "A"; "%4" and "%zz" are copied unchanged.
      unsigned low = high < 16 ? DigitValue(p[1]) : 255;
      if (low < 16) {
        c = static_cast<char>(high * 16 + low);
        p += 2;
      }
    }
    if (out + 1 >= size) return false;
    buffer[out++] = c;
  }
  if (size == 0) return false;
  buffer[out] = '\0';
  return true;
}

void CreateDesktopShortcut(HWND window, const char* actionData) {
  // Splitting writes into the text, and actionData is const.
  CAllocPtr copy(DuplicateString(actionData));
  if (!copy) {
    ShowShortcutError(window, 'A', static_cast<uint32_t>(SUP_E_OUTOFMEMORY));
    return;
  }
  QUERYPAIR pairs[kQueryPairs];
  size_t count = 0, stopAt = 0;
  if (ParseQueryPairs(copy.as<char>(), pairs, kQueryPairs, &count, &stopAt) != SUP_OK) {
    ShowShortcutError(window, 'Q', static_cast<uint32_t>(stopAt));
    return;
  }
  const char* name = FindQueryValue(pairs, count, kDisplayNameKey, 0, "");

  // A missing path is reported, and the name is still checked and reported too.
  char ownPath[MAX_PATH];
  bool havePath = ModulePath(nullptr, ownPath, sizeof(ownPath), nullptr, nullptr);
  if (!havePath) ShowShortcutError(window, 'G', GetLastError());

  if (!name[0]) {
    ShowShortcutError(window, 'C', 0);
    return;
  }
  size_t nameSize = strlen(name) + 1;
  // Decoding turns three characters into one or copies them, so the encoded length plus the NUL is
  // enough.
  CAllocPtr decoded(Allocate(nameSize));
  if (!decoded) {
    ShowShortcutError(window, 'N', static_cast<uint32_t>(SUP_E_OUTOFMEMORY));
    return;
  }
  if (!PercentDecode(name, decoded.as<char>(), nameSize)) {
    ShowShortcutError(window, 'E', static_cast<uint32_t>(SUP_E_BUFFERTOOSMALL));
    return;
  }
  // Has to follow the decoding, or a separator written as "%5C" would get into the path.
  MakeFileName(decoded.as<char>());
  if (havePath) SaveDesktopLink(window, ownPath, decoded.as<char>());
}
