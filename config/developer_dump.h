#pragma once
// The developer dump: the loaded configuration written as an INI file into the
// temporary folder and opened with the shell, so that whoever prepares a launcher sees
// what it actually read. Keys beginning with "_" (the launcher's own state) are left out.
#include <windows.h>
#include <shellapi.h>

#include "config/config_store.h"

// Writes the dump text to an open file; false when a write failed.
bool WriteDeveloperDump(const CConfigStore* store, HANDLE file);
// The shell request that opens the dump at path: default verb, no owner window, no
// parameters or folder, mask 0x100, shown normally.
void MakeDeveloperDumpRequest(const char* path, SHELLEXECUTEINFOA* info);
// A new "~devXXXX.ini" in the temporary folder, kept, then opened with the shell.
bool ShowDeveloperDump(const CConfigStore* store);
