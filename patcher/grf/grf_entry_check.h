#pragma once
// Decoding the entries a copy takes from other archives, before the commit makes them
// visible: an entry whose bytes do not decode to its stated size (damaged in transit,
// or a table pointing at the wrong bytes) would otherwise be committed into the main
// archive, where no later run repairs it.
//
// The copy reads its sources in batches. With the built-in decompressor a batch's
// entries are decoded on worker threads while the copy goes on writing, so the check
// costs the copy little time; another decompressor (an operator's library, which need
// not be thread-safe) decodes on the calling thread at once. Finish reports the first
// entry that failed. Not for callers outside patcher/grf.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "patcher/grf/grf_archive.h"
#include "support/allocator.h"

class CGrfEntryCheck : public CMemAllocator {
 public:
  CGrfEntryCheck() = default;
  // Waits for the checks still running, then stops the workers.
  ~CGrfEntryCheck();
  CGrfEntryCheck(const CGrfEntryCheck&) = delete;
  CGrfEntryCheck& operator=(const CGrfEntryCheck&) = delete;

  // Batch buffers of batchSize bytes each; false when not even two can be had.
  [[nodiscard]] bool Init(size_t batchSize);
  size_t BatchSize() const { return batchSize_; }

  // A batch buffer for the caller to fill: one whose checks are all done (waiting for
  // one when needed). It stays the caller's until Submit.
  uint8_t* Acquire();
  // Adds an entry whose compressed bytes (decrypted, GRF_ENTRY_FILE) lie at data. In
  // a batch from Acquire they are checked after Submit; elsewhere, or when the source
  // has a decompressor other than the built-in one, at once. False when a check made
  // at once failed (Finish says which).
  bool Add(uint8_t* batch, GRFARCHIVE* source, const GRFENTRY* entry, const uint8_t* data);
  // Hands the batch over; it is free again once its entries are decoded.
  void Submit(uint8_t* batch);

  // Waits for every check. False when one failed: *source says which archive's
  // entry, *result and *detail what went wrong.
  bool Finish(GRFARCHIVE** source, RESULT* result, uint32_t* detail);

 private:
  struct ITEM {
    GRFARCHIVE* source;
    const GRFENTRY* entry;
    const uint8_t* data;
  };
  struct BATCH {
    uint8_t* bytes;
    ITEM* items;
    uint32_t itemCount, itemCapacity;
    uint32_t pending;  // jobs queued or running
    bool held;         // the caller's, between Acquire and Submit
  };
  struct JOB {
    BATCH* batch;
    uint32_t first, count;
  };
  struct DECODER;

  static DWORD WINAPI WorkerMain(void* self);
  void StartWorkers();
  BATCH* BatchOf(const uint8_t* bytes);
  DECODER* Own();
  // decoder null: it could not be had (the entry fails as out of memory).
  bool Decode(DECODER* decoder, const ITEM& item);
  void RunItems(DECODER* decoder, BATCH* batch, uint32_t first, uint32_t count);
  void Fail(GRFARCHIVE* source, RESULT result, uint32_t detail);

  size_t batchSize_ = 0;
  BATCH* batches_ = nullptr;
  uint32_t batchCount_ = 0;
  JOB* jobs_ = nullptr;  // a ring
  uint32_t jobCapacity_ = 0, jobHead_ = 0, jobCount_ = 0;
  HANDLE* threads_ = nullptr;
  uint32_t threadCount_ = 0;
  bool workersTried_ = false;
  bool stopping_ = false;
  DECODER* own_ = nullptr;  // the calling thread's
  // lock_ guards the queue, the batches' counts and the first failure.
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE workReady_ = CONDITION_VARIABLE_INIT;  // a job was queued, or stop
  CONDITION_VARIABLE jobDone_ = CONDITION_VARIABLE_INIT;
  GRFARCHIVE* failedSource_ = nullptr;
  RESULT failedResult_ = GRF_OK;
  uint32_t failedDetail_ = GRFD_NONE;
};
