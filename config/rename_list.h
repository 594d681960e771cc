#pragma once
// The rename list: each key of "Loriat.PatchRenameList" names a file in the game
// folder (the current folder) and its value the file's new name. Applied on the
// worker thread after the patch processes.
#include <stdint.h>

constexpr const char kPatchRenameSection[] = "Loriat.PatchRenameList";

typedef bool (*PATCHRENAMEPROC)(uint32_t number, const char* from, const char* to, void* user);
// Calls the callback for each entry in order until it returns false.
void EnumeratePatchRenames(PATCHRENAMEPROC callback, void* user);

// A name the rename list may touch: not empty, relative to the game folder, without a
// drive or stream colon, and without a parent step in either slash form.
bool IsRenameNameAllowed(const char* name);

// Renames every allowed entry whose file exists, replacing an existing target in the
// same move. An entry whose two names are one file is skipped, and a failed move
// leaves both files; failures are skipped. The result is the number of files renamed.
uint32_t ApplyPatchRenameList();
