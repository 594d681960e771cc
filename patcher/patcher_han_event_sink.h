#pragma once
// The patch process's event sink: turns the handlers' announcements and errors into
// status events of the section's job, and answers "stop" once the job is cancelled.
#include <windows.h>

#include "patcher/handlers/vorn_han.h"
#include "patcher/patch_events.h"
#include "support/allocator.h"

class CPatcherHanEventSink : public IVornHanEventSink, public CMemAllocator {
 public:
  // events and cancelEvent belong to the job and outlive the sink. Count 1; null
  // when memory ran out.
  static CPatcherHanEventSink* Create(const PATCHEVENTS* events, HANDLE cancelEvent);

  void Release(IVornHanEventSink** holder) override;
  uint32_t AddRef(IVornHanEventSink** out) override;
  bool OnProgress(int kind, uint32_t done, uint32_t total) override;
  bool OnAction(HanAction kind, const char* name) override;
  void OnError(HanError kind, uint32_t code, const char* name) override;
  ~CPatcherHanEventSink() override;

  // A manager with this sink and one new handler of each kind (copy, GRF, RGZ, ZIP,
  // 7z; a handler that cannot be made is missing). False only when the manager itself
  // cannot be made.
  bool CreateHandlerManager(IVornHanMgr** out);

 private:
  CPatcherHanEventSink(const PATCHEVENTS* events, HANDLE cancelEvent)
      : events_(events), cancelEvent_(cancelEvent) {}
  bool IsCancelled() const;

  volatile long refs_ = 1;
  const PATCHEVENTS* events_;
  HANDLE cancelEvent_;
};

PatchStatus StatusOfAction(HanAction kind);
PatchStatus StatusOfError(HanError kind);
