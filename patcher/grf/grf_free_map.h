#pragma once
// The free byte ranges of an archive file: sorted by offset, never touching or
// overlapping. New entry data and new tables go into the smallest range that holds them.
#include <stddef.h>
#include <stdint.h>

#include "support/allocator.h"

struct GRFRANGE {
  uint64_t offset;
  uint64_t length;
};

class CGrfFreeMap : public CMemAllocator {
 public:
  CGrfFreeMap() = default;
  ~CGrfFreeMap();
  CGrfFreeMap(const CGrfFreeMap&) = delete;
  CGrfFreeMap& operator=(const CGrfFreeMap&) = delete;

  size_t Count() const { return count_; }
  const GRFRANGE* Ranges() const { return ranges_; }
  void Clear() { count_ = 0; }

  // Everything in [0, size) that no used range covers becomes free. used is sorted in
  // place; its ranges may overlap, touch, or reach past size.
  [[nodiscard]] bool Build(uint64_t size, GRFRANGE* used, size_t usedCount);
  // The smallest range of at least size bytes (the lowest offset among equals).
  bool FindBestFit(uint64_t size, size_t* index) const;
  // Takes the first size bytes of range index (size at most its length).
  void TakeFront(size_t index, uint64_t size);
  // Removes [offset, offset + length) from the free ranges, splitting where needed.
  [[nodiscard]] bool Reserve(uint64_t offset, uint64_t length);
  // Adds [offset, offset + length), merging with touching or overlapping ranges.
  [[nodiscard]] bool Release(uint64_t offset, uint64_t length);
  // Forgets the last range (the file was cut back to its start).
  void DropLast() { if (count_) --count_; }

 private:
  bool Grow(size_t capacity);
  bool InsertAt(size_t index, GRFRANGE range);
  void RemoveAt(size_t index, size_t count);
  size_t LowerBound(uint64_t offset) const;  // first range ending after offset

  GRFRANGE* ranges_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};
