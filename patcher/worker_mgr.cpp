#include "patcher/worker_mgr.h"

#include "support/trap.h"

bool CWorkerMgr::Create(unsigned threadCount, SIZE_T stackSize, CWorkerMgr** out) {
  *out = nullptr;
  CWorkerMgr* manager = new CWorkerMgr();
  if (!manager) return false;
  manager->stackSize_ = stackSize;
  if (!manager->Init()) {
    Destroy(&manager);
    return false;
  }
  if (threadCount) {
    manager->SetThreadCount(threadCount);
    // Fewer threads than asked for still count as success: with 4 requested and 2 started the
    // manager is kept.
    if (manager->ThreadCount() == 0) {
      Destroy(&manager);
      return false;
    }
  }
  *out = manager;
  return true;
}

bool CWorkerMgr::Init() {
  // Starts signalled, so WaitIdle returns at once on a manager that has had no job.
  idleEvent_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  workEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!idleEvent_ || !workEvent_) return false;
  InitializeCriticalSection(&queueLock_);
  InitializeCriticalSection(&threadLock_);
  // Tells Destroy that the critical sections exist; after a failed Init it must neither enter nor
  // delete them.
  locksMade_ = true;
  return true;
}

void CWorkerMgr::Destroy(CWorkerMgr** holder) {
  CWorkerMgr* manager = *holder;
  *holder = nullptr;
  if (!manager) return;
  if (manager->locksMade_) {
    for (;;) {
      EnterCriticalSection(&manager->threadLock_);
      WORKERTHREAD* thread = manager->threadHead_;
      if (thread) manager->Unlink(thread);
      LeaveCriticalSection(&manager->threadLock_);
      if (!thread) break;
      SetEvent(thread->cancelEvent);
      SetEvent(thread->quitEvent);
      WaitForSingleObject(thread->thread, INFINITE);
      ThreadRelease(thread);
    }
    manager->DropQueued(false);
    DeleteCriticalSection(&manager->queueLock_);
    DeleteCriticalSection(&manager->threadLock_);
  }
  if (manager->idleEvent_) CloseHandle(manager->idleEvent_);
  if (manager->workEvent_) CloseHandle(manager->workEvent_);
  delete manager;
}

bool CWorkerMgr::Submit(WORKERROUTINE routine, WORKERDISCARD discard, void* data) {
  VORN_CHECK(routine != nullptr);
  WORKERJOB* job = static_cast<WORKERJOB*>(AllocateZeroed(sizeof(WORKERJOB)));
  if (!job) return false;
  job->routine = routine;
  job->discard = discard;
  job->data = data;
  return Queue(job);
}

bool CWorkerMgr::SubmitNotice(HWND window, UINT message, uint32_t flags) {
  WORKERJOB* job = static_cast<WORKERJOB*>(AllocateZeroed(sizeof(WORKERJOB)));
  if (!job) return false;
  job->window = window;
  job->message = message;
  job->flags = flags;
  return Queue(job);
}

// Appends the job at the tail; a notice equal to one already queued is dropped instead.
bool CWorkerMgr::Queue(WORKERJOB* job) {
  job->manager = this;
  EnterCriticalSection(&queueLock_);
  if (!job->routine) {
    for (WORKERJOB* queued = jobHead_; queued; queued = queued->next) {
      if (!queued->routine && queued->window == job->window && queued->message == job->message &&
          queued->flags == job->flags) {
        LeaveCriticalSection(&queueLock_);
        Free(job);
        return true;
      }
    }
  }
  job->previous = jobTail_;
  if (jobTail_) jobTail_->next = job; else jobHead_ = job;
  jobTail_ = job;
  ++jobCount_;
  ResetEvent(idleEvent_);
  SetEvent(workEvent_);
  LeaveCriticalSection(&queueLock_);
  return true;
}

bool CWorkerMgr::IsQueueEmpty() {
  EnterCriticalSection(&queueLock_);
  bool empty = jobCount_ == 0;
  LeaveCriticalSection(&queueLock_);
  return empty;
}

DWORD CWorkerMgr::WaitIdle(DWORD milliseconds) {
  return WaitForSingleObject(idleEvent_, milliseconds);
}

// Under the queue lock: the first job that a drop takes (every one, or every one but
// the kept notices), or null; resets the work event when the queue becomes empty.
WORKERJOB* CWorkerMgr::TakeDroppable(bool keepNotices) {
  EnterCriticalSection(&queueLock_);
  WORKERJOB* job = jobHead_;
  while (job && keepNotices && !job->routine && (job->flags & WORKERNOTICE_KEEP)) job = job->next;
  if (job) {
    if (job->previous) job->previous->next = job->next; else jobHead_ = job->next;
    if (job->next) job->next->previous = job->previous; else jobTail_ = job->previous;
    job->next = job->previous = nullptr;
    --jobCount_;
    if (jobCount_ == 0) ResetEvent(workEvent_);
  }
  LeaveCriticalSection(&queueLock_);
  return job;
}

WORKERJOB* CWorkerMgr::TakeHead() { return TakeDroppable(false); }

void CWorkerMgr::DropQueued(bool keepNotices) {
  while (WORKERJOB* job = TakeDroppable(keepNotices)) {
    if (job->routine && job->discard) job->discard(job->data);
    Free(job);
  }
}

void CWorkerMgr::DropPending() { DropQueued(true); }

