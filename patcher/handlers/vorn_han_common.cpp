/*
 * Supplies the reference counting the handlers forward to, and the base class path on which
 * CheckFlags and the On... helpers reach the sink through the Report functions.
 */
#include "patcher/handlers/vorn_han.h"

#include <windows.h>
#include <string.h>

#include "support/trap.h"

uint32_t HanCountUp(volatile long* refs, IVornHan* self, IVornHan** out) {
  VORN_CHECK(*refs > 0 && *refs < 0x7FFFFFFF);
  long count = InterlockedIncrement(refs);
  if (out) *out = self;
  return static_cast<uint32_t>(count);
}

bool HanCountDown(volatile long* refs, IVornHan* self, IVornHan** holder) {
  VORN_CHECK(holder && *holder == self);
  VORN_CHECK(*refs > 0);
  *holder = nullptr;
  // The decrement's own result decides, not a second read of *refs, so just one release sees 0.
  return InterlockedDecrement(refs) == 0;
}

CVornHanCommon::~CVornHanCommon() {
  if (sink_) sink_->Release(&sink_);
}

void CVornHanCommon::SetEventSink(IVornHanEventSink* sink) {
  // Release also clears sink_, so a null argument leaves the handler without a sink.
  if (sink_) sink_->Release(&sink_);
  if (sink) sink->AddRef(&sink_);
}

bool CVornHanCommon::ReportProgress(int kind, uint32_t done, uint32_t total) {
  return sink_ ? sink_->OnProgress(kind, done, total) : true;
}

bool CVornHanCommon::ReportAction(HanAction kind, const char* name) {
  return sink_ ? sink_->OnAction(kind, name) : true;
}

void CVornHanCommon::ReportError(HanError kind, uint32_t code, const char* name) {
  if (sink_) sink_->OnError(kind, code, name);
}

bool CVornHanCommon::CheckFlags(const char* name, uint32_t flags) {
  // Flags 0 and 1 pass; 3 leaves 2 after masking and is refused.
  if ((flags & ~HANFLAG_DELETE) == 0) return true;
  OnHandleFailed(name, HANCODE_BADFLAGS);
  return false;
}

bool CVornHanCommon::NameEndsWith(const char* name, const char* suffix) {
  size_t length = strlen(name);
  size_t suffixLength = strlen(suffix);
  // Must come before the subtraction, which would wrap for a shorter name; "a.zip" gives 5 - 4 = 1
  // and compares ".zip".
  if (length < suffixLength) return false;
  return lstrcmpiA(name + (length - suffixLength), suffix) == 0;
}
