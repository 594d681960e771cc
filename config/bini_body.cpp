/*
 * Hands out the bytes of a document body in order, straight from the stored buffer or through a
 * window of at most 16 KiB that zlib refills. Start must succeed first; then Peek and Skip, or
 * ReadIndex built on both, move through the body, and Finish drains the rest and gives the verdict
 * on the whole. Refill and Finish share one inflate step, and produced_, ended_ and failure_ carry
 * its outcome between calls, so a failure met while reading is still there for Finish to report.
 */
#include "config/bini_body.h"

#include "config/bini_document.h"

namespace {

constexpr size_t kPieceSize = 16 * 1024;

}  // namespace

CBIniBody::CBIniBody(const uint8_t* stored, uint32_t storedSize, uint32_t claimed, bool compressed)
    : stored_(stored), storedSize_(storedSize), claimed_(claimed), compressed_(compressed) {}

CBIniBody::~CBIniBody() {
  if (started_ && compressed_) inflateEnd(&zlib_);
}

RESULT CBIniBody::Start() {
  if (!compressed_) {
    data_ = stored_;
    available_ = storedSize_;
    return SUP_OK;
  }
  windowSize_ = claimed_ < kPieceSize ? claimed_ : kPieceSize;
  window_.reset(Allocate(windowSize_));
  if (!window_) return SUP_E_OUTOFMEMORY;
  zlib_.next_in = const_cast<Bytef*>(stored_);
  zlib_.avail_in = storedSize_;
  int z = inflateInit(&zlib_);
  if (z != Z_OK) return BIniZlibResult(z);
  started_ = true;
  return SUP_OK;
}

// One call of inflate with room bytes of output space at the window's start. The
// outcomes are mapped as a whole-body uncompress maps them: input that ends before
// the stream does is damaged data, and a dictionary is never offered.
RESULT CBIniBody::InflateStep(uInt room, uInt* produced, bool* ended) {
  zlib_.next_out = window_.as<Bytef>();
  zlib_.avail_out = room;
  int z = inflate(&zlib_, Z_NO_FLUSH);
  *produced = room - zlib_.avail_out;
  produced_ += *produced;
  *ended = z == Z_STREAM_END;
  switch (z) {
    case Z_OK:
    case Z_STREAM_END: return SUP_OK;
    case Z_BUF_ERROR: return room ? SUP_E_BADDATA : SUP_E_BUFFERTOOSMALL;
    case Z_NEED_DICT: return SUP_E_BADDATA;
    default: return BIniZlibResult(z);
  }
}

RESULT CBIniBody::Refill() {
  // The caller learns only that the body stops here; the real cause stays in failure_ for Finish.
  if (!compressed_ || ended_ || Failed(failure_) || produced_ >= claimed_) return SUP_E_SHORTREAD;
  // inflate may take input without yielding a byte yet, so this repeats until output, the end of
  // the stream or a failure.
  for (;;) {
    uint64_t left = claimed_ - produced_;
    uInt room = static_cast<uInt>(left < windowSize_ ? left : windowSize_);
    uInt produced = 0;
    failure_ = InflateStep(room, &produced, &ended_);
    if (Failed(failure_)) return SUP_E_SHORTREAD;
    if (produced) {
      data_ = window_.as<uint8_t>();
      available_ = produced;
      return SUP_OK;
    }
    if (ended_) return SUP_E_SHORTREAD;
  }
}

RESULT CBIniBody::Peek(const uint8_t** data, size_t* count) {
  if (available_ == 0) {
    RESULT r = Refill();
    if (Failed(r)) return r;
  }
  *data = data_;
  *count = available_;
  return SUP_OK;
}

void CBIniBody::Skip(size_t count) {
  // count must not exceed what Peek last reported, or available_ would wrap.
  data_ += count;
  available_ -= count;
}

RESULT CBIniBody::ReadIndex(unsigned width, uint32_t* value) {
  *value = 0;
  for (unsigned i = 0; i < width;) {
    const uint8_t* data = nullptr;
    size_t count = 0;
    RESULT r = Peek(&data, &count);
    if (Failed(r)) return r;
    // With width 2 the bytes 34 12 give 0x1234; i outlives the piece, so an index cut in two
    // resumes where it stopped.
    for (; i < width && count; ++i, --count, ++data) *value |= static_cast<uint32_t>(*data) << (8 * i);
    Skip(static_cast<size_t>(data - data_));
  }
  return SUP_OK;
}

RESULT CBIniBody::Finish() {
  if (!compressed_) return SUP_OK;
  // Drops the unread part of the window, which the steps below overwrite.
  available_ = 0;
  while (!ended_ && Succeeded(failure_)) {
    uint64_t left = claimed_ - produced_;
    uInt room = static_cast<uInt>(left < windowSize_ ? left : windowSize_);
    uInt produced = 0;
    failure_ = InflateStep(room, &produced, &ended_);
    // With the claimed size reached, one more call tells whether the stream ends there.
    if (room == 0 && Succeeded(failure_) && !ended_) failure_ = SUP_E_BUFFERTOOSMALL;
  }
  if (Failed(failure_)) return failure_;
  return produced_ == claimed_ ? SUP_OK : SUP_E_BADDATA;
}
