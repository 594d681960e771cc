#pragma once
// The launcher that started this process, found as the parent process.
#include <windows.h>

// A handle (SYNCHRONIZE) on this process's parent when it is still running, was
// created before this process (so its id was not reused) and runs from one of the
// given files (by full path, compared without letter case, or by file identity).
// Null otherwise. The caller closes the handle.
HANDLE OpenParentRunningFrom(const char* const* images, size_t count);
