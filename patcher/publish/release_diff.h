#pragma once
// What changed between two versions of a game folder, OLD and NEW, seen as the repair
// manifest sees a folder (manifest_writer.h): plain files, folders, and the entries of
// the section's GRF archive. Files compare by their bytes, entries by their content
// (the same stored bytes, or the same bytes once decoded) and their exact name. Paths
// match without the case of A-Z, as Windows names them.
#include <stddef.h>
#include <stdint.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/repair/manifest_writer.h"
#include "patcher/repair/repair_manifest.h"

enum class Change { Added, Changed, Removed };

struct FILECHANGE {
  const char* path;  // relative, "/" between folders
  Change change;
  bool folder;
  uint64_t size;      // NEW's bytes; OLD's for a removed file
  FILETIME modified;  // NEW's
};

struct ENTRYCHANGE {
  const GRFENTRY* entry;  // NEW's entry; OLD's for a removed one
  Change change;
};

struct DIFFREQUEST {
  const char* oldFolder;
  const char* newFolder;
  // The section's archive ("PakFile" without its options; a name in the top folder),
  // compared entry by entry. Null: the one GRF archive of the top folders, when there
  // is exactly one ("" when there is none).
  const char* archive;
  // Every patcher section's "InfFile": never compared, never sent, never deleted.
  const char* const* states;
  size_t stateCount;
};

// Counts and bytes of one kind of change.
struct CHANGECOUNT {
  uint32_t count;
  uint64_t bytes;
};

class CReleaseDiff {
 public:
  CReleaseDiff() = default;
  ~CReleaseDiff();
  CReleaseDiff(const CReleaseDiff&) = delete;
  CReleaseDiff& operator=(const CReleaseDiff&) = delete;

  // Compares the two folders. False with a message: a folder that cannot be read, a
  // GRF archive of either that cannot be opened or an entry that does not decode, a
  // name twice in one folder (case aside), several archives without one named.
  [[nodiscard]] bool Compare(const DIFFREQUEST& request, char* message, size_t messageSize);

  // Files and folders, sorted by path (case aside); removed folders after the rest,
  // deepest first.
  size_t FileCount() const { return files_.Count(); }
  const FILECHANGE& File(size_t i) const { return files_[i]; }
  // The entries of the section's archive, NEW's in their offset order, then OLD's
  // removed ones.
  size_t EntryCount() const { return entries_.Count(); }
  const ENTRYCHANGE& Entry(size_t i) const { return entries_[i]; }
  // The section's archive: its name ("" when none), the two opened (null when absent
  // from that side); they stay open as long as the diff.
  const char* Archive() const { return archive_; }
  GRFARCHIVE* NewArchive() const { return newArchive_; }
  GRFARCHIVE* OldArchive() const { return oldArchive_; }
  // What was left out: the launcher's files, hidden and system files, state files.
  size_t LeftOutCount() const { return leftOut_.Count(); }
  const char* LeftOut(size_t i) const { return leftOut_[i]; }

  CHANGECOUNT Files(Change change) const;
  uint32_t Folders(Change change) const;
  CHANGECOUNT Entries(Change change) const;
  bool IsEmpty() const { return files_.Count() == 0 && entries_.Count() == 0; }

 private:
  struct SCANITEM {
    char* path;
    ManifestItem kind;
    uint64_t size;
    FILETIME modified;
  };
  struct SCAN {
    CReleaseDiff* diff;
    CManifestArray<SCANITEM>* items;
  };
  static bool OnItem(const MANIFESTITEM& item, void* context);
  static int CompareItems(const void* a, const void* b);
  bool Scan(const char* folder, const MANIFESTOPTIONS& options, CManifestArray<SCANITEM>* items, char* message,
            size_t messageSize);
  bool ChooseArchive(const DIFFREQUEST& request, char* message, size_t messageSize);
  bool Merge(const DIFFREQUEST& request, char* message, size_t messageSize);
  bool ComparePair(const DIFFREQUEST& request, const SCANITEM* before, const SCANITEM* after, char* message,
                   size_t messageSize);
  bool CompareArchives(const DIFFREQUEST& request, const SCANITEM* before, const SCANITEM* after, char* message,
                       size_t messageSize);
  bool AddFile(const char* path, Change change, bool folder, uint64_t size, const FILETIME* modified);
  bool KeepLeftOut(const char* path);
  char* Keep(const char* text);
  void FreeScan(CManifestArray<SCANITEM>* items);

  CManifestArray<FILECHANGE> files_;
  CManifestArray<ENTRYCHANGE> entries_;
  CManifestArray<char*> names_;  // every path the diff keeps
  CManifestArray<const char*> leftOut_;
  CManifestArray<SCANITEM> before_, after_;
  char archive_[MAX_PATH] = {};
  GRFARCHIVE* oldArchive_ = nullptr;
  GRFARCHIVE* newArchive_ = nullptr;
};

// Paths compared as Windows names them: A-Z as a-z, "\" as "/".
int ComparePaths(const char* a, const char* b);
