// The worker manager: queue order, idle state, dropping and cancelling jobs.
#include <gtest/gtest.h>

#include <string>

#include "patcher/worker_mgr.h"

namespace {

// Shared by the jobs of one test; written only by the single worker thread, read
// after WaitIdle.
struct LOG {
  std::string order;
  std::string discarded;
  HANDLE started = nullptr;   // set when the blocking job runs
  HANDLE release = nullptr;   // the blocking job waits for it (or its cancel event)
  bool sawCancel = false;
  bool cancelledAtStart = false;
};

// Submit allocates each JOB with new; whichever of Record, Block or Discard receives it deletes
// it, so a job must reach exactly one of them, once.
struct JOB {
  LOG* log;
  char name;
};

void Record(HANDLE cancel, void* data) {
  JOB* job = static_cast<JOB*>(data);
  job->log->order += job->name;
  // The zero timeout only polls, so a cancel event still signalled from an earlier CancelAll is
  // noticed without delaying the job.
  if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) job->log->cancelledAtStart = true;
  delete job;
}

void Discard(void* data) {
  JOB* job = static_cast<JOB*>(data);
  job->log->discarded += job->name;
  delete job;
}

// Runs until released or cancelled.
void Block(HANDLE cancel, void* data) {
  JOB* job = static_cast<JOB*>(data);
  job->log->order += job->name;
  SetEvent(job->log->started);
  HANDLE waits[2] = {job->log->release, cancel};
  // Index 0 is release and index 1 is cancel, so WAIT_OBJECT_0 + 1 means cancelled; with both
  // signalled the lower index wins and sawCancel stays false. The 10 second limit keeps a lost
  // signal from hanging the test run.
  if (WaitForMultipleObjects(2, waits, FALSE, 10000) == WAIT_OBJECT_0 + 1)
    job->log->sawCancel = true;
  delete job;
}

// Runs until released, whatever the cancel event says (a job finishing its step).
void Hold(HANDLE cancel, void* data) {
  JOB* job = static_cast<JOB*>(data);
  job->log->order += job->name;
  SetEvent(job->log->started);
  WaitForSingleObject(job->log->release, 10000);
  if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) job->log->sawCancel = true;
  delete job;
}

class WorkerMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both events are manual-reset and start unsignalled, so once set they stay set however often
    // they are waited for.
    log_.started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    log_.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Starting with no threads lets a test fill the queue before anything can run.
    ASSERT_TRUE(CWorkerMgr::Create(0, 0, &workers_));
  }
  void TearDown() override {
    // Releases a Block job that a failed assertion left running. The events are closed only after
    // Destroy, because a running job still uses them.
    SetEvent(log_.release);
    CWorkerMgr::Destroy(&workers_);
    EXPECT_EQ(nullptr, workers_);
    CloseHandle(log_.started);
    CloseHandle(log_.release);
  }
  void Submit(WORKERROUTINE routine, char name) {
    ASSERT_TRUE(workers_->Submit(routine, Discard, new JOB{&log_, name}));
  }

  LOG log_;
  CWorkerMgr* workers_ = nullptr;
};

TEST_F(WorkerMgr, WithoutThreadsJobsStayQueued) {
  EXPECT_TRUE(workers_->IsQueueEmpty());
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers_->WaitIdle(0));
  Submit(Record, 'a');
  EXPECT_FALSE(workers_->IsQueueEmpty());
  // A queued job counts as work even with no thread to run it, so the manager is not idle.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), workers_->WaitIdle(0));
  // Destroy drops what never ran.
  CWorkerMgr::Destroy(&workers_);
  EXPECT_EQ("", log_.order);
  EXPECT_EQ("a", log_.discarded);
}

TEST_F(WorkerMgr, OneThreadRunsJobsInOrder) {
  for (char c = 'a'; c <= 'j'; ++c) Submit(Record, c);
  workers_->SetThreadCount(1);
  EXPECT_EQ(1u, workers_->ThreadCount());
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers_->WaitIdle(10000));
  EXPECT_EQ("abcdefghij", log_.order);
  EXPECT_TRUE(workers_->IsQueueEmpty());
}

TEST_F(WorkerMgr, DropPendingLeavesTheRunningJobAlone) {
  Submit(Block, 'a');
  Submit(Record, 'b');
  Submit(Record, 'c');
  workers_->SetThreadCount(1);
  // Once started is set, 'a' has left the queue; without this wait DropPending could discard it
  // along with 'b' and 'c'.
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(log_.started, 10000));
  workers_->DropPending();
  // Checked without waiting for idle: Discard must have run for both jobs, in queue order, before
  // DropPending returns.
  EXPECT_EQ("bc", log_.discarded);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), workers_->WaitIdle(0));
  SetEvent(log_.release);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers_->WaitIdle(10000));
  EXPECT_EQ("a", log_.order);
  EXPECT_FALSE(log_.sawCancel);
}

TEST_F(WorkerMgr, CancelReachesOnlyTheRunningJob) {
  Submit(Block, 'a');
  Submit(Record, 'b');
  workers_->SetThreadCount(1);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(log_.started, 10000));
  workers_->CancelAll();
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers_->WaitIdle(10000));
  // Nothing has set release yet, so only the cancel event can have ended 'a' this way.
  EXPECT_TRUE(log_.sawCancel);
  EXPECT_EQ("b", log_.discarded);
  Submit(Record, 'c');  // runs with a fresh cancel event
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers_->WaitIdle(10000));
  EXPECT_EQ("ac", log_.order);
  EXPECT_FALSE(log_.cancelledAtStart);
}

