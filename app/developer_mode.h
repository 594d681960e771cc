#pragma once
// Developer mode's menu on the launcher window. Whoever prepares a configuration uses
// it to drive the progress bar, the taskbar display and the status line by hand and
// check the window's look without a patch run. The launcher shows it, in developer
// mode only, for a right click on its background.
#include <windows.h>

struct TaskbarProgress;

// Tracks the developer menu at (x, y) in screen coordinates with launcher as owner;
// the chosen entry arrives as a WM_COMMAND of the launcher (one of the IDs below).
void ShowDeveloperMenu(HWND launcher, int x, int y);

// The menu's commands (IDM_DEV_* of resources/control_ids.h, 108 to 111).
bool IsDeveloperCommand(int commandId);
// 108 "Disabled": the taskbar display off, the bar unchanged. 109 "Error State": both
// marked as failed. 110 "Set Value...": a percentage (or indeterminate) chosen from a
// list, shown as patch progress is, so "ProgressValueMode" applies. 111 "Set Status
// Text...": a text entered by hand for the status line.
void RunDeveloperCommand(HWND launcher, int commandId, TaskbarProgress* taskbar);

// The About box's notice in developer mode: the fingerprint of the key that patch lists
// must be signed with ("PatchSignatureKey"), so that whoever prepares the launcher sees
// it is theirs; or that patches are not checked. Lines end with CR LF.
void FormatDeveloperNotice(const char* product, char* text, size_t size);
