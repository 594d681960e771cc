/*
 * Splits a command text in one pass: it finds the file's end, copies the file into new memory and
 * leaves the parameters as a pointer into the caller's text, which must therefore outlive them.
 */
#include "ui/action_data.h"

#include <string.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool SplitActionData(const char* data, CAllocPtr* file, const char** parameters) {
  file->reset();
  *parameters = nullptr;
  const char* start = data;
  const char* end;
  const char* rest;
  if (*data == '"') {
    start = data + 1;
    end = strchr(start, '"');
    if (!end || (end[1] && !IsBlank(end[1]))) return false;
    rest = end + 1;
  } else {
    end = start;
    while (*end && !IsBlank(*end)) ++end;
    rest = end;
  }
  // Catches an empty text, a leading blank and a pair of quotes with nothing between.
  if (end == start) return false;
  while (IsBlank(*rest)) ++rest;
  size_t length = static_cast<size_t>(end - start);
  file->reset(Allocate(length + 1));
  if (!*file) return false;
  memcpy(file->get(), start, length);
  file->as<char>()[length] = '\0';
  *parameters = *rest ? rest : nullptr;
  return true;
}
