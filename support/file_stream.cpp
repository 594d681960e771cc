// The Win32 file stream driver and the functions that open files as streams.
#include "support/file_stream.h"

#include <string.h>

#include "support/stream_control.h"
#include "support/system.h"

namespace {

// What the driver functions below receive as state. lastError keeps the error of the latest failed
// call; a success does not clear it.
struct FILESTATE {
  HANDLE handle;
  uint32_t lastError;
};

FILESTATE* S(void* state) { return static_cast<FILESTATE*>(state); }

// Has to run straight after the failing call, before another one replaces the thread's last error.
// Returning false lets callers fail in one statement.
bool Fail(FILESTATE* s) {
  s->lastError = GetLastError();
  return false;
}

void Close(void* state) {
  FILESTATE* s = S(state);
  if (s->handle != INVALID_HANDLE_VALUE && s->handle != nullptr) CloseHandle(s->handle);
  // With the handle reset, a second Close does nothing.
  s->handle = INVALID_HANDLE_VALUE;
}

// One ReadFile or WriteFile call moves at most 4 GiB - 1 bytes.
bool CheckCount(FILESTATE* s, size_t count, size_t* done) {
  if (done) *done = 0;
  SetLastError(0);
  // A larger count is refused whole and not shortened: cast to DWORD, exactly 4 GiB would become 0
  // and look like a successful empty transfer.
  if (count <= MAXDWORD) return true;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return Fail(s);
}

// Fewer bytes than asked for is still success, and at the end of the file *done is 0, so callers
// must look at *done and not only at the result.
bool Read(void* state, void* buffer, size_t count, size_t* done) {
  FILESTATE* s = S(state);
  if (!CheckCount(s, count, done)) return false;
  DWORD moved = 0;
  if (!ReadFile(s->handle, buffer, static_cast<DWORD>(count), &moved, nullptr)) return Fail(s);
  if (done) *done = moved;
  return true;
}

bool Write(void* state, const void* buffer, size_t count, size_t* done) {
  FILESTATE* s = S(state);
  if (!CheckCount(s, count, done)) return false;
  DWORD moved = 0;
  if (!WriteFile(s->handle, buffer, static_cast<DWORD>(count), &moved, nullptr)) return Fail(s);
  if (done) *done = moved;
  return true;
}

bool Seek(FILESTATE* s, uint64_t offset) {
  // Above INT64_MAX the cast below would turn the offset negative.
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return Fail(s);
  }
  if (!MoveFilePointer(s->handle, static_cast<int64_t>(offset), nullptr, FILE_BEGIN)) return Fail(s);
  return true;
}

// Moves the file pointer that Read and Write share and does not put it back: after 10 bytes read
// at offset 100, the next Read starts at 110.
bool ReadAt(void* state, uint64_t offset, void* buffer, size_t count, size_t* done) {
  if (done) *done = 0;
  if (!Seek(S(state), offset)) return false;
  return Read(state, buffer, count, done);
}

bool WriteAt(void* state, uint64_t offset, const void* buffer, size_t count, size_t* done) {
  if (done) *done = 0;
  if (!Seek(S(state), offset)) return false;
  return Write(state, buffer, count, done);
}

bool SetSize(void* state, uint64_t size) {
  FILESTATE* s = S(state);
  int64_t position = 0;
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Fail(s);
  }
  // SetEndOfFile cuts or extends at the current pointer, so the pointer is noted, moved to the new
  // size and put back afterwards. After shrinking it may lie beyond the end: at position 500, a
  // new size of 200 leaves it at 500.
  if (!MoveFilePointer(s->handle, 0, &position, FILE_CURRENT)) return Fail(s);
  if (!MoveFilePointer(s->handle, static_cast<int64_t>(size), nullptr, FILE_BEGIN)) return Fail(s);
  BOOL ok = SetEndOfFile(s->handle);
  // Saved before the pointer is moved back, since that call can replace the error.
  DWORD error = GetLastError();
  MoveFilePointer(s->handle, position, nullptr, FILE_BEGIN);
  if (!ok) {
    SetLastError(error);
    return Fail(s);
  }
  return true;
}

