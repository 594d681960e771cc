/*
 * Decides whether a size fits on a volume from a remembered number of free bytes, asking the
 * system only when that number is missing or too small.
 */
#include "support/disk_space.h"

#include <string.h>

bool GetFreeDiskBytes(const char* folder, uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

CSpaceBudget::CSpaceBudget(const char* folder) {
  size_t length = strlen(folder);
  // A folder name that does not fit leaves usable_ false; Ask then fails and Take grants every
  // size.
  usable_ = length < sizeof(folder_);
  if (usable_) memcpy(folder_, folder, length + 1);
}

bool CSpaceBudget::Ask() {
  known_ = usable_ && GetFreeDiskBytes(folder_, &left_);
  return known_;
}

bool CSpaceBudget::Take(uint64_t size) {
  if (size == 0) return true;
  const bool fresh = !known_;
  if (fresh && !Ask()) return true;
  // What was taken may have been freed again meanwhile: ask once more before refusing.
  if (size > left_ && (fresh || !Ask() || size > left_)) {
    if (!known_) return true;
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  left_ -= size;
  return true;
}
