#pragma once
// The launcher window's private messages; its control IDs are in resources/control_ids.h.
#include <windows.h>

#include "patcher/patch_process.h"
#include "resources/control_ids.h"

constexpr UINT WM_PATCH_STATUS = WM_APP;          // sent by the Status callback
constexpr UINT WM_PATCH_PROGRESS = WM_APP + 1;    // sent by the progress callbacks
constexpr UINT WM_CLOSE_REQUEST = WM_APP + 3;     // posted: close once the worker is idle
constexpr UINT WM_AUTO_ENTER = WM_APP + 4;        // posted: run the action of control 1
static_assert(WM_CLOSE_REQUEST == WM_PATCH_LAUNCHER_UPDATED, "the update check closes the window");
static_assert(WM_AUTO_ENTER == WM_PATCH_AUTO_ENTER, "the automatic start job asks the window");

// Timer of the pending status text.
constexpr UINT_PTR kStatusTimer = 2;
constexpr UINT kStatusTimerMs = 200;
