/*
 * Unpacks an archive into the file system, or deletes the files and folders it lists, depending on
 * HANFLAG_DELETE. ProcessArchive passes the format's walk function a static callback with this
 * object as context, and the callback forwards each entry to Extract or Delete. Both get their
 * local path from MakePath, which reads format_, so they work only during a walk. An extracted
 * file goes through pending_: ExtractFile begins it, the reader fills the stream, and
 * WrittenCallback commits it before the next entry. Folders to delete are collected in
 * directories_ and removed after the walk.
 */
#include "patcher/handlers/archive_handler.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "patcher/handlers/archive_path.h"
#include "support/charset.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

// Stands in for the entry's name in a report when lastEntry_ is null, either because no entry was
// remembered or because copying its name failed.
const char kUnknownEntry[] = "<<unknown>>";

// Archive attributes are foreign data: only the plain attribute bits reach the system,
// never the FILE_FLAG_* bits that share CreateFile's argument (a Unix mode in the high
// word would otherwise turn into overlapped or unbuffered I/O).
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

const char* BaseName(const char* path) {
  const char* slash = FindLastAnsiChar(path, '\\');
  return slash ? slash + 1 : path;
}

// Orders by length, not alphabetically. The elements are char* values, so qsort passes pointers to
// those pointers.
int ShorterFirst(const void* a, const void* b) {
  size_t left = strlen(*static_cast<char* const*>(a));
  size_t right = strlen(*static_cast<char* const*>(b));
  return left < right ? -1 : left > right ? 1 : 0;
}

bool IsDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Parents are made only when creating the entry found them missing, so that an
// archive of many files in existing folders costs no folder check per file.
bool CreateParents(char* path) {
  // The path is cut at its last separator for the call and then restored, so the caller can retry
  // with the same buffer. A path without a separator, or with only a leading one, has no parent to
  // make.
  char* slash = FindLastAnsiChar(path, '\\');
  if (!slash || slash == path) return false;
  *slash = '\0';
  bool made = CreateFolderPath(path) || GetLastError() == ERROR_ALREADY_EXISTS;
  *slash = '\\';
  return made;
}

}  // namespace

CVornHanArchive::~CVornHanArchive() {
  if (lastEntry_) Free(lastEntry_);
  for (size_t i = 0; i < directoryCount_; ++i) Free(directories_[i]);
  if (directories_) Free(directories_);
}

bool CVornHanArchive::ProcessArchive(const ARCHIVEFORMAT& format, const char* name,
                                     uint32_t flags, CStream* data) {
  if (!CheckFlags(name, flags)) return false;
  if (!OnProcessing(name)) return false;
  if (!data) {
    OnProcessFailed(name, static_cast<uint32_t>(PATCH_E_NORESULT));
    return false;
  }
  // MakePath reads format_ from inside the callbacks, so it must be set before the walk. The name
  // left by an earlier archive is dropped too, or a write failure here could be blamed on it.
  format_ = &format;
  if (lastEntry_) Free(lastEntry_);
  lastEntry_ = nullptr;
  bool deleting = (flags & HANFLAG_DELETE) != 0;
  space_.Refresh();
  RESULT result = deleting ? format.walk(data, DeleteCallback, this, nullptr)
                           : format.walk(data, ExtractCallback, this, WrittenCallback);
  // Runs even when the walk failed, so folders collected before the failure are still removed and
  // the list is empty for the next archive.
  if (deleting) RemoveKeptDirectories();
  format_ = nullptr;
  // The entry being written when the walk failed never reaches its target.
  pending_.Abandon();

  if (result == PATCH_OK) return true;
  // A write failure is reported against the entry being extracted, other failures against the
  // archive. A refusal adds no report here, because the callback that returned false has already
  // dealt with it.
  if (result == format.writeFailed) {
    OnWriteFailed(lastEntry_ ? lastEntry_ : kUnknownEntry, static_cast<uint32_t>(result));
  } else if (result != format.refused) {
    OnProcessFailed(name, static_cast<uint32_t>(result));
  }
  return false;
}

bool CVornHanArchive::ExtractCallback(const char* entry, const FILETIME*, uint32_t attributes,
                                      uint64_t size, void* context, uint32_t*, CStream** output) {
  return static_cast<CVornHanArchive*>(context)->Extract(entry, attributes, size, output);
}

bool CVornHanArchive::DeleteCallback(const char* entry, const FILETIME*, uint32_t attributes,
                                     uint64_t, void* context, uint32_t* flags, CStream**) {
  *flags |= ARCHIVEENTRY_SKIP;
  return static_cast<CVornHanArchive*>(context)->Delete(entry, attributes);
}

// Keeps a copy because the reader's string is valid only during the callback, while
// WrittenCallback and ProcessArchive need the name later.
void CVornHanArchive::RememberEntry(const char* entry) {
  if (lastEntry_) Free(lastEntry_);
  lastEntry_ = DuplicateString(entry);
}

