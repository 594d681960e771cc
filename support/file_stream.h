#pragma once
// Files as streams, unique temporary files, folders and resources.
#include <windows.h>
#include <stdint.h>
#include "support/stream.h"

// The stream owns the handle from then on.
bool CreateFileStreamFromHandle(HANDLE handle, CStream** out);
// Opens with CreateFileA/W and wraps the handle; *outHandle (optional) is the raw
// handle, owned by the stream. On failure *outHandle is INVALID_HANDLE_VALUE and
// *out null; a wrapping failure sets ERROR_OUTOFMEMORY.
bool OpenFileStream(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile,
                    HANDLE* outHandle, CStream** out);
bool OpenFileStreamW(const wchar_t* path, DWORD access, DWORD share,
                     SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flagsAndAttributes,
                     HANDLE templateFile, HANDLE* outHandle, CStream** out);
// OPEN_EXISTING for reading, trying ever wider share modes.
bool OpenReadStream(const char* path, DWORD flagsAndAttributes, HANDLE* outHandle, CStream** out);
// CREATE_ALWAYS for reading and writing, keeping an existing file's attributes.
bool CreateWriteStream(const char* path, DWORD flagsAndAttributes, HANDLE* outHandle,
                       CStream** out);
// A new unique file "<prefix>XXXX.tmp" in the user's temporary folder, deleted by
// the system when the stream is released. Prefix: at most 4 characters.
bool CreateTempStream(const char* prefix, DWORD share, HANDLE* outHandle, CStream** out);

// Returns the 16-bit number used; 0 with a Windows error other than 0 is failure.
// fixedNumber != 0 only formats the name. keep: no delete-on-close.
unsigned CreateUniqueTempFile(const char* folder, const char* prefix, const char* extension,
                              unsigned fixedNumber, char* outName, size_t nameSize, DWORD share,
                              bool keep, HANDLE* outHandle);
// The same loop for any new unique file "<folder>\<prefix:4><NNNN>.<extension>": made
// with CREATE_NEW and the given access, flags and attributes.
unsigned CreateUniqueFile(const char* folder, const char* prefix, const char* extension,
                          DWORD access, DWORD flagsAndAttributes, DWORD share, char* outName,
                          size_t nameSize, HANDLE* outHandle);
// In the user's temporary folder, with a handle; INVALID_HANDLE_VALUE on failure.
HANDLE MakeTempFileName(const char* prefix, const char* extension, DWORD share, bool keep,
                        char* outName, size_t nameSize);
bool GetTempFolder(char* buffer, size_t size);
// True only when the last folder was created now; an existing one gives false with
// ERROR_ALREADY_EXISTS. Missing parents are created.
bool CreateFolderPath(const char* path);
bool IsExistingFile(const char* path);
bool LoadResourceBytes(HMODULE module, const char* type, const char* name, DWORD* outSize,
                       const void** outBytes);

// Owns one kernel handle (INVALID_HANDLE_VALUE or null mean none).
class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(HANDLE h) : h_(h) {}
  ~CHandle() { Close(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  CHandle(CHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  CHandle& operator=(CHandle&& o) noexcept { if (this != &o) { Close(); h_ = o.h_; o.h_ = nullptr; } return *this; }
  void Close() { if (IsValid()) CloseHandle(h_); h_ = nullptr; }
  HANDLE Detach() { HANDLE h = h_; h_ = nullptr; return h; }
  void Attach(HANDLE h) { Close(); h_ = h; }
  HANDLE get() const { return h_; }
  bool IsValid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = nullptr;
};
