#pragma once
// Where patch files are downloaded to: the folder "tovanel.parts" of the game folder
// (the working directory). Each download is a part file named after its URL with a
// small text sidecar that says which version of the server's file it holds, so that a
// download cut off by anything (a lost connection, a closed window, a killed process,
// a power cut) goes on from the bytes on disk in the next run, and a completed one is
// not fetched again until its section's state is written.
//
// The game folder rather than the temporary folder: a part of a 2 GB patch survives a
// reboot and the system's cleaning of temporary files there, it lies on the volume the
// game's files go to, and a player who deletes the game deletes it too. The store never
// holds more than one section's files: a section that starts downloading removes every
// item that is not one of its own new entries, one whose state was written removes its
// items, and the folder goes when it is empty.
//
//   tovanel.parts\<16 hex digits>.part   the bytes received
//   tovanel.parts\<16 hex digits>.info   "TOVANEL-PART 1", url=, validator=, length=,
//                                        have=, crc=, complete=, check= (lines)
// The name is a 64-bit FNV-1a hash of the URL, which the sidecar holds in full.
// "have" bytes of the part are vouched for by "crc" (CRC-32): a part that was cut,
// damaged or changed between runs, or a sidecar that does not check, starts over.
#include <windows.h>
#include <stdint.h>

#include "support/file_stream.h"

constexpr char kDownloadStoreFolder[] = "tovanel.parts";
constexpr size_t kDownloadUrlSize = 1024;
constexpr size_t kValidatorSize = 160;

// What the sidecar says of one download.
struct DOWNLOADITEM {
  char url[kDownloadUrlSize];
  char validator[kValidatorSize];  // the server's ETag, else its Last-Modified; "" none
  uint32_t length;                 // the whole file's declared length; 0: unknown
  uint32_t have;                   // bytes of the part vouched for by crc
  uint32_t crc;                    // CRC-32 of those bytes
  bool complete;                   // have == length, received and checked
};

// "<store>\<hash>.part" or ".info" of url (buffers of MAX_PATH).
void DownloadItemPath(const char* url, const char* extension, char* path, size_t size);

// The item of url as a previous run left it, checked against its part: false (and
// the item removed) when there is none or it cannot be trusted. A part longer than
// "have" is cut back to it (the end of a write the sidecar never confirmed). The
// check of a large part stops when cancelEvent (may be null) is signalled: false with
// *cancelled set, and the item stays as it was.
bool LoadDownloadItem(const char* url, HANDLE cancelEvent, DOWNLOADITEM* item, bool* cancelled);
// Writes the sidecar (a new file moved over the old one). With part, its bytes are
// flushed to the disk before and the sidecar after them, so that even a power cut
// leaves it vouching only for bytes on the disk. Without (null), nothing waits for the
// disk: a flush there also waits for every other file's writes the system holds (a
// journal commit), and the next load's CRC check catches bytes a power cut lost.
bool SaveDownloadItem(const DOWNLOADITEM& item, HANDLE part);
// Deletes both files of url, and the folder when it is empty then.
void RemoveDownloadItem(const char* url);

// Opens (creating the store and the file when missing) the part of url for reading
// and writing, shared for reading.
bool OpenDownloadPart(const char* url, CHandle* part);

// The 64-bit hash an item of url is named after.
uint64_t DownloadUrlHash(const char* url);
// Goes through the store once: with keepListed, removes every item whose hash is not
// among hashes (a section that starts downloading keeps only its own new entries at
// each of its hosts); without, removes the items whose hash is (a section whose state
// was written). hashes is sorted ascending. Only the store's own files are removed;
// the folder goes when it is empty then.
void PruneDownloadStore(const uint64_t* hashes, size_t count, bool keepListed);
