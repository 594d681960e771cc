/*
 * Lets the user pick one text from a drop-down list and hands back its index. The arguments travel
 * as one CHOICE on the caller's stack, whose address reaches ChoiceProc with WM_INITDIALOG; this
 * works because the dialog is modal and ends before ChooseFromList returns. Cancelling, timing out
 * and failing to build the dialog all come back as -1.
 */
#include "app/list_dialog.h"

#include "app/ok_cancel_dialog.h"

namespace {

const DIALOGITEMDESC kChoiceItems[] = {
    {kDialogClassComboBox, CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, IDC_CHOICE_LIST, 7, 7, 186, 100},
    {kDialogClassButton, BS_DEFPUSHBUTTON, 0, IDOK, 47, 26, 50, 14},
    {kDialogClassButton, 0, 0, IDCANCEL, 103, 26, 50, 14},
};

struct CHOICE {
  const char* title;
  const char* const* texts;
  int count;
  int select;
  DWORD timeoutMs;
  DWORD flags;
};

void InitChoice(HWND dialog, const CHOICE* choice) {
  HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
  // Inserting at an explicit position keeps the list in array order, so a list position is also
  // the index into texts.
  for (int i = 0; i < choice->count; ++i)
    SendMessageA(list, CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(choice->texts[i]));
  // An index outside the list, such as -1, leaves the list with nothing selected.
  if (choice->select >= 0 && choice->select < choice->count)
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(choice->select), 0);
  if (choice->flags & CHOOSE_TOPMOST) SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  InitOkCancelDialog(dialog, choice->title, choice->timeoutMs);
  SetFocus(list);
}

INT_PTR CALLBACK ChoiceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitChoice(dialog, reinterpret_cast<const CHOICE*>(lParam));
      return FALSE;  // the focus is in the list
    case WM_TIMER:
      return EndOnTimeout(dialog, wParam, -1);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // With nothing selected CB_GETCURSEL gives CB_ERR, which is -1, so OK then ends like
          // Cancel.
          EndDialog(dialog, SendDlgItemMessageA(dialog, IDC_CHOICE_LIST, CB_GETCURSEL, 0, 0));
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, -1);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

const DIALOGDESC kChoiceDialog = {nullptr, kDialogBoxStyle, 0, ARRAYSIZE(kChoiceItems), 0, 0, 0, 200, 47, kChoiceItems};

int ChooseFromList(HINSTANCE instance, HWND owner, const char* title, const char* const* texts, int count,
                   int select, DWORD timeoutMs, DWORD flags) {
  if (count < 0 || (count > 0 && !texts)) return -1;
  CHOICE choice = {title, texts, count, select, timeoutMs, flags};
  INT_PTR result = RunOkCancelDialog(instance, &kChoiceDialog, owner, ChoiceProc, reinterpret_cast<LPARAM>(&choice));
  return result < 0 ? -1 : static_cast<int>(result);
}
