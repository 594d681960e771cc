#include "app/tool/tool_output.h"

#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

namespace {

// Large enough that a listing goes out in few calls; the flusher bounds the delay.
constexpr size_t kOutputBuffer = 64 * 1024;
constexpr size_t kErrorBuffer = 4 * 1024;
constexpr DWORD kFlushInterval = 100;  // ms

void FlushBoth() {
  // Output first: an error usually follows the lines it concerns.
  fflush(stdout);
  fflush(stderr);
}

DWORD WINAPI FlushLoop(void* stop) {
  while (WaitForSingleObject(static_cast<HANDLE>(stop), kFlushInterval) == WAIT_TIMEOUT) FlushBoth();
  return 0;
}

}  // namespace

CToolOutput::CToolOutput() {
  // The runtime allocates and frees the buffers (a buffer of ours would have to outlive
  // the streams, which are flushed again at exit).
  setvbuf(stdout, nullptr, _IOFBF, kOutputBuffer);
  setvbuf(stderr, nullptr, _IOFBF, kErrorBuffer);
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stop_) flusher_ = CreateThread(nullptr, 0, FlushLoop, stop_, 0, nullptr);
  if (!flusher_) {
    // Without a flusher, errors must still appear at once.
    setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

CToolOutput::~CToolOutput() {
  if (flusher_) {
    SetEvent(static_cast<HANDLE>(stop_));
    WaitForSingleObject(static_cast<HANDLE>(flusher_), INFINITE);
    CloseHandle(static_cast<HANDLE>(flusher_));
  }
  if (stop_) CloseHandle(static_cast<HANDLE>(stop_));
  FlushBoth();
}

CToolLines::CToolLines(FILE* out) {
  fflush(out);
  file_ = reinterpret_cast<void*>(_get_osfhandle(_fileno(out)));
}

void CToolLines::Room(size_t bytes) {
  if (bytes > sizeof(buffer_) - used_) Flush();
}

CToolLines& CToolLines::Text(const char* text) {
  for (size_t length = strlen(text); length;) {
    Room(length < sizeof(buffer_) ? length : sizeof(buffer_));
    size_t piece = sizeof(buffer_) - used_ < length ? sizeof(buffer_) - used_ : length;
    memcpy(buffer_ + used_, text, piece);
    used_ += piece;
    text += piece;
    length -= piece;
  }
  return *this;
}

CToolLines& CToolLines::Char(char c) {
  Room(1);
  buffer_[used_++] = c;
  return *this;
}

CToolLines& CToolLines::Unsigned(uint64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  Room(n);
  while (n) buffer_[used_++] = digits[--n];
  return *this;
}

CToolLines& CToolLines::Hex2(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  Room(2);
  buffer_[used_++] = kDigits[value >> 4];
  buffer_[used_++] = kDigits[value & 15];
  return *this;
}

void CToolLines::End() {
  Room(2);
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  // Whole lines go out; the last piece waits for the next lines or the end.
  if (used_ > sizeof(buffer_) - 4096) Flush();
}

void CToolLines::Flush() {
  const HANDLE file = static_cast<HANDLE>(file_);
  for (size_t done = 0; done < used_;) {
    DWORD moved = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, buffer_ + done, static_cast<DWORD>(used_ - done), &moved, nullptr) ||
        moved == 0)
      break;  // like the runtime's output: a closed or failing stream loses the rest
    done += moved;
  }
  used_ = 0;
}
