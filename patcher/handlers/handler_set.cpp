#include "patcher/handlers/handler_set.h"

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/vorn_han_mgr.h"

CHandlerSet::CHandlerSet() {
  manager_ = CVornHanMgr::Create(nullptr);
  if (!manager_) return;
  // In the launcher's order: the first handler that claims a name takes it.
  Register(CreateCopyHandler());
  Register(CreateGrfHandler());
  Register(CreateRgzHandler());
  Register(CreateZipHandler());
  Register(Create7ZipHandler());
}

CHandlerSet::~CHandlerSet() {
  if (!manager_) return;
  IVornHanMgr* manager = manager_;
  manager_ = nullptr;
  manager->Release(&manager);
}

IVornHanMgr* CHandlerSet::get() const { return manager_; }

IVornHan* CHandlerSet::HandlerOf(const char* name) const { return manager_ ? manager_->FindHandler(name) : nullptr; }

void CHandlerSet::Register(IVornHan* handler) {
  if (!handler) return;
  manager_->AddHandler(0, handler);
  handler->Release(&handler);
}
