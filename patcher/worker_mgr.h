#pragma once
// Background jobs: a first-in, first-out queue and a set of worker threads that take
// jobs from it. Every job gets the cancel event of the thread that runs it and polls
// it; the event is reset before every job, so a cancel reaches only the running job.
//
// A notice is a window message queued like a job: the worker posts it when its turn
// comes. When nothing waits behind it, the worker is idle before the message goes out,
// so a window that asks WaitIdle(0) on receiving it finds the worker idle (a job that
// posted its message itself would still be running then).
#include <windows.h>
#include <stdint.h>

#include "support/allocator.h"

// routine(cancel, data) runs the job; discard(data) is called instead when the job is
// dropped before it ran. Between them they own the data.
typedef void (*WORKERROUTINE)(HANDLE cancelEvent, void* data);
typedef void (*WORKERDISCARD)(void* data);

class CWorkerMgr;

// A notice that DropPending and CancelAll leave queued: a request of the window that
// dropping the queued work must not lose (its close). Destroy drops it too.
constexpr uint32_t WORKERNOTICE_KEEP = 0x1;

struct WORKERJOB {
  WORKERJOB* next;
  WORKERJOB* previous;
  CWorkerMgr* manager;
  WORKERROUTINE routine;  // null for a notice
  WORKERDISCARD discard;
  void* data;
  HWND window;            // a notice: posted message to window
  UINT message;
  uint32_t flags;         // WORKERNOTICE_*
};

struct WORKERTHREAD {
  WORKERTHREAD* next;
  WORKERTHREAD* previous;
  CWorkerMgr* manager;
  HANDLE cancelEvent;  // manual reset
  HANDLE quitEvent;    // manual reset
  HANDLE thread;
  DWORD threadId;
  volatile long refs;  // one for the thread list, one for the thread itself
  volatile long busy;
};

class CWorkerMgr : public CMemAllocator {
 public:
  // Makes the manager and starts threadCount threads (0: none until SetThreadCount).
  // Fails, freeing everything, when an event cannot be made or threads were asked
  // for and not one started.
  static bool Create(unsigned threadCount, SIZE_T stackSize, CWorkerMgr** out);
  // Waits for every thread to end (setting its cancel and quit events), drops the
  // queued jobs, frees the manager and clears *manager.
  static void Destroy(CWorkerMgr** manager);

  // False when no job record could be made; the data stays the caller's then.
  bool Submit(WORKERROUTINE routine, WORKERDISCARD discard, void* data);
  // Queues a notice: message (wParam and lParam 0) posted to window in its turn. A
  // notice of the same window, message and flags already queued is not queued twice,
  // so a request asked again while it waits stays one request. False when no record
  // could be made.
  bool SubmitNotice(HWND window, UINT message, uint32_t flags);
  bool IsQueueEmpty();
  // Waits for the idle event: WAIT_TIMEOUT (258) with a time-out of 0 means busy.
  DWORD WaitIdle(DWORD milliseconds);
  // Calls the discard routine of every queued job and drops the queued notices, except
  // those with WORKERNOTICE_KEEP; running jobs go on.
  void DropPending();
  // DropPending, then signals the cancel event of every thread.
  void CancelAll();
  // Starts or stops threads until there are count (busy threads finish their job).
  void SetThreadCount(unsigned count);
  unsigned ThreadCount();

 private:
  CWorkerMgr() = default;
  ~CWorkerMgr() = default;
  bool Init();
  bool StartThread();
  void Unlink(WORKERTHREAD* thread);
  bool Queue(WORKERJOB* job);
  WORKERJOB* TakeHead();
  WORKERJOB* TakeDroppable(bool keepNotices);
  void DropQueued(bool keepNotices);
  bool EndBusyUnlessQueued(WORKERTHREAD* thread);
  void EndBusy(WORKERTHREAD* thread);
  static DWORD WINAPI WorkerThread(void* parameter);
  static void ThreadRelease(WORKERTHREAD* thread);

  WORKERJOB* jobHead_ = nullptr;
  WORKERJOB* jobTail_ = nullptr;
  size_t jobCount_ = 0;
  WORKERTHREAD* threadHead_ = nullptr;
  WORKERTHREAD* threadTail_ = nullptr;
  size_t threadCount_ = 0;
  CRITICAL_SECTION queueLock_;
  CRITICAL_SECTION threadLock_;
  bool locksMade_ = false;
  SIZE_T stackSize_ = 0;
  HANDLE idleEvent_ = nullptr;  // manual reset, signalled: no work since
  HANDLE workEvent_ = nullptr;  // manual reset: the queue may hold jobs
  volatile long busyCount_ = 0;
};
