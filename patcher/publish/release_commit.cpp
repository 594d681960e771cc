/*
 * Moves a prepared set of files into a live folder by renaming them one at a time, and reverses
 * the moves already made when one fails. Begin comes first and makes the staged folder, the caller
 * fills it and lists names with Add, and Commit works through moves_ in that order. MoveOne leaves
 * marks in each entry that tell Undo what to reverse. An entry's index also names its backup, so
 * both must number entries alike.
 */
#include "patcher/publish/release_commit.h"

#include <stdio.h>
#include <string.h>

#include "support/allocator.h"
#include "support/file_stream.h"

namespace {

// The format must use both arguments, so messages without an error number end in "%.0u" with 0: a
// zero printed with precision 0 comes out as nothing.
bool Fail(char* message, size_t size, const char* format, const char* a, unsigned code) {
  _snprintf(message, size, format, a, code);
  message[size - 1] = 0;
  return false;
}

bool Join(const char* folder, const char* relative, const char* suffix, char* out, size_t size) {
  // A negative length means the text does not fit, and exactly size means the terminator does not;
  // both are refused. "data/a.txt" with ".old-3" becomes "data\a.txt.old-3" below folder.
  int length = _snprintf(out, size, "%s\\%s%s", folder, relative, suffix);
  if (length < 0 || static_cast<size_t>(length) >= size) return false;
  for (char* p = out + strlen(folder); *p; ++p)
    if (*p == '/') *p = '\\';
  return true;
}

}  // namespace

void RemoveFolderTree(const char* path) {
  char pattern[MAX_PATH];
  if (_snprintf(pattern, sizeof(pattern), "%s\\*", path) < 0) return;
  pattern[sizeof(pattern) - 1] = 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Following ".." would climb out of path and delete its parent's content.
      if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
      char child[MAX_PATH];
      int length = _snprintf(child, sizeof(child), "%s\\%s", path, found.cFileName);
      if (length < 0 || static_cast<size_t>(length) >= sizeof(child)) continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolderTree(child);
      } else {
        // DeleteFileA refuses a read-only file, so the attributes are cleared first.
        SetFileAttributesA(child, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child);
      }
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  // Works only on an empty folder, hence after the children and after the search handle is closed.
  RemoveDirectoryA(path);
}

CStagedRelease::~CStagedRelease() {
  if (staged_[0]) RemoveFolderTree(staged_);
  for (size_t i = 0; i < moves_.Count(); ++i) Free(moves_[i].relative);
  for (size_t i = 0; i < madeFolders_.Count(); ++i) Free(madeFolders_[i]);
}

bool CStagedRelease::Begin(const char* webFolder, char* message, size_t messageSize) {
  _snprintf(web_, sizeof(web_), "%s", webFolder);
  web_[sizeof(web_) - 1] = 0;
  // CreateDirectoryA fails on an existing name, so making the folder also claims it: with
  // "web.publish-1" present, the next try is "web.publish-2". Any other error ends the search.
  for (unsigned n = 1; n < 1000; ++n) {
    char folder[MAX_PATH];
    int length = _snprintf(folder, sizeof(folder), "%s.publish-%u", webFolder, n);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(folder))
      return Fail(message, messageSize, "%s: the path is too long%.0u", webFolder, 0);
    if (CreateDirectoryA(folder, nullptr)) {
      memcpy(staged_, folder, static_cast<size_t>(length) + 1);
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return Fail(message, messageSize, "%s cannot be made beside the web folder (error %u)", folder, GetLastError());
  }
  return Fail(message, messageSize, "%s.publish-1 to -999 all exist beside the web folder%.0u", webFolder, 0);
}

bool CStagedRelease::Add(const char* relative, bool folder) {
  MOVE move = {DuplicateString(relative), folder, false, false};
  if (move.relative && moves_.Append(move)) return true;
  if (move.relative) Free(move.relative);
  return false;
}

