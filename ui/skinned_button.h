#pragma once
// The launcher's configured buttons: one "Button" child per section
// "Loriat.Buttons.<name>", drawn from the skin's image strip of that name when there
// is one (ApplySkin makes such buttons owner-drawn and one frame in size).
#include <windows.h>

constexpr const char kInvalidButtonText[] = "Invalid button identifier.";
constexpr const char kButtonFailedText[] = "Failed to create button.";

// The button of the section "Loriat.Buttons." + buttonName, e.g. "START#1" (control
// ID 1, the default button; without "#" the next automatic ID). Push buttons for
// action types other than 11 to 14, check boxes for those, with their initial state:
// 11 checked when the background media starts by itself, 12 when the sounds are on,
// 13 by the exit code of its program (0 or 1; any other outcome removes the button),
// 14 unchecked with its group hidden. A refused name or a failed creation shows its
// own box (error icon, the name as caption) and returns false.
bool CreateSkinnedButton(HWND launcher, const char* buttonName);

// The frame of a strip that shows a button in an owner-draw state: 2 pressed, else 1
// focused or 0, plus 3 when hot (only with hot tracking, whose strips have the hot
// frames); a checked two-state button takes the frames after the unchecked ones.
int SkinnedButtonFrame(UINT itemState, bool checked, bool hotTrack);

// WM_DRAWITEM of the launcher: false (not handled) unless the control has a strip.
// A button counts as hot while the mouse is inside it, also when the system repaints
// it. With "ButtonTransparency" the button's region becomes the frame's outline.
bool DrawSkinnedButton(HWND launcher, const DRAWITEMSTRUCT* item);
