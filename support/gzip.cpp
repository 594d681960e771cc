// Multi-member gzip decoding (RFC 1952): each member's CRC-32 and length are checked;
// whatever follows the last member and is not a gzip header is ignored.
#include <string.h>
#include <zlib.h>

#include "support/allocator.h"
#include "support/inflate_glue.h"

namespace {

constexpr size_t kBufferSize = 16 * 1024;

enum : unsigned char { FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16 };

// Input bytes read ahead through the callback; the inflater takes them in place.
class CGzipInput {
 public:
  CGzipInput(READCALLBACK read, void* reader, void* arg, unsigned char* buffer)
      : read_(read), reader_(reader), arg_(arg), buffer_(buffer) {}

  // False only on a read error; *available is 0 at the end of the input.
  bool Fill(size_t* available) {
    if (pos_ == len_ && !ended_) {
      size_t got = 0;
      if (!read_(reader_, buffer_, kBufferSize, &got, arg_)) return false;
      if (got < kBufferSize) ended_ = true;
      pos_ = 0;
      len_ = got;
    }
    *available = len_ - pos_;
    return true;
  }
  // -1: end of input, -2: read error.
  int Byte() {
    size_t available = 0;
    if (!Fill(&available)) return -2;
    if (available == 0) return -1;
    return buffer_[pos_++];
  }
  // 0: read n bytes, -1: the input ended first, -2: read error.
  int Bytes(unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      int b = Byte();
      if (b < 0) return b;
      if (out) out[i] = static_cast<unsigned char>(b);
    }
    return 0;
  }
  unsigned char* Data() { return buffer_ + pos_; }
  void Consume(size_t n) { pos_ += n; }
  bool Ended() const { return ended_ && pos_ == len_; }

 private:
  READCALLBACK read_;
  void* reader_;
  void* arg_;
  unsigned char* buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

bool IsMemberStart(const unsigned char h[10]) {
  return h[0] == 0x1F && h[1] == 0x8B && h[2] == 0x08 && h[3] < 32;
}

bool SkipText(CGzipInput* in) {
  for (;;) {
    int b = in->Byte();
    if (b < 0) return false;
    if (b == 0) return true;
  }
}

// The optional fields after a valid 10-byte member header.
bool SkipHeaderFields(CGzipInput* in, unsigned char flags) {
  if (flags & FEXTRA) {
    unsigned char n[2];
    if (in->Bytes(n, 2) != 0) return false;
    if (in->Bytes(nullptr, static_cast<size_t>(n[0] | (n[1] << 8))) != 0) return false;
  }
  if ((flags & FNAME) && !SkipText(in)) return false;
  if ((flags & FCOMMENT) && !SkipText(in)) return false;
  if ((flags & FHCRC) && in->Bytes(nullptr, 2) != 0) return false;
  return true;
}

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Inflates one member and checks its trailer.
bool DecodeMember(z_stream* z, CGzipInput* in, unsigned char* out, WRITECALLBACK write,
                  void* writer, void* writeArg) {
  uLong crc = crc32(0, Z_NULL, 0);
  uint32_t length = 0;
  for (;;) {
    size_t available = 0;
    if (!in->Fill(&available)) return false;
    z->next_in = in->Data();
    z->avail_in = static_cast<uInt>(available);
    z->next_out = out;
    z->avail_out = kBufferSize;
    int r = inflate(z, Z_NO_FLUSH);
    in->Consume(available - z->avail_in);
    size_t produced = kBufferSize - z->avail_out;
    if (r != Z_OK && r != Z_STREAM_END) return false;  // bad data, or cut short
    if (produced) {
      crc = crc32(crc, out, static_cast<uInt>(produced));
      length += static_cast<uint32_t>(produced);
      if (!write(writer, out, produced, writeArg)) return false;
    }
    if (r == Z_STREAM_END) break;
    if (available == 0 && produced == 0) return false;  // input ended inside the member
  }
  unsigned char trailer[8];
  if (in->Bytes(trailer, 8) != 0) return false;
  return Le32(trailer) == static_cast<uint32_t>(crc) && Le32(trailer + 4) == length;
}

}  // namespace

bool DecodeGzip(READCALLBACK read, void* reader, void* readArg, WRITECALLBACK write,
                void* writer, void* writeArg) {
  CAllocPtr buffers(Allocate(2 * kBufferSize));
  if (!buffers) return false;
  unsigned char* inBuffer = buffers.as<unsigned char>();
  unsigned char* outBuffer = inBuffer + kBufferSize;
  CGzipInput in(read, reader, readArg, inBuffer);

  unsigned char header[10];
  if (in.Bytes(header, sizeof(header)) != 0 || !IsMemberStart(header)) return false;

  z_stream z;
  memset(&z, 0, sizeof(z));
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  bool ok = true;
  for (;;) {
    if (!SkipHeaderFields(&in, header[3]) || !DecodeMember(&z, &in, outBuffer, write, writer, writeArg)) {
      ok = false;
      break;
    }
    int next = in.Bytes(header, sizeof(header));
    if (next == -2) {
      ok = false;
      break;
    }
    if (next == -1 || !IsMemberStart(header)) break;  // no further member
    inflateReset(&z);
  }
  inflateEnd(&z);
  return ok;
}
