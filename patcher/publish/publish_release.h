#pragma once
// Publishing a release: from two versions of the game folder, OLD (what players have)
// and NEW (what they are to have), to what the web folder of a patcher section must
// serve: the release's patch files below "r<N>/" (release_plan.h), the patch list with
// their entries under its next free numbers, the repair manifest of NEW (players
// repair to exactly this release), and with the operator's key the list's signed sums
// and the manifest's signature. Everything is written beside the web folder, checked,
// and moved in only when complete; a failure leaves the web folder as it was.
#include <stddef.h>
#include <stdint.h>

#include "patcher/publish/release_diff.h"
#include "patcher/publish/release_plan.h"
#include "patcher/repair/repair_manifest.h"
#include "support/p256_signing_key.h"

struct PUBLISHREQUEST {
  const char* oldFolder;
  const char* newFolder;
  const char* webFolder;     // the local copy of the section's "WebPath"
  const char* listName;      // its "WebList", below the web folder
  int32_t listVersion;       // its "WebListVer": 0 or 1
  const char* archive;       // its "PakFile" without options, or null (the one GRF archive of the top folders)
  const char* stateFile;     // its "InfFile" (recorded in the manifest at the release's last number), or null
  const char* const* states;  // every section's "InfFile": never sent nor deleted
  size_t stateCount;
  const char* manifestName;  // below the web folder
  const CP256SigningKey* key;  // null: nothing is signed
  bool dryRun;               // compare and plan; write nothing
  uint64_t partLimit;        // 0: kPublishPartLimit
};

class CPublishRelease {
 public:
  CPublishRelease() = default;
  CPublishRelease(const CPublishRelease&) = delete;
  CPublishRelease& operator=(const CPublishRelease&) = delete;

  // False with Problem(): bad input (the same folder twice, a damaged list, an archive
  // that cannot be read, a name nothing can carry, ...), nothing to publish, or a file
  // that could not be written or moved. The web folder is then as it was.
  bool Run(const PUBLISHREQUEST& request);
  const char* Problem() const { return problem_; }
  // Run found OLD and NEW alike: nothing was written.
  bool NothingToPublish() const { return nothing_; }
  // The release was compared and planned (Diff, Plan and Manifest hold it), whether or
  // not writing it then failed.
  bool Planned() const { return planned_; }
  // Patch files of the plan (its deletions of plain files have none).
  size_t PatchFiles() const;

  const CReleaseDiff& Diff() const { return diff_; }
  const CReleasePlan& Plan() const { return plan_; }
  const CRepairManifest& Manifest() const { return manifest_; }
  // Entries the list held before, and its size afterwards.
  size_t ListEntriesBefore() const { return entriesBefore_; }
  uint64_t ListSize() const { return listSize_; }
  bool Signed() const { return signed_; }
  uint32_t SignedFiles() const { return signedFiles_; }

 private:
  bool Fail(const char* format, ...);
  bool CheckFolders(const PUBLISHREQUEST& request);
  bool ReadList(const PUBLISHREQUEST& request);
  bool CheckSignedSite(const PUBLISHREQUEST& request);
  bool BuildManifest(const PUBLISHREQUEST& request);
  bool MakeListText(const PUBLISHREQUEST& request);
  bool WriteStaged(const PUBLISHREQUEST& request, const char* staged);
  bool Write(const PUBLISHREQUEST& request);

  CReleaseDiff diff_;
  CReleasePlan plan_;
  CRepairManifest manifest_;
  char oldFolder_[MAX_PATH] = {};
  char newFolder_[MAX_PATH] = {};
  char webFolder_[MAX_PATH] = {};
  char listName_[MAX_PATH] = {};
  char manifestName_[MAX_PATH] = {};
  CAllocPtr list_;  // the list's text as it is (NUL-terminated), and as it will be
  size_t listLength_ = 0;
  CAllocPtr newList_;
  size_t newListLength_ = 0;
  size_t entriesBefore_ = 0;
  uint32_t firstIndex_ = 1;
  uint64_t listSize_ = 0;
  bool nothing_ = false;
  bool planned_ = false;
  bool signed_ = false;
  uint32_t signedFiles_ = 0;
  char problem_[1024] = {};
};
