#include "launch/escape_decode.h"

#include "support/text.h"

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Reads the sequence after a backslash at *p. Returns false for an invalid one;
// *skip is true for a line continuation, which gives no byte.
bool ReadEscape(const char** p, unsigned* value, bool* skip) {
  const char* s = *p;
  *skip = false;
  switch (*s) {
    case '\n':
      *p = s + 1;
      *skip = true;
      return true;
    case '\r':
      *p = s[1] == '\n' ? s + 2 : s + 1;
      *skip = true;
      return true;
    case '"': case '\'': case '?': case '\\':
      *value = static_cast<unsigned char>(*s);
      *p = s + 1;
      return true;
    case 'a': *value = 7; break;
    case 'b': *value = 8; break;
    case 'f': *value = 12; break;
    case 'n': *value = 10; break;
    case 'r': *value = 13; break;
    case 't': *value = 9; break;
    case 'v': *value = 11; break;
    case 'x': {
      // As many hexadecimal digits as follow; the value saturates above 255.
      const char* d = s + 1;
      unsigned v = 0;
      for (unsigned digit; (digit = DigitValue(*d)) < 16; ++d) v = v > 255 ? v : v * 16 + digit;
      if (d == s + 1 || v > 255) return false;
      *value = v;
      *p = d;
      return true;
    }
    default: {
      if (!IsOctalDigit(*s)) return false;  // also the end of the text
      unsigned v = 0;
      const char* d = s;
      for (int i = 0; i < 3 && IsOctalDigit(*d); ++i, ++d) v = v * 8 + static_cast<unsigned>(*d - '0');
      if (v > 255) return false;
      *value = v;
      *p = d;
      return true;
    }
  }
  *p = s + 1;
  return true;
}

}  // namespace

bool DecodeEscapes(const char* text, char* output, size_t size, size_t* length, size_t* errorAt) {
  size_t out = 0;
  const char* p = text;
  while (*p) {
    const char* at = p;
    unsigned value = static_cast<unsigned char>(*p++);
    if (value == '\\') {
      bool skip = false;
      if (!ReadEscape(&p, &value, &skip)) {
        *errorAt = static_cast<size_t>(at - text);
        return false;
      }
      if (skip) continue;
    }
    // One byte plus the final NUL must fit.
    if (size == 0 || out >= size - 1) {
      *errorAt = static_cast<size_t>(at - text);
      return false;
    }
    output[out++] = static_cast<char>(value);
  }
  if (size == 0) {
    *errorAt = static_cast<size_t>(p - text);
    return false;
  }
  output[out] = '\0';
  *length = out;
  return true;
}
