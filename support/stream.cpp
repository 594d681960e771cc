// CStream and the driver registry.
#include "support/stream.h"

#include <string.h>

#include "support/allocator.h"
#include "support/trap.h"

// A const object at namespace scope is local to its file by default; extern links these names to
// the drivers' definitions elsewhere.
extern const STREAMDRIVER g_memoryStreamDriver;
extern const STREAMDRIVER g_fileStreamDriver;

namespace {

struct DRIVERENTRY {
  uint32_t tag;
  const STREAMDRIVER* driver;
};

constexpr size_t kMaxDrivers = 4;
// Filled at static initialisation with the two built-in drivers.
DRIVERENTRY g_drivers[kMaxDrivers] = {
    {STREAMTAG_MEMORY, &g_memoryStreamDriver},
    {STREAMTAG_FILE, &g_fileStreamDriver},
};

// Testing driver first keeps a tag of 0 from matching an unused slot, whose tag is also 0.
const STREAMDRIVER* FindDriver(uint32_t tag) {
  for (const DRIVERENTRY& e : g_drivers)
    if (e.driver && e.tag == tag) return e.driver;
  return nullptr;
}

}  // namespace

// False for a null driver, a tag already taken or a full table; the built-in drivers leave two
// slots, and nothing here gives a slot back. Only the pointer is stored, so the driver must stay
// valid as long as streams may use it.
bool RegisterStreamDriver(uint32_t tag, const STREAMDRIVER* driver) {
  if (!driver || FindDriver(tag)) return false;
  for (DRIVERENTRY& e : g_drivers) {
    if (e.driver) continue;
    e.tag = tag;
    e.driver = driver;
    return true;
  }
  return false;
}

bool CreateStream(uint32_t tag, const STREAMPARAMS* params, CStream** out) {
  *out = nullptr;
  const STREAMDRIVER* driver = FindDriver(tag);
  if (!driver) ProgrammingError("stream driver tag not registered");
  STREAMDRIVERINFO info = {};
  size_t got = 0;
  // Asked with a null state, because the answer tells how much state to allocate. Each driver must
  // be able to answer this before a stream exists.
  if (!driver->Control(nullptr, STREAMCTL_GET, STREAMCTL_INFO, &info, sizeof(info), &got)) return false;
  // The size must match exactly what the driver announced, so a parameter meant for another driver
  // is refused before anything is allocated, if its size differs.
  if ((params->flags & STREAMPARAM_OPEN) && params->openParamSize != info.openParamSize) return false;
  // Keeps the sum below from wrapping round to a block that is too small.
  if (info.stateSize > SIZE_MAX - CStream::kStateOffset) return false;
  // One zeroed block holds the CStream and, at kStateOffset, the driver's state. No constructor
  // runs, so the fields depend on the zeroing and the assignments below.
  CStream* stream = static_cast<CStream*>(AllocateZeroed(CStream::kStateOffset + static_cast<size_t>(info.stateSize)));
  if (!stream) return false;
  stream->tag_ = tag;
  stream->refs_ = 1;
  stream->driver_ = driver;
  void* state = stream->State();
  bool ok = true;
  // Opening comes before the settings, and the first refusal skips the steps that remain.
  if (ok && (params->flags & STREAMPARAM_OPEN))
    ok = driver->Control(state, STREAMCTL_SET, STREAMCTL_OPEN, const_cast<void*>(params->openParam),
                         params->openParamSize, nullptr);
  uint64_t setting = params->setting5;
  if (ok && (params->flags & STREAMPARAM_SETTING5))
    ok = driver->Control(state, STREAMCTL_SET, STREAMCTL_SETTING5, &setting, sizeof(setting), nullptr);
  setting = params->setting6;
  if (ok && (params->flags & STREAMPARAM_SETTING6))
    ok = driver->Control(state, STREAMCTL_SET, STREAMCTL_BLOCKSIZE, &setting, sizeof(setting), nullptr);
  if (!ok) {
    Free(stream);
    return false;
  }
  *out = stream;
  return true;
}

bool CreateMemoryStream(void* address, uint64_t size, CStream** out) {
  STREAMPARAMS params = {};
  params.flags = STREAMPARAM_OPEN | STREAMPARAM_SETTING6;
  // The parameter is the pointer itself, so its address and size are passed, not those of the
  // block. The local variable only has to last until CreateStream returns.
  params.openParam = &address;
  params.openParamSize = sizeof(address);
  params.setting6 = size;
  return CreateStream(STREAMTAG_MEMORY, &params, out);
}