bool GetSize(void* state, uint64_t* size) {
  FILESTATE* s = S(state);
  // A low half of 0xFFFFFFFF is both the failure value and a real one, as for a file of 4 GiB - 1
  // bytes. Only the last error tells them apart, so it must be 0 beforehand.
  SetLastError(0);
  DWORD high = 0;
  DWORD low = GetFileSize(s->handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return Fail(s);
  *size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool Flush(void* state) {
  FILESTATE* s = S(state);
  if (!FlushFileBuffers(s->handle)) return Fail(s);
  return true;
}

bool Control(void* state, int direction, uint32_t kind, void* buffer, size_t size, size_t* outSize) {
  FILESTATE* s = state ? S(state) : nullptr;
  // The common kinds get pointers into the state, or null ones when there is no state, so they
  // work on the real handle and error fields.
  STREAMCOMMON common = {{sizeof(FILESTATE), 8, 0x24410}, STREAMTAG_FILE, s ? &s->handle : nullptr,
                         s ? &s->lastError : nullptr};
  ControlAnswer answer = ControlCommonKind(common, direction, kind, buffer, size, outSize);
  // A common kind ends here whether it worked or failed; only kinds unknown there reach the
  // switch.
  if (answer != ControlAnswer::kNotCommon) return answer == ControlAnswer::kDone;
  switch (kind) {
    case STREAMCTL_FILESIZE: {
      if (size != 8) return false;
      uint64_t value = 0;
      if (direction == STREAMCTL_GET) {
        if (!GetSize(state, &value)) return false;
        // Copying the bytes puts no alignment demand on the caller's buffer.
        memcpy(buffer, &value, 8);
        if (outSize) *outSize = 8;
        return true;
      }
      if (direction != STREAMCTL_SET) return false;
      memcpy(&value, buffer, 8);
      return SetSize(state, value);
    }
    default:
      return false;
  }
}

}  // namespace

// A const object at namespace scope is local to its source file unless declared extern. The
// entries are matched to the fields of STREAMDRIVER by position, so their order must not change.
extern const STREAMDRIVER g_fileStreamDriver = {
    Close, Read, Write, ReadAt, WriteAt, SetSize, GetSize, Flush, Control, nullptr, nullptr,
};

// On failure the handle remains the caller's to close, as WrapHandle does. openParam points at the
// local parameter and so is valid only during this call.
bool CreateFileStreamFromHandle(HANDLE handle, CStream** out) {
  STREAMPARAMS params = {};
  params.flags = STREAMPARAM_OPEN;
  params.openParam = &handle;
  params.openParamSize = sizeof(handle);
  return CreateStream(STREAMTAG_FILE, &params, out);
}

namespace {

bool WrapHandle(HANDLE handle, HANDLE* outHandle, CStream** out) {
  if (outHandle) *outHandle = INVALID_HANDLE_VALUE;
  *out = nullptr;
  // Leaves the last error alone, so the caller sees why the open failed.
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (!CreateFileStreamFromHandle(handle, out)) {
    CloseHandle(handle);
    // Set after CloseHandle, which could otherwise leave a different error behind.
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  if (outHandle) *outHandle = handle;
  return true;
}

// Ever wider share modes, for files that others hold open.
const DWORD kShareModes[] = {
    FILE_SHARE_READ,
    FILE_SHARE_READ | FILE_SHARE_DELETE,
    FILE_SHARE_READ | FILE_SHARE_WRITE,
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
};

// Each mode is tried after any failure, not only a sharing conflict, and the last error is that of
// the final attempt. A file another program is writing to refuses the first two modes; the third,
// which adds FILE_SHARE_WRITE, can open it if that program shares reading.
HANDLE OpenWithShareModes(const char* path, DWORD access, DWORD disposition, DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (DWORD share : kShareModes) {
    handle = CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    if (handle == nullptr && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) handle = INVALID_HANDLE_VALUE;
    if (handle != INVALID_HANDLE_VALUE) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool OpenFileStream(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile,
                    HANDLE* outHandle, CStream** out) {
  HANDLE handle = CreateFileA(path, access, share, security, disposition, flagsAndAttributes, templateFile);
  return WrapHandle(handle, outHandle, out);
}

bool OpenFileStreamW(const wchar_t* path, DWORD access, DWORD share,
                     SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flagsAndAttributes,
                     HANDLE templateFile, HANDLE* outHandle, CStream** out) {
  HANDLE handle = CreateFileW(path, access, share, security, disposition, flagsAndAttributes, templateFile);
  return WrapHandle(handle, outHandle, out);
}

bool OpenReadStream(const char* path, DWORD flagsAndAttributes, HANDLE* outHandle, CStream** out) {
  // The narrowest mode that works is used, so other programs are kept from writing to the file
  // wherever possible.
  HANDLE handle = OpenWithShareModes(path, GENERIC_READ, OPEN_EXISTING, flagsAndAttributes);
  return WrapHandle(handle, outHandle, out);
}

bool CreateWriteStream(const char* path, DWORD flagsAndAttributes, HANDLE* outHandle,
                       CStream** out) {
  // CREATE_ALWAYS fails with access denied on a hidden or system file unless the same bits are
  // passed, so the existing ones are added to the flags. A read-only file is still refused.
  DWORD existing = GetFileAttributesA(path);
  DWORD flags = flagsAndAttributes;
  if (existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_DIRECTORY))
    flags |= existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  // An existing file is emptied as soon as this succeeds, so its old content is gone even if later
  // writes fail.
  HANDLE handle = OpenWithShareModes(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, flags);
  return WrapHandle(handle, outHandle, out);
}

bool CreateTempStream(const char* prefix, DWORD share, HANDLE* outHandle, CStream** out) {
  // The name is needed only to create the file and is dropped on return; the caller works through
  // the stream or the handle.
  char name[MAX_PATH + 16];
  HANDLE handle = MakeTempFileName(prefix, "tmp", share, false, name, sizeof(name));
  return WrapHandle(handle, outHandle, out);
}
