#pragma once
// The handler of every file no other handler claims: writes the downloaded file
// unchanged into the working directory, or deletes it for a "delete" entry.
#include "patcher/handlers/vorn_han.h"
#include "support/allocator.h"

class CVornHanCopy : public CVornHanCommon, public CMemAllocator {
 public:
  CVornHanCopy() = default;

  void Release(IVornHan** holder) override;
  uint32_t AddRef(IVornHan** out) override;
  bool Commit() override { return true; }
  bool Process(const char* name, const char* target, uint32_t flags, CStream* data) override;
  bool WantsData(const char* name, uint32_t flags) override;
  bool Accepts(const char*) override { return false; }
  bool IsType(uint32_t id) override { return id == HANID_COPY; }
  ~CVornHanCopy() override;

 private:
  volatile long refs_ = 1;
};

// Whether name is a plain file name of the working directory: not empty, no folder
// part, no drive, no stream, no reserved device name, and none of the climbing forms.
bool IsPlainFileName(const char* name);
