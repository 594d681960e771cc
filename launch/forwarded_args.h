#pragma once
// The launcher's own command-line arguments passed on to the client, chosen by
// "ExternalArgs": a selector of decimal digits picks an argument by its position (0 is
// the launcher's path), any other selector names an argument that is forwarded with
// the one after it. Arguments beginning with "-tovanel:" never count.
#include <windows.h>

// *text is a new allocation (freed with Free) holding every forwarded piece followed
// by one blank, or null when "ExternalArgs" is empty. A failure shows 1051 with rune
// A, T or M and gives false; unusable selectors show 1051 with rune N, K or V in
// developer mode only and are skipped.
bool BuildForwardedArguments(HWND window, char** text);
// The same over a given command line instead of the process's own.
bool BuildForwardedArgumentsFrom(HWND window, const char* commandLine, char** text);
