#pragma once
// The launcher process from entry to exit; its result is the exit code.
int LauncherMain();
