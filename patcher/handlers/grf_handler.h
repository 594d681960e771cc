#pragma once
// Applies GRF patch archives (".gpf", ".gef", ".gsf") to the game's main GRF archive,
// named by the section's "PakFile" value:
//   NAME[?key=value&key=value...]   keys (any case): zlibdll, zlcname, zluname, upgrade
// The first patch of a section run opens the main archive and begins a deferred merge;
// every patch only records its entries (or, marked "delete", removes their names);
// Commit writes them all and commits the archive. A run that ends without Commit
// leaves the main archive exactly as it was.
#include <windows.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/handlers/vorn_han.h"
#include "support/allocator.h"
#include "support/bvsvec.h"

class CVornHanGrf : public CVornHanCommon, public CMemAllocator {
 public:
  CVornHanGrf() = default;

  void Release(IVornHan** holder) override;
  uint32_t AddRef(IVornHan** out) override;
  bool Commit() override;
  bool Process(const char* name, const char* target, uint32_t flags, CStream* data) override;
  bool WantsData(const char*, uint32_t) override { return true; }  // a delete needs the names
  bool Accepts(const char* name) override;
  bool IsType(uint32_t id) override { return id == HANID_GRF; }
  ~CVornHanGrf() override;

 private:
  // A patch whose entries are recorded, held so that a failed flush can name it.
  struct RECORDEDPATCH {
    GRFARCHIVE* archive;
    char* name;
  };

  bool ParseTargetSpec(const char* pakFile);
  bool LoadLibraryOption(const char* file, const char* compressName, const char* uncompressName, bool named);
  bool RememberPatch(const char* name, GRFARCHIVE* patch);
  const char* BlamedName() const;
  void ReleasePatches();
  void InstallRoutines(GRFARCHIVE* archive) const;
  bool OpenMainArchive(GRFARCHIVE** patch);
  bool DeleteNames(const char* name, GRFARCHIVE* patch);
  void CloseMain();
  static bool FlushProgress(uint32_t done, uint32_t total, void* context);

  volatile long refs_ = 1;
  char* pakFile_ = nullptr;     // the whole "PakFile" value, once parsed
  char* targetName_ = nullptr;  // its part before "?"
  GRFARCHIVE* main_ = nullptr;
  HMODULE library_ = nullptr;
  GRFZLIBROUTINE compressor_ = nullptr;    // null: built-in zlib
  GRFZLIBROUTINE decompressor_ = nullptr;
  bool upgrade_ = false;
  BVSVEC<RECORDEDPATCH> patches_{8};
};

// The "PakFile" options, split for the handler (exposed for tests). Unknown keys are
// ignored; a key given twice keeps its first value; a key without "=" keeps its default.
struct GRFTARGETOPTIONS {
  char name[MAX_PATH];
  char zlibdll[MAX_PATH];
  char zlcname[128];
  char zluname[128];
  char upgrade[32];
  bool hasZlibdll;
  bool hasZlcname;
  bool hasZluname;
  bool hasUpgrade;
};
// False when the value is malformed (a name or value too long, an empty name).
bool ParseGrfTarget(const char* pakFile, GRFTARGETOPTIONS* out);
