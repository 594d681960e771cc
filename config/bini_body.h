#pragma once
// The body of a BIni document as it comes out of its stored bytes: taken as it is, or
// inflated piece by piece. Memory follows what the stored bytes really hold, never the
// size the header claims, and the results are those of inflating the whole body in
// one call into a buffer of the claimed size.
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "support/allocator.h"
#include "support/result.h"

class CBIniBody {
 public:
  // stored stays the caller's and must outlive the reader. claimed is the header's
  // uncompressed size; for a plain body it equals storedSize.
  CBIniBody(const uint8_t* stored, uint32_t storedSize, uint32_t claimed, bool compressed);
  ~CBIniBody();
  CBIniBody(const CBIniBody&) = delete;
  CBIniBody& operator=(const CBIniBody&) = delete;

  RESULT Start();
  // At least one byte of the body from the current position (*data, *count), or
  // SUP_E_SHORTREAD at its end (the claimed size, or where inflating stopped).
  RESULT Peek(const uint8_t** data, size_t* count);
  void Skip(size_t count);
  // A little-endian index of width bytes, which may span two pieces.
  RESULT ReadIndex(unsigned width, uint32_t* value);
  // Inflates what is left without keeping it. SUP_OK when the body produced exactly
  // the claimed size; otherwise the code that inflating it whole gives: more data than
  // claimed SUP_E_BUFFERTOOSMALL, less SUP_E_BADDATA, and zlib's failures mapped.
  RESULT Finish();

 private:
  RESULT Refill();
  RESULT InflateStep(uInt room, uInt* produced, bool* ended);

  const uint8_t* stored_;
  uint32_t storedSize_;
  uint32_t claimed_;
  bool compressed_;
  z_stream zlib_ = {};
  bool started_ = false;
  bool ended_ = false;   // the deflate stream reached its end
  RESULT failure_ = SUP_OK;
  uint64_t produced_ = 0;  // bytes of body inflated so far
  CAllocPtr window_;
  size_t windowSize_ = 0;
  const uint8_t* data_ = nullptr;  // unread bytes of the current piece
  size_t available_ = 0;
};
