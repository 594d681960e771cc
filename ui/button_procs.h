#pragma once
// Window procedures put in front of the system's button procedure: hover tracking for
// skinned buttons and a check state that survives owner drawing.
#include <windows.h>

#include "ui/button_registry.h"

// Hover tracking ("ButtonHotTrack"): the first mouse move plays "HOVER", sets the
// record's hovering flag and sends WM_BUTTON_HOT to the parent; the leave clears it
// and sends WM_BUTTON_NORMAL (wParam the control ID, lParam the button). The previous
// procedure is kept in the record.
LRESULT CALLBACK HotTrackProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
void InstallHotTrackProc(HWND button, BUTTONRECORD* record);

// The check state of a two-state button. The system keeps no check state for an
// owner-drawn button, so while the button is owner-drawn BM_GETCHECK and BM_SETCHECK
// are answered from a state of its own (a change repaints the button); otherwise
// BM_SETCHECK is noted and passed on. Install it before the state is first set.
LRESULT CALLBACK CheckStateProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
void InstallCheckStateProc(HWND button);
