#pragma once
// What the launcher window calls in the modules that come with later work: the
// developer menu. Each declaration moves to its own module when that module is built;
// launcher_parts.cpp holds what the window needs until then.
#include <windows.h>

struct TaskbarProgress;

// Developer mode.
void ShowDeveloperMenu(HWND launcher, int x, int y);
// Commands 108 to 111 of the developer menu.
void RunDeveloperCommand(HWND launcher, int commandId, TaskbarProgress* taskbar);
