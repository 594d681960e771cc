#include "support/file_replace.h"

#include <string.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr size_t kBesideNameRoom = 16;  // "\~newNNNN.tmp" and the NUL

// A read-only file can be neither deleted nor replaced until the attribute is gone.
bool DeleteNewFile(const char* path) {
  if (DeleteFileA(path)) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path) != FALSE;
}

bool Wrap(HANDLE handle, CStream** out) {
  if (CreateFileStreamFromHandle(handle, out)) return true;
  CloseHandle(handle);
  SetLastError(ERROR_OUTOFMEMORY);
  return false;
}

// A unique file in the target's folder; its name is an allocation.
HANDLE CreateBeside(const char* target, DWORD attributes, char** name) {
  *name = nullptr;
  const char* slash = FindLastAnsiChar(target, '\\');
  size_t folderLength = slash ? static_cast<size_t>(slash - target) : 0;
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
  CreateUniqueFile(text, "~new", "tmp", attributes, FILE_SHARE_READ, buffer.as<char>(),
                   folderLength + 2 + kBesideNameRoom, &handle);
  if (handle != INVALID_HANDLE_VALUE) *name = static_cast<char*>(buffer.release());
  return handle;
}

}  // namespace

CFileReplace::~CFileReplace() { Abandon(); }

void CFileReplace::Clear() {
  if (target_) Free(target_);
  if (beside_) Free(beside_);
  target_ = nullptr;
  beside_ = nullptr;
  targetAttributes_ = INVALID_FILE_ATTRIBUTES;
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
  HANDLE handle = CreateFileA(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, attributes, nullptr);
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
  target_ = static_cast<char*>(owned.release());
  beside_ = beside;
  targetAttributes_ = existing;
  return true;
}

bool CFileReplace::Commit() {
  if (!target_) return true;
  if (!beside_) {
    Clear();
    return true;
  }
  bool readOnly = targetAttributes_ != INVALID_FILE_ATTRIBUTES &&
                  (targetAttributes_ & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesA(target_, targetAttributes_ & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExA(beside_, target_, MOVEFILE_REPLACE_EXISTING)) {
    DWORD error = GetLastError();
    if (readOnly) SetFileAttributesA(target_, targetAttributes_);
    Abandon();
    SetLastError(error);
    return false;
  }
  Clear();
  return true;
}

void CFileReplace::Abandon() {
  if (!target_) return;
  DWORD error = GetLastError();
  DeleteNewFile(beside_ ? beside_ : target_);
  Clear();
  SetLastError(error);
}
