#pragma once
// Background media built into the executable: a resource of type "MEDIA" named like
// the configured file ("MediaBackground"), played from a temporary copy, because the
// system's players only open files.
#include <windows.h>
#include <stddef.h>

constexpr const char kMediaResourceType[] = "MEDIA";

// When module carries the media resource name, writes it to a new file "~mpvXXXX.<ext>"
// in the temporary folder (ext: the name's extension, which the players go by) and
// returns true with its path and *holder, a handle that reads it and lets the players
// read it too, but lets nobody delete it: a later launcher's sweep of stale copies
// (support/temp_sweep.h) passes it over while it is held. The caller closes the
// holder, then deletes the file, when playback is over.
bool WriteBuiltInMedia(HMODULE module, const char* name, char* path, size_t size, HANDLE* holder);
