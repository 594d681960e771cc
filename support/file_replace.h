#pragma once
// Writing a file so that a failed write never loses the file it replaces: the content
// goes into a new file, which takes the target's place in one step once it is
// complete. When no file of the target's name exists yet, the new file is the target
// itself (no second name, no move); otherwise it is a unique file "~newNNNN.tmp"
// beside the target, renamed over it through the handle still open on it (MoveFileExA
// where the file system refuses that). Until the commit the new file is marked for
// deletion when its handle closes: a process ended while writing leaves nothing. So
// until then it is read and written through the stream only: Windows refuses to open a
// file marked for deletion by its name (Wine does not).
#include <windows.h>
#include <stdint.h>

class CStream;

// An existing target's hidden, system, archive and not-indexed bits stay on the new
// file, and a read-only target is refused (as CreateWriteStream treats it). Without
// this flag the new file carries only the attributes given, and a read-only target is
// replaced all the same.
constexpr uint32_t REPLACE_KEEPATTRIBUTES = 0x1;

class CFileReplace {
 public:
  CFileReplace() = default;
  // Abandons a new file that was neither committed nor abandoned.
  ~CFileReplace();
  CFileReplace(const CFileReplace&) = delete;
  CFileReplace& operator=(const CFileReplace&) = delete;

  // Creates the new file for reading and writing and hands out a stream over it (one
  // reference, the caller's). False with the Windows error, nothing created:
  // ERROR_PATH_NOT_FOUND when the target's folder is missing, ERROR_ACCESS_DENIED for a
  // folder of that name or (REPLACE_KEEPATTRIBUTES) a read-only file.
  bool Begin(const char* target, DWORD attributes, uint32_t flags, CStream** out);
  // Puts the new file in place once the caller has released the stream. False with
  // the Windows error: the new file is removed and the target is as it was.
  bool Commit();
  // Removes the new file (once the caller has released the stream); the target stays.
  void Abandon();

  bool Pending() const { return target_ != nullptr; }
  const char* Target() const { return target_; }

 private:
  void Clear();

  CStream* stream_ = nullptr;  // our own reference: the handle stays open until the end
  HANDLE handle_ = INVALID_HANDLE_VALUE;  // owned by stream_
  char* target_ = nullptr;  // null when nothing is pending
  char* beside_ = nullptr;  // the file written beside the target, or null
  DWORD targetAttributes_ = INVALID_FILE_ATTRIBUTES;
  bool deleteOnClose_ = false;  // the new file is marked for deletion when closed
};
