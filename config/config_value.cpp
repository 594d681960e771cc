/*
 * Turns configuration text into integers, COLORREF values and string-table texts. The colour
 * parser skips leading blanks, picks a notation by its prefix and answers CONFIG_COLOR_INVALID
 * when the chosen helper refuses the text. String-table texts go into one list under a lock, and
 * callers get pointers into that list, so none may be used after ReleaseStringRefs.
 */
#include "config/config_value.h"

#include <string.h>

#include "support/allocator.h"
#include "support/text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

unsigned HexValue(char c) {
  // Everything from 16 up folds into 255, the marker that ends the digit count in ParseHashColor.
  unsigned v = DigitValue(c);
  return v < 16 ? v : 255;
}

// "#" followed by exactly 3 or exactly 6 hexadecimal digits.
COLORREF ParseHashColor(const char* p) {
  size_t n = 0;
  while (HexValue(p[n]) != 255) ++n;
  if (p[n] != '\0') return CONFIG_COLOR_INVALID;
  // Multiplying by 17 doubles a digit: 'a' is 10, and 10 * 17 = 170 = 0xAA, so "#abc" equals
  // "#aabbcc".
  if (n == 3)
    return RGB(HexValue(p[0]) * 17, HexValue(p[1]) * 17, HexValue(p[2]) * 17);
  if (n == 6)
    return RGB(HexValue(p[0]) * 16 + HexValue(p[1]), HexValue(p[2]) * 16 + HexValue(p[3]),
               HexValue(p[4]) * 16 + HexValue(p[5]));
  return CONFIG_COLOR_INVALID;
}

// One component of rgb(): blanks, a number in C notation, an optional "%", blanks,
// then the expected delimiter.
bool ParseComponent(const char** text, char delimiter, unsigned* out) {
  const char* p = SkipBlanks(*text);
  const char* end = nullptr;
  uint32_t value = 0;
  if (*p == '+' || *p == '-' || !ParseUnsignedChecked(p, &value, 0, &end)) return false;
  p = end;
  if (*p == '%') {
    // Capping before the multiplication keeps the product inside 32 bits; 50% gives 50 * 255 / 100
    // = 127.
    uint32_t percent = value > 100 ? 100 : value;
    value = percent * 255 / 100;
    ++p;
  }
  p = SkipBlanks(p);
  if (*p != delimiter) return false;
  *out = value > 255 ? 255 : value;
  *text = p + 1;
  return true;
}

COLORREF ParseRgbColor(const char* p) {
  unsigned r = 0, g = 0, b = 0;
  if (!ParseComponent(&p, ',', &r) || !ParseComponent(&p, ',', &g) || !ParseComponent(&p, ')', &b))
    return CONFIG_COLOR_INVALID;
  return RGB(r, g, b);
}

// Loaded string-table texts, kept for the run so that accessors can hand out
// pointers as they do for stored text.
struct STRINGREF {
  STRINGREF* next;
  UINT id;
  char text[1];
};
STRINGREF* g_stringRefs = nullptr;
SRWLOCK g_stringRefsLock = SRWLOCK_INIT;

// The caller must hold g_stringRefsLock.
const char* FindStringRef(UINT id) {
  for (STRINGREF* s = g_stringRefs; s; s = s->next)
    if (s->id == id) return s->text;
  return nullptr;
}

}  // namespace

int32_t ParseConfigNumber(const char* text) {
  const char* end = nullptr;
  return ParseSigned(text, &end, 10);
}

uint32_t ParseConfigUnsigned(const char* text) {
  const char* end = nullptr;
  return ParseUnsigned(text, &end, 10);
}

COLORREF ParseConfigColor(const char* text) {
  const char* p = SkipBlanks(text);
  if (*p == '#') return ParseHashColor(p + 1);
  if (strncmp(p, "rgb(", 4) == 0) return ParseRgbColor(p + 4);
  return CONFIG_COLOR_INVALID;
}

const char* ResolveStringRef(const char* text) {
  if (text[0] != '#') return text;
  UINT id = 0;
  for (const char* p = text + 1; *p >= '0' && *p <= '9'; ++p) id = id * 10 + static_cast<UINT>(*p - '0');

  // One hold covers lookup, load and insertion, so two threads cannot add the same id twice.
  AcquireSRWLockExclusive(&g_stringRefsLock);
  const char* found = FindStringRef(id);
  if (!found) {
    char buffer[4096];
    int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof(buffer));
    // A missing entry has length 0 and is stored as an empty text, so the next call finds it in
    // the list.
    if (length < 0) length = 0;
    buffer[length] = '\0';
    // STRINGREF already contains one character of text, which leaves room for the NUL.
    auto* entry = static_cast<STRINGREF*>(Allocate(sizeof(STRINGREF) + static_cast<size_t>(length)));
    if (entry) {
      entry->id = id;
      memcpy(entry->text, buffer, static_cast<size_t>(length) + 1);
      entry->next = g_stringRefs;
      g_stringRefs = entry;
      found = entry->text;
    }
  }
  ReleaseSRWLockExclusive(&g_stringRefsLock);
  return found ? found : "";
}

void ReleaseStringRefs() {
  AcquireSRWLockExclusive(&g_stringRefsLock);
  while (g_stringRefs) {
    STRINGREF* next = g_stringRefs->next;
    Free(g_stringRefs);
    g_stringRefs = next;
  }
  ReleaseSRWLockExclusive(&g_stringRefsLock);
}
