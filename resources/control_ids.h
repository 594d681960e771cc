#pragma once
// The launcher window's fixed control IDs and developer commands, and the messages a
// skinned button sends its parent. Shared by the window, the login form and the skin.

#define IDC_USERNAME 101   // user-name edit
#define IDC_PASSWORD 102   // password edit
#define IDC_CHECKSAVE 103  // check box "remember the login"
#define IDC_STATUSBAR 105
#define IDC_PROGRESSBAR 106
#define IDC_BACKGROUNDMEDIA 107

// Developer-menu commands.
#define IDM_DEV_PROGRESS_DISABLED 108
#define IDM_DEV_PROGRESS_ERROR 109
#define IDM_DEV_PROGRESS_VALUE 110
#define IDM_DEV_STATUS_TEXT 111

// Sent by a skinned button to its parent: wParam the control ID, lParam the button.
#define WM_BUTTON_HOT (WM_APP + 100)
#define WM_BUTTON_NORMAL (WM_APP + 101)
