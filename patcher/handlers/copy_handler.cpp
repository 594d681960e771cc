#include "patcher/handlers/copy_handler.h"

#include <windows.h>
#include <string.h>

#include "patcher/handlers/handler_factories.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/trap.h"

namespace {

// Names that open a device instead of a file, also with an extension ("nul.txt").
const char* const kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "CONIN$", "CONOUT$", "CLOCK$",
};

bool IsDeviceName(const char* name) {
  // The device part is what comes before the first dot, without trailing blanks.
  size_t stem = strcspn(name, ".");
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  for (const char* device : kDeviceNames) {
    if (strlen(device) == stem && _strnicmp(name, device, stem) == 0) return true;
  }
  return false;
}

}  // namespace

bool IsPlainFileName(const char* name) {
  if (!name || !*name) return false;
  bool onlyDots = true;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || strchr("\\/:*?\"<>|", c)) return false;
    if (c != '.' && c != ' ') onlyDots = false;
  }
  // ".", ".." and the like name the folder itself or its parent.
  if (onlyDots) return false;
  return !IsDeviceName(name);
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
  // The list comes from the network: only plain names of the working directory.
  if (!IsPlainFileName(name)) {
    OnProcessFailed(name, 0);
    return false;
  }
  if (flags & HANFLAG_DELETE) {
    if (!OnDeleting(name)) return false;
    DeleteFileA(name);  // a missing or locked file does not fail the entry
    return true;
  }
  if (!data) {
    OnWriteFailed(name, ERROR_INVALID_DATA);
    return false;
  }
  if (!OnCreating(name)) return false;
  CStreamRef file;
  if (!CreateWriteStream(name, FILE_ATTRIBUTE_NORMAL, nullptr, file.put())) {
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
  return true;
}
