#pragma once
// The check of a game installation against its manifest: every listed plain file by
// size, then content; every entry of every listed archive read, decoded and hashed
// (on several threads: a player waits for the disk, not for the check). Files the
// manifest does not list are left alone.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "patcher/repair/repair_manifest.h"

enum class Damage : uint8_t {
  None = 0,
  Missing,      // no such file or entry
  Differs,      // another size or content (an entry that does not decode is one)
  FolderInWay,  // a folder stands where a file belongs
  Unreadable,   // an archive that cannot be opened at all, or a file that cannot be read
};

class CRepairFindings {
 public:
  CRepairFindings() = default;
  ~CRepairFindings();
  CRepairFindings(const CRepairFindings&) = delete;
  CRepairFindings& operator=(const CRepairFindings&) = delete;

  bool Init(const CRepairManifest& manifest);
  Damage FileDamage(size_t file) const { return static_cast<Damage>(files_[file]); }
  Damage ArchiveDamage(size_t archive) const { return static_cast<Damage>(archives_[archive]); }
  // By the entry's index among all entries of the manifest.
  Damage EntryDamage(size_t entry) const { return static_cast<Damage>(entries_[entry]); }
  void SetFile(size_t file, Damage d) { files_[file] = static_cast<uint8_t>(d); }
  void SetArchive(size_t archive, Damage d) { archives_[archive] = static_cast<uint8_t>(d); }
  void SetEntry(size_t entry, Damage d) { entries_[entry] = static_cast<uint8_t>(d); }
  // Damaged plain files plus damaged entries (every entry of an archive damaged as a
  // whole counts).
  size_t DamagedCount(const CRepairManifest& manifest) const;

 private:
  uint8_t* files_ = nullptr;
  uint8_t* archives_ = nullptr;
  uint8_t* entries_ = nullptr;  // Damage, written by the checking threads, one byte each
};

// done / total in bytes; false stops the check.
typedef bool (*VERIFYPROGRESS)(uint64_t done, uint64_t total, void* context);

struct VERIFYREQUEST {
  const char* folder;     // the game folder, a full path
  HANDLE cancelEvent;     // may be null
  VERIFYPROGRESS progress;  // may be null
  void* context;
  // Paths of the manifest never checked nor repaired (the running launcher's own
  // files, the patch state files), compared without case.
  const char* const* skip;
  size_t skipCount;
};

enum class VerifyResult { Done, Cancelled, Failed };

// Fills findings (Init'ed here). Failed only when memory or threads could not be had.
VerifyResult VerifyInstallation(const CRepairManifest& manifest, const VERIFYREQUEST& request,
                                CRepairFindings* findings);

bool IsSkippedPath(const VERIFYREQUEST& request, const char* path);