void CWorkerMgr::CancelAll() {
  // The queue is emptied first, so that a worker whose job ends on the cancel does not go on to a
  // job that was queued before this call.
  DropPending();
  EnterCriticalSection(&threadLock_);
  for (WORKERTHREAD* thread = threadHead_; thread; thread = thread->next)
    SetEvent(thread->cancelEvent);
  LeaveCriticalSection(&threadLock_);
}

unsigned CWorkerMgr::ThreadCount() {
  EnterCriticalSection(&threadLock_);
  unsigned count = static_cast<unsigned>(threadCount_);
  LeaveCriticalSection(&threadLock_);
  return count;
}

// The caller holds the thread lock and still owes a ThreadRelease, since only the links and the
// count change here.
void CWorkerMgr::Unlink(WORKERTHREAD* thread) {
  if (thread->previous) thread->previous->next = thread->next; else threadHead_ = thread->next;
  if (thread->next) thread->next->previous = thread->previous; else threadTail_ = thread->previous;
  thread->next = thread->previous = nullptr;
  --threadCount_;
}

void CWorkerMgr::SetThreadCount(unsigned count) {
  // Held through all passes and sleeps, so ThreadCount and CancelAll block until this returns.
  // WorkerThread does not take this lock itself and can therefore still clear its busy flag.
  EnterCriticalSection(&threadLock_);
  while (threadCount_ < count) {
    // On failure the count stays below the request; Create checks for this with ThreadCount.
    if (!StartThread()) break;
  }
  while (threadCount_ > count) {
    WORKERTHREAD* thread = threadHead_;
    while (thread && threadCount_ > count) {
      // Read now, because Unlink clears the link and ThreadRelease may free the record.
      WORKERTHREAD* next = thread->next;
      if (!thread->busy) {
        SetEvent(thread->quitEvent);
        WaitForSingleObject(thread->thread, 0);
        Unlink(thread);
        ThreadRelease(thread);
      }
      thread = next;
    }
    // Busy threads are taken on a later pass, once their job has returned.
    if (threadCount_ > count) Sleep(1);
  }
  LeaveCriticalSection(&threadLock_);
}

// Called with the thread lock held.
bool CWorkerMgr::StartThread() {
  WORKERTHREAD* thread = static_cast<WORKERTHREAD*>(AllocateZeroed(sizeof(WORKERTHREAD)));
  if (!thread) return false;
  thread->manager = this;
  thread->cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread->quitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (thread->cancelEvent && thread->quitEvent) {
    // Started suspended so that the references and list links are in place before the thread runs;
    // it must not reach its own ThreadRelease while refs is still 0.
    thread->thread = CreateThread(nullptr, stackSize_, WorkerThread, thread, CREATE_SUSPENDED,
                                  &thread->threadId);
  }
  // Also reached when an event could not be made, as the zeroed record then still has a null
  // thread handle.
  if (!thread->thread) {
    if (thread->cancelEvent) CloseHandle(thread->cancelEvent);
    if (thread->quitEvent) CloseHandle(thread->quitEvent);
    Free(thread);
    return false;
  }
  thread->refs = 2;
  thread->busy = 0;
  thread->previous = threadTail_;
  if (threadTail_) threadTail_->next = thread; else threadHead_ = thread;
  threadTail_ = thread;
  ++threadCount_;
  ResumeThread(thread->thread);
  return true;
}

void CWorkerMgr::ThreadRelease(WORKERTHREAD* thread) {
  long refs = InterlockedDecrement(&thread->refs);
  VORN_CHECK(refs >= 0);
  if (refs) return;
  CloseHandle(thread->thread);
  CloseHandle(thread->cancelEvent);
  CloseHandle(thread->quitEvent);
  Free(thread);
}

// Ends the thread's busy spell: the idle event is set by the last thread to end one
// while nothing is queued.
void CWorkerMgr::EndBusy(WORKERTHREAD* thread) {
  if (InterlockedDecrement(&busyCount_) == 0) {
    // A job queued after the last TakeHead keeps the manager busy.
    EnterCriticalSection(&queueLock_);
    if (jobCount_ == 0) SetEvent(idleEvent_);
    LeaveCriticalSection(&queueLock_);
  }
  InterlockedExchange(&thread->busy, 0);
}

// EndBusy when nothing is queued; false (still busy) otherwise.
bool CWorkerMgr::EndBusyUnlessQueued(WORKERTHREAD* thread) {
  EnterCriticalSection(&queueLock_);
  bool queued = jobCount_ != 0;
  LeaveCriticalSection(&queueLock_);
  if (queued) return false;
  EndBusy(thread);
  return true;
}

DWORD WINAPI CWorkerMgr::WorkerThread(void* parameter) {
  WORKERTHREAD* thread = static_cast<WORKERTHREAD*>(parameter);
  CWorkerMgr* manager = thread->manager;
  HANDLE waits[2] = {thread->quitEvent, manager->workEvent_};
  for (;;) {
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0 + 1) break;
    InterlockedExchange(&thread->busy, 1);
    InterlockedIncrement(&manager->busyCount_);
    ResetEvent(manager->idleEvent_);
    bool busy = true;
    while (WORKERJOB* job = manager->TakeHead()) {
      if (job->routine) {
        ResetEvent(thread->cancelEvent);
        job->routine(thread->cancelEvent, job->data);
      } else {
        // The receiver of the last notice finds the worker idle.
        busy = !manager->EndBusyUnlessQueued(thread);
        PostMessageA(job->window, job->message, 0, 0);
      }
      Free(job);
      if (!busy || WaitForSingleObject(thread->quitEvent, 0) == WAIT_OBJECT_0) break;
    }
    if (busy) manager->EndBusy(thread);
  }
  ThreadRelease(thread);
  return 0;
}
