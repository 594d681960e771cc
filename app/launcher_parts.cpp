// The launcher window's stand-ins for the modules still to come (see launcher_parts.h):
// no developer menu.
#include "app/launcher_parts.h"

void ShowDeveloperMenu(HWND, int, int) {}
void RunDeveloperCommand(HWND, int, TaskbarProgress*) {}
