#pragma once
// Background media built into the executable: a resource of type "MEDIA" named like
// the configured file ("MediaBackground"), played from a temporary copy, because the
// system's players only open files.
#include <windows.h>
#include <stddef.h>

constexpr const char kMediaResourceType[] = "MEDIA";

// When module carries the media resource name, writes it to a new file "~mpvXXXX.<ext>"
// in the temporary folder (ext: the name's extension, which the players go by) and
// returns true with its path. The caller deletes the file when playback is over.
bool WriteBuiltInMedia(HMODULE module, const char* name, char* path, size_t size);
