#pragma once
// Room on a volume, asked before a file is written there.
#include <windows.h>
#include <stdint.h>

// The bytes the caller may still write on the volume that holds the folder (quotas
// included); false with the Windows error.
bool GetFreeDiskBytes(const char* folder, uint64_t* bytes);

// The free space of one volume as a budget: asked once, lowered by every size taken,
// and asked again only when a size does not fit what is left. A writer that checks
// every file this way pays one system call per volume instead of one per file.
class CSpaceBudget {
 public:
  // folder: any folder of the volume ("." for the current one); copied.
  explicit CSpaceBudget(const char* folder);
  CSpaceBudget(const CSpaceBudget&) = delete;
  CSpaceBudget& operator=(const CSpaceBudget&) = delete;

  // True when the volume can take size more bytes, which are then taken from the
  // budget; false with ERROR_DISK_FULL when it cannot. When the free space cannot be
  // read at all the answer is true: the write itself then reports the failure.
  bool Take(uint64_t size);
  // The next Take asks the system again (a new batch of files begins).
  void Refresh() { known_ = false; }

 private:
  bool Ask();

  char folder_[MAX_PATH];
  bool usable_ = false;
  bool known_ = false;
  uint64_t left_ = 0;
};
