/*
 * Runs zlib's inflate on a worker thread and lets another thread consume the output while it
 * grows. Start launches the worker, which advances done_ after each step; WaitFor blocks on that
 * count, and Finish blocks until ended_ is set. Both waits depend on a successful Start, since
 * only the worker sets ended_. Bytes below the published count are final, so they can be read
 * without the lock.
 */
#include "patcher/grf/grf_table_inflate.h"

#include <zlib.h>

#include "patcher/grf/grf_archive.h"

namespace {
// The walker sees new records after each step.
constexpr size_t kStep = 256 * 1024;
}  // namespace

CGrfTableInflater::CGrfTableInflater(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize)
    : packed_(packed), packedSize_(packedSize), out_(out), outSize_(outSize) {}

CGrfTableInflater::~CGrfTableInflater() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

bool CGrfTableInflater::Start() {
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  return thread_ != nullptr;
}

DWORD WINAPI CGrfTableInflater::ThreadMain(void* self) {
  static_cast<CGrfTableInflater*>(self)->Inflate();
  return 0;
}

void CGrfTableInflater::Publish(size_t done, bool ended) {
  AcquireSRWLockExclusive(&lock_);
  done_ = done;
  ended_ = ended;
  ReleaseSRWLockExclusive(&lock_);
  WakeAllConditionVariable(&progress_);
}

void CGrfTableInflater::Inflate() {
  // As zlib's uncompress: exactly outSize bytes, and the stream ends right there.
  z_stream z = {};
  // Failure is the preset outcome, so each early break below reports damage unless it stores
  // something more specific.
  result_ = GRF_E_DAMAGED;
  detail_ = GRFD_TABLE_INFLATE;
  int rc = inflateInit(&z);
  if (rc != Z_OK) {
    if (rc == Z_MEM_ERROR) result_ = GRF_E_OUTOFMEMORY;
    Publish(0, true);
    return;
  }
  z.next_in = const_cast<Bytef*>(packed_);
  z.avail_in = static_cast<uInt>(packedSize_);
  size_t done = 0;
  for (;;) {
    uint8_t spare;
    // A 600 KiB table takes steps of at most 256, 256 and 88 KiB; if the stream end is still
    // unseen, another round offers only the spare byte.
    const bool full = done == outSize_;
    z.next_out = full ? &spare : out_ + done;  // one byte more than the table: it must end
    z.avail_out = full ? 1 : static_cast<uInt>(outSize_ - done < kStep ? outSize_ - done : kStep);
    const uInt room = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    if (full && z.avail_out == 0) {
      detail_ = GRFD_TABLE_LENGTH;  // longer than its stated size
      break;
    }
    done += room - z.avail_out;
    if (rc == Z_STREAM_END) {
      if (done == outSize_) {
        result_ = GRF_OK;
        detail_ = GRFD_NONE;
      } else {
        detail_ = GRFD_TABLE_LENGTH;
      }
      break;
    }
    if (rc == Z_MEM_ERROR) result_ = GRF_E_OUTOFMEMORY;
    if (rc != Z_OK) break;  // damaged, or the input ended first
    Publish(done, false);
  }
  inflateEnd(&z);
  // Comes after the last write to result_ and detail_, because Finish reads both without the lock
  // once it has seen ended_.
  Publish(done, true);
}

size_t CGrfTableInflater::WaitFor(size_t end) {
  AcquireSRWLockExclusive(&lock_);
  while (done_ < end && !ended_) SleepConditionVariableSRW(&progress_, &lock_, INFINITE, 0);
  const size_t done = done_;
  ReleaseSRWLockExclusive(&lock_);
  return done;
}

uint32_t CGrfTableInflater::Finish(RESULT* result) {
  AcquireSRWLockExclusive(&lock_);
  while (!ended_) SleepConditionVariableSRW(&progress_, &lock_, INFINITE, 0);
  ReleaseSRWLockExclusive(&lock_);
  *result = result_;
  return detail_;
}