// Makes the folders of path that the web folder lacks, remembering each for an undo.
bool CStagedRelease::MakeWebFolders(const char* path) {
  // Only the part before the last "\" is made. For C:\web\a\b\f.txt with C:\web present, the
  // recursion climbs to C:\web, then makes a and after it b, so madeFolders_ lists parents before
  // children.
  char parent[MAX_PATH];
  _snprintf(parent, sizeof(parent), "%s", path);
  parent[sizeof(parent) - 1] = 0;
  char* slash = strrchr(parent, '\\');
  if (!slash) return false;
  *slash = 0;
  DWORD attributes = GetFileAttributesA(parent);
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!MakeWebFolders(parent)) return false;
  if (!CreateDirectoryA(parent, nullptr)) return false;
  char* kept = DuplicateString(parent);
  if (kept && madeFolders_.Append(kept)) return true;
  if (kept) Free(kept);
  return false;
}

bool CStagedRelease::MoveOne(MOVE* move, size_t number, char* message, size_t messageSize) {
  char from[MAX_PATH], to[MAX_PATH], backup[MAX_PATH];
  char suffix[24];
  _snprintf(suffix, sizeof(suffix), ".old-%u", static_cast<unsigned>(number));
  if (!Join(staged_, move->relative, "", from, sizeof(from)) || !Join(web_, move->relative, "", to, sizeof(to)) ||
      !Join(staged_, move->relative, suffix, backup, sizeof(backup)))
    return Fail(message, messageSize, "%s: the path is too long%.0u", move->relative, 0);
  if (!MakeWebFolders(to)) return Fail(message, messageSize, "the folder of %s cannot be made (error %u)", to, GetLastError());
  DWORD attributes = GetFileAttributesA(to);
  if (move->folder && attributes != INVALID_FILE_ATTRIBUTES)
    return Fail(message, messageSize, "%s exists already%.0u", to, 0);
  if (!move->folder && attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(message, messageSize, "%s is a folder%.0u", to, 0);
    // A copy, not a move: players fetching it meanwhile find the old file or the new.
    if (!CopyFileA(to, backup, FALSE))
      return Fail(message, messageSize, "%s cannot be copied aside (error %u)", to, GetLastError());
    move->replaced = true;
  }
  // MoveFileExA cannot replace anything with a folder, so a folder moves without flags. Neither
  // case allows a copy, so both folders must be on one volume.
  DWORD flags = move->folder ? 0 : MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (!MoveFileExA(from, to, flags)) return Fail(message, messageSize, "%s cannot be put in place (error %u)", to, GetLastError());
  move->moved = true;
  return true;
}

void CStagedRelease::Undo(size_t count) {
  for (size_t i = count; i-- > 0;) {
    MOVE& move = moves_[i];
    char from[MAX_PATH], to[MAX_PATH], backup[MAX_PATH];
    char suffix[24];
    _snprintf(suffix, sizeof(suffix), ".old-%u", static_cast<unsigned>(i));
    if (!Join(staged_, move.relative, "", from, sizeof(from)) || !Join(web_, move.relative, "", to, sizeof(to)) ||
        !Join(staged_, move.relative, suffix, backup, sizeof(backup)))
      continue;
    // The new file leaves first; restoring the backup before that would send the old file into the
    // staged folder instead.
    if (move.moved) MoveFileExA(to, from, move.folder ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (move.replaced) MoveFileExA(backup, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    move.moved = move.replaced = false;
  }
  // Children go before parents, and a folder that still holds something stays.
  for (size_t i = madeFolders_.Count(); i-- > 0;) RemoveDirectoryA(madeFolders_[i]);
}

bool CStagedRelease::Commit(char* message, size_t messageSize) {
  message[0] = 0;
  // A first release may name a web folder that does not exist yet: made, and taken
  // away again by an undo.
  char inside[MAX_PATH];
  // MakeWebFolders drops the last step of its path, so the placeholder "x" makes it create web_
  // itself.
  if (!Join(web_, "x", "", inside, sizeof(inside)) || !MakeWebFolders(inside)) {
    Undo(0);
    return Fail(message, messageSize, "%s cannot be made (error %u)", web_, GetLastError());
  }
  for (size_t i = 0; i < moves_.Count(); ++i) {
    if (MoveOne(&moves_[i], i, message, messageSize)) continue;
    // The failed entry is included, since its backup may have been made before the move failed.
    Undo(i + 1);
    return false;
  }
  return true;
}
