/*
 * A worker thread sleeps on an event and flushes the file when Kick sets it. The destructor raises
 * stop_ before setting that event, so the woken thread leaves its loop, and joins the thread
 * before closing the handles it uses.
 */
#include "patcher/grf/grf_flusher.h"

CGrfFlusher::~CGrfFlusher() {
  if (thread_) {
    InterlockedExchange(&stop_, 1);
    SetEvent(wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (wake_) CloseHandle(wake_);
  if (file_) CloseHandle(file_);
}

bool CGrfFlusher::Start(HANDLE file) {
  // The duplicate stays usable even if the caller closes its own handle.
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &file_, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    file_ = nullptr;
    return false;
  }
  wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (wake_) thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  return thread_ != nullptr;
}

void CGrfFlusher::Kick() {
  if (wake_) SetEvent(wake_);
}

DWORD WINAPI CGrfFlusher::ThreadMain(void* context) {
  CGrfFlusher* self = static_cast<CGrfFlusher*>(context);
  while (WaitForSingleObject(self->wake_, INFINITE) == WAIT_OBJECT_0 && !self->stop_) {
    // A failure here changes nothing: the commit's own flush reports it.
    FlushFileBuffers(self->file_);
  }
  return 0;
}
