/*
 * Forwards the handlers' actions, progress and errors to the events table of a section's job, and
 * builds the handler manager that reports here. Actions and progress first poll the cancel event
 * and answer false once it is signalled, while errors are passed on regardless. A sink starts with
 * one count, which belongs to its creator, and deletes itself when the last count is released.
 */
#include "patcher/patcher_han_event_sink.h"

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/vorn_han_mgr.h"
#include "support/trap.h"

// There is no default case: a value outside the enumeration reaches ProgrammingError instead of
// being shown as some other status.
PatchStatus StatusOfAction(HanAction kind) {
  switch (kind) {
    case HanAction::Create: return PatchStatus::Creating;
    case HanAction::Write: return PatchStatus::Writing;
    case HanAction::Process: return PatchStatus::Processing;
    case HanAction::Unpack: return PatchStatus::Unpacking;
    case HanAction::Commit: return PatchStatus::Committing;
    case HanAction::Open: return PatchStatus::Opening;
    case HanAction::Delete: return PatchStatus::Deleting;
  }
  ProgrammingError("unknown handler action");
}

PatchStatus StatusOfError(HanError kind) {
  switch (kind) {
    case HanError::Create: return PatchStatus::CreateFailed;
    case HanError::Write: return PatchStatus::WriteFailed;
    case HanError::Process: return PatchStatus::ProcessFailed;
    case HanError::Unpack: return PatchStatus::UnpackFailed;
    case HanError::Commit: return PatchStatus::CommitFailed;
    case HanError::Open: return PatchStatus::OpenFailed;
    case HanError::NoHandler: return PatchStatus::NoHandler;
    case HanError::Handle: return PatchStatus::HandleFailed;
  }
  ProgrammingError("unknown handler error");
}

CPatcherHanEventSink* CPatcherHanEventSink::Create(const PATCHEVENTS* events,
                                                   HANDLE cancelEvent) {
  return new CPatcherHanEventSink(events, cancelEvent);
}

// Traps a deletion that bypasses Release while counts are still held.
CPatcherHanEventSink::~CPatcherHanEventSink() { VORN_CHECK(refs_ == 0); }

void CPatcherHanEventSink::Release(IVornHanEventSink** holder) {
  // The holder must point to this very object. It is nulled before the count drops, so the caller
  // keeps no pointer to an object that may be gone.
  VORN_CHECK(holder && *holder == this);
  VORN_CHECK(refs_ > 0);
  *holder = nullptr;
  if (InterlockedDecrement(&refs_) == 0) delete this;
}

uint32_t CPatcherHanEventSink::AddRef(IVornHanEventSink** out) {
  VORN_CHECK(refs_ > 0 && refs_ < 0x7FFFFFFF);
  // The returned count comes from the interlocked result, because another thread may change refs_
  // right after.
  long count = InterlockedIncrement(&refs_);
  if (out) *out = this;
  return static_cast<uint32_t>(count);
}

bool CPatcherHanEventSink::IsCancelled() const {
  return cancelEvent_ && WaitForSingleObject(cancelEvent_, 0) == WAIT_OBJECT_0;
}

bool CPatcherHanEventSink::OnProgress(int kind, uint32_t done, uint32_t total) {
  if (IsCancelled()) return false;
  // Checked after the cancel poll, so a cancelled job answers false for other kinds too.
  VORN_CHECK(kind == 0);
  events_->TotalProgress(done, total, events_->context);
  return true;
}

bool CPatcherHanEventSink::OnAction(HanAction kind, const char* name) {
  if (IsCancelled()) return false;
  // Translated before the first event is sent, so an unknown kind leaves no half-sent
  // announcement.
  PatchStatus status = StatusOfAction(kind);
  events_->SetText(name, events_->context);
  events_->Status(status, events_->context);
  return true;
}

void CPatcherHanEventSink::OnError(HanError kind, uint32_t code, const char* name) {
  PatchStatus status = StatusOfError(kind);
  events_->SetText(name, events_->context);
  events_->SetValue(code, events_->context);
  events_->Status(status, events_->context);
}

namespace {

void Register(IVornHanMgr* manager, uint32_t id, IVornHan* handler) {
  if (!handler) return;  // a handler that cannot be made is simply missing
  manager->AddHandler(id, handler);
  // The manager holds its own count on a handler it accepted; a refused one is destroyed here.
  handler->Release(&handler);
}

}  // namespace

bool CPatcherHanEventSink::CreateHandlerManager(IVornHanMgr** out) {
  *out = nullptr;
  IVornHanMgr* manager = CVornHanMgr::Create(this);
  if (!manager) return false;
  // These five are as many as the manager takes, and commits run in the order of adding.
  Register(manager, HANID_COPY, CreateCopyHandler());
  Register(manager, HANID_GRF, CreateGrfHandler());
  Register(manager, HANID_RGZ, CreateRgzHandler());
  Register(manager, HANID_ZIP, CreateZipHandler());
  Register(manager, HANID_7ZIP, Create7ZipHandler());
  // The caller gets its own count before the local one is dropped, so the manager survives the
  // hand-over.
  manager->AddRef(out);
  manager->Release(&manager);
  return true;
}
