#pragma once
// ANSI code page <-> UTF-16, and walking ANSI text by character. Results of the
// *Alloc forms are freed with Free.
#include <windows.h>
#include <oleauto.h>
#include <stddef.h>

bool ToWide(const char* text, wchar_t* buffer, size_t size);
bool ToWideAlloc(UINT codePage, const char* text, int length, wchar_t** out, int* count);
// WC_NO_BEST_FIT_CHARS, or no flags when the code page refuses that flag.
bool ToAnsi(const wchar_t* text, char* buffer, size_t size);
bool ToAnsiAlloc(UINT codePage, DWORD flags, const wchar_t* text, int length, char** out,
                 int* size);
bool DuplicateWide(const wchar_t* text, wchar_t** copy);
// A BSTR of ANSI text in the system code page (SysFreeString); null for null text or
// when memory runs out.
BSTR AnsiToBstr(const char* text);

// In a double-byte code page (932, 936, 949, 950) the second byte of a character can
// be "\" or "|", so text is searched for separators and forbidden characters one
// character at a time, never one byte at a time. These walk the ANSI code page.

// The character after the one at p (p itself at the terminating NUL). A lead byte
// followed by the NUL counts as one character.
const char* NextAnsiChar(const char* p);
// The first or last single-byte character c of the text, or null.
const char* FindAnsiChar(const char* text, char c);
const char* FindLastAnsiChar(const char* text, char c);
char* FindLastAnsiChar(char* text, char c);
// Replaces every single-byte character from by to (both below 0x80).
void ReplaceAnsiChar(char* text, char from, char to);
// False when the text is not a valid character sequence of the ANSI code page: a
// double-byte code page's lead byte at the end or before a byte that cannot follow it.
// Such text would reach the file system as other characters than the ones checked.
bool IsWellFormedAnsi(const char* text);
