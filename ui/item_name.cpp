/*
 * Checks the names of configured items and derives their control IDs, from the name's number or
 * from a shared counter.
 */
#include "ui/item_name.h"

#include <windows.h>
#include <string.h>

#include "support/text.h"

namespace {

constexpr int kFirstAutomaticId = 200;
volatile long g_nextAutomaticId = kFirstAutomaticId;

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsValidItemName(const char* name) {
  if (!name) return false;
  const char* p = name;
  while (IsNameChar(*p)) ++p;
  if (p == name) return false;
  if (*p == '\0') return true;
  if (*p != '#') return false;
  const char* digits = ++p;
  while (IsDigit(*p)) ++p;
  // "PLAY#205" passes, while "PLAY#" fails because no digit follows the mark.
  return p != digits && *p == '\0';
}

int ItemControlId(const char* name) {
  const char* mark = name ? strchr(name, '#') : nullptr;
  if (mark) return static_cast<int>(ParseUnsigned(mark + 1, nullptr, 10));
  return NextAutomaticControlId();
}

int NextAutomaticControlId() {
  // The increment returns the new value, so subtracting one makes the first ID 200.
  return static_cast<int>(InterlockedIncrement(&g_nextAutomaticId)) - 1;
}
