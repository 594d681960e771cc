#pragma once
// "ActionData" of a shell or start button: a file (quoted when it holds blanks) and
// the parameters after it.
#include "support/allocator.h"

// A text beginning with a double quote gives the file up to the next double quote,
// which must be followed by a blank or the end; otherwise the file ends at the first
// blank. *parameters points into data after the blanks that follow the file, or is
// null when nothing follows. False (nothing to start) for an unclosed quote, a closing
// quote followed by another character, an empty file, or no memory; *file then holds
// nothing.
bool SplitActionData(const char* data, CAllocPtr* file, const char** parameters);
