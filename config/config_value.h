#pragma once
// Conversions of configuration text into the value types of the keys.
#include <windows.h>
#include <stdint.h>

// Signed decimal: leading white space, an optional sign, digits up to the first other
// character; no digits give 0, out-of-range values saturate to the 32-bit limits.
int32_t ParseConfigNumber(const char* text);
// As above, for keys that hold 32-bit masks written with "%u".
uint32_t ParseConfigUnsigned(const char* text);

constexpr COLORREF CONFIG_COLOR_INVALID = 0xFFFFFFFF;
// "#rgb", "#rrggbb" or "rgb(r, g, b)" (components decimal, 0x-hex or 0-octal, each
// optionally a percentage, clamped to 255), after leading blanks and tabs. Anything
// else gives CONFIG_COLOR_INVALID.
COLORREF ParseConfigColor(const char* text);

// Text beginning with "#" names the string-table entry whose decimal number follows,
// loaded from the executable (at most 4,095 characters; "" when there is none); other
// text is returned unchanged. The loaded texts stay valid until ReleaseStringRefs.
const char* ResolveStringRef(const char* text);
void ReleaseStringRefs();
