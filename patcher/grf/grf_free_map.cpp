/*
 * Keeps the gaps of a file in one growing array sorted by offset, so a binary search finds a place
 * in it and merging or splitting only shifts the tail. Build derives the array from the used
 * ranges; then FindBestFit names a range by index and TakeFront consumes it, while Reserve and
 * Release carve out or give back any byte range. An index holds only until the next change, since
 * insertions and removals move the elements after it.
 */
#include "patcher/grf/grf_free_map.h"

#include <string.h>

#include <algorithm>

#include "support/allocator.h"

namespace {
constexpr size_t kGrowStep = 32;
}

CGrfFreeMap::~CGrfFreeMap() {
  if (ranges_) Free(ranges_);
}

bool CGrfFreeMap::Grow(size_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity > SIZE_MAX / sizeof(GRFRANGE)) return false;
  void* block = ranges_ ? Reallocate(capacity * sizeof(GRFRANGE), ranges_)
                        : Allocate(capacity * sizeof(GRFRANGE));
  if (!block) return false;
  ranges_ = static_cast<GRFRANGE*>(block);
  capacity_ = capacity;
  return true;
}

bool CGrfFreeMap::InsertAt(size_t index, GRFRANGE range) {
  if (count_ == capacity_ && !Grow(capacity_ + kGrowStep)) return false;
  memmove(ranges_ + index + 1, ranges_ + index, (count_ - index) * sizeof(GRFRANGE));
  ranges_[index] = range;
  ++count_;
  return true;
}

void CGrfFreeMap::RemoveAt(size_t index, size_t count) {
  memmove(ranges_ + index, ranges_ + index + count, (count_ - index - count) * sizeof(GRFRANGE));
  count_ -= count;
}

// Searches by range end, which rises with the index because ranges are sorted and apart. A range
// ending exactly at offset is passed over, which Release has to allow for.
size_t CGrfFreeMap::LowerBound(uint64_t offset) const {
  size_t low = 0;
  size_t high = count_;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (ranges_[mid].offset + ranges_[mid].length <= offset) low = mid + 1;
    else high = mid;
  }
  return low;
}

// Sweeps the used ranges while covered marks the end of what they have filled so far. With size
// 100 and used {0,10}, {5,20}, {40,10}, covered goes 10, 25, 50 and the gaps are {25,15} and
// {50,50}; the extra round after the last range adds the second.
bool CGrfFreeMap::Build(uint64_t size, GRFRANGE* used, size_t usedCount) {
  auto byOffset = [](const GRFRANGE& a, const GRFRANGE& b) { return a.offset < b.offset; };
  // Tables are mostly written in offset order already.
  if (!std::is_sorted(used, used + usedCount, byOffset)) std::sort(used, used + usedCount, byOffset);
  count_ = 0;
  // A file written in one go has few gaps: the array grows with them.
  if (!Grow(kGrowStep)) return false;
  uint64_t covered = 0;
  for (size_t i = 0; i <= usedCount && covered < size; ++i) {
    const bool last = i == usedCount;
    const uint64_t start = last ? size : used[i].offset;
    // An empty range inside a gap would otherwise cut it into two touching ranges.
    if (!last && used[i].length == 0) continue;
    if (start > covered) {
      if (count_ == capacity_ && !Grow(capacity_ * 2)) return false;
      ranges_[count_++] = {covered, (start < size ? start : size) - covered};
    }
    if (last) break;
    const uint64_t end = used[i].length > UINT64_MAX - used[i].offset ? UINT64_MAX : used[i].offset + used[i].length;
    if (end > covered) covered = end;
  }
  return true;
}

bool CGrfFreeMap::FindBestFit(uint64_t size, size_t* index) const {
  bool found = false;
  uint64_t best = 0;
  for (size_t i = 0; i < count_; ++i) {
    uint64_t length = ranges_[i].length;
    if (length < size || (found && length >= best)) continue;
    found = true;
    best = length;
    *index = i;
    if (length == size) break;  // cannot be beaten; later equals lie higher
  }
  return found;
}

void CGrfFreeMap::TakeFront(size_t index, uint64_t size) {
  GRFRANGE& r = ranges_[index];
  if (size >= r.length) {
    RemoveAt(index, 1);
    return;
  }
  r.offset += size;
  r.length -= size;
}

// Taking {30,20} out of a free {0,100} leaves {0,30} and {50,50}. Only such a split needs a new
// element, so only it can fail.
bool CGrfFreeMap::Reserve(uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
  size_t i = LowerBound(offset);
  while (i < count_ && ranges_[i].offset < end) {
    GRFRANGE r = ranges_[i];
    uint64_t rEnd = r.offset + r.length;
    if (r.offset < offset && rEnd > end) {
      // The reserved range lies inside: split in two.
      ranges_[i].length = offset - r.offset;
      return InsertAt(i + 1, {end, rEnd - end});
    }
    if (r.offset < offset) {
      ranges_[i].length = offset - r.offset;
      ++i;
    } else if (rEnd > end) {
      ranges_[i].offset = end;
      ranges_[i].length = rEnd - end;
      return true;
    } else {
      // The next range slides into i, so i stays.
      RemoveAt(i, 1);
    }
  }
  return true;
}

bool CGrfFreeMap::Release(uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
  // Ranges that overlap or touch [offset, end) merge into one.
  size_t first = LowerBound(offset);
  // LowerBound skipped a range that ends right at offset, yet it must merge: releasing {10,10}
  // between {0,10} and {20,10} gives the single range {0,30}.
  if (first > 0 && ranges_[first - 1].offset + ranges_[first - 1].length == offset) --first;
  size_t last = first;
  while (last < count_ && ranges_[last].offset <= end) {
    uint64_t rEnd = ranges_[last].offset + ranges_[last].length;
    if (ranges_[last].offset < offset) offset = ranges_[last].offset;
    if (rEnd > end) end = rEnd;
    ++last;
  }
  if (last == first) return InsertAt(first, {offset, end - offset});
  ranges_[first] = {offset, end - offset};
  RemoveAt(first + 1, last - first - 1);
  return true;
}
