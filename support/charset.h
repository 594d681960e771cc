#pragma once
// ANSI code page <-> UTF-16. Results of the *Alloc forms are freed with Free.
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
