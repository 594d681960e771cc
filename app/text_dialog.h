#pragma once
// The entry of one line of text in a small modal dialog over its owner.
#include <windows.h>
#include <stddef.h>

#include "app/dialog_template.h"

extern const DIALOGDESC kTextDialog;

enum { IDC_TEXT_FIELD = 100 };

// Shows a field with initial (when given) selected. OK copies the field into buffer,
// cut to bufferSize - 1 characters, and returns 1. Cancel, closing, or timeoutMs
// passing (INFINITE: never) return 0 and leave buffer as it was.
int AskText(HINSTANCE instance, HWND owner, const char* title, char* buffer, size_t bufferSize, const char* initial,
            DWORD timeoutMs);