TEST_F(WorkerMgr, DestroyWaitsForTheRunningJob) {
  Submit(Block, 'a');
  workers_->SetThreadCount(1);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(log_.started, 10000));
  CWorkerMgr::Destroy(&workers_);  // cancels the job, which then returns
  // Reading the log here without WaitIdle relies on Destroy returning only after the job has
  // finished.
  EXPECT_TRUE(log_.sawCancel);
  EXPECT_EQ("a", log_.order);
}

TEST_F(WorkerMgr, ThreadCountGoesUpAndDown) {
  workers_->SetThreadCount(3);
  EXPECT_EQ(3u, workers_->ThreadCount());
  workers_->SetThreadCount(1);
  EXPECT_EQ(1u, workers_->ThreadCount());
  // Shows that the one thread left after shrinking from three still takes jobs.
  Submit(Record, 'a');
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers_->WaitIdle(10000));
  EXPECT_EQ("a", log_.order);
}

// A window of the test's thread that notices are posted to; it records what it got
// and whether the worker was idle at that moment.
class CNoticeWindow {
 public:
  explicit CNoticeWindow(CWorkerMgr** workers) : workers_(workers) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WorkerNoticeTest";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, "WorkerNoticeTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~CNoticeWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  // Pumps messages until count notices came or the time-out passed.
  bool WaitFor(size_t count, DWORD timeoutMs) {
    DWORD started = GetTickCount();
    while (got.size() < count) {
      if (GetTickCount() - started >= timeoutMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    return true;
  }

  std::string got;   // 'a' + (message - WM_APP) for each notice
  std::string idle;  // '1' when WaitIdle(0) answered idle on its arrival, else '0'

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CNoticeWindow* self = reinterpret_cast<CNoticeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self || message < WM_APP || message > WM_APP + 25) return DefWindowProcA(window, message, wParam, lParam);
    self->got += static_cast<char>('a' + (message - WM_APP));
    bool idle = (*self->workers_)->IsQueueEmpty() && (*self->workers_)->WaitIdle(0) == WAIT_OBJECT_0;
    self->idle += idle ? '1' : '0';
    return 0;
  }
  CWorkerMgr** workers_;
  HWND window_ = nullptr;
};

TEST_F(WorkerMgr, TheLastNoticeArrivesWithTheWorkerIdle) {
  CNoticeWindow window(&workers_);
  ASSERT_NE(window.get(), nullptr);
  // Over many rounds: a job that posted its message itself was still running when the
  // window read it, now and then.
  for (int round = 0; round < 200; ++round) {
    window.got.clear();
    window.idle.clear();
    Submit(Record, 'x');
    ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP, 0));
    if (round == 0) workers_->SetThreadCount(1);
    ASSERT_TRUE(window.WaitFor(1, 10000)) << "round " << round;
    ASSERT_EQ(window.idle, "1") << "round " << round;
  }
  EXPECT_EQ(std::string(200, 'x'), log_.order);
}

TEST_F(WorkerMgr, NoticesKeepTheirTurnAndOnlyTheLastFindsTheWorkerIdle) {
  CNoticeWindow window(&workers_);
  Submit(Record, 'a');
  ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP + 1, 0));  // 'b'
  Submit(Record, 'c');
  ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP + 3, 0));  // 'd'
  workers_->SetThreadCount(1);
  ASSERT_TRUE(window.WaitFor(2, 10000));
  EXPECT_EQ(window.got, "bd");
  EXPECT_EQ(window.idle[1], '1') << "nothing waited behind the last";
  EXPECT_EQ(log_.order, "ac");
}

TEST_F(WorkerMgr, AKeptNoticeOutlivesADropAndIsQueuedOnce) {
  CNoticeWindow window(&workers_);
  Submit(Hold, 'a');
  workers_->SetThreadCount(1);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(log_.started, 10000));
  // The window's close while a job runs: cancel, and the kept notice; a plain notice
  // and a job queued meanwhile are dropped by a failure of the run.
  workers_->CancelAll();
  ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP + 2, WORKERNOTICE_KEEP));  // 'c'
  ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP + 2, WORKERNOTICE_KEEP));  // asked again
  ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP + 4, 0));                  // 'e'
  Submit(Record, 'f');
  workers_->DropPending();
  EXPECT_EQ(log_.discarded, "f");
  EXPECT_FALSE(workers_->IsQueueEmpty()) << "the kept notice waits";
  workers_->CancelAll();
  EXPECT_FALSE(workers_->IsQueueEmpty()) << "a second close keeps it too";
  EXPECT_FALSE(window.WaitFor(1, 200)) << "not before the running job returned";
  SetEvent(log_.release);
  ASSERT_TRUE(window.WaitFor(1, 10000));
  EXPECT_FALSE(window.WaitFor(2, 300)) << "once: " << window.got;
  EXPECT_EQ(window.got, "c");
  EXPECT_EQ(window.idle, "1");
  EXPECT_TRUE(log_.sawCancel);
}

TEST_F(WorkerMgr, DestroyDropsKeptNoticesWithoutPostingThem) {
  CNoticeWindow window(&workers_);
  ASSERT_TRUE(workers_->SubmitNotice(window.get(), WM_APP, WORKERNOTICE_KEEP));
  CWorkerMgr::Destroy(&workers_);
  EXPECT_FALSE(window.WaitFor(1, 300));
}

}  // namespace
