#pragma once
// The handler manager: holds up to five handlers in registration order and picks one
// per file name (first by extension, then the copy handler as the fallback).
#include "patcher/handlers/vorn_han.h"
#include "support/allocator.h"

class CVornHanMgr : public IVornHanMgr, public CMemAllocator {
 public:
  // A new manager with count 1 and no handlers; null when memory ran out.
  static CVornHanMgr* Create(IVornHanEventSink* sink);

  void Release(IVornHanMgr** holder) override;
  uint32_t AddRef(IVornHanMgr** out) override;
  bool CommitAll() override;
  bool Process(const char* name, const char* target, uint32_t flags, CStream* data) override;
  bool WantsData(const char* name, uint32_t flags) override;
  void RemoveHandler(uint32_t id) override;
  bool AddHandler(uint32_t id, IVornHan* handler) override;
  void SetEventSink(IVornHanEventSink* sink) override;
  ~CVornHanMgr() override;

  int HandlerCount() const { return count_; }
  // The handler FindHandler picks (no extra reference); null after reporting NoHandler.
  IVornHan* FindHandler(const char* name);

 private:
  CVornHanMgr() = default;

  volatile long refs_ = 1;
  IVornHanEventSink* sink_ = nullptr;
  int count_ = 0;
  IVornHan* handlers_[kMaxHandlers] = {};
};
