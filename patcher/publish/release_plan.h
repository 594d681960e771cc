#pragma once
// How a release reaches the players: the patch list entries a diff becomes, each a
// file of the release folder ("r<first number>/") or a deletion, in the order the
// launcher applies them: the archive's deletions, its patches, the deletions of plain
// files, then the changed and added files.
//
// A file of the top folder goes as it is when the copy handler takes its name (no
// other handler claims its extension), the name is ASCII and the list holds
// "r<N>/<name>"; every other file travels in a ZIP patch, which places it at its path
// (UTF-8 names for names beyond ASCII). A removed file of the top folder that the copy
// handler takes is deleted by a "delete" entry of its name; other removed files and
// removed folders by a ZIP patch marked "delete". A list of "WebListVer" 0 has no
// flags: then nothing can be deleted, and the plan counts what stays.
#include <stddef.h>
#include <stdint.h>

#include "patcher/patch_list.h"
#include "patcher/publish/release_diff.h"

enum class ReleaseKind {
  ArchiveDeletions,  // a GRF patch marked "delete": the names of the removed entries
  ArchivePatch,      // a GRF patch of changed and added entries
  FileDeletion,      // "delete" for a file of the top folder
  ZipDeletions,      // a ZIP marked "delete": files and folders by their paths
  ZipFiles,          // a ZIP of changed and added files and the added folders
  PlainFile,         // a changed or added file of the top folder, as it is
};

struct RELEASEITEM {
  ReleaseKind kind;
  uint32_t index;
  char name[kPatchNameSize];  // as the list names it
  uint32_t flags;             // PATCHFLAG_DELETE or 0
  size_t first, count;        // the plan's members: indices into the diff's files or entries
  uint64_t bytes;             // the content it carries (files' and entries' real sizes)
  uint64_t size;              // the file written (0 until written, and for a deletion)
};

struct PLANREQUEST {
  const CReleaseDiff* diff;
  int32_t listVersion;  // 0 or 1
  uint32_t firstIndex;  // the first free number of the list
  uint64_t partLimit;   // the most bytes one patch file is planned to hold
};

// Patch files stay below this by default: the launcher's transfer counts in 32 bits.
constexpr uint64_t kPublishPartLimit = static_cast<uint64_t>(2) << 30;

class CReleasePlan {
 public:
  CReleasePlan() = default;
  CReleasePlan(const CReleasePlan&) = delete;
  CReleasePlan& operator=(const CReleasePlan&) = delete;

  // False with a message: a name nothing can carry (the ZIP handler would refuse it),
  // a file a patch cannot hold (4 GiB), an entry name too long for the launcher's
  // archive, numbers beyond 32 bits.
  [[nodiscard]] bool Make(const PLANREQUEST& request, char* message, size_t messageSize);

  size_t ItemCount() const { return items_.Count(); }
  const RELEASEITEM& Item(size_t i) const { return items_[i]; }
  RELEASEITEM& Item(size_t i) { return items_[i]; }
  size_t Member(const RELEASEITEM& item, size_t i) const { return members_[item.first + i]; }
  // "r<first number>", the folder below the web folder that holds the release's files.
  const char* Folder() const { return folder_; }
  // Removed files, folders and entries that no entry deletes (a list without flags,
  // a name no deletion can carry).
  uint32_t NotDeleted() const { return notDeleted_; }
  uint32_t NotDeletedEntries() const { return notDeletedEntries_; }

 private:
  bool Route(const PLANREQUEST& request, char* message, size_t messageSize);
  bool AddGroup(ReleaseKind kind, const CManifestArray<size_t>& members, const PLANREQUEST& request, char* message,
                size_t messageSize);
  bool AddItem(ReleaseKind kind, const char* name, uint32_t flags, size_t first, size_t count, uint64_t bytes);
  uint64_t MemberCost(ReleaseKind kind, size_t member, const PLANREQUEST& request) const;

  CManifestArray<RELEASEITEM> items_;
  CManifestArray<size_t> members_;
  char folder_[16] = {};
  char stem_[32] = {};
  uint32_t notDeleted_ = 0;
  uint32_t notDeletedEntries_ = 0;
};

// Whether the list holds the entry exactly: the line "INDEX NAME[ delete]" parses
// under the version to that name and flags, and the name is one the signed sums and a
// URL carry as it is.
bool ListHoldsEntry(const char* name, uint32_t flags, int32_t listVersion);
