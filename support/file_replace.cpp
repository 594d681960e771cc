#include "support/file_replace.h"

#include <string.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The longest form takes 13 characters and the NUL, 14 in all.
constexpr size_t kBesideNameRoom = 16;  // "\~newNNNN.tmp" and the NUL
// DELETE: the new file is renamed or deleted through its own handle.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// A read-only file can be neither deleted nor replaced until the attribute is gone.
bool DeleteNewFile(const char* path) {
  if (DeleteFileA(path)) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path) != FALSE;
}

// Takes over the handle in either case: the stream owns it on success, and on failure it is closed
// here, so a caller must not close it again.
bool Wrap(HANDLE handle, CStream** out) {
  if (CreateFileStreamFromHandle(handle, out)) return true;
  CloseHandle(handle);
  SetLastError(ERROR_OUTOFMEMORY);
  return false;
}

// The rename through the open handle spares the file system a second open of the new
// file by its name.
bool RenameOpenFile(HANDLE handle, const char* target) {
  char full[MAX_PATH];
  // When the buffer is too small the return value is the size needed, hence the test against
  // sizeof(full). Any failure in this function just sends Commit on to MoveFileExA.
  DWORD length = GetFullPathNameA(target, sizeof(full), full, nullptr);
  if (length == 0 || length >= sizeof(full)) return false;
  int count = MultiByteToWideChar(CP_ACP, 0, full, -1, nullptr, 0);
  if (count <= 0) return false;
  size_t size = sizeof(FILE_RENAME_INFO) + static_cast<size_t>(count) * sizeof(wchar_t);
  CAllocPtr buffer(AllocateZeroed(size));
  if (!buffer) return false;
  FILE_RENAME_INFO* info = buffer.as<FILE_RENAME_INFO>();
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  // The length is in bytes and leaves out the NUL that count includes: C:\a.txt gives count 9 and
  // a length of 16.
  info->FileNameLength = static_cast<DWORD>(count - 1) * sizeof(wchar_t);
  MultiByteToWideChar(CP_ACP, 0, full, -1, info->FileName, count);
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(size)) != FALSE;
}

// Marks the open file for deletion when its handle closes (or, on = false, takes the
// mark back); false where the file system (or a read-only attribute) refuses.
bool DeleteOnClose(HANDLE handle, bool on = true) {
  FILE_DISPOSITION_INFO info = {static_cast<BOOLEAN>(on ? TRUE : FALSE)};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof(info)) != FALSE;
}

// A unique file in the target's folder; its name is an allocation.
HANDLE CreateBeside(const char* target, DWORD attributes, char** name) {
  *name = nullptr;
  const char* slash = FindLastAnsiChar(target, '\\');
  size_t folderLength = slash ? static_cast<size_t>(slash - target) : 0;
  // The two extra bytes are for the backslash a root needs and for the NUL; without a folder they
  // hold "." and its NUL.
  CAllocPtr folder(Allocate(folderLength + 2));
  CAllocPtr buffer(Allocate(folderLength + 2 + kBesideNameRoom));
  if (!folder || !buffer) {
    SetLastError(ERROR_OUTOFMEMORY);
    return INVALID_HANDLE_VALUE;
  }
  char* text = folder.as<char>();
  if (slash) {
    memcpy(text, target, folderLength);
    // "C:\x" lives in "C:\", not in "C:" (the current folder of drive C).
    if (folderLength == 0 || text[folderLength - 1] == ':') text[folderLength++] = '\\';
    text[folderLength] = '\0';
  } else {
    memcpy(text, ".", 2);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  CreateUniqueFile(text, "~new", "tmp", kAccess, attributes, FILE_SHARE_READ, buffer.as<char>(),
                   folderLength + 2 + kBesideNameRoom, &handle);
  // The name passes to the caller only together with an open handle.
  if (handle != INVALID_HANDLE_VALUE) *name = static_cast<char*>(buffer.release());
  return handle;
}

}  // namespace

CFileReplace::~CFileReplace() { Abandon(); }

void CFileReplace::Clear() {
  StreamRelease(&stream_);
  handle_ = INVALID_HANDLE_VALUE;
  if (target_) Free(target_);
  if (beside_) Free(beside_);
  target_ = nullptr;
  beside_ = nullptr;
  targetAttributes_ = INVALID_FILE_ATTRIBUTES;
  deleteOnClose_ = false;
}

bool CFileReplace::Begin(const char* target, DWORD attributes, uint32_t flags, CStream** out) {
  *out = nullptr;
  Abandon();
  char* copy = DuplicateString(target);
  if (!copy) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  CAllocPtr owned(copy);
  // The common case of a fresh installation costs one call: the target itself.
  HANDLE handle = CreateFileA(target, kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, attributes,
                              nullptr);
  char* beside = nullptr;
  DWORD existing = INVALID_FILE_ATTRIBUTES;
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    existing = GetFileAttributesA(target);
    if (existing == INVALID_FILE_ATTRIBUTES) return false;
    if ((existing & FILE_ATTRIBUTE_DIRECTORY) ||
        ((flags & REPLACE_KEEPATTRIBUTES) && (existing & FILE_ATTRIBUTE_READONLY))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    DWORD besideAttributes = attributes;
    if ((flags & REPLACE_KEEPATTRIBUTES) && (existing & kKeptAttributes)) {
      besideAttributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | (existing & kKeptAttributes);
    }
    handle = CreateBeside(target, besideAttributes, &beside);
    if (handle == INVALID_HANDLE_VALUE) return false;
  }
  if (!Wrap(handle, out)) {
    DWORD error = GetLastError();
    DeleteNewFile(beside ? beside : target);
    if (beside) Free(beside);
    SetLastError(error);
    return false;
  }
  (*out)->AddRef(&stream_);
  handle_ = handle;
  // Until the commit the system deletes the new file when its handle closes, so that a
  // process that is killed or crashes while writing leaves neither a "~new" file nor a
  // half-written target behind.
  deleteOnClose_ = DeleteOnClose(handle);
  target_ = static_cast<char*>(owned.release());
  beside_ = beside;
  targetAttributes_ = existing;
  return true;
}

bool CFileReplace::Commit() {
  if (!target_) return true;
  if (deleteOnClose_ && !DeleteOnClose(handle_, false)) {
    DWORD error = GetLastError();
    Abandon();
    SetLastError(error);
    return false;
  }
  deleteOnClose_ = false;
  if (!beside_) {
    Clear();
    return true;
  }
  bool readOnly = targetAttributes_ != INVALID_FILE_ATTRIBUTES &&
                  (targetAttributes_ & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesA(target_, targetAttributes_ & ~FILE_ATTRIBUTE_READONLY);
  bool moved = RenameOpenFile(handle_, target_);
  StreamRelease(&stream_);
  if (!moved) moved = MoveFileExA(beside_, target_, MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (!moved) {
    DWORD error = GetLastError();
    if (readOnly) SetFileAttributesA(target_, targetAttributes_);
    Abandon();
    SetLastError(error);
    return false;
  }
  Clear();
  return true;
}

// Keeps the caller's last error, so it can run on a failure path or from the destructor without
// hiding the cause.
void CFileReplace::Abandon() {
  if (!target_) return;
  DWORD error = GetLastError();
  // After a failed move in Commit stream_ is already null and handle_ is closed, so the file is
  // then deleted by name.
  bool gone = stream_ && DeleteOnClose(handle_);
  StreamRelease(&stream_);
  if (!gone) DeleteNewFile(beside_ ? beside_ : target_);
  Clear();
  SetLastError(error);
}
