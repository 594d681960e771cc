#pragma once
// A reader of DER (the distinguished encoding of ASN.1) over bytes in memory, for the
// small fixed structures of keys and signatures. Only definite, minimal lengths are
// accepted, and nothing is read beyond the bytes given.
#include <stddef.h>
#include <stdint.h>

enum : uint8_t {
  DER_INTEGER = 0x02,
  DER_BIT_STRING = 0x03,
  DER_OCTET_STRING = 0x04,
  DER_NULL = 0x05,
  DER_OID = 0x06,
  DER_SEQUENCE = 0x30,
  DER_CONTEXT_0 = 0xA0,  // [0], constructed
  DER_CONTEXT_1 = 0xA1,  // [1], constructed
};

struct DERITEM {
  uint8_t tag;
  const uint8_t* data;  // the contents, inside the reader's bytes
  size_t size;
};

class CDerReader {
 public:
  CDerReader(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  explicit CDerReader(const DERITEM& item) : data_(item.data), left_(item.size) {}

  // The next element, whatever its tag; false on a damaged one (the reader then stays
  // where it was).
  bool Next(DERITEM* item);
  // The next element when it has this tag; false otherwise, without moving.
  bool Read(uint8_t tag, DERITEM* item);
  // Whether the next element has this tag.
  bool Peek(uint8_t tag) const { return left_ > 0 && data_[0] == tag; }
  bool AtEnd() const { return left_ == 0; }

 private:
  const uint8_t* data_;
  size_t left_;
};

// Whether an element holds exactly these contents (an OID, for instance).
bool DerEquals(const DERITEM& item, const uint8_t* bytes, size_t size);
// A non-negative INTEGER in its minimal form, as a big-endian number of at most size
// bytes, written right-aligned and zero-padded into out.
bool DerReadUnsigned(const DERITEM& item, uint8_t* out, size_t size);
