#include "patcher/patch_list.h"

#include <stdlib.h>
#include <string.h>

#include "support/charset.h"
#include "support/command_line.h"
#include "support/text.h"

namespace {

// Reads a decimal number that fits into 32 bits; false when there is none.
bool ReadIndex(const char*& p, uint32_t* value) {
  if (*p < '0' || *p > '9') return false;
  uint64_t number = 0;
  while (*p >= '0' && *p <= '9') {
    number = number * 10 + static_cast<unsigned>(*p - '0');
    if (number > UINT32_MAX) return false;
    ++p;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}

bool SkipSpaces(const char*& p) {
  if (*p != ' ') return false;
  while (*p == ' ') ++p;
  return true;
}

// Up to 63 characters that are not in stops; at least one.
bool ReadName(const char*& p, const char* stops, char* name) {
  size_t length = 0;
  while (*p && !strchr(stops, *p) && length < kPatchNameSize - 1) name[length++] = *p++;
  name[length] = 0;
  return length > 0;
}

// "number spaces name", the name being the rest of the line (spaces included).
bool ReadPlainLine(const char* line, PATCHLISTITEM* item) {
  const char* p = line;
  if (!ReadIndex(p, &item->index) || !SkipSpaces(p)) return false;
  if (!ReadName(p, "\r\n", item->name)) return false;
  return *p == 0;
}

// "number spaces name spaces flags"; *matched tells whether all three fields were
// there (else the line is read as a plain line).
bool ReadFlaggedLine(const char* line, PATCHLISTITEM* item, const char** flagsText,
                     bool* matched) {
  *matched = false;
  const char* p = line;
  if (!ReadIndex(p, &item->index) || !SkipSpaces(p)) return false;
  if (!ReadName(p, " \r\n", item->name) || !SkipSpaces(p)) return false;
  if (*p == 0 || *p == '\r' || *p == '\n') return false;
  *matched = true;
  *flagsText = p;
  while (*p && *p != '\r' && *p != '\n') ++p;
  return *p == 0;
}

bool ParseFlags(char* text, uint32_t* flags) {
  *flags = 0;
  TrimRight(text);
  if (!*text) return true;
  char* pieces[2] = {};
  size_t count = 0;
  if (!Tokenize(text, ',', pieces, 2, &count, 0) || count > 2) return false;
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(pieces[i], "stop") == 0) *flags |= PATCHFLAG_STOP;
    else if (strcmp(pieces[i], "delete") == 0) *flags |= PATCHFLAG_DELETE;
    else if (strcmp(pieces[i], "obliterate") == 0) *flags |= PATCHFLAG_OBLITERATE;
    else return false;
  }
  return true;
}

bool ParseLine(char* line, int32_t version, PATCHLISTITEM* item) {
  memset(item, 0, sizeof(*item));
  if (version == 1) {
    const char* flagsText = nullptr;
    bool matched = false;
    bool consumed = ReadFlaggedLine(line, item, &flagsText, &matched);
    if (matched) {
      if (!consumed) return false;
      if (!ParseFlags(const_cast<char*>(flagsText), &item->flags)) return false;
    } else {
      memset(item, 0, sizeof(*item));
      if (!ReadPlainLine(line, item)) return false;
    }
  } else if (version == 0) {
    if (!ReadPlainLine(line, item)) return false;
  } else {
    return false;
  }
  TrimRight(item->name);
  ReplaceAnsiChar(item->name, '\\', '/');
  return true;
}

// Cuts a text into lines: a line ends at the first LF of the rest (at the CR before it,
// if there is one); a rest without any LF is cut at its first CR. The position of the
// next LF is kept, so that a text with CR endings is not searched to its end for
// every line.
class CLineCutter {
 public:
  CLineCutter(char* text, size_t length)
      : cursor_(text), end_(text + length), nextFeed_(Find(text, '\n')) {}

