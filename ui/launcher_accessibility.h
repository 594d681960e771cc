#pragma once
// What a screen reader finds in the launcher window: every control a player uses,
// with its name, role and state (see accessible_control.h).
#include <windows.h>

// After the skin has been applied (it makes skinned buttons owner-drawn): the login
// fields named by "IDC_USERNAME.DisplayName" and "IDC_PASSWORD.DisplayName", the
// check box, every configured button as a push button or, for the two-state types, a
// check box, the status line as text and the progress bar with its value.
void MakeLauncherAccessible(HWND launcher);