void CStream::AddRef(CStream** out) {
  // At UINT32_MAX one more reference would wrap the count to 0, as if nobody held the stream.
  if (refs_ == 0 || refs_ == UINT32_MAX) ProgrammingError("stream reference count");
  ++refs_;
  *out = this;
}

// Clears the caller's pointer even when other references remain; a null one is ignored. The last
// release closes the driver before Free, because the driver's state lies in the same block.
void StreamRelease(CStream** ref) {
  CStream* stream = *ref;
  if (!stream) return;
  *ref = nullptr;
  if (stream->refs_ == 0) ProgrammingError("stream released too often");
  if (--stream->refs_ != 0) return;
  stream->driver_->Close(stream->State());
  Free(stream);
}

bool CStream::Read(void* buffer, size_t count, size_t* done) {
  return driver_->Read(State(), buffer, count, done);
}

bool CStream::Write(const void* buffer, size_t count, size_t* done) {
  return driver_->Write(State(), buffer, count, done);
}

bool CStream::ReadAt(uint64_t offset, void* buffer, size_t count, size_t* done) {
  return driver_->ReadAt(State(), offset, buffer, count, done);
}

bool CStream::WriteAt(uint64_t offset, const void* buffer, size_t count, size_t* done) {
  return driver_->WriteAt(State(), offset, buffer, count, done);
}

bool CStream::ReadAtFull(uint64_t offset, void* buffer, size_t count, size_t* done) {
  // This driver entry is optional; without it a plain ReadAt serves, which may return fewer bytes.
  if (driver_->ReadAtFull) return driver_->ReadAtFull(State(), offset, buffer, count, done);
  return ReadAt(offset, buffer, count, done);
}

bool CStream::WriteAtFull(uint64_t offset, const void* buffer, size_t count, size_t* done) {
  if (driver_->WriteAtFull) return driver_->WriteAtFull(State(), offset, buffer, count, done);
  return WriteAt(offset, buffer, count, done);
}

bool CStream::SetSize(uint64_t size) {
  // Control is tried first, and the driver's own SetSize runs only if Control refuses. GetSize
  // follows the same order.
  if (driver_->Control(State(), STREAMCTL_SET, STREAMCTL_FILESIZE, &size, sizeof(size), nullptr)) return true;
  return driver_->SetSize(State(), size);
}

bool CStream::GetSize(uint64_t* size) {
  size_t got = 0;
  if (driver_->Control(State(), STREAMCTL_GET, STREAMCTL_FILESIZE, size, sizeof(*size), &got)) return true;
  return driver_->GetSize(State(), size);
}

bool CStream::Flush() { return driver_->Flush(State()); }

bool CStream::Control(int direction, uint32_t kind, void* buffer, size_t size, size_t* outSize) {
  return driver_->Control(State(), direction, kind, buffer, size, outSize);
}

// A short read counts as failure, although the bytes read are already in the buffer and the stream
// may have moved on.
bool CStream::ReadExact(void* buffer, size_t count) {
  size_t done = 0;
  return Read(buffer, count, &done) && done == count;
}

bool CStream::WriteExact(const void* buffer, size_t count) {
  size_t done = 0;
  return Write(buffer, count, &done) && done == count;
}

// Goes through ReadAtFull, so a driver that has its own version of it is used; a short result
// still fails.
bool CStream::ReadAtExact(uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  return ReadAtFull(offset, buffer, count, &done) && done == count;
}

bool CStream::WriteAtExact(uint64_t offset, const void* buffer, size_t count) {
  size_t done = 0;
  return WriteAtFull(offset, buffer, count, &done) && done == count;
}

// 0 is also the answer when the driver refuses the request, so it does not prove that the last
// call succeeded.
uint32_t CStream::LastError() {
  uint32_t error = 0;
  size_t got = 0;
  if (!Control(STREAMCTL_GET, STREAMCTL_LASTERROR, &error, sizeof(error), &got)) return 0;
  return error;
}

bool CStream::CopyAllTo(CStream* destination, uint32_t flags) {
  uint64_t size = 0;
  // Without a known size nothing is copied; otherwise the size taken here is the count given to
  // CopyTo.
  if (!GetSize(&size)) return false;
  return CopyTo(destination, size, flags);
}
