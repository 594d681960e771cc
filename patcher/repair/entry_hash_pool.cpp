/*
 * Reads archive entries on the calling thread and passes them in batches to worker threads that
 * decode and hash them. HashEntries packs neighbouring entries into one read, and the batches
 * circulate between a free list and a queue, both guarded by one lock. Results reach sink_ from
 * several workers at once, and from the reading thread when a read fails, so the sink must allow
 * concurrent calls. Start comes first, Drain waits until the queued batches are done, and Stop
 * ends the threads and frees the batches.
 */
#include "patcher/repair/entry_hash_pool.h"

#include "patcher/grf/grf_archive.h"
#include "support/allocator.h"
#include "support/stream.h"

namespace {

constexpr size_t kBatchBytes = static_cast<size_t>(8) << 20;
constexpr uint64_t kLargestGap = 1 << 20;  // read across smaller gaps between entries

bool IsCancelled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

}  // namespace

bool CEntryHashPool::Start() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  threadCount_ = info.dwNumberOfProcessors > 8 ? 8 : (info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1);
  // Two batches more than threads let the reader fill one while the workers are busy. Their fixed
  // number also bounds memory: 8 threads give 10 batches, about 80 MiB of buffers unless an entry
  // is larger than 8 MiB.
  for (uint32_t i = 0; i < threadCount_ + 2; ++i) {
    BATCH* b = static_cast<BATCH*>(AllocateZeroed(sizeof(BATCH)));
    if (!b) return false;
    b->next = free_;
    free_ = b;
  }
  threads_ = static_cast<HANDLE*>(AllocateZeroed(threadCount_ * sizeof(HANDLE)));
  if (!threads_) return false;
  uint32_t started = 0;
  for (uint32_t i = 0; i < threadCount_; ++i) {
    threads_[i] = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    if (threads_[i]) ++started;
  }
  return started > 0;
}

// Entries must come in ascending offset order, since distances from the first are unsigned. False
// means memory ran out; a cancel returns true with *stopped set. Batches may still be in work on
// return, so results are complete only after Drain.
bool CEntryHashPool::HashEntries(CStream* stream, const ENTRYREF* entries, size_t count, bool lzss, HANDLE cancel,
                                 BATCHSTEP step, void* stepContext, bool* stopped) {
  size_t i = 0;
  while (i < count) {
    if (IsCancelled(cancel)) {
      *stopped = true;
      return true;
    }
    const GRFENTRY* first = entries[i].local;
    size_t end = i;
    uint64_t span = 0;
    while (end < count) {
      const GRFENTRY* e = entries[end].local;
      uint64_t reach = e->offset + e->alignedSize - first->offset;
      // A wide gap also ends the batch: if the entries so far cover 1000 bytes and the next starts
      // 2000000 bytes after the first, 1999000 bytes would be read for nothing, more than the
      // 1048576 allowed.
      if (end > i && (reach > kBatchBytes || e->offset - (first->offset + span) > kLargestGap)) break;
      if (e->offset + e->alignedSize > first->offset + span) span = reach;
      ++end;
    }
    BATCH* batch = Acquire(static_cast<size_t>(span));
    if (!batch) return false;
    size_t read = 0;
    // A short read counts as failed, and every entry of the batch is then reported Undecodable.
    bool readOk = span == 0 || (stream->ReadAt(first->offset, batch->bytes, static_cast<size_t>(span), &read) && read == span);
    for (size_t k = i; k < end; ++k) {
      const GRFENTRY* e = entries[k].local;
      if (!readOk) {
        sink_(entries[k].slot, EntryHashOutcome::Undecodable, CONTENTHASH(), context_);
        continue;
      }
      ITEM item = {entries[k].slot, {e->compressedSize, e->alignedSize, e->realSize, e->flags, lzss},
                   static_cast<size_t>(e->offset - first->offset)};
      if (!AddItem(batch, item)) {
        Release(batch);
        return false;
      }
    }
    if (batch->count)
      Submit(batch);
    else
      Release(batch);
    if (step && !step(i, end, stepContext)) {
      *stopped = true;
      return true;
    }
    i = end;
  }
  return true;
}

