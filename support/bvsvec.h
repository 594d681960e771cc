#pragma once
// A growable vector of plain records held by value. When full it grows by the step
// fixed per use; it frees its array when destroyed.
#include <stdint.h>
#include <string.h>
#include "support/allocator.h"
#include "support/trap.h"

template <class T>
class BVSVEC {
 public:
  explicit BVSVEC(size_t step = 1) : step_(step ? step : 1) {}
  virtual ~BVSVEC() { if (items_) Free(items_); }
  BVSVEC(const BVSVEC&) = delete;
  BVSVEC& operator=(const BVSVEC&) = delete;

  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  T* Items() { return items_; }
  const T* Items() const { return items_; }
  T& operator[](size_t i) { VORN_CHECK(i < count_); return items_[i]; }
  const T& operator[](size_t i) const { VORN_CHECK(i < count_); return items_[i]; }

  // False when memory ran out; the vector is unchanged then.
  bool Append(const T& item) {
    if (count_ == capacity_ && !Grow()) return false;
    memcpy(static_cast<void*>(&items_[count_]), &item, sizeof(T));
    ++count_;
    return true;
  }
  void Clear() { count_ = 0; }

 private:
  bool Grow() {
    size_t wanted = capacity_ + step_;
    if (wanted < capacity_ || wanted > SIZE_MAX / sizeof(T)) return false;
    void* grown = Allocate(wanted * sizeof(T));
    if (!grown) return false;
    if (count_) memcpy(grown, items_, count_ * sizeof(T));
    if (items_) Free(items_);
    items_ = static_cast<T*>(grown);
    capacity_ = wanted;
    return true;
  }

  size_t step_;
  size_t capacity_ = 0;
  size_t count_ = 0;
  T* items_ = nullptr;
};
