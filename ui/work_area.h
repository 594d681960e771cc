#pragma once
// Placing a window on the work area of its monitor.
#include <windows.h>

// Where rect (its size counts, not its place) goes on work: centred, moved down by
// percent of the work area's height (negative moves it up), then moved back inside
// the work area, right and bottom edges first. Returns the top-left corner.
POINT PlaceOnWorkArea(const RECT& work, const RECT& rect, int percent);

// Moves and sizes window to rect placed by PlaceOnWorkArea on the work area of the
// monitor nearest to it (the primary work area when the system cannot say). For a
// child window the result is taken into its parent's client coordinates.
bool PlaceRectOnWorkArea(HWND window, const RECT* rect, int percent);
