#pragma once
// The launcher window without a skin ("BGSKIN" neither built in nor in the skin
// folder): a plain framed window on the system's colours, so that an operator who
// forgot the skin still gets a usable launcher instead of controls piled at the
// top-left corner.
#include <windows.h>

// The login row, the status line and a plainly drawn progress bar side by side, the
// configured buttons and panes at their own rectangles; the window is as large as
// what it holds and centred on the work area.
void ApplyPlainLayout(HWND launcher);

// After the controls changed their sizes (the fonts made them grow): the plain window
// becomes as large as what it holds again, and the background media covers it.
void FitPlainWindow(HWND launcher);
