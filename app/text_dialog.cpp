/*
 * Runs a small modal dialog for one line of text and hands the text back through the caller's
 * buffer. AskText packs its arguments into a TEXTENTRY on its own stack and passes the address
 * through the dialog to TextEntryProc. WM_INITDIALOG stores that pointer in DWLP_USER, where the
 * OK handler finds it again. This works because AskText does not return until the dialog has
 * ended.
 */
#include "app/text_dialog.h"

#include <limits.h>

#include "app/ok_cancel_dialog.h"

namespace {

const DIALOGITEMDESC kTextItems[] = {
    {kDialogClassEdit, WS_BORDER | ES_AUTOHSCROLL, 0, IDC_TEXT_FIELD, 7, 7, 186, 14},
    {kDialogClassButton, BS_DEFPUSHBUTTON, 0, IDOK, 47, 26, 50, 14},
    {kDialogClassButton, 0, 0, IDCANCEL, 103, 26, 50, 14},
};

struct TEXTENTRY {
  const char* title;
  char* buffer;
  int bufferSize;
  const char* initial;
  DWORD timeoutMs;
};

void InitTextEntry(HWND dialog, const TEXTENTRY* entry) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(entry));
  HWND field = GetDlgItem(dialog, IDC_TEXT_FIELD);
  if (entry->initial) {
    SetWindowTextA(field, entry->initial);
    SendMessageA(field, EM_SETSEL, 0, -1);
  }
  InitOkCancelDialog(dialog, entry->title, entry->timeoutMs);
  SetFocus(field);
}

void TakeText(HWND dialog) {
  const TEXTENTRY* entry = reinterpret_cast<const TEXTENTRY*>(GetWindowLongPtrA(dialog, DWLP_USER));
  // Set first, so that the buffer holds an empty string even if the read below fails and writes
  // nothing.
  entry->buffer[0] = '\0';
  GetDlgItemTextA(dialog, IDC_TEXT_FIELD, entry->buffer, entry->bufferSize);
}

INT_PTR CALLBACK TextEntryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitTextEntry(dialog, reinterpret_cast<const TEXTENTRY*>(lParam));
      return FALSE;  // the focus is in the field
    case WM_TIMER:
      return EndOnTimeout(dialog, wParam, 0);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          TakeText(dialog);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

const DIALOGDESC kTextDialog = {nullptr, kDialogBoxStyle, 0, ARRAYSIZE(kTextItems), 0, 0, 0, 200, 47, kTextItems};

int AskText(HINSTANCE instance, HWND owner, const char* title, char* buffer, size_t bufferSize, const char* initial,
            DWORD timeoutMs) {
  if (!buffer || bufferSize == 0) return 0;
  // The dialog call that fills the buffer takes an int, so a larger size is held at INT_MAX
  // instead of turning negative.
  TEXTENTRY entry = {title, buffer, bufferSize > INT_MAX ? INT_MAX : static_cast<int>(bufferSize), initial, timeoutMs};
  INT_PTR result = RunOkCancelDialog(instance, &kTextDialog, owner, TextEntryProc, reinterpret_cast<LPARAM>(&entry));
  // A result other than 1 counts as no text, which covers a negative failure code as well as 0.
  return result == 1 ? 1 : 0;
}
