#include "patcher/grf/grf_entry_check.h"

#include <string.h>
#include <zlib.h>

#include "patcher/grf/grf_archive_state.h"

namespace {

// A job decodes about this many compressed bytes: small enough to spread a batch over
// the workers, large enough that taking jobs costs nothing worth counting.
constexpr size_t kJobBytes = 256 * 1024;
// Batch buffers in flight at most, and the memory they may take together.
constexpr uint32_t kMaxBatches = 12;
constexpr size_t kBatchMemory = static_cast<size_t>(64) << 20;
constexpr uint32_t kMaxWorkers = 8;
constexpr size_t kScratch = 64 * 1024;

}  // namespace

// The state one thread decodes with. Decoded bytes go to scratch and are dropped:
// inflate keeps its own window, so only the count matters.
struct CGrfEntryCheck::DECODER : public CMemAllocator {
  z_stream stream = {};
  bool ready = false;
  uint8_t scratch[kScratch];
  CAllocPtr output;  // for another decompressor: the whole entry
  size_t outputSize = 0;

  DECODER() { ready = inflateInit(&stream) == Z_OK; }
  ~DECODER() {
    if (ready) inflateEnd(&stream);
  }
};

CGrfEntryCheck::~CGrfEntryCheck() {
  AcquireSRWLockExclusive(&lock_);
  stopping_ = true;
  WakeAllConditionVariable(&workReady_);
  ReleaseSRWLockExclusive(&lock_);
  // Workers finish the queued jobs before they end: the batches are freed after.
  for (uint32_t i = 0; i < threadCount_; ++i) {
    WaitForSingleObject(threads_[i], INFINITE);
    CloseHandle(threads_[i]);
  }
  if (threads_) Free(threads_);
  for (uint32_t i = 0; batches_ && i < batchCount_; ++i) {
    if (batches_[i].bytes) Free(batches_[i].bytes);
    if (batches_[i].items) Free(batches_[i].items);
  }
  if (batches_) Free(batches_);
  if (jobs_) Free(jobs_);
  delete own_;
}

bool CGrfEntryCheck::Init(size_t batchSize) {
  batchSize_ = batchSize;
  size_t count = kBatchMemory / batchSize;
  batchCount_ = count < 2 ? 2 : count > kMaxBatches ? kMaxBatches : static_cast<uint32_t>(count);
  batches_ = static_cast<BATCH*>(AllocateZeroed(batchCount_ * sizeof(BATCH)));
  // Every job but a batch's last holds kJobBytes or one entry of at least that much.
  const size_t perBatch = batchSize / kJobBytes * 2 + 2;
  jobCapacity_ = static_cast<uint32_t>(perBatch * batchCount_);
  jobs_ = static_cast<JOB*>(Allocate(jobCapacity_ * sizeof(JOB)));
  return batches_ && jobs_;
}

CGrfEntryCheck::DECODER* CGrfEntryCheck::Own() {
  // Made when first needed: a copy whose entries all go to the workers never needs it.
  if (!own_) own_ = new DECODER();
  return own_ && own_->ready ? own_ : nullptr;
}

CGrfEntryCheck::BATCH* CGrfEntryCheck::BatchOf(const uint8_t* bytes) {
  for (uint32_t i = 0; i < batchCount_; ++i)
    if (batches_[i].bytes == bytes) return &batches_[i];
  return nullptr;
}

