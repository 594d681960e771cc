// The memory stream driver: a caller's block that never grows.
#include <string.h>

#include "support/result.h"
#include "support/stream.h"
#include "support/stream_control.h"

namespace {

// The block stays the caller's: Close frees nothing, so it must outlive the stream. CreateStream
// zeroes this state, so position starts at 0; address and size arrive through Control.
struct MEMSTATE {
  unsigned char* address;
  uint64_t size;
  uint64_t position;
  uint32_t status;
};

MEMSTATE* S(void* state) { return static_cast<MEMSTATE*>(state); }

void Close(void*) {}

bool Read(void* state, void* buffer, size_t count, size_t* done) {
  MEMSTATE* s = S(state);
  size_t moved = 0;
  // At or past the end, reading succeeds with 0 bytes. Near it the read is short: size 10,
  // position 8 and count 5 move 2.
  if (s->position < s->size) {
    uint64_t left = s->size - s->position;
    moved = count < left ? count : static_cast<size_t>(left);
    if (moved) memcpy(buffer, s->address + s->position, moved);
    s->position += moved;
  }
  if (done) *done = moved;
  s->status = SUP_OK;
  return true;
}

bool Write(void* state, const void* buffer, size_t count, size_t* done) {
  MEMSTATE* s = S(state);
  if (done) *done = 0;
  s->status = SUP_OK;
  // A write is all or nothing. Comparing count with the room left, not position + count with size,
  // avoids overflow, and the first test keeps the subtraction from going below zero.
  if (s->position >= s->size || count > s->size - s->position) return false;
  if (count) memcpy(s->address + s->position, buffer, count);
  s->position += count;
  if (done) *done = count;
  return true;
}

// Moves the one shared position, so a plain Read or Write afterwards carries on from the end of
// this read.
bool ReadAt(void* state, uint64_t offset, void* buffer, size_t count, size_t* done) {
  S(state)->position = offset;
  return Read(state, buffer, count, done);
}

bool WriteAt(void* state, uint64_t offset, const void* buffer, size_t count, size_t* done) {
  S(state)->position = offset;
  return Write(state, buffer, count, done);
}

bool SetSize(void* state, uint64_t) {
  S(state)->status = static_cast<uint32_t>(SUP_E_NOTSUPPORTED);
  return false;
}

bool GetSize(void* state, uint64_t* size) {
  *size = S(state)->size;
  return true;
}

bool Flush(void*) { return true; }

bool Control(void* state, int direction, uint32_t kind, void* buffer, size_t size, size_t* outSize) {
  // CreateStream asks for the driver's information before any state exists, so state may be null
  // here.
  MEMSTATE* s = state ? S(state) : nullptr;
  STREAMCOMMON common = {{sizeof(MEMSTATE), 8, 0x4821}, STREAMTAG_MEMORY, s ? &s->address : nullptr,
                         s ? &s->status : nullptr};
  ControlAnswer answer = ControlCommonKind(common, direction, kind, buffer, size, outSize);
  if (answer != ControlAnswer::kNotCommon) return answer == ControlAnswer::kDone;
  switch (kind) {
    case STREAMCTL_BLOCKSIZE:
      if (direction != STREAMCTL_SET || size != 8) return false;
      // For this driver the value is the length of the block; CreateMemoryStream sends it as
      // setting6.
      memcpy(&S(state)->size, buffer, 8);
      return true;
    default:
      return false;
  }
}

}  // namespace

// The two null entries leave out ReadAtFull and WriteAtFull, so CStream uses ReadAt and WriteAt
// instead.
extern const STREAMDRIVER g_memoryStreamDriver = {
    Close, Read, Write, ReadAt, WriteAt, SetSize, GetSize, Flush, Control, nullptr, nullptr,
};
