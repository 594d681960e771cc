#pragma once
// The launcher's keyboard, before the dialog keys of its message loop: TAB and
// SHIFT+TAB move through the controls that take the focus in the order a player reads
// the window (from the top, then from the left), whatever the order the
// configuration made them in; ENTER on a focused button presses that button, as SPACE
// does (the button's own key). ENTER elsewhere, the check box included, stays the
// default button's (ID 1), ESC the close button's (see the launcher's OnCommand).
#include <windows.h>

// True when the message was the launcher's key and has been handled.
bool TranslateLauncherKey(HWND launcher, const MSG* message);

// The next (or previous) direct child of launcher that is visible, enabled and has
// WS_TABSTOP, in reading order after from (from the start when from is none of them),
// wrapping around; null when there is none.
HWND NextTabStopInReadingOrder(HWND launcher, HWND from, bool backwards);