// Returns a newly allocated local path that the caller must free, or null once the failure has
// been reported. Trailing slashes are trimmed after the directory test has looked at them: where
// directoryByAttribute is false, "maps/old/" becomes "maps\old" with *directory true.
char* CVornHanArchive::MakePath(const char* entry, uint32_t attributes, bool* directory) {
  if (!IsSafeArchivePath(entry)) {
    OnProcessFailed(entry, HANCODE_UNSAFENAME);
    return nullptr;
  }
  char* path = DuplicateString(entry);
  if (!path) {
    OnProcessFailed(entry, HANCODE_NOMEMORY);
    return nullptr;
  }
  size_t length = strlen(path);
  bool trailingSlash = path[length - 1] == '/';
  while (length > 0 && path[length - 1] == '/') path[--length] = '\0';
  *directory = format_->directoryByAttribute ? (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                             : trailingSlash;
  ReplaceAnsiChar(path, '/', '\\');
  return path;
}

bool CVornHanArchive::WrittenCallback(void* context) {
  CVornHanArchive* self = static_cast<CVornHanArchive*>(context);
  if (self->pending_.Commit()) return true;
  // Written, but it could not take the old file's place (held open, say). It is the
  // entry offered last.
  const char* entry = self->lastEntry_ ? self->lastEntry_ : kUnknownEntry;
  // lastEntry_ holds the name as the archive spells it, with "/" separators, so BaseName, which
  // looks for a backslash, would not shorten it.
  const char* slash = FindLastAnsiChar(entry, '/');
  self->OnCreateFailed(slash ? slash + 1 : entry, GetLastError());
  return false;
}

bool CVornHanArchive::Extract(const char* entry, uint32_t attributes, uint64_t size,
                              CStream** output) {
  // Done before anything can fail, so that later reports name this entry and not the previous one.
  RememberEntry(entry);
  bool directory = false;
  CAllocPtr owned(MakePath(entry, attributes, &directory));
  if (!owned) return false;
  char* path = owned.as<char>();
  const char* base = BaseName(path);
  if (!OnCreating(base)) return false;
  // For example, attributes of 0x81A40020 are reduced to 0x20, the archive bit alone.
  DWORD settable = attributes & kSettableAttributes;
  if (directory) return ExtractDirectory(path, base, settable);
  return ExtractFile(path, base, settable, size, output);
}

bool CVornHanArchive::ExtractDirectory(const char* path, const char* base, DWORD attributes) {
  if (!CreateDirectoryA(path, nullptr)) {
    DWORD error = GetLastError();
    // The direct call handles the usual case. Only a missing parent leads to CreateFolderPath,
    // which builds the whole chain.
    if (error == ERROR_PATH_NOT_FOUND) error = CreateFolderPath(path) ? NO_ERROR : GetLastError();
    // An existing folder counts as success, but a file of the same name remains an error.
    if (error == ERROR_ALREADY_EXISTS && IsDirectory(path)) error = NO_ERROR;
    if (error != NO_ERROR) {
      OnCreateFailed(base, error);
      return false;
    }
  }
  if (attributes && !SetFileAttributesA(path, attributes)) {
    OnCreateFailed(base, GetLastError());
    return false;
  }
  return true;
}

bool CVornHanArchive::ExtractFile(char* path, const char* base, DWORD attributes, uint64_t size,
                                  CStream** output) {
  // Refused before anything is written: the folder stays as it was.
  if (!space_.Take(size)) {
    OnWriteFailed(base, ERROR_DISK_FULL);
    return false;
  }
  // With no attribute left after masking, FILE_ATTRIBUTE_NORMAL is passed, which Windows accepts
  // only on its own.
  DWORD flags = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  CStream* file = nullptr;
  bool begun = pending_.Begin(path, flags, 0, &file);
  // One retry, and only for a missing parent. If making the parents fails, the error reported
  // below comes from that attempt.
  if (!begun && GetLastError() == ERROR_PATH_NOT_FOUND && CreateParents(path)) {
    begun = pending_.Begin(path, flags, 0, &file);
  }
  if (!begun) {
    OnCreateFailed(base, GetLastError());
    return false;
  }
  if (!OnWriting(base)) {
    // The reader never received this stream, so its reference is released here. On success the
    // reference passes to the reader through *output.
    StreamRelease(&file);
    pending_.Abandon();
    return false;
  }
  *output = file;
  return true;
}

bool CVornHanArchive::Delete(const char* entry, uint32_t attributes) {
  bool directory = false;
  CAllocPtr owned(MakePath(entry, attributes, &directory));
  if (!owned) return false;
  char* path = owned.as<char>();
  if (!OnDeleting(BaseName(path))) return false;
  if (directory) {
    // Failing to keep it only means it is not removed: deletions ignore failures.
    if (KeepDirectory(path)) owned.release();
    return true;
  }
  // DeleteFileA refuses a read-only file, so the attributes are cleared first.
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path);
  return true;
}

// Takes ownership of path only when it returns true. The array grows from 16 to 32 to 64 slots,
// and if allocation fails the old array stays intact.
bool CVornHanArchive::KeepDirectory(char* path) {
  if (directoryCount_ == directoryCapacity_) {
    size_t capacity = directoryCapacity_ ? directoryCapacity_ * 2 : 16;
    void* grown = Allocate(capacity * sizeof(char*));
    if (!grown) return false;
    if (directoryCount_) memcpy(grown, directories_, directoryCount_ * sizeof(char*));
    if (directories_) Free(directories_);
    directories_ = static_cast<char**>(grown);
    directoryCapacity_ = capacity;
  }
  directories_[directoryCount_++] = path;
  return true;
}

void CVornHanArchive::RemoveKeptDirectories() {
  // A folder's path is longer than its parent's: longest first empties children first,
  // whatever order the archive listed them in.
  if (directoryCount_ > 1) qsort(directories_, directoryCount_, sizeof(char*), ShorterFirst);
  // Taking from the end of the ascending list gives the longest first: "a\b\c", then "a\b", then
  // "a". RemoveDirectoryA fails on a folder that still has contents, so one holding other files
  // stays.
  while (directoryCount_ > 0) {
    char* path = directories_[--directoryCount_];
    RemoveDirectoryA(path);
    Free(path);
  }
}
