#pragma once
// Lines, trimming, numbers, bounded copies and searches over NUL-terminated bytes.
#include <stddef.h>
#include <stdint.h>

// Ends text at its first line feed (dropping a CR before it), or else its first CR;
// *rest points after the break, or is null when there is none.
char* SplitLine(char* text, char** rest);
// Blank, tab, CR, LF, VT and FF.
bool IsTrimSpace(char c);
void TrimLeft(char* text);
void TrimRight(char* text);

// "0"-"9": 0-9, letters: 10-35, others 255.
unsigned DigitValue(char c);
// Two lower-case hexadecimal digits per byte and a NUL: needs 2 * count + 1 bytes.
bool HexEncodeLower(char* output, size_t size, const void* bytes, size_t count);
// Base 0: 16 after "0x", 8 after "0", else 10. Overflow gives 0xFFFFFFFF; "-" negates
// unless it overflowed. *end after the last digit, or at text when none was read.
uint32_t ParseUnsigned(const char* text, const char** end, unsigned base);
// Overflow gives 0x7FFFFFFF, or 0x80000000 for negative numbers.
int32_t ParseSigned(const char* text, const char** end, unsigned base);
// False when no digit was read.
bool ParseUnsignedChecked(const char* text, uint32_t* value, unsigned base, const char** end);
bool IsDigits(const char* text, size_t length, unsigned base);

// At most size - 1 characters, always NUL-terminated; size 0 is a programming error.
void CopyTruncate(char* destination, const char* source, size_t size);
// As CopyTruncate; false (with a cut text) when the source did not fit.
bool CopyChecked(char* destination, const char* source, size_t size);
// Copies up to a NUL within length characters (and within size when destination is
// given); true with *used = text length when a NUL was found.
bool CopyCounted(const char* source, size_t length, char* destination, size_t size,
                 size_t* used);
void ToLower(char* text);
void CopyLower(char* destination, const char* source);
void ReplaceChar(char* text, char from, char to);
bool StartsWith(const char* text, const char* prefix);
const char* FindText(const char* text, const char* part);
const char* FindLastChar(const char* text, char c);
void SwapNibbles(char* text);
