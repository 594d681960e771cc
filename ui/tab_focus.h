#pragma once
// Moving the keyboard focus to the next control that takes it.
#include <windows.h>

// The first visible, enabled WS_TABSTOP descendant after the one that has the focus
// (from the start when none has it), else the first such descendant before it. False
// when there is none.
bool FocusNextTabStop(HWND window);
