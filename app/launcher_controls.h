#pragma once
// The launcher window's fixed control IDs, developer commands and private messages.
#include <windows.h>

#include "launch/login_form.h"  // IDC_USERNAME 101, IDC_PASSWORD 102, IDC_CHECKSAVE 103
#include "patcher/patch_process.h"

constexpr int IDC_STATUSBAR = 105;
constexpr int IDC_PROGRESSBAR = 106;
constexpr int IDC_BACKGROUNDMEDIA = 107;

// Developer-menu commands.
constexpr int IDM_DEV_PROGRESS_DISABLED = 108;
constexpr int IDM_DEV_PROGRESS_ERROR = 109;
constexpr int IDM_DEV_PROGRESS_VALUE = 110;
constexpr int IDM_DEV_STATUS_TEXT = 111;

constexpr UINT WM_PATCH_STATUS = WM_APP;          // sent by the Status callback
constexpr UINT WM_PATCH_PROGRESS = WM_APP + 1;    // sent by the progress callbacks
constexpr UINT WM_CLOSE_REQUEST = WM_APP + 3;     // posted: close once the worker is idle
constexpr UINT WM_AUTO_ENTER = WM_APP + 4;        // posted: run the action of control 1
constexpr UINT WM_BUTTON_HOT = WM_APP + 100;      // wParam control ID, lParam the button
constexpr UINT WM_BUTTON_NORMAL = WM_APP + 101;
static_assert(WM_CLOSE_REQUEST == WM_PATCH_LAUNCHER_UPDATED, "the update check closes the window");
static_assert(WM_AUTO_ENTER == WM_PATCH_AUTO_ENTER, "the automatic start job asks the window");

// Timer of the pending status text.
constexpr UINT_PTR kStatusTimer = 2;
constexpr UINT kStatusTimerMs = 200;
