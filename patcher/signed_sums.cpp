/*
 * Turns a text of SHA-256 sums, one file per line, into a table searched by file name. Adopt takes
 * over the text buffer, parses it line by line, sorts the entries and refuses duplicates; Find
 * then does a binary search on that order. The entries point into the text instead of copying
 * names, so both blocks live and die together in Reset. One bad line rejects the whole list.
 */
#include "patcher/signed_sums.h"

#include <stdlib.h>
#include <string.h>

#include "support/allocator.h"

namespace {

constexpr size_t kHexLength = 2 * SHA256_DIGEST_SIZE;
// The hash, two separator characters and a name of one character.
constexpr size_t kShortestLine = kHexLength + 3;
constexpr size_t kMaxNameLength = 1023;

// Refuses an empty step, "." and "..", so a name can't climb out of its folder; "..." passes.
bool IsStep(const char* step, size_t length) {
  if (length == 0) return false;
  if (length == 1 && step[0] == '.') return false;
  return !(length == 2 && step[0] == '.' && step[1] == '.');
}

// The lines that could hold a sum: only they take room in the array.
size_t CountLongLines(const char* text, size_t length) {
  // A '\r' still counts here, so the result can be too high but never too low: ParseLine refuses
  // whatever is shorter.
  size_t count = 0;
  const char* end = text + length;
  for (const char* line = text; line < end;) {
    const char* stop = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!stop) stop = end;
    if (static_cast<size_t>(stop - line) >= kShortestLine) ++count;
    line = stop + 1;
  }
  return count;
}

// Byte order, with the shorter name first when one begins the other: "data" and "data.grf" agree
// over 4 bytes, then 4 < 8 gives -1. Sorting and Find must share this order.
int CompareNames(const char* a, size_t aLength, const char* b, size_t bLength) {
  int order = memcmp(a, b, aLength < bLength ? aLength : bLength);
  if (order) return order;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

int CompareSums(const void* a, const void* b) {
  const SIGNEDSUM* x = static_cast<const SIGNEDSUM*>(a);
  const SIGNEDSUM* y = static_cast<const SIGNEDSUM*>(b);
  return CompareNames(x->name, x->nameLength, y->name, y->nameLength);
}

// One line without its line end, terminated in place.
SignedSumsResult ParseLine(char* line, size_t length, SIGNEDSUM* sum) {
  if (length < kShortestLine || !ParseSha256Hex(line, kHexLength, sum->digest)) return SignedSumsResult::SyntaxError;
  if (line[kHexLength] != ' ' || (line[kHexLength + 1] != ' ' && line[kHexLength + 1] != '*'))
    return SignedSumsResult::SyntaxError;
  // With 64 hex digits and two separators, the name starts at offset 66.
  sum->name = line + kHexLength + 2;
  sum->nameLength = length - kHexLength - 2;
  if (!IsSignedSumName(sum->name, sum->nameLength)) return SignedSumsResult::NameNotAllowed;
  // Overwrites the line end; for a last line without one this is text[length], so the buffer needs
  // a writable byte there.
  line[length] = '\0';
  return SignedSumsResult::Ok;
}

}  // namespace

bool IsSignedSumName(const char* name, size_t length) {
  if (length == 0 || length > kMaxNameLength || name[0] == '/') return false;
  size_t stepStart = 0;
  // Running to i == length closes the last step too, so "a/" fails on its empty end just as "a//b"
  // does in the middle.
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || name[i] == '/') {
      if (!IsStep(name + stepStart, i - stepStart)) return false;
      stepStart = i + 1;
      continue;
    }
    // Unsigned, so that bytes from 0x80 up don't compare as negative and fail as control
    // characters.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || strchr("\\:%?#", c)) return false;
  }
  return true;
}

CSignedSums::~CSignedSums() { Reset(); }

void CSignedSums::Reset() {
  if (sums_) Free(sums_);
  if (text_) Free(text_);
  sums_ = nullptr;
  text_ = nullptr;
  count_ = 0;
  active_ = false;
}

// Owns text from here on, even on failure, when Reset has already freed it.
SignedSumsResult CSignedSums::Adopt(char* text, size_t length, uint32_t* errorLine) {
  Reset();
  text_ = text;
  *errorLine = 0;
  size_t room = CountLongLines(text, length);
  if (room) {
    sums_ = static_cast<SIGNEDSUM*>(Allocate(room * sizeof(SIGNEDSUM)));
    if (!sums_) {
      Reset();
      return SignedSumsResult::NoMemory;
    }
  }
  char* end = text + length;
  uint32_t lineNumber = 0;
  for (char* line = text; line < end;) {
    ++lineNumber;
    char* stop = static_cast<char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!stop) stop = end;
    size_t lineLength = static_cast<size_t>(stop - line);
    if (lineLength && line[lineLength - 1] == '\r') --lineLength;
    SIGNEDSUM sum;
    sum.line = lineNumber;
    SignedSumsResult result = ParseLine(line, lineLength, &sum);
    if (result != SignedSumsResult::Ok) {
      *errorLine = lineNumber;
      Reset();
      return result;
    }
    sums_[count_++] = sum;
    line = stop + 1;
  }
  qsort(sums_, count_, sizeof(SIGNEDSUM), CompareSums);
  for (size_t i = 1; i < count_; ++i) {
    if (CompareSums(&sums_[i - 1], &sums_[i]) != 0) continue;
    *errorLine = sums_[i].line > sums_[i - 1].line ? sums_[i].line : sums_[i - 1].line;
    Reset();
    return SignedSumsResult::DuplicateName;
  }
  // Set only once every line and the duplicate check have passed.
  active_ = true;
  return SignedSumsResult::Ok;
}

// The result points into the table and is valid until the next Reset or Adopt.
const SIGNEDSUM* CSignedSums::Find(const char* name) const {
  size_t length = strlen(name);
  size_t low = 0, high = count_;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int order = CompareNames(name, length, sums_[middle].name, sums_[middle].nameLength);
    if (order == 0) return &sums_[middle];
    if (order < 0) high = middle;
    else low = middle + 1;
  }
  return nullptr;
}
