/*
 * Fills the login controls from the saved settings and credential, and stores or clears the same
 * data when a login is saved. The policies are looked at first, then the check box; only a ticked
 * box leads to the saved name and password. Without a credential target both directions handle the
 * user name alone.
 */
#include "launch/login_form.h"

#include "config/config_keys.h"
#include "launch/saved_credential.h"
#include "launch/secret_buffer.h"

namespace {

void DestroyControl(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  if (control) DestroyWindow(control);
}

// The default button, when the window reports one, gets the focus.
void FocusDefaultButton(HWND window) {
  // The answer carries DC_HASDEFID in its high word and the button's ID in the low word; without
  // that mark the focus stays where it is.
  LRESULT answer = SendMessageA(window, DM_GETDEFID, 0, 0);
  if (HIWORD(answer) != DC_HASDEFID) return;
  HWND button = GetDlgItem(window, LOWORD(answer));
  if (button) SetFocus(button);
}

bool RestoreSavedLogin(HWND window) {
  bool focused = false;
  const char* savedName = GetSavedUserName();
  if (savedName[0]) {
    SetDlgItemTextA(window, IDC_USERNAME, savedName);
    HWND password = GetDlgItem(window, IDC_PASSWORD);
    if (password) SetFocus(password);
    focused = true;
  }
  char target[CREDENTIAL_TARGET_SIZE];
  if (!CredentialTarget(target)) return focused;
  char userName[LOGIN_FIELD_SIZE];
  CSecretBuffer<LOGIN_FIELD_SIZE> password;
  // From here on a failure still reports the focus that the saved name may have placed above.
  if (!ReadSavedCredential(target, userName, password.get())) return focused;
  SetDlgItemTextA(window, IDC_PASSWORD, password.get());
  // The edit control has its own text by now, so the copy is wiped at once instead of at the end
  // of the scope.
  password.Wipe();
  // The credential's user name replaces the one set from the configuration.
  SetDlgItemTextA(window, IDC_USERNAME, userName);
  FocusDefaultButton(window);
  return focused || userName[0] != '\0';
}

}  // namespace

bool RestoreLogin(HWND window, PFNINSTALLCHECKSTATE installCheckState) {
  if (GetPolicyNoCredentials()) {
    DestroyControl(window, IDC_CHECKSAVE);
    DestroyControl(window, IDC_PASSWORD);
    DestroyControl(window, IDC_USERNAME);
    return false;
  }
  HWND checkBox = GetDlgItem(window, IDC_CHECKSAVE);
  if (GetPolicyNoCheckSave()) {
    if (checkBox) ShowWindow(checkBox, SW_HIDE);
    return false;
  }
  if (checkBox && installCheckState) installCheckState(checkBox);
  bool ticked = GetCheckSave();
  CheckDlgButton(window, IDC_CHECKSAVE, ticked ? BST_CHECKED : BST_UNCHECKED);
  if (!ticked) return false;
  return RestoreSavedLogin(window);
}

void SaveLogin(HWND window, const char* userName, const char* password) {
  // A check box that no longer exists reads as unticked, so saving then clears the stored login.
  bool ticked = IsDlgButtonChecked(window, IDC_CHECKSAVE) == BST_CHECKED;
  SetCheckSave(ticked);
  char target[CREDENTIAL_TARGET_SIZE];
  bool hasTarget = CredentialTarget(target);
  if (ticked) {
    SetUserName(userName);
    if (hasTarget) WriteSavedCredential(target, userName, password);
  } else {
    SetUserName(nullptr);
    if (hasTarget) DeleteSavedCredential(target);
  }
}
