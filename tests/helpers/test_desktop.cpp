/*
 * Saves the user's "Desktop" registry value, replaces it with the path of a test folder and puts
 * it back on destruction. The key stays open in between for the restore.
 */
#include "tests/helpers/test_desktop.h"

#include <string.h>

namespace {

constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

}  // namespace

CTestDesktop::CTestDesktop() : folder_("desktop") {
  RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
  DWORD size = sizeof(previous_);
  hadPrevious_ = RegQueryValueExA(key_, "Desktop", nullptr, &previousType_, reinterpret_cast<BYTE*>(previous_),
                                  &size) == ERROR_SUCCESS;
  const std::string& path = folder_.Path();
  RegSetValueExA(key_, "Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
}

CTestDesktop::~CTestDesktop() {
  if (hadPrevious_) {
    // The saved type is written back too, since a value with variables such as %USERPROFILE% is
    // expanded only as REG_EXPAND_SZ.
    RegSetValueExA(key_, "Desktop", 0, previousType_, reinterpret_cast<const BYTE*>(previous_),
                   static_cast<DWORD>(strlen(previous_) + 1));
  } else {
    // Without an earlier value, removing ours restores the former state.
    RegDeleteValueA(key_, "Desktop");
  }
  RegCloseKey(key_);
}
