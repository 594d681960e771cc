#pragma once
// A choice of one text from a list, in a small modal dialog over its owner.
#include <windows.h>

#include "app/dialog_template.h"

extern const DIALOGDESC kChoiceDialog;

enum { IDC_CHOICE_LIST = 100 };

// Flags of ChooseFromList.
enum : DWORD { CHOOSE_TOPMOST = 0x1 };

// Shows texts[0..count) in a drop-down list, selecting index select when it is one of
// them. timeoutMs INFINITE (-1) waits without limit; otherwise the dialog closes after
// it as if cancelled. Returns the chosen index, or -1 when cancelled, timed out or
// confirmed with nothing selected.
int ChooseFromList(HINSTANCE instance, HWND owner, const char* title, const char* const* texts, int count,
                   int select, DWORD timeoutMs, DWORD flags);
