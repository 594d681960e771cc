/*
 * Gives small OK/Cancel dialogs their common frame. RunOkCancelDialog builds the template and runs
 * the modal loop; the caller's procedure then calls InitOkCancelDialog on WM_INITDIALOG and
 * EndOnTimeout on WM_TIMER, which share one timer ID.
 */
#include "app/ok_cancel_dialog.h"

#include "app/dialog_placement.h"

namespace {

constexpr UINT_PTR kTimeoutTimer = 1;
// Three items of ordinal classes with the longest face name fit in this.
constexpr size_t kTemplateSize = 212;

}  // namespace

void InitOkCancelDialog(HWND dialog, const char* title, DWORD timeoutMs) {
  SetWindowTextA(dialog, title ? title : "");
  SetDlgItemTextA(dialog, IDOK, "OK");
  SetDlgItemTextA(dialog, IDCANCEL, "Cancel");
  if (timeoutMs != INFINITE) SetTimer(dialog, kTimeoutTimer, timeoutMs, nullptr);
  PlaceOverOwner(dialog);
}

bool EndOnTimeout(HWND dialog, WPARAM timer, INT_PTR cancelled) {
  // Another timer's tick is left to the caller's procedure.
  if (timer != kTimeoutTimer) return false;
  KillTimer(dialog, kTimeoutTimer);
  EndDialog(dialog, cancelled);
  return true;
}

INT_PTR RunOkCancelDialog(HINSTANCE instance, const DIALOGDESC* desc, HWND owner, DLGPROC procedure,
                          LPARAM parameter) {
  // Windows requires a dialog template to start on a DWORD boundary, which a plain byte array does
  // not promise.
  alignas(4) BYTE dialogTemplate[kTemplateSize];
  size_t size = 0;
  if (!BuildDialogTemplate(desc, dialogTemplate, sizeof(dialogTemplate), &size)) return -1;
  return DialogBoxIndirectParamA(instance, reinterpret_cast<LPCDLGTEMPLATEA>(dialogTemplate), owner, procedure,
                                 parameter);
}
