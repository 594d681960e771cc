#pragma once
// The launcher out of the way while the client runs: minimised and hidden, with an
// icon in the notification area, its messages still pumped.
#include <windows.h>

// Returns when process is signalled. Unless "PolicyNoTrayIcon", a notification icon
// (icon 1, tip string 1004) stands for the hidden window meanwhile. The process runs
// at idle priority while it waits. The window is restored afterwards.
void WaitForClient(HWND window, HANDLE process);
