#pragma once
// Writing an archive's new data to the disk while a large copy goes on. The commit
// must flush every byte before it writes the header; flushing in the background as
// the copy proceeds leaves that flush little to wait for. Only durability comes
// earlier: the commit still flushes before the header and stops the flusher first.
// Not for callers outside patcher/grf.
#include <windows.h>

#include "support/allocator.h"

class CGrfFlusher : public CMemAllocator {
 public:
  CGrfFlusher() = default;
  // Waits for a flush under way.
  ~CGrfFlusher();
  CGrfFlusher(const CGrfFlusher&) = delete;
  CGrfFlusher& operator=(const CGrfFlusher&) = delete;

  // Works on a handle of its own to the file; false when it cannot have one.
  [[nodiscard]] bool Start(HANDLE file);
  // Asks for a flush (requests while one runs make one more, not many).
  void Kick();

 private:
  static DWORD WINAPI ThreadMain(void* self);

  HANDLE file_ = nullptr;
  HANDLE wake_ = nullptr;  // auto-reset
  HANDLE thread_ = nullptr;
  volatile LONG stop_ = 0;
};
