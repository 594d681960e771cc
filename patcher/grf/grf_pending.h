#pragma once
// The deferred merge: entries of source archives recorded by name, written later in one
// pass. Each recorded value holds a reference to its source archive; replacing or
// removing the value, or destroying the list, releases it.
#include <stddef.h>
#include <stdint.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_index.h"
#include "support/allocator.h"

struct GRFPENDING {
  GRFARCHIVE* source;
  const GRFENTRY* entry;  // lives in the source's index
};

class CGrfPendingIndex : public CMemAllocator {
 public:
  CGrfPendingIndex() = default;
  ~CGrfPendingIndex();
  CGrfPendingIndex(const CGrfPendingIndex&) = delete;
  CGrfPendingIndex& operator=(const CGrfPendingIndex&) = delete;

  [[nodiscard]] bool Init() { return table_.Init(); }
  uint32_t Count() const { return table_.Count(); }
  uint32_t LargestAligned() const { return largestAligned_; }

  // Records the source's entry under its name, taking a reference to the source.
  [[nodiscard]] bool Record(GRFARCHIVE* source, const GRFENTRY* entry);
  void Remove(const char* name);
  // Fills array (room for Count() values) ordered by source, then by source offset.
  void Export(GRFPENDING* array) const;

 private:
  struct NODE;
  static void ReleaseNode(GRFNAMENODE* node, void* context);

  CGrfNameTable table_;
  uint32_t largestAligned_ = 0;
};
