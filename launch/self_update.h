#pragma once
// Replacing the running launcher with a new version delivered by the patch run.
//
// A running executable cannot be deleted but can be renamed: the old launcher swaps
// its file with the update file and starts the new version, which removes the old
// file once the old process has ended. When a rename fails, the update file is
// started as installer ("/UPDATE:" argument), waits for the old launcher to end,
// copies itself over it and starts it.

#include <windows.h>
#include <stddef.h>

// The file name the patch run delivers a new launcher under, resolved against the
// current folder.
constexpr const char kLauncherUpdateFile[] = "tovanel.new";

// Worker thread, after the patch jobs. Checks that the update file is a complete
// Windows x64 executable image (and, when the running launcher is signed, that it
// carries a valid signature of the same subject), then swaps the executables and
// starts the new version with this process's command line, or starts the update
// file as installer when one of the renames fails. True when a new version was put
// in place or an installer was started (also when starting the swapped-in version
// failed): the caller tells the user and closes. False when nothing was started;
// the launcher goes on unchanged.
bool PrepareLauncherUpdate(const char* updateFile);

// First thing at every start, before the command line is examined. With a valid
// installer argument ("/UPDATE:" 0x01 <launcher path> 0x01) in a process running
// from the update file it completes the update and ends the process with exit
// code 0; otherwise it removes a leftover update file, waiting for a previous
// launcher that still runs from it. The installer waits for the previous launcher's
// process as long as it runs; the waits for files are bounded (see self_update.cpp).
void FinishLauncherUpdate(const char* updateFile);

// The bound of the waits for a file that another process holds open: 5 minutes.
// The self-update tests shorten it.
void SetHeldFileWaitLimit(DWORD milliseconds);

// Finds the installer argument in a command line: "/UPDATE:", the byte 0x01, a path
// of 1 to 259 characters without 0x01, and a closing 0x01 that ends the command
// line. Copies the path into target (size bytes). False for anything else, which
// then counts as a normal start.
bool FindInstallerTarget(const char* commandLine, char* target, size_t size);
