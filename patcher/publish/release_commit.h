#pragma once
// A release written beside the web folder and then moved in: nothing in the web folder
// changes until every file of the release is complete, and a move that fails puts back
// what was moved before it.
#include <windows.h>
#include <stddef.h>

#include "patcher/repair/repair_manifest.h"

class CStagedRelease {
 public:
  CStagedRelease() = default;
  // Removes the staged folder with everything still in it (the backups included).
  ~CStagedRelease();
  CStagedRelease(const CStagedRelease&) = delete;
  CStagedRelease& operator=(const CStagedRelease&) = delete;

  // Makes a new folder "<webFolder>.publish-N" beside the web folder (a full path).
  bool Begin(const char* webFolder, char* message, size_t messageSize);
  const char* Folder() const { return staged_; }

  // What Commit moves, in this order: a name below both folders ("/" between steps),
  // a folder that must not exist yet in the web folder, or a file that may replace one.
  bool Add(const char* relative, bool folder);

  // Moves each added name into the web folder (making its folders). A file that is
  // replaced is copied into the staged folder first, so that a failure puts every
  // replaced file back and takes every moved one out again. False with a message.
  bool Commit(char* message, size_t messageSize);

 private:
  struct MOVE {
    char* relative;
    bool folder;
    bool moved;
    bool replaced;  // a backup of the web folder's file is in the staged folder
  };
  bool MoveOne(MOVE* move, size_t number, char* message, size_t messageSize);
  void Undo(size_t count);
  bool MakeWebFolders(const char* path);

  char web_[MAX_PATH] = {};
  char staged_[MAX_PATH] = {};
  CManifestArray<MOVE> moves_;
  CManifestArray<char*> madeFolders_;  // web folders this commit made, the deepest last
};

// Deletes a folder and everything below it; the caller's own folders only.
void RemoveFolderTree(const char* path);
