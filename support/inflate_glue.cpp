// Raw inflate and exact copies between read and write callbacks.
#include "support/inflate_glue.h"

#include <string.h>
#include <zlib.h>

#include "support/allocator.h"
#include "support/stream.h"

namespace {

class CInflateState {
 public:
  // With zalloc, zfree and opaque zeroed, zlib uses its own allocator.
  CInflateState() { memset(&z_, 0, sizeof(z_)); }
  ~CInflateState() {
    if (ready_) inflateEnd(&z_);
  }
  // A copy would share zlib's internal state, and both destructors would end it.
  CInflateState(const CInflateState&) = delete;
  CInflateState& operator=(const CInflateState&) = delete;
  int Init(int windowBits) {
    int r = inflateInit2(&z_, windowBits);
    ready_ = r == Z_OK;
    return r;
  }
  z_stream* operator->() { return &z_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_;
  bool ready_ = false;
};

}  // namespace

RESULT InflateRaw(READCALLBACK read, void* reader, void* readArg, WRITECALLBACK write,
                  void* writer, void* writeArg) {
  constexpr size_t kBig = 32 * 1024;
  unsigned char small[512];
  CAllocPtr owned(Allocate(kBig));
  // If the 32 KB block cannot be had, the 512 stack bytes serve instead, so each half is 16384 or
  // 256 bytes.
  unsigned char* buffer = owned ? owned.as<unsigned char>() : small;
  size_t half = (owned ? kBig : sizeof(small)) / 2;
  unsigned char* in = buffer;
  unsigned char* out = buffer + half;

  CInflateState z;
  int init = z.Init(-MAX_WBITS);
  if (init == Z_MEM_ERROR) return INFLATE_E_NOMEMORY;
  if (init != Z_OK) return INFLATE_E_BADDATA;

  bool inputEnded = false;
  for (;;) {
    if (z->avail_in == 0 && !inputEnded) {
      size_t got = 0;
      if (!read(reader, in, half, &got, readArg)) return INFLATE_E_READ;
      // A full read leaves the end undecided: with exactly 16384 bytes of input, the next read
      // gives 0 and sets inputEnded.
      if (got < half) inputEnded = true;
      z->next_in = in;
      z->avail_in = static_cast<uInt>(got);
    }
    z->next_out = out;
    z->avail_out = static_cast<uInt>(half);
    int r = inflate(z.get(), Z_NO_FLUSH);
    size_t produced = half - z->avail_out;
    if (r == Z_OK || r == Z_STREAM_END) {
      // Output goes out as it is made, so a later failure leaves the writer with the earlier part.
      if (produced && !write(writer, out, produced, writeArg)) return INFLATE_E_WRITE;
      // Input read ahead beyond the end of the deflate data is dropped, so the reader may stand
      // past that end.
      if (r == Z_STREAM_END) return PATCH_OK;
      continue;
    }
    // No input is left, none will come and inflate has no output pending, so the data stops before
    // its final block ends.
    if (r == Z_BUF_ERROR && inputEnded && z->avail_in == 0 && produced == 0) return INFLATE_E_TRUNCATED;
    if (r == Z_BUF_ERROR && produced == 0 && z->avail_in == 0) continue;  // more input wanted
    return INFLATE_E_BADDATA;
  }
}

RESULT CopyBytes(uint64_t count, READCALLBACK read, void* reader, void* readArg,
                 WRITECALLBACK write, void* writer, void* writeArg) {
  if (count == 0) return PATCH_OK;
  constexpr size_t kPiece = 4096;
  // Everything moves at once if the whole count can be allocated, else in pieces: 10000 bytes go
  // as 4096, 4096 and 1808.
  CAllocPtr whole(count <= SIZE_MAX ? Allocate(static_cast<size_t>(count)) : nullptr);
  unsigned char piece[kPiece];
  unsigned char* buffer = whole ? whole.as<unsigned char>() : piece;
  uint64_t step = whole ? count : kPiece;
  while (count > 0) {
    size_t want = static_cast<size_t>(count < step ? count : step);
    if (!read(reader, buffer, want, nullptr, readArg)) return INFLATE_E_READ;
    if (!write(writer, buffer, want, writeArg)) return INFLATE_E_WRITE;
    count -= want;
  }
  return PATCH_OK;
}

// With a count, a short read succeeds, and InflateRaw takes it as the end of the input; without
// one, as in CopyBytes, it fails.
bool StreamReadCallback(void* reader, void* buffer, size_t size, size_t* count, void*) {
  CStream* stream = static_cast<CStream*>(reader);
  size_t got = 0;
  if (!stream->Read(buffer, size, &got)) return false;
  if (count) {
    *count = got;
    return true;
  }
  return got == size;
}

bool StreamWriteCallback(void* writer, const void* data, size_t length, void*) {
  return static_cast<CStream*>(writer)->WriteExact(data, length);
}
