#pragma once
// Applies ".rgz" patch files: a gzip-compressed stream of directory and file records
// unpacked below the current folder. An RGZ patch cannot be marked "delete".
#include "patcher/handlers/vorn_han.h"
#include "support/allocator.h"

struct RGZREADER;
class CSpaceBudget;

class CVornHanRgz : public CVornHanCommon, public CMemAllocator {
 public:
  CVornHanRgz() = default;
  void Release(IVornHan** holder) override;
  uint32_t AddRef(IVornHan** out) override;
  bool Commit() override { return true; }
  bool Process(const char* name, const char* target, uint32_t flags, CStream* data) override;
  bool WantsData(const char*, uint32_t) override { return true; }
  bool Accepts(const char* name) override { return NameEndsWith(name, ".rgz"); }
  bool IsType(uint32_t id) override { return id == HANID_RGZ; }
  ~CVornHanRgz() override;

 private:
  // One record; false ends the walk (reported, or cancelled).
  bool CreateDirectoryRecord(const char* path);
  bool CreateFileRecord(RGZREADER* reader, CSpaceBudget* space);

  volatile long refs_ = 1;
};
