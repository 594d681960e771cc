#include "ui/launcher_accessibility.h"

#include "config/config_keys.h"
#include "resources/control_ids.h"
#include "ui/accessible_control.h"
#include "ui/button_registry.h"

namespace {

bool IsButtonClass(HWND window) {
  char className[16];
  return GetClassNameA(window, className, sizeof(className)) && lstrcmpiA(className, "Button") == 0;
}

}  // namespace

void MakeLauncherAccessible(HWND launcher) {
  MakeControlAccessible(GetDlgItem(launcher, IDC_USERNAME), AccessibleKind::Field, GetUserNameDisplayName());
  MakeControlAccessible(GetDlgItem(launcher, IDC_PASSWORD), AccessibleKind::Field, GetPasswordDisplayName());
  MakeControlAccessible(GetDlgItem(launcher, IDC_STATUSBAR), AccessibleKind::StatusLine);
  MakeControlAccessible(GetDlgItem(launcher, IDC_PROGRESSBAR), AccessibleKind::ProgressBar);
  MakeControlAccessible(GetDlgItem(launcher, IDC_CHECKSAVE), AccessibleKind::CheckBox);
  for (HWND child = GetWindow(launcher, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    if (id == IDC_CHECKSAVE || !IsButtonClass(child) || !FindButtonRecord(id)) continue;
    MakeControlAccessible(child, IsTwoStateButton(id) ? AccessibleKind::CheckBox : AccessibleKind::PushButton);
  }
}
