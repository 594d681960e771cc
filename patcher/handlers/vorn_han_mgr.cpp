/*
 * Routes each patch file to one registered handler and commits them all at the end of a run.
 * Process and WantsData both choose through FindHandler, so registration order settles which
 * handler wins when several accept a name. Slots 0 to count_ - 1 each own one reference. Set the
 * sink before adding handlers, since AddHandler passes on the one held at that moment.
 */
#include "patcher/handlers/vorn_han_mgr.h"

#include <windows.h>

#include "support/trap.h"

CVornHanMgr* CVornHanMgr::Create(IVornHanEventSink* sink) {
  CVornHanMgr* manager = new CVornHanMgr();
  if (manager && sink) sink->AddRef(&manager->sink_);
  return manager;
}

CVornHanMgr::~CVornHanMgr() {
  VORN_CHECK(refs_ == 0);
  while (count_ > 0) {
    // Lowering count_ first makes it the index of the last used slot, so handlers go in reverse
    // order of registration.
    --count_;
    handlers_[count_]->Release(&handlers_[count_]);
  }
  if (sink_) sink_->Release(&sink_);
}

void CVornHanMgr::Release(IVornHanMgr** holder) {
  VORN_CHECK(holder && *holder == this);
  VORN_CHECK(refs_ > 0);
  *holder = nullptr;
  if (InterlockedDecrement(&refs_) == 0) delete this;
}

uint32_t CVornHanMgr::AddRef(IVornHanMgr** out) {
  VORN_CHECK(refs_ > 0 && refs_ < 0x7FFFFFFF);
  long count = InterlockedIncrement(&refs_);
  if (out) *out = this;
  return static_cast<uint32_t>(count);
}

bool CVornHanMgr::CommitAll() {
  for (int i = 0; i < count_; ++i) {
    // Handlers committed before the failing one are not rolled back.
    if (!handlers_[i]->Commit()) return false;
  }
  return true;
}

IVornHan* CVornHanMgr::FindHandler(const char* name) {
  for (int i = 0; i < count_; ++i) {
    if (handlers_[i]->Accepts(name)) return handlers_[i];
  }
  // Reached only when no handler accepted the name; the copy handler is picked by type, whatever
  // its Accepts answered.
  for (int i = 0; i < count_; ++i) {
    if (handlers_[i]->IsType(HANID_COPY)) return handlers_[i];
  }
  if (sink_) sink_->OnError(HanError::NoHandler, 0, name);
  return nullptr;
}

bool CVornHanMgr::Process(const char* name, const char* target, uint32_t flags, CStream* data) {
  IVornHan* handler = FindHandler(name);
  return handler && handler->Process(name, target, flags, data);
}

bool CVornHanMgr::WantsData(const char* name, uint32_t flags) {
  IVornHan* handler = FindHandler(name);
  return handler && handler->WantsData(name, flags);
}

void CVornHanMgr::RemoveHandler(uint32_t id) {
  for (int i = 0; i < count_; ++i) {
    if (!handlers_[i]->IsType(id)) continue;
    handlers_[i]->Release(&handlers_[i]);
    // The references move with the pointers, so no counts change: removing slot 1 of 4 shifts 2
    // and 3 down, then clears slot 3.
    for (int j = i + 1; j < count_; ++j) handlers_[j - 1] = handlers_[j];
    --count_;
    handlers_[count_] = nullptr;
    return;
  }
}

bool CVornHanMgr::AddHandler(uint32_t, IVornHan* handler) {
  if (!handler || count_ >= kMaxHandlers) return false;
  handler->SetEventSink(sink_);
  handler->AddRef(&handlers_[count_]);
  ++count_;
  return true;
}

void CVornHanMgr::SetEventSink(IVornHanEventSink* sink) {
  if (sink_) sink_->Release(&sink_);
  if (sink) sink->AddRef(&sink_);
}
