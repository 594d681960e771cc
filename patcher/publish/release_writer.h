#pragma once
// Writing the files of a planned release: GRF patches with the entries of NEW's
// archive, ZIP patches with NEW's files (or, marked "delete", with the paths that go),
// and the files that go as they are. Each file is read back once written: a GRF patch
// must open and list its entries, a ZIP must walk to its end with every entry.
#include <stddef.h>
#include <stdint.h>

#include "patcher/publish/release_plan.h"

struct WRITEREQUEST {
  const CReleaseDiff* diff;
  const CReleasePlan* plan;
  const char* newFolder;
  const char* stagedFolder;  // the release's files go below it, at their list names
};

// Writes the item's file (nothing for a deletion without one) and sets its size. False
// with a message naming the file.
bool WriteReleaseItem(const WRITEREQUEST& request, RELEASEITEM* item, char* message, size_t messageSize);

// The version of the GRF patches for an archive of this version: its own where the
// launcher writes it (0x200, 0x300), 0x200 for older ones (whose entries a merge stores
// decrypted, as 0x200 entries).
uint32_t PatchVersionOf(uint32_t archiveVersion);
