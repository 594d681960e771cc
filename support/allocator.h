#pragma once
// The guarded allocator over the process heap: every block carries a 16-byte header
// (payload size, head guard) and a 4-byte tail guard. Whatever a support function
// hands to a caller is freed with Free.
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
  MEMOPT_ZERO = 0x01,              // zero-fill the payload (per call)
  MEMOPT_BREAK_NULL_FREE = 0x02,   // freeing null is a programming error
  MEMOPT_BREAK_ZERO_SIZE = 0x04,   // allocating 0 bytes is a programming error
  MEMOPT_BREAK_DAMAGE = 0x08,      // a damaged guard is a programming error
  MEMOPT_RAISE = 0x10,             // raise STATUS_NO_MEMORY when the handler gives up
  MEMOPT_FILL = 0x20,              // 0xCC in new payloads, 0xDD in freed ones
  MEMOPT_ALLOW_ZERO = 0x80,        // allocations of 0 bytes are allowed
};
constexpr uint32_t MEMOPT_LAUNCHER = 0x1E;  // what the launcher sets at start-up
constexpr size_t MEM_BLOCK_OVERHEAD = 20;

constexpr uint32_t MEM_HEAD_GUARD = 0xBEBAADDE;
constexpr uint32_t MEM_TAIL_GUARD = 0xADDEBEBA;
constexpr uint32_t MEM_FREED_GUARD = 0x0DF0ADBA;

struct MEMSTATS {
  uint64_t currentBytes;      // payload bytes in use
  uint64_t currentTotal;      // including the per-block overhead
  uint64_t currentBlocks;
  uint64_t peakBytes;
  uint64_t peakBlocks;
  uint64_t reallocations;
  uint64_t largeAllocations;  // never counted by this program
  uint64_t zeroedAllocations;
  uint64_t brokenHeads;
  uint64_t brokenTails;
  uint64_t zeroSizeAttempts;
  uint64_t nullFrees;
  uint64_t totalBytes;
  uint64_t totalOverhead;
  uint64_t totalAllocations;
  uint64_t totalFreed;
};

// Answers of the failure handler.
enum : int {
  MEMFAIL_GIVE_UP = 0,
  MEMFAIL_RETRY = 1,
  MEMFAIL_FAIL_NOW = 2,
  MEMFAIL_RAISE_RETRY = 3,
};
typedef int (*MEMFAILUREHANDLER)(size_t totalBytes, size_t payloadBytes, const MEMSTATS* stats,
                                 void* user);

void* Allocate(size_t size, uint32_t options = 0);
void* AllocateZeroed(size_t size);
// The old block stays valid when the new one cannot be had; size 0 (without
// MEMOPT_ALLOW_ZERO) frees the old block and gives null.
void* Reallocate(size_t size, void* block);
void Free(void* block);
void* Duplicate(const void* data, size_t size);
char* DuplicateString(const char* text);
void* Concatenate(const void* first, size_t firstSize, const void* second, size_t secondSize,
                  const void* third, size_t thirdSize);

// Adds options to the current ones; MEMOPT_BREAK_ZERO_SIZE and MEMOPT_ALLOW_ZERO
// exclude each other and setting one clears the other.
void SetAllocatorOptions(uint32_t options);
uint32_t GetAllocatorOptions();
void SetFailureHandler(MEMFAILUREHANDLER handler, void* user);
void GetAllocatorStatistics(MEMSTATS* out);
// The peak figures start again from the current use, so that the peak of one piece of
// work can be read afterwards.
void ResetAllocatorPeak();
bool HasLeaks();
bool HasErrors();
// Formats the report text (at most 1,024 bytes with the NUL).
void FormatMemoryReport(char* buffer, size_t size);
// The report in a message box without owner, titled "RevEre Memory Report".
void ShowMemoryReport();

// Objects constructed in memory the caller supplies, destroyed without freeing it.
class CMemPlacementAllocator {
 public:
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void*, void*) noexcept {}
};

// Objects created and freed through the guarded allocator. new gives null when the
// allocator does (callers check it).
class CMemAllocator : public CMemPlacementAllocator {
 public:
  using CMemPlacementAllocator::operator new;
  using CMemPlacementAllocator::operator delete;
  static void* operator new(size_t size) noexcept { return Allocate(size); }
  static void operator delete(void* block) noexcept { if (block) Free(block); }
};

// Owns one allocation; Free on scope exit.
class CAllocPtr {
 public:
  CAllocPtr() = default;
  explicit CAllocPtr(void* p) : p_(p) {}
  ~CAllocPtr() { reset(); }
  CAllocPtr(const CAllocPtr&) = delete;
  CAllocPtr& operator=(const CAllocPtr&) = delete;
  CAllocPtr(CAllocPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CAllocPtr& operator=(CAllocPtr&& o) noexcept { if (this != &o) { reset(); p_ = o.p_; o.p_ = nullptr; } return *this; }
  void reset(void* p = nullptr) { if (p_) Free(p_); p_ = p; }
  void* release() { void* p = p_; p_ = nullptr; return p; }
  void* get() const { return p_; }
  template <class T> T* as() const { return static_cast<T*>(p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void* p_ = nullptr;
};
