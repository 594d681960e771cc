#pragma once
// The per-entry callback contract shared by the ZIP and 7z readers: the reader offers
// every entry in archive order and extracts its data into the stream the callback
// hands back.
#include <windows.h>
#include <stdint.h>

class CStream;

// Set by the callback in *flags: do not read the entry's data.
constexpr uint32_t ARCHIVEENTRY_SKIP = 0x1;

// name: the entry's path with "/" separators, NUL-terminated, valid during the call.
// modified: the modification time in UTC, null when the archive has none.
// attributes: the entry's Windows attributes (0 when the archive has none); unchecked
//   archive data, so a user masks them before passing them to the system.
// size: the uncompressed size.
// *output: null on entry; the callback may store a stream (one reference, which the
//   reader releases) to receive the data, or leave it null for a directory or a
//   skipped entry. An entry without an output stream is not read.
// Returns false to stop the walk (the reader then fails with its "refused" code).
typedef bool (*ArchiveEntryCallback)(const char* name, const FILETIME* modified,
                                     uint32_t attributes, uint64_t size, void* context,
                                     uint32_t* flags, CStream** output);

// Called once the data of an entry that had an output stream was written and checked
// (the reader has released the stream by then): the moment a file written beside its
// target may take the target's place. False stops the walk as a refusal does.
typedef bool (*ArchiveEntryWritten)(void* context);
