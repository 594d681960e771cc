#pragma once
// Where the in-memory dialogs appear: over the window that owns them.
#include <windows.h>

// Centres the dialog over its owner, or over the work area when the owner is missing,
// hidden or minimised; the dialog is kept inside the work area of that monitor.
void PlaceOverOwner(HWND dialog);
