/*
 * Parses INI text in place: the buffer is cut into lines, names and values are trimmed and
 * NUL-terminated where they stand, and the callback receives pointers into it. INIPARSE carries
 * the current section, the line numbers and the keys seen from one line to the next. Parsing ends
 * at the first problem, by which time the callback has already received the keys before it.
 */
#include "config/ini_text.h"

#include <string.h>

#include "config/config_store.h"
#include "support/allocator.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Writes a NUL at end, so that byte must be writable and no longer needed: here it is a separator,
// a line end or an existing NUL.
char* Trim(char* begin, char* end) {
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  *end = '\0';
  return begin;
}

// Every (section, key) seen so far, to refuse a key given twice for one section,
// also across repeated headers, and to report a section under its first spelling. Names compare as the configuration store compares
// them: without letter case.
class CSeenKeys {
 public:
  CSeenKeys() = default;
  ~CSeenKeys() { if (items_) Free(items_); }
  CSeenKeys(const CSeenKeys&) = delete;
  CSeenKeys& operator=(const CSeenKeys&) = delete;

  // The first spelling under which a key of that section was reported, or null.
  const char* FindSection(const char* name) const {
    for (size_t i = 0; i < count_; ++i)
      if (ConfigNamesEqual(items_[i].section, name)) return items_[i].section;
    return nullptr;
  }
  // Searches from the start for each new key, so the work grows with the square of the number of
  // keys.
  bool Contains(const char* section, const char* key) const {
    for (size_t i = 0; i < count_; ++i)
      if (ConfigNamesEqual(items_[i].key, key) && ConfigNamesEqual(items_[i].section, section))
        return true;
    return false;
  }
  // Keeps the pointers, not copies; the parsed buffer must outlive this object.
  bool Add(const char* section, const char* key) {
    if (count_ == capacity_) {
      size_t wanted = capacity_ ? capacity_ * 2 : 64;
      void* grown = items_ ? Reallocate(wanted * sizeof(ITEM), items_) : Allocate(wanted * sizeof(ITEM));
      if (!grown) return false;
      items_ = static_cast<ITEM*>(grown);
      capacity_ = wanted;
    }
    items_[count_].section = section;
    items_[count_].key = key;
    ++count_;
    return true;
  }

 private:
  struct ITEM {
    const char* section;
    const char* key;
  };
  ITEM* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

struct INIPARSE {
  const char* section = nullptr;
  INIPLACE place = {0, 0};
  CSeenKeys seen;
};

// One trimmed, non-empty, non-comment line; null on success, else the reason.
const char* ParseLine(char* s, INIPARSE* state, INIKEYPLACEPROC callback, void* user) {
  if (*s == '[') {
    char* close = strchr(s, ']');
    if (!close) return "section header without ']'";
    char* name = Trim(s + 1, close);
    if (!*name) return "empty section name";
    const char* first = state->seen.FindSection(name);
    state->section = first ? first : name;
    // The caller has just set keyLine to the current line, which here is the header's.
    state->place.sectionLine = state->place.keyLine;
    return nullptr;
  }
  // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
  char* equals = strchr(s, '=');
  if (!equals) return "expected key=value or [section]";
  if (!state->section) return "key outside of a section";
  char* key = Trim(s, equals);
  if (!*key) return "empty key name";
  char* value = Trim(equals + 1, equals + 1 + strlen(equals + 1));
  size_t length = strlen(value);
  // One pair of quotes is removed after trimming, so blanks inside them survive. The length test
  // keeps a lone quote from counting as both ends.
  if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
    value[length - 1] = '\0';
    ++value;
  }
  if (state->seen.Contains(state->section, key)) return "key repeats in its section";
  if (!state->seen.Add(state->section, key)) return "out of memory";
  // A callback that returns false makes the whole parse fail with "stopped".
  if (!callback(state->section, key, value, &state->place, user)) return "stopped";
  return nullptr;
}

struct PLAINWALK {
  INIKEYPROC callback;
  void* user;
};

bool PlainKey(const char* section, const char* key, const char* value, const INIPLACE*, void* user) {
  const PLAINWALK* walk = static_cast<const PLAINWALK*>(user);
  return walk->callback(section, key, value, walk->user);
}

}  // namespace

bool ParseIniText(char* text, size_t size, INIKEYPROC callback, void* user, INIERROR* error) {
  PLAINWALK walk = {callback, user};
  return ParseIniTextWithPlaces(text, size, PlainKey, &walk, error);
}

// The text is modified, and text[size] must be writable too: a last line without a newline gets
// its NUL there.
bool ParseIniTextWithPlaces(char* text, size_t size, INIKEYPLACEPROC callback, void* user, INIERROR* error) {
  error->line = 0;
  error->message = nullptr;
  if (memchr(text, '\0', size)) {
    error->message = "the text contains a NUL byte";
    return false;
  }
  char* p = text;
  char* end = text + size;
  // Skips a UTF-8 byte order mark, which would otherwise hide the "[" of a header on the first
  // line.
  if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  INIPARSE state;
  for (unsigned line = 1; p < end; ++line) {
    state.place.keyLine = line;
    char* lineEnd = static_cast<char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    char* next = lineEnd ? lineEnd + 1 : end;
    char* stop = lineEnd ? lineEnd : end;
    // IsBlank does not cover "\r", so Trim would leave it at the end of the value.
    if (stop > p && stop[-1] == '\r') --stop;
    char* s = Trim(p, stop);
    p = next;
    if (*s == '\0' || *s == ';') continue;
    const char* problem = ParseLine(s, &state, callback, user);
    if (problem) {
      error->line = line;
      error->message = problem;
      return false;
    }
  }
  return true;
}
