#pragma once
// The launcher's status line (a static control): its colours over the skin and its
// text, shortened in the middle with "..." when it does not fit.
#include <windows.h>
#include <stddef.h>

#include "ui/edit_colors.h"  // EDITSKIN: what transparent controls need of the skin

// The answer to WM_CTLCOLORSTATIC by "StatusBackground": 1 the skin behind the
// control, 2 a solid "StatusBackgroundColor" (made anew at every call), both with
// "StatusForegroundColor" text; null without the skin's background or for other values.
HBRUSH ColorStatusBar(HDC dc, HWND control, const EDITSKIN* skin);
// Deletes the brush of "StatusBackground" 2 (with the skin's other objects).
void ReleaseStatusBrush();

// Puts text into the launcher's control, shortened to "first...last" characters
// when it is wider than the control.
void SetStatusLineText(HWND launcher, int controlId, const char* text);
// The text last given to SetStatusLineText, in full (the tooltip shows it).
const char* StatusLineFullText();

// For a text wider than width: true with *kept, the number of leading and of
// trailing characters that fit around "..."; false when the text fits, when not even
// one of each fits, or when a measurement fails.
bool FitMiddleEllipsis(HDC dc, const char* text, int width, size_t* kept);