uint8_t* CGrfEntryCheck::Acquire() {
  AcquireSRWLockExclusive(&lock_);
  for (;;) {
    BATCH* empty = nullptr;
    bool busy = false;
    for (uint32_t i = 0; i < batchCount_; ++i) {
      BATCH& b = batches_[i];
      if (!b.bytes) {
        if (!empty) empty = &b;
        continue;
      }
      if (!b.held && b.pending == 0) {
        b.held = true;
        b.itemCount = 0;
        ReleaseSRWLockExclusive(&lock_);
        return b.bytes;
      }
      busy = busy || !b.held;
    }
    if (empty) {
      empty->bytes = static_cast<uint8_t*>(Allocate(batchSize_));
      if (empty->bytes) {
        empty->held = true;
        empty->itemCount = 0;
        ReleaseSRWLockExclusive(&lock_);
        return empty->bytes;
      }
    }
    if (!busy) break;  // nothing will come free
    SleepConditionVariableSRW(&jobDone_, &lock_, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&lock_);
  return nullptr;
}

void CGrfEntryCheck::Fail(GRFARCHIVE* source, RESULT result, uint32_t detail) {
  AcquireSRWLockExclusive(&lock_);
  if (!failedSource_) {
    failedSource_ = source;
    failedResult_ = result;
    failedDetail_ = detail;
  }
  ReleaseSRWLockExclusive(&lock_);
}

bool CGrfEntryCheck::Decode(DECODER* decoder, const ITEM& item) {
  const GRFENTRY* e = item.entry;
  if (e->realSize == 0) return true;  // read as nothing, like GrfReadEntry
  if (!decoder) {
    Fail(item.source, GRF_E_OUTOFMEMORY, GRFD_NONE);
    return false;
  }
  uint32_t detail = GRFD_NONE;
  if (item.source->decompressor != GrfZlibUncompress) {
    // The sizes were checked against the largest expansion before this.
    if (decoder->outputSize < e->realSize) {
      decoder->output.reset(Allocate(e->realSize));
      decoder->outputSize = decoder->output ? e->realSize : 0;
      if (!decoder->output) {
        Fail(item.source, GRF_E_OUTOFMEMORY, GRFD_NONE);
        return false;
      }
    }
    unsigned long length = e->realSize;
    int rc = item.source->decompressor(decoder->output.as<unsigned char>(), &length, item.data, e->compressedSize);
    if (rc != 0) detail = GRFD_ENTRY_INFLATE;
    else if (length != e->realSize) detail = GRFD_ENTRY_LENGTH;
  } else {
    z_stream& z = decoder->stream;
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(item.data);
    z.avail_in = e->compressedSize;
    uint64_t produced = 0;
    for (;;) {
      z.next_out = decoder->scratch;
      z.avail_out = sizeof(decoder->scratch);
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced += sizeof(decoder->scratch) - z.avail_out;
      if (produced > e->realSize) {
        detail = GRFD_ENTRY_LENGTH;
        break;
      }
      if (rc == Z_STREAM_END) {
        if (produced != e->realSize) detail = GRFD_ENTRY_LENGTH;
        break;
      }
      if (rc != Z_OK) {  // damaged, or the input ended first
        detail = GRFD_ENTRY_INFLATE;
        break;
      }
    }
  }
  if (detail == GRFD_NONE) return true;
  Fail(item.source, GRF_E_DAMAGED, detail);
  return false;
}

void CGrfEntryCheck::RunItems(DECODER* decoder, BATCH* batch, uint32_t first, uint32_t count) {
  for (uint32_t i = first; i < first + count; ++i)
    if (!Decode(decoder, batch->items[i])) return;  // the copy fails anyway
}

bool CGrfEntryCheck::Add(uint8_t* batch, GRFARCHIVE* source, const GRFENTRY* entry, const uint8_t* data) {
  ITEM item = {source, entry, data};
  BATCH* b = batch ? BatchOf(batch) : nullptr;
  if (!b || source->decompressor != GrfZlibUncompress) return Decode(Own(), item);
  if (b->itemCount == b->itemCapacity) {
    const uint32_t capacity = b->itemCapacity ? b->itemCapacity * 2 : 256;
    void* grown = Reallocate(capacity * sizeof(ITEM), b->items);
    if (!grown) return Decode(Own(), item);
    b->items = static_cast<ITEM*>(grown);
    b->itemCapacity = capacity;
  }
  b->items[b->itemCount++] = item;
  return true;
}

void CGrfEntryCheck::StartWorkers() {
  workersTried_ = true;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  // The calling thread keeps one processor for the copy itself.
  uint32_t count = system.dwNumberOfProcessors > 1 ? system.dwNumberOfProcessors - 1 : 1;
  if (count > kMaxWorkers) count = kMaxWorkers;
  threads_ = static_cast<HANDLE*>(Allocate(count * sizeof(HANDLE)));
  if (!threads_) return;
  for (uint32_t i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
    if (!thread) break;
    threads_[threadCount_++] = thread;
  }
}

void CGrfEntryCheck::Submit(uint8_t* batch) {
  BATCH* b = BatchOf(batch);
  if (!b) return;
  if (!workersTried_) {
    size_t bytes = 0;
    for (uint32_t i = 0; i < b->itemCount; ++i) bytes += b->items[i].entry->compressedSize;
    // A small patch is decoded here; threads pay off from a job's worth on.
    if (bytes >= kJobBytes) StartWorkers();
  }
  AcquireSRWLockExclusive(&lock_);
  b->held = false;
  uint32_t first = 0;
  while (first < b->itemCount) {
    uint32_t end = first;
    size_t bytes = 0;
    while (end < b->itemCount && (end == first || bytes < kJobBytes)) bytes += b->items[end++].entry->compressedSize;
    if (threadCount_ == 0 || jobCount_ == jobCapacity_) {
      // No one to hand it to: decode it here.
      ReleaseSRWLockExclusive(&lock_);
      RunItems(Own(), b, first, end - first);
      AcquireSRWLockExclusive(&lock_);
    } else {
      jobs_[(jobHead_ + jobCount_) % jobCapacity_] = {b, first, end - first};
      ++jobCount_;
      ++b->pending;
      WakeConditionVariable(&workReady_);
    }
    first = end;
  }
  WakeAllConditionVariable(&jobDone_);
  ReleaseSRWLockExclusive(&lock_);
}

DWORD WINAPI CGrfEntryCheck::WorkerMain(void* context) {
  CGrfEntryCheck* self = static_cast<CGrfEntryCheck*>(context);
  DECODER* decoder = new DECODER();
  AcquireSRWLockExclusive(&self->lock_);
  for (;;) {
    while (self->jobCount_ == 0 && !self->stopping_) SleepConditionVariableSRW(&self->workReady_, &self->lock_, INFINITE, 0);
    if (self->jobCount_ == 0) break;
    const JOB job = self->jobs_[self->jobHead_];
    self->jobHead_ = (self->jobHead_ + 1) % self->jobCapacity_;
    --self->jobCount_;
    ReleaseSRWLockExclusive(&self->lock_);
    self->RunItems(decoder && decoder->ready ? decoder : nullptr, job.batch, job.first, job.count);
    AcquireSRWLockExclusive(&self->lock_);
    --job.batch->pending;
    WakeAllConditionVariable(&self->jobDone_);
  }
  ReleaseSRWLockExclusive(&self->lock_);
  delete decoder;
  return 0;
}

bool CGrfEntryCheck::Finish(GRFARCHIVE** source, RESULT* result, uint32_t* detail) {
  AcquireSRWLockExclusive(&lock_);
  for (;;) {
    bool pending = false;
    for (uint32_t i = 0; i < batchCount_; ++i) pending = pending || batches_[i].pending != 0;
    if (!pending) break;
    SleepConditionVariableSRW(&jobDone_, &lock_, INFINITE, 0);
  }
  *source = failedSource_;
  *result = failedResult_;
  *detail = failedDetail_;
  const bool ok = failedSource_ == nullptr;
  ReleaseSRWLockExclusive(&lock_);
  return ok;
}
