/*
 * Cuts text into arguments or tokens, writing NULs into a buffer and handing out pointers into it.
 * A whole command line is walked twice by the same code, once to count and once to fill a single
 * block, so both passes must follow the same rules. The other two functions work on the caller's
 * own text, allocate nothing, and can each run without changing it.
 */
#include "support/command_line.h"

#include <string.h>

#include "support/allocator.h"

namespace {

// A blank in kStart begins an argument, while in kBetween it is skipped. A quote in
// kAfterOpenQuote closes an empty argument; in kQuoted a pair of quotes stands for one.
enum class SplitState { kStart, kBetween, kPlain, kAfterOpenQuote, kQuoted };

// One walk serves counting (argv null) and splitting: the text is compacted in place
// (doubled quotes become one), every argument is ended by a NUL.
int WalkCommandLine(char* text, char** argv) {
  const bool write = argv != nullptr;
  SplitState state = SplitState::kStart;
  int count = 0;
  char* r = text;
  // w cannot pass r, because each character written uses up at least one read. So r[1] is still
  // unread text when it is tested, and the last NUL stays inside the buffer.
  char* w = text;
  auto begin = [&](char* at) {
    if (write) argv[count] = at;
    ++count;
  };
  auto put = [&](char c) {
    if (write) *w = c;
    ++w;
  };
  for (; *r; ++r) {
    char c = *r;
    switch (state) {
      case SplitState::kStart:
      case SplitState::kBetween:
        if (c == ' ' && state == SplitState::kBetween) break;
        if (c == '"') {
          begin(w);
          state = SplitState::kAfterOpenQuote;
          break;
        }
        begin(w);
        put(c);
        state = SplitState::kPlain;
        break;
      case SplitState::kPlain:
        if (c == ' ') {
          put('\0');
          state = SplitState::kBetween;
          break;
        }
        put(c);
        break;
      case SplitState::kAfterOpenQuote:
      case SplitState::kQuoted:
        if (c == '"') {
          // With "a""b" c the inner pair puts one quote, the next quote ends the argument, and the
          // result is a"b and c, count 2.
          if (state == SplitState::kQuoted && r[1] == '"') {
            put('"');
            ++r;
            break;
          }
          put('\0');
          state = SplitState::kBetween;
          break;
        }
        put(c);
        state = SplitState::kQuoted;
        break;
    }
  }
  if (write) *w = '\0';
  return count;
}

}  // namespace

bool SplitCommandLine(const char* text, int* count, char*** array) {
  *count = 0;
  *array = nullptr;
  size_t length = strlen(text);
  char* scratch = static_cast<char*>(Duplicate(text, length + 1));
  if (!scratch) return false;
  int n = WalkCommandLine(scratch, nullptr);
  Free(scratch);
  if (n == 0) return true;
  // The pointers come first so that they are aligned. For a "b c" (7 characters, 2 arguments) with
  // 8-byte pointers this is 24 bytes, then 8 for the text.
  size_t pointers = (static_cast<size_t>(n) + 1) * sizeof(char*);
  char** block = static_cast<char**>(Allocate(pointers + length + 1));
  if (!block) return false;
  char* copy = reinterpret_cast<char*>(block) + pointers;
  memcpy(copy, text, length + 1);
  WalkCommandLine(copy, block);
  block[n] = nullptr;
  *count = n;
  *array = block;
  return true;
}

char* SplitFirstArgument(char* text, unsigned flags, char** rest) {
  *rest = nullptr;
  const bool write = !(flags & SPLITARG_NO_WRITE);
  char* p = text;
  while (*p == ' ') ++p;
  char* start;
  char* end;
  if (*p == '"') {
    start = ++p;
    for (;; ++p) {
      if (*p == '\0') return nullptr;  // never closed
      if (*p != '"') continue;
      // A backslash that follows another one does not protect the quote, so \\" closes. Protected
      // and doubled quotes stay in the result as written; nothing is compacted here.
      if ((flags & SPLITARG_BACKSLASH_QUOTE) && p > start && p[-1] == '\\' && !(p - 1 > start && p[-2] == '\\')) continue;
      if ((flags & SPLITARG_DOUBLED_QUOTE) && p[1] == '"') {
        ++p;
        continue;
      }
      break;
    }
    end = p;
    if (end[1] != '\0' && end[1] != ' ') return nullptr;
    p = end + 1;
  } else {
    start = p;
    while (*p && *p != ' ') ++p;
    end = p;
  }
  while (*p == ' ') ++p;
  if (*p) *rest = p;
  // The NUL is written after the blanks were skipped: put at end earlier, it would stop that loop
  // at once for an unquoted argument and *rest would stay null.
  if (write && *end) *end = '\0';
  return start;
}

bool Tokenize(char* text, char separator, char** array, size_t arraySize, size_t* count,
              unsigned flags) {
  const bool write = array != nullptr;
  bool skip = (flags & TOKENIZE_SKIP_FIRST) != 0;
  size_t n = 0;
  auto take = [&](char* token) {
    if (skip) {
      skip = false;
      return;
    }
    // Tokens beyond arraySize are still counted, so *count tells the size needed. "a,b,,c," gives
    // a, b, c and an empty token: 4.
    if (write && n < arraySize) array[n] = token;
    ++n;
  };
  char* p = text;
  for (;;) {
    while (*p == separator) {
      if (write) *p = '\0';
      ++p;
    }
    if (*p == '\0') {
      // An empty text or a separator at the very end gives one final empty token.
      if (p == text || p[-1] == '\0' || p[-1] == separator) take(p);
      break;
    }
    take(p);
    while (*p && *p != separator) ++p;
    if (*p == '\0') break;
  }
  *count = n;
  // Without an array the result is true only for a count of 0; such a call is made for *count.
  return n <= (write ? arraySize : 0);
}
