#pragma once
// Inflating a large file table on a thread of its own while the caller walks the
// records already there, so that opening an archive of half a million entries costs
// little more than inflating its table. Used for the built-in decompressor only (an
// operator's routine has no streaming form). Not for callers outside patcher/grf.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "support/result.h"

class CGrfTableInflater {
 public:
  // packed (packedSize bytes) inflates into out, which must hold exactly outSize bytes
  // of the table; both stay the caller's and must outlive the object.
  CGrfTableInflater(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize);
  // Waits for the thread.
  ~CGrfTableInflater();
  CGrfTableInflater(const CGrfTableInflater&) = delete;
  CGrfTableInflater& operator=(const CGrfTableInflater&) = delete;

  // False when the thread cannot be started: the caller inflates by itself.
  bool Start();
  // Waits until at least end bytes are inflated or the inflation ended; the count of
  // bytes there now (below end only when it ended early).
  size_t WaitFor(size_t end);
  // Waits for the end: GRFD_NONE when the table inflated to exactly its size,
  // otherwise the detail code; *result gets the archive's code.
  uint32_t Finish(RESULT* result);

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Inflate();
  void Publish(size_t done, bool ended);

  const uint8_t* packed_;
  size_t packedSize_;
  uint8_t* out_;
  size_t outSize_;
  HANDLE thread_ = nullptr;
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE progress_ = CONDITION_VARIABLE_INIT;
  size_t done_ = 0;      // guarded by lock_
  bool ended_ = false;   // guarded by lock_
  RESULT result_ = 0;    // set before ended_
  uint32_t detail_ = 0;  // set before ended_
};
