// The guarded allocator. Block: [size 8][head guard 4][pad 4][payload n][tail guard 4].
#include "support/allocator.h"

#include <windows.h>
#include <intrin.h>
#include <string.h>

#include "support/trap.h"

namespace {

constexpr size_t kHeaderSize = 16;

// size is the payload size the caller asked for. It is the only way to find the tail guard, which
// sits right behind the payload.
struct BLOCKHEADER {
  uint64_t size;
  uint32_t headGuard;
  uint32_t pad;
};
static_assert(sizeof(BLOCKHEADER) == kHeaderSize, "payload keeps 16-byte alignment");

volatile LONG g_lock = 0;
uint32_t g_options = 0;
MEMFAILUREHANDLER g_handler = nullptr;
void* g_handlerUser = nullptr;
MEMSTATS g_stats = {};

// Guards changes to g_stats. It is not reentrant: a second one on the same thread would spin
// forever, so the functions below close its scope before they call anything that takes it again,
// such as Free in Reallocate.
class CSpinLock {
 public:
  CSpinLock() {
    while (InterlockedExchange(&g_lock, 1) != 0) YieldProcessor();
  }
  ~CSpinLock() { InterlockedExchange(&g_lock, 0); }
  CSpinLock(const CSpinLock&) = delete;
  CSpinLock& operator=(const CSpinLock&) = delete;
};

uint32_t ReadTail(const unsigned char* payload, uint64_t size) {
  // memcpy because the tail follows the payload without padding: after 5 bytes it sits at payload
  // + 5, which is not aligned for a uint32_t.
  uint32_t tail;
  memcpy(&tail, payload + size, sizeof(tail));
  return tail;
}

void WriteTail(unsigned char* payload, uint64_t size, uint32_t value) {
  memcpy(payload + size, &value, sizeof(value));
}

// Step 3 of allocation: what the failure handler decides. True means try again.
bool RetryAfterFailure(size_t total, size_t payload, uint32_t options) {
  int answer = g_handler ? g_handler(total, payload, &g_stats, g_handlerUser) : MEMFAIL_GIVE_UP;
  switch (answer) {
    case MEMFAIL_RETRY:
      return true;
    case MEMFAIL_FAIL_NOW:
      return false;
    case MEMFAIL_RAISE_RETRY:
      break;
    case MEMFAIL_GIVE_UP:
      if (!(options & MEMOPT_RAISE)) return false;
      break;
    default:
      ProgrammingError("memory failure handler answer");
  }
  ULONG_PTR argument = payload;
  // The exception is continuable and carries the payload size. Control returns here only if a
  // filter resumes execution, and then the allocation is tried again.
  RaiseException(STATUS_NO_MEMORY, 0, 1, &argument);
  return true;
}

void CountAllocation(uint64_t n, uint32_t options) {
  CSpinLock lock;
  // An allocation of 100 bytes adds 100 to currentBytes, 120 to currentTotal and 20 to
  // totalOverhead. CountRelease takes back the current figures only; the totals keep growing.
  g_stats.currentBytes += n;
  g_stats.currentTotal += n + MEM_BLOCK_OVERHEAD;
  g_stats.currentBlocks += 1;
  g_stats.totalBytes += n;
  g_stats.totalOverhead += MEM_BLOCK_OVERHEAD;
  g_stats.totalAllocations += 1;
  if (g_stats.currentBytes > g_stats.peakBytes) g_stats.peakBytes = g_stats.currentBytes;
  if (g_stats.currentBlocks > g_stats.peakBlocks) g_stats.peakBlocks = g_stats.currentBlocks;
  if (options & MEMOPT_ZERO) g_stats.zeroedAllocations += 1;
}

void CountRelease(uint64_t n) {
  CSpinLock lock;
  // Checked before the subtraction because the counters are unsigned and would wrap.
  if (g_stats.currentBytes < n || g_stats.currentBlocks == 0) ProgrammingError("allocator statistics underflow");
  g_stats.currentBytes -= n;
  g_stats.currentTotal -= n + MEM_BLOCK_OVERHEAD;
  g_stats.currentBlocks -= 1;
  g_stats.totalFreed += n;
}

}  // namespace

void* Allocate(size_t size, uint32_t options) {
  options |= g_options;
  if (size == 0 && !(options & MEMOPT_ALLOW_ZERO)) {
    {
      CSpinLock lock;
      g_stats.zeroSizeAttempts += 1;
    }
    if (options & MEMOPT_BREAK_ZERO_SIZE) DebuggerBreakIfAttached();
    return nullptr;
  }
  // Keeps size + 20 from wrapping to a small number. Such a request gets null without asking the
  // failure handler.
  if (size > SIZE_MAX - MEM_BLOCK_OVERHEAD) return nullptr;
  size_t total = size + MEM_BLOCK_OVERHEAD;
  DWORD heapFlags = (options & MEMOPT_ZERO) ? HEAP_ZERO_MEMORY : 0;
  void* raw;
  while ((raw = HeapAlloc(GetProcessHeap(), heapFlags, total)) == nullptr) {
    if (!RetryAfterFailure(total, size, options)) return nullptr;
  }
  BLOCKHEADER* header = static_cast<BLOCKHEADER*>(raw);
  header->size = size;
  header->headGuard = MEM_HEAD_GUARD;
  header->pad = 0;
  unsigned char* payload = static_cast<unsigned char*>(raw) + kHeaderSize;
  // For 10 bytes, total is 30: header at 0 to 15, payload at 16 to 25, tail guard at 26 to 29.
  WriteTail(payload, size, MEM_TAIL_GUARD);
  // A fill after HEAP_ZERO_MEMORY would destroy the zeros, so MEMOPT_ZERO wins.
  if ((options & MEMOPT_FILL) && !(options & MEMOPT_ZERO)) memset(payload, 0xCC, size);
  CountAllocation(size, options);
  return payload;
}

