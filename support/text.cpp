#include "support/text.h"

#include <string.h>

#include "support/trap.h"

char* SplitLine(char* text, char** rest) {
  // The line feed is looked for first across the whole text, so a lone CR before it stays in the
  // line: "a\rb\nc" gives "a\rb" and rest "c".
  char* lf = strchr(text, '\n');
  if (lf) {
    if (lf > text && lf[-1] == '\r') lf[-1] = '\0';
    *lf = '\0';
    *rest = lf + 1;
    return text;
  }
  char* cr = strchr(text, '\r');
  if (cr) {
    *cr = '\0';
    *rest = cr + 1;
    return text;
  }
  *rest = nullptr;
  return text;
}

bool IsTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void TrimLeft(char* text) {
  char* p = text;
  while (*p && IsTrimSpace(*p)) ++p;
  // Source and target overlap, hence memmove; the + 1 carries the NUL along.
  if (p != text) memmove(text, p, strlen(p) + 1);
}

void TrimRight(char* text) {
  size_t n = strlen(text);
  while (n > 0 && IsTrimSpace(text[n - 1])) --n;
  text[n] = '\0';
}

unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
  return 255;
}

bool HexEncodeLower(char* output, size_t size, const void* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  if (count > (SIZE_MAX - 1) / 2 || size < 2 * count + 1) return false;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    output[2 * i] = kDigits[b[i] >> 4];
    output[2 * i + 1] = kDigits[b[i] & 15];
  }
  output[2 * count] = '\0';
  return true;
}

namespace {

// What was read, before it is fitted to a signed or unsigned 32-bit result.
struct PARSEDNUMBER {
  uint64_t magnitude;  // capped just above 32 bits
  bool negative;
  bool overflow;
  bool digits;
};

// The common reading of ParseUnsigned and ParseSigned.
PARSEDNUMBER ParseNumber(const char* text, const char** end, unsigned base) {
  PARSEDNUMBER n = {0, false, false, false};
  if (end) *end = text;
  if (base == 1 || base > 36) return n;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  if (*p == '+' || *p == '-') n.negative = *p++ == '-';
  // A prefix counts only with a hex digit behind it; otherwise "0x" reads as the number 0 followed
  // by an x. The tests run left to right, so nothing beyond the NUL is read.
  bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
  if (base == 0) base = hexPrefix ? 16 : (p[0] == '0' ? 8 : 10);
  if (base == 16 && hexPrefix) p += 2;
  // DigitValue gives 255 for the NUL and other non-digits, above any base allowed here, so the
  // loop cannot run past the end of the text.
  for (unsigned d; (d = DigitValue(*p)) < base; ++p) {
    n.digits = true;
    n.magnitude = n.magnitude * base + d;
    // The cap keeps the next multiplication within 64 bits, and any further digit exceeds the
    // limit again. Digits are still consumed after an overflow, so *end lands behind the whole
    // number.
    if (n.magnitude > 0xFFFFFFFFull) {
      n.overflow = true;
      n.magnitude = 0x100000000ull;
    }
  }
  if (n.digits && end) *end = p;
  return n;
}

}  // namespace

uint32_t ParseUnsigned(const char* text, const char** end, unsigned base) {
  PARSEDNUMBER n = ParseNumber(text, end, base);
  // Overflow is tested before the sign, so "-99999999999" also gives 0xFFFFFFFF.
  if (n.overflow) return 0xFFFFFFFFu;
  uint32_t value = static_cast<uint32_t>(n.magnitude);
  return n.negative ? 0u - value : value;
}

int32_t ParseSigned(const char* text, const char** end, unsigned base) {
  PARSEDNUMBER n = ParseNumber(text, end, base);
  if (n.negative) {
    if (n.overflow || n.magnitude > 0x80000000ull) return INT32_MIN;
    // Subtracting in 64 bits lets magnitude 0x80000000 through: its low 32 bits are already those
    // of INT32_MIN.
    return static_cast<int32_t>(0 - n.magnitude);
  }
  if (n.overflow || n.magnitude > 0x7FFFFFFFull) return INT32_MAX;
  return static_cast<int32_t>(n.magnitude);
}

bool ParseUnsignedChecked(const char* text, uint32_t* value, unsigned base, const char** end) {
  // ParseNumber moves stop only after reading a digit, so stop still equal to text means there was
  // none; *value is then 0.
  const char* stop = text;
  *value = ParseUnsigned(text, &stop, base);
  if (end) *end = stop;
  return stop != text;
}

bool IsDigits(const char* text, size_t length, unsigned base) {
  for (size_t i = 0; i < length; ++i)
    if (DigitValue(text[i]) >= base) return false;
  return true;
}

void CopyTruncate(char* destination, const char* source, size_t size) {
  CopyChecked(destination, source, size);
}

bool CopyChecked(char* destination, const char* source, size_t size) {
  VORN_CHECK(size != 0);
  size_t i = 0;
  // One place is kept for the NUL. With size 8 and "0123456789", indexes 0 to 6 are copied, the
  // NUL goes to 7, and source[7] is not the end, so the result is false.
  for (; i + 1 < size && source[i]; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return source[i] == '\0';
}

bool CopyCounted(const char* source, size_t length, char* destination, size_t size,
                 size_t* used) {
  // When no NUL turns up within limit, the destination is left without a terminator and *used is
  // limit.
  size_t limit = length;
  if (destination && size < limit) limit = size;
  for (size_t i = 0; i < limit; ++i) {
    if (destination) destination[i] = source[i];
    if (source[i] == '\0') {
      if (used) *used = i;
      return true;
    }
  }
  if (used) *used = limit;
  return false;
}

void ToLower(char* text) {
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

void CopyLower(char* destination, const char* source) {
  // The test comes after the copy, so the NUL is copied too; the destination needs strlen(source)
  // + 1 bytes.
  do {
    char c = *source;
    *destination++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  } while (*source++);
}

void ReplaceChar(char* text, char from, char to) {
  for (; *text; ++text)
    if (*text == from) *text = to;
}

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

const char* FindText(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  return strstr(text, part);
}

const char* FindLastChar(const char* text, char c) { return strrchr(text, c); }

void SwapNibbles(char* text) {
  // Swapping a nonzero byte never gives zero, so the text keeps its length and a second call
  // restores it.
  for (; *text; ++text) {
    unsigned char b = static_cast<unsigned char>(*text);
    *text = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
  }
}
