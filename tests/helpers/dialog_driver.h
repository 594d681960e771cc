#pragma once
// Works a dialog box of this or another process as a player would: keys go to the
// control with the focus, buttons are clicked, texts and pixels are read from outside.
#include <windows.h>
#include <string>

// The control that has the keyboard focus in the dialog's thread, or null.
HWND FocusedControl(HWND dialog);
// A key pressed and released over the focused control (the dialog's own keys, such as
// ENTER and ESC, are handled by the dialog's message loop).
bool PressKey(HWND dialog, WORD virtualKey);
// Characters typed into the focused control.
bool TypeText(HWND dialog, const char* text);
// A click on the dialog's button with the given ID.
bool ClickButton(HWND dialog, int id);
// A control's text through WM_GETTEXT, which reaches edits of other processes too.
std::string ControlText(HWND control);
std::wstring ControlTextW(HWND control);
// A rectangle of a dialog of this process, given in dialog units, in screen pixels.
RECT DialogUnitsOnScreen(HWND dialog, int x, int y, int cx, int cy);
// A control's rectangle in screen pixels.
RECT ScreenRect(HWND window);
// The colour of a pixel on the screen.
COLORREF ScreenPixel(POINT at);