  // The next line, terminated in place, and its length; false after the last line.
  bool Next(char** line, size_t* length) {
    if (!cursor_) return false;
    char* start = cursor_;
    if (nextFeed_ < start) nextFeed_ = Find(start, '\n');
    char* stop = end_;
    cursor_ = nullptr;
    if (nextFeed_ != end_) {
      stop = nextFeed_;
      cursor_ = nextFeed_ + 1;
      if (stop > start && stop[-1] == '\r') --stop;
    } else if (char* cr = Find(start, '\r'); cr != end_) {
      stop = cr;
      cursor_ = cr + 1;
    }
    *stop = 0;
    *line = start;
    *length = static_cast<size_t>(stop - start);
    return true;
  }

 private:
  // The first c at or after from, or the end.
  char* Find(char* from, char c) const {
    void* found = memchr(from, c, static_cast<size_t>(end_ - from));
    return found ? static_cast<char*>(found) : end_;
  }

  char* cursor_;  // start of the next line; null after the last one
  char* end_;
  char* nextFeed_;
};

// "digits, blanks, something": the start of every line that can be an entry.
bool LooksLikeEntry(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
  if (p == end || *p < '0' || *p > '9') return false;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  if (p == end || *p != ' ') return false;
  while (p < end && *p == ' ') ++p;
  return p < end && *p != '\r' && *p != '\n';
}

int CompareIndex(const void* a, const void* b) {
  uint32_t x = static_cast<const PATCHLISTITEM*>(a)->index;
  uint32_t y = static_cast<const PATCHLISTITEM*>(b)->index;
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool IsNew(uint32_t index, uint32_t state, uint32_t patchMin, uint32_t patchMax) {
  if (index <= state) return false;
  if (patchMin && index < patchMin) return false;
  if (patchMax && index > patchMax) return false;
  return true;
}

}  // namespace

PatchListResult ParsePatchListText(char* text, size_t length, int32_t version, CPatchList* list,
                                   uint32_t* errorLine) {
  *errorLine = 0;
  if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  CLineCutter lines(text, length);
  uint32_t lineNumber = 0;
  char* line = nullptr;
  size_t lineLength = 0;
  while (lines.Next(&line, &lineLength)) {
    ++lineNumber;
    // A NUL would silently end the line, and with it what the server meant.
    if (memchr(line, 0, lineLength)) {
      *errorLine = lineNumber;
      return PatchListResult::SyntaxError;
    }
    TrimLeft(line);
    if (!*line || (line[0] == '/' && line[1] == '/')) continue;
    PATCHLISTITEM item;
    if (!ParseLine(line, version, &item)) {
      *errorLine = lineNumber;
      return PatchListResult::SyntaxError;
    }
    if (!list->Append(item)) return PatchListResult::NoMemory;
  }
  return PatchListResult::Ok;
}

void SelectNewPatches(CPatchList* list, uint32_t state, int32_t patchMin, int32_t patchMax) {
  size_t count = list->Count();
  if (!count) return;
  PATCHLISTITEM* items = list->Items();
  qsort(items, count, sizeof(PATCHLISTITEM), CompareIndex);
  // Every limit is a threshold on the sorted indexes: the new entries are one run.
  size_t first = 0;
  while (first < count && !IsNew(items[first].index, state, static_cast<uint32_t>(patchMin),
                                 static_cast<uint32_t>(patchMax)))
    ++first;
  size_t end = first;
  while (end < count && IsNew(items[end].index, state, static_cast<uint32_t>(patchMin),
                              static_cast<uint32_t>(patchMax)))
    ++end;
  if (first == 0 && end == count) return;
  list->Clear();
  for (size_t i = first; i < end; ++i) {
    PATCHLISTITEM item = items[i];
    list->Append(item);  // within the capacity already held: cannot fail
  }
}

size_t PatchListStep(const char* text, size_t length) {
  // Every CR and LF is taken as a line start: that can only count more lines than the
  // cutter makes, never fewer.
  const char* end = text + length;
  size_t entries = 0;
  for (const char* p = text; p < end;) {
    if (LooksLikeEntry(p, end)) ++entries;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    if (p < end) ++p;
  }
  size_t step = (entries + 99) / 100 * 100;
  return step < entries ? entries : (step ? step : 100);
}

const char* PatchBaseName(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}
