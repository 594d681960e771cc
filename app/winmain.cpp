/*
 * Enters the program through LauncherMain, whose result becomes the exit code.
 */
#include <windows.h>
#include "app/launcher_main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return LauncherMain(); }
