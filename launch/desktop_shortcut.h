#pragma once
// A shortcut to the launcher on the player's desktop, named by a small query text
// ("displayname=" and the percent-encoded name).
#include <windows.h>
#include <stddef.h>

#include "support/result.h"

// One "key=value" pair of a query text; value is null when the pair has no "=".
struct QUERYPAIR {
  char* key;
  char* value;
};

// Splits text in place: "&" separates pairs, the first "=" of a pair separates key and
// value; empty pairs are dropped. SUP_OK when all of text was read, SUP_MORE when an
// "&" would start a pair beyond capacity, with *stopAt its offset.
RESULT ParseQueryPairs(char* text, QUERYPAIR* pairs, size_t capacity, size_t* found, size_t* stopAt);
// The value of the given occurrence (0: the first) of a pair whose key equals key
// without regard to ASCII letter case; fallback when there is none or it has no "=".
const char* FindQueryValue(const QUERYPAIR* pairs, size_t count, const char* key, size_t occurrence,
                           const char* fallback);
// "%" and two hexadecimal digits become that byte; everything else is copied. False
// when the output and its NUL do not fit.
bool PercentDecode(const char* text, char* buffer, size_t size);

// Creates or replaces "<desktop>\<name>.lnk" pointing at the launcher, where the name is
// the decoded "displayname" with \ / < > | : made "_". Every failure shows 1050 with the
// rune of its step. COM must be initialised.
void CreateDesktopShortcut(HWND window, const char* actionData);
