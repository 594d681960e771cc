#pragma once
// Controls that show text in the window font grow to hold it. The font is made for the
// screen's DPI (PointsToHeight), while the skin and the configured places are pixels:
// at 144 DPI a 9-point line is half as tall again as the place made for it at 96 DPI.
#include <windows.h>

// After the fonts are set: the account and password fields and the status line become
// at least one line of their font tall, and a check box that the system draws (no
// strip) also wide enough for its box and label. A control grows about its middle
// and never shrinks; the window and the skin keep their size.
void FitControlsToFonts(HWND launcher);

// The window size a control needs for one line of text in its font: the line's height
// and margin (or the height of what is beside it, a check box's box, when taller),
// and with wantWidth the width of text, the box and the margin; plus the control's own
// frame. Never less than the size it has.
SIZE SizeForText(HWND control, const char* text, bool wantWidth, SIZE beside, int margin);
