#pragma once
// Popup menus built from compact tables.
#include <windows.h>
#include <stddef.h>

// One menu entry. A label starting with ">" makes a submenu (idOrSubmenu holds its
// handle; the ">" is not shown); a label that then starts with "#" is replaced by the
// executable's string-table entry of that decimal ID; no label makes a separator.
struct MENUITEMDESC {
  UINT_PTR idOrSubmenu;
  const char* label;
};

typedef HMENU(WINAPI* PFNCREATEMENU)();

// Creates the menu with createMenu (usually CreatePopupMenu) and appends the entries in
// order. Null for an empty table or when creating or any append fails; the menu is
// then destroyed, with the submenus already appended to it. A submenu whose append
// failed, and those after it, stay the caller's.
HMENU BuildMenu(const MENUITEMDESC* items, size_t count, PFNCREATEMENU createMenu);
