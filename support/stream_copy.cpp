// CStream::CopyTo: a buffer sized from the system's memory figures, pieces that grow
// while the pair of calls is fast and shrink when it is slow.
#include <windows.h>

#include "support/stream.h"
#include "support/system.h"

namespace {

// granule must not be 0. For example, 200000 with a granule of 65536 gives 196608, three whole
// granules.
uint64_t RoundDown(uint64_t value, uint64_t granule) { return value - value % granule; }

class CCopyBuffer {
 public:
  explicit CCopyBuffer(uint64_t size) {
    if (size <= SIZE_MAX) data_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, static_cast<size_t>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  ~CCopyBuffer() {
    if (data_) VirtualFree(data_, 0, MEM_RELEASE);
  }
  CCopyBuffer(const CCopyBuffer&) = delete;
  CCopyBuffer& operator=(const CCopyBuffer&) = delete;
  unsigned char* get() const { return data_; }

 private:
  unsigned char* data_ = nullptr;
};

// A short read is fine and just its bytes are written, but a short write fails the copy. *moved is
// set only on success.
bool CopyPiece(CStream* source, CStream* destination, void* buffer, size_t piece, size_t* moved) {
  size_t got = 0;
  if (!source->Read(buffer, piece, &got)) return false;
  // A source that delivers nothing has ended early: stop instead of reading again.
  if (got == 0) return false;
  size_t written = 0;
  if (!destination->Write(buffer, got, &written) || written != got) return false;
  *moved = got;
  return true;
}

}  // namespace

bool CStream::CopyTo(CStream* destination, uint64_t count, uint32_t flags) {
  SetLastError(0);
  MEMFIGURES figures = {};
  if (!GetMemoryFigures(&figures)) return false;
  if (count == 0) return true;

  uint64_t granule = figures.granularity ? figures.granularity : 65536;
  uint64_t smallest = figures.physicalAtLeastGranule ? figures.physicalAtLeastGranule : granule;
  // With 65536-byte granules and ample memory, a count of 200000 gives 196608; a count of 10
  // rounds down to 0 and is raised to smallest.
  uint64_t largest = count < figures.physicalHalf ? count : figures.physicalHalf;
  largest = RoundDown(largest, granule);
  if (largest < smallest) largest = smallest;

  CCopyBuffer buffer(largest);
  unsigned char fallback[128];
  unsigned char* data = buffer.get();
  bool adaptive = data != nullptr;
  if (!adaptive) {
    data = fallback;
    largest = sizeof(fallback);
  }

  uint64_t piece = adaptive ? smallest : sizeof(fallback);
  uint64_t remaining = count;
  while (remaining > 0) {
    size_t want = static_cast<size_t>(piece < remaining ? piece : remaining);
    DWORD started = GetTickCount();
    size_t moved = 0;
    if (!CopyPiece(this, destination, data, want, &moved)) return false;
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps between the
    // two calls.
    DWORD took = GetTickCount() - started;
    remaining -= moved;
    if (!adaptive) continue;
    // Times between 250 and 750 ms leave the piece as it is. With largest at 196608, fast pieces
    // go 65536, 131072, 196608; one that takes 800 ms then halves to 98304, rounded down to 65536.
    if (took <= 250) {
      piece = piece * 2 < largest ? piece * 2 : largest;
      piece = RoundDown(piece, granule) ? RoundDown(piece, granule) : smallest;
    } else if (took >= 2000) {
      piece = smallest;
    } else if (took >= 750) {
      piece = RoundDown(piece / 2, granule);
      if (piece < smallest) piece = smallest;
    }
  }

  if (flags & COPY_NO_END_CHECK) return true;
  unsigned char probe;
  size_t extra = 0;
  // The read at the end must succeed with 0 bytes. If the source goes on, this takes one byte from
  // it and the copy fails, although the destination already holds count bytes.
  return Read(&probe, 1, &extra) && extra == 0;
}