// A free batch whose bytes hold at least size; null when memory ran out.
CEntryHashPool::BATCH* CEntryHashPool::Acquire(size_t size) {
  AcquireSRWLockExclusive(&lock_);
  while (!free_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
  BATCH* b = free_;
  free_ = b->next;
  ReleaseSRWLockExclusive(&lock_);
  b->count = 0;
  if (b->capacity < size) {
    size_t wanted = size < kBatchBytes ? kBatchBytes : size;
    uint8_t* bytes = static_cast<uint8_t*>(Allocate(wanted));
    if (!bytes) {
      // Goes back to the free list with its old buffer, so that the batch is not lost to the pool.
      Release(b);
      return nullptr;
    }
    if (b->bytes) Free(b->bytes);
    b->bytes = bytes;
    b->capacity = wanted;
  }
  return b;
}

bool CEntryHashPool::AddItem(BATCH* b, const ITEM& item) {
  if (b->count == b->room) {
    size_t room = b->room ? b->room * 2 : 1024;
    ITEM* grown = static_cast<ITEM*>(Reallocate(room * sizeof(ITEM), b->items));
    if (!grown) return false;
    b->items = grown;
    b->room = room;
  }
  b->items[b->count++] = item;
  return true;
}

void CEntryHashPool::Submit(BATCH* b) {
  AcquireSRWLockExclusive(&lock_);
  b->next = nullptr;
  if (tail_) tail_->next = b; else head_ = b;
  tail_ = b;
  // Counts batches queued or in work. It drops only once a batch is back on the free list, so
  // Drain cannot see 0 in between.
  ++busy_;
  ReleaseSRWLockExclusive(&lock_);
  // Reader, workers and Drain all wait on this one variable, so waking a single thread might pick
  // one that cannot proceed.
  WakeAllConditionVariable(&changed_);
}

void CEntryHashPool::Release(BATCH* b) {
  AcquireSRWLockExclusive(&lock_);
  b->next = free_;
  free_ = b;
  ReleaseSRWLockExclusive(&lock_);
  WakeAllConditionVariable(&changed_);
}

bool CEntryHashPool::Drain() {
  AcquireSRWLockExclusive(&lock_);
  while (busy_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
  bool ok = !outOfMemory_;
  ReleaseSRWLockExclusive(&lock_);
  return ok;
}

DWORD WINAPI CEntryHashPool::Main(void* self) {
  static_cast<CEntryHashPool*>(self)->Run();
  return 0;
}

void CEntryHashPool::Run() {
  CEntryDecoder decoder;
  for (;;) {
    AcquireSRWLockExclusive(&lock_);
    while (!head_ && !stopping_) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    // Stopping takes effect only when the queue is empty; batches already submitted are still
    // hashed.
    if (!head_) {
      ReleaseSRWLockExclusive(&lock_);
      return;
    }
    BATCH* b = head_;
    head_ = b->next;
    if (!head_) tail_ = nullptr;
    ReleaseSRWLockExclusive(&lock_);
    bool memory = false;
    for (size_t i = 0; i < b->count; ++i) {
      const ITEM& item = b->items[i];
      CONTENTHASH hash;
      bool lacking = false;
      bool ok = decoder.Hash(b->bytes + item.at, item.shape.alignedSize, item.shape, &hash, &lacking);
      if (lacking) memory = true;
      EntryHashOutcome outcome = ok ? EntryHashOutcome::Hashed : lacking ? EntryHashOutcome::OutOfMemory : EntryHashOutcome::Undecodable;
      // Called without the lock, so a slow sink does not hold up the other threads. The hash has
      // meaning only with the outcome Hashed.
      sink_(item.slot, outcome, hash, context_);
    }
    AcquireSRWLockExclusive(&lock_);
    // Set before busy_ drops and under the same lock, so Drain sees it when it wakes.
    if (memory) outOfMemory_ = true;
    b->next = free_;
    free_ = b;
    --busy_;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
  }
}

void CEntryHashPool::Stop() {
  AcquireSRWLockExclusive(&lock_);
  stopping_ = true;
  ReleaseSRWLockExclusive(&lock_);
  WakeAllConditionVariable(&changed_);
  if (threads_) {
    for (uint32_t i = 0; i < threadCount_; ++i) {
      if (!threads_[i]) continue;
      WaitForSingleObject(threads_[i], INFINITE);
      CloseHandle(threads_[i]);
    }
    Free(threads_);
  }
  // Every batch is back on the free list once the threads are gone.
  while (free_) {
    BATCH* b = free_;
    free_ = b->next;
    if (b->bytes) Free(b->bytes);
    if (b->items) Free(b->items);
    Free(b);
  }
}
