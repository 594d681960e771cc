#include "patcher/handlers/copy_handler.h"

#include <windows.h>
#include <string.h>

#include "patcher/handlers/archive_path.h"
#include "patcher/handlers/handler_factories.h"
#include "patcher/grf/grf_archive.h"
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

namespace {

// The section's game archive is replaced only by a file that opens as one: a web page,
// an error text or an empty answer served under its name would otherwise take the
// place of the player's whole game data. False with the reader's result code.
bool OpensAsGrfArchive(CStream* data, uint32_t* code) {
  uint64_t size = 0;
  if (!data->GetSize(&size) || size == 0) {  // an empty stream would read as a new archive
    *code = static_cast<uint32_t>(GRF_E_DAMAGED);
    return false;
  }
  RESULT result = GRF_OK;
  uint32_t detail = 0;
  GRFARCHIVE* archive = nullptr;
  if (!GrfOpenStream(data, GRF_READONLY, &result, &detail, &archive)) {
    *code = static_cast<uint32_t>(result);
    return false;
  }
  GrfClose(&archive);
  return true;
}

bool IsTargetArchive(const char* name, const char* target) {
  return target && *target && _stricmp(name, target) == 0;
}

}  // namespace

IVornHan* CreateCopyHandler() { return new CVornHanCopy(); }

CVornHanCopy::~CVornHanCopy() { VORN_CHECK(refs_ == 0); }

void CVornHanCopy::Release(IVornHan** holder) {
  if (HanCountDown(&refs_, this, holder)) delete this;
}

uint32_t CVornHanCopy::AddRef(IVornHan** out) { return HanCountUp(&refs_, this, out); }

bool CVornHanCopy::WantsData(const char*, uint32_t flags) {
  return (flags & HANFLAG_DELETE) == 0;
}

bool CVornHanCopy::Process(const char* name, const char* target, uint32_t flags, CStream* data) {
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
  uint32_t code = 0;
  if (IsTargetArchive(name, target) && !OpensAsGrfArchive(data, &code)) {
    OnProcessFailed(name, code);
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
