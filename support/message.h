#pragma once
// Message boxes to the user: caption string 1004 (the launcher's title), texts given
// directly or as string-table IDs, formatted printf-style.
#include <windows.h>
#include <stddef.h>

#include "support/allocator.h"

// A string-table ID in place of a text (any value below 0x10000).
inline const char* MessageId(UINT id) { return reinterpret_cast<const char*>(static_cast<ULONG_PTR>(id)); }

// Strings load from the owner's instance, or without owner from the executable.
// The result is MessageBoxA's.
int ShowMessage(HWND owner, const char* textOrId, UINT flags);
// The format (or the ID, loaded into 1,024 bytes) formatted and cut to 1,023
// characters, then ShowMessage.
int ShowMessageFormat(HWND owner, UINT flags, const char* formatOrId, ...);
// ShowMessageFormat with MB_ICONERROR.
int ShowErrorFormat(HWND owner, const char* formatOrId, ...);

// The allocator's failure handler: asks the user to retry (MEMFAIL_RETRY) or not.
int OnOutOfMemory(size_t totalBytes, size_t payloadBytes, const MEMSTATS* stats, void* user);
