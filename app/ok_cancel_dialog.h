#pragma once
// What the choice and the text dialogs share: a caption, OK and Cancel, an optional
// time-out that closes the dialog as cancelled, and a template small enough for a
// fixed buffer on the stack.
#include <windows.h>

#include "app/dialog_template.h"

// Caption, the buttons' texts, the time-out (none for INFINITE) and the place over the
// owner; for WM_INITDIALOG.
void InitOkCancelDialog(HWND dialog, const char* title, DWORD timeoutMs);
// For WM_TIMER: true, with the dialog ended with cancelled, when it was the time-out.
bool EndOnTimeout(HWND dialog, WPARAM timer, INT_PTR cancelled);
// DialogBoxIndirectParamA of the description built into 212 bytes on the stack; -1 when
// the template does not fit or the dialog cannot be made.
INT_PTR RunOkCancelDialog(HINSTANCE instance, const DIALOGDESC* desc, HWND owner, DLGPROC procedure,
                          LPARAM parameter);
