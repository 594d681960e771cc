#include "support/der_reader.h"

#include <string.h>

bool CDerReader::Next(DERITEM* item) {
  if (left_ < 2) return false;
  uint8_t tag = data_[0];
  // Tags of more than one byte (low five bits all set) never occur in these structures.
  if ((tag & 0x1F) == 0x1F) return false;
  size_t length = data_[1];
  size_t header = 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    // 0x80 is the indefinite form, which DER forbids; four bytes cover any size here.
    if (count == 0 || count > 4 || count > left_ - 2) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | data_[2 + i];
    // Minimal: the long form only from 128 on, and without a leading zero byte.
    if (length < 0x80 || data_[2] == 0) return false;
    header += count;
  }
  if (length > left_ - header) return false;
  item->tag = tag;
  item->data = data_ + header;
  item->size = length;
  data_ += header + length;
  left_ -= header + length;
  return true;
}

bool CDerReader::Read(uint8_t tag, DERITEM* item) {
  if (!Peek(tag)) return false;
  return Next(item);
}

bool DerEquals(const DERITEM& item, const uint8_t* bytes, size_t size) {
  return item.size == size && memcmp(item.data, bytes, size) == 0;
}

bool DerReadUnsigned(const DERITEM& item, uint8_t* out, size_t size) {
  if (item.tag != DER_INTEGER || item.size == 0) return false;
  const uint8_t* bytes = item.data;
  size_t length = item.size;
  if (bytes[0] & 0x80) return false;  // negative
  if (bytes[0] == 0 && length > 1) {
    // A leading zero byte only where the next one would read as a sign.
    if (!(bytes[1] & 0x80)) return false;
    ++bytes;
    --length;
  }
  if (length > size) return false;
  memset(out, 0, size - length);
  memcpy(out + size - length, bytes, length);
  return true;
}
