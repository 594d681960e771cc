#pragma once
// Applies ".zip" patch files: extracts every entry below the current folder, or for a
// patch marked "delete" removes every file and (empty) directory the archive lists.
#include "patcher/handlers/archive_handler.h"

class CVornHanZip : public CVornHanArchive {
 public:
  CVornHanZip() = default;
  void Release(IVornHan** holder) override;
  uint32_t AddRef(IVornHan** out) override;
  bool Commit() override { return true; }
  bool Process(const char* name, const char* target, uint32_t flags, CStream* data) override;
  bool WantsData(const char*, uint32_t) override { return true; }
  bool Accepts(const char* name) override { return NameEndsWith(name, ".zip"); }
  bool IsType(uint32_t id) override { return id == HANID_ZIP; }
  ~CVornHanZip() override;

 private:
  volatile long refs_ = 1;
};
