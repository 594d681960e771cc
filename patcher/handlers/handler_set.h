#pragma once
// A handler manager with every handler of the launcher and no event sink: the
// launcher's own answer, on the operator's side, to which handler takes a file name and
// whether it downloads an entry.
#include "patcher/handlers/vorn_han.h"

class CVornHanMgr;

class CHandlerSet {
 public:
  // get() is null when the manager could not be made.
  CHandlerSet();
  ~CHandlerSet();
  CHandlerSet(const CHandlerSet&) = delete;
  CHandlerSet& operator=(const CHandlerSet&) = delete;
  IVornHanMgr* get() const;
  // The handler the launcher picks for the base name (no reference of its own), or null.
  IVornHan* HandlerOf(const char* name) const;

 private:
  void Register(IVornHan* handler);
  CVornHanMgr* manager_ = nullptr;
};