void* AllocateZeroed(size_t size) { return Allocate(size, MEMOPT_ZERO); }

void Free(void* block) {
  if (!block) {
    {
      CSpinLock lock;
      g_stats.nullFrees += 1;
    }
    if (g_options & MEMOPT_BREAK_NULL_FREE) DebuggerBreakIfAttached();
    return;
  }
  unsigned char* payload = static_cast<unsigned char*>(block);
  BLOCKHEADER* header = reinterpret_cast<BLOCKHEADER*>(payload - kHeaderSize);
  bool brokenHead = header->headGuard != MEM_HEAD_GUARD;
  // A damaged head means the size cannot be trusted to find the tail.
  bool brokenTail = !brokenHead && ReadTail(payload, header->size) != MEM_TAIL_GUARD;
  if (brokenHead || brokenTail) {
    {
      CSpinLock lock;
      if (brokenHead) g_stats.brokenHeads += 1;
      if (brokenTail) g_stats.brokenTails += 1;
    }
    if (g_options & MEMOPT_BREAK_DAMAGE) DebuggerBreakIfAttached();
    // The block is not counted as released either, so its bytes stay in currentBytes and HasLeaks
    // reports them.
    return;  // kept out of the heap
  }
  uint64_t size = header->size;
  header->headGuard = MEM_FREED_GUARD;
  WriteTail(payload, size, MEM_FREED_GUARD);
  if (g_options & MEMOPT_FILL) memset(payload, 0xDD, static_cast<size_t>(size));
  if (HeapFree(GetProcessHeap(), 0, header)) CountRelease(size);
}

void* Reallocate(size_t size, void* block) {
  if (!block) return Allocate(size);
  if (size == 0 && !(g_options & MEMOPT_ALLOW_ZERO)) {
    Free(block);
    return nullptr;
  }
  // Growing and shrinking both move the data to a new block. Pointers into the old one are dead
  // after success.
  void* grown = Allocate(size);
  if (!grown) return nullptr;
  const BLOCKHEADER* header =
      reinterpret_cast<const BLOCKHEADER*>(static_cast<unsigned char*>(block) - kHeaderSize);
  // The smaller size limits the copy: from 100 to 300 bytes it copies 100, from 100 to 40 it
  // copies 40.
  size_t keep = header->size < size ? static_cast<size_t>(header->size) : size;
  memcpy(grown, block, keep);
  {
    CSpinLock lock;
    g_stats.reallocations += 1;
  }
  Free(block);
  return grown;
}

void* Duplicate(const void* data, size_t size) {
  // Size 0 gives null unless MEMOPT_ALLOW_ZERO is set, so null does not always mean that memory
  // ran out.
  void* copy = Allocate(size);
  if (copy && size) memcpy(copy, data, size);
  return copy;
}

char* DuplicateString(const char* text) {
  return static_cast<char*>(Duplicate(text, strlen(text) + 1));
}

void* Concatenate(const void* first, size_t firstSize, const void* second, size_t secondSize,
                  const void* third, size_t thirdSize) {
  // The second test may subtract both sizes because the first has shown that their sum fits.
  if (secondSize > SIZE_MAX - firstSize || thirdSize > SIZE_MAX - firstSize - secondSize) return nullptr;
  unsigned char* joined = static_cast<unsigned char*>(Allocate(firstSize + secondSize + thirdSize));
  if (!joined) return nullptr;
  if (firstSize) memcpy(joined, first, firstSize);
  if (secondSize) memcpy(joined + firstSize, second, secondSize);
  if (thirdSize) memcpy(joined + firstSize + secondSize, third, thirdSize);
  return joined;
}

void SetAllocatorOptions(uint32_t options) {
  if ((options & MEMOPT_BREAK_ZERO_SIZE) && (options & MEMOPT_ALLOW_ZERO))
    ProgrammingError("allocator options 0x04 and 0x80 together");
  uint32_t current = g_options;
  if (options & MEMOPT_BREAK_ZERO_SIZE) current &= ~MEMOPT_ALLOW_ZERO;
  if (options & MEMOPT_ALLOW_ZERO) current &= ~MEMOPT_BREAK_ZERO_SIZE;
  // MEMOPT_ZERO is dropped because Allocate adds g_options to each call, which would zero every
  // block. Setting MEMOPT_LAUNCHER, 0x1E, after 0x80 leaves 0x1E.
  g_options = current | (options & ~MEMOPT_ZERO);
}

uint32_t GetAllocatorOptions() { return g_options; }

void SetFailureHandler(MEMFAILUREHANDLER handler, void* user) {
  g_handler = handler;
  g_handlerUser = user;
}

void GetAllocatorStatistics(MEMSTATS* out) { *out = g_stats; }

void ResetAllocatorPeak() {
  CSpinLock lock;
  g_stats.peakBytes = g_stats.currentBytes;
  g_stats.peakBlocks = g_stats.currentBlocks;
}

bool HasLeaks() { return g_stats.currentBytes != 0; }

bool HasErrors() {
  // Nothing here resets these counters: a single event keeps the answer true until the process
  // ends.
  return g_stats.brokenHeads || g_stats.brokenTails || g_stats.zeroSizeAttempts || g_stats.nullFrees;
}
