#pragma once
// Splitting command lines and separated lists. Splitting works in place where noted.
#include <stddef.h>

// Splits a whole command line: blanks separate, quotes group, "" inside quotes is one
// quote. *array is one allocation (count + 1 pointers, then a copy of the text), freed
// with Free; count 0 gives no array and success; no memory gives false with count 0.
bool SplitCommandLine(const char* text, int* count, char*** array);

enum : unsigned {
  SPLITARG_BACKSLASH_QUOTE = 1,  // \" does not close a quoted argument
  SPLITARG_DOUBLED_QUOTE = 2,    // "" does not close it
  SPLITARG_NO_WRITE = 4,         // leave the text unchanged
};
// The first argument of text; *rest points at the next non-blank after it, or null.
// A quoted argument must be closed and followed by a blank or the end, else null.
char* SplitFirstArgument(char* text, unsigned flags, char** rest);

constexpr unsigned TOKENIZE_SKIP_FIRST = 4;
// Splits text at separator in place (with an array). Leading separators and runs make
// no tokens; a separator at the very end and an empty text make one final empty token.
// *count reports every token; true when the array was large enough.
bool Tokenize(char* text, char separator, char** array, size_t arraySize, size_t* count,
              unsigned flags);
