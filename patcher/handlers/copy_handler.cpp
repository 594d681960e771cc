#include "patcher/handlers/copy_handler.h"

#include <windows.h>
#include <string.h>

#include "patcher/handlers/archive_path.h"
#include "patcher/handlers/handler_factories.h"
#include "support/disk_space.h"
#include "support/file_replace.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/trap.h"

// One component of an archive path, without its separator: the archive check refuses
// climbing forms, drive letters, ":" streams, wildcards and device names.
bool IsPlainFileName(const char* name) {
  if (!name || !*name || strchr(name, '/')) return false;
  return IsSafeArchivePath(name);
}

IVornHan* CreateCopyHandler() { return new CVornHanCopy(); }

CVornHanCopy::~CVornHanCopy() { VORN_CHECK(refs_ == 0); }

void CVornHanCopy::Release(IVornHan** holder) {
  if (HanCountDown(&refs_, this, holder)) delete this;
}

uint32_t CVornHanCopy::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }

bool CVornHanCopy::WantsData(const char*, uint32_t flags) {
  return (flags & HANFLAG_DELETE) == 0;
}

bool CVornHanCopy::Process(const char* name, const char*, uint32_t flags, CStream* data) {
  if (!CheckFlags(name, flags)) return false;
  if (flags & HANFLAG_DELETE) {
    if (!OnDeleting(name)) return false;
    // A name that is no plain file of the working directory names nothing to delete
    // there; like a missing or locked file, it does not fail the entry.
    if (IsPlainFileName(name)) DeleteFileA(name);
    return true;
  }
  // The list comes from the network: only plain names of the working directory.
  if (!IsPlainFileName(name)) {
    OnProcessFailed(name, 0);
    return false;
  }
  if (!data) {
    OnWriteFailed(name, ERROR_INVALID_DATA);
    return false;
  }
  if (!OnCreating(name)) return false;
  // Refused before anything is written: the old file stays as it was.
  uint64_t size = 0;
  uint64_t room = 0;
  if (data->GetSize(&size) && GetFreeDiskBytes(".", &room) && size > room) {
    OnWriteFailed(name, ERROR_DISK_FULL);
    return false;
  }
  // Written beside an existing file, which it replaces only once complete.
  CFileReplace replace;
  CStreamRef file;  // released before replace, which abandons what was not committed
  if (!replace.Begin(name, FILE_ATTRIBUTE_NORMAL, REPLACE_KEEPATTRIBUTES, file.put())) {
    OnCreateFailed(name, GetLastError());
    return false;
  }
  if (!OnWriting(name)) return false;
  size_t done = 0;
  if (!data->ReadAt(0, nullptr, 0, &done)) return false;
  if (!data->CopyAllTo(file.get(), 0)) {
    OnWriteFailed(name, GetLastError());
    return false;
  }
  file = CStreamRef();
  if (!replace.Commit()) {
    OnCreateFailed(name, GetLastError());
    return false;
  }
  return true;
}
