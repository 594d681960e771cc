/*
 * Turns a table of entries into a Windows menu, resolving each label's prefixes on the way. It is
 * all or nothing: one failed append destroys the menu built so far.
 */
#include "app/menu_builder.h"

#include <string.h>

#include "support/text.h"

namespace {

constexpr int kLabelSize = 1024;

// The label of a "#ID" entry: the string-table text, empty when there is none.
const char* ResolveLabel(const char* label, char* buffer) {
  if (label[0] != '#') return label;
  buffer[0] = '\0';
  const char* digits = label + 1;
  size_t length = strlen(digits);
  // Five digits are enough for the largest ID, 65535; "70000" passes here and is stopped by the
  // range check below.
  if (length == 0 || length > 5 || !IsDigits(digits, length, 10)) return buffer;
  uint32_t id = ParseUnsigned(digits, nullptr, 10);
  if (id > 0xFFFF || LoadStringA(GetModuleHandleA(nullptr), id, buffer, kLabelSize) <= 0) buffer[0] = '\0';
  return buffer;
}

bool AppendEntry(HMENU menu, const MENUITEMDESC& item) {
  if (!item.label) return AppendMenuA(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
  UINT flags = MF_STRING;
  const char* label = item.label;
  if (label[0] == '>') {
    flags |= MF_POPUP;
    ++label;
  }
  // The menu keeps its own copy of the label, so a buffer that dies with this call is enough.
  char text[kLabelSize];
  return AppendMenuA(menu, flags, item.idOrSubmenu, ResolveLabel(label, text)) != FALSE;
}

}  // namespace

HMENU BuildMenu(const MENUITEMDESC* items, size_t count, PFNCREATEMENU createMenu) {
  if (!items || count == 0) return nullptr;
  HMENU menu = createMenu();
  if (!menu) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (!AppendEntry(menu, items[i])) {
      DestroyMenu(menu);
      return nullptr;
    }
  }
  return menu;
}
