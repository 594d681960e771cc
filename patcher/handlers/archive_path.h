#pragma once
// The check every archive entry name passes before it becomes a path below the game
// folder.

// name uses "/" as its separator. False for a name that could reach outside the
// current folder or that Windows would read as something other than a plain relative
// path: empty; beginning with "/"; a component made only of dots and blanks (".",
// "..", ".. ", "..."), which Windows folds into the folder itself or its parent; any of \ " : * ? < > |
// (drive letters, alternate data streams, wildcards) or a control character; a
// component naming a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, also
// with an extension). Empty components ("a//b", a trailing "/" of a directory entry)
// are allowed. The name is read by character in the ANSI code page (a double-byte
// character whose second byte is "\" or "|" is a plain character), and a name that is
// no valid text of that code page is refused.
bool IsSafeArchivePath(const char* name);
