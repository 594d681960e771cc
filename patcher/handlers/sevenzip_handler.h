#pragma once
// Applies ".7z" patch files the way the ZIP handler applies ZIP files; directories are
// the entries with the directory attribute.
#include "patcher/handlers/archive_handler.h"

class CVornHan7Zip : public CVornHanArchive {
 public:
  CVornHan7Zip() = default;
  void Release(IVornHan** holder) override;
  uint32_t AddRef(IVornHan** out) override;
  bool Commit() override { return true; }
  bool Process(const char* name, const char* target, uint32_t flags, CStream* data) override;
  bool WantsData(const char*, uint32_t) override { return true; }
  bool Accepts(const char* name) override { return NameEndsWith(name, ".7z"); }
  bool IsType(uint32_t id) override { return id == HANID_7ZIP; }
  ~CVornHan7Zip() override;

 private:
  volatile long refs_ = 1;
};
