#pragma once
// UTF-16 text in tests: from the ANSI code page, and as UTF-8 for messages and
// comparisons with UTF-8 source text.
#include <string>

std::wstring WideFromAnsi(const std::string& text);
// Empty for empty or null text.
std::string Utf8(const wchar_t* text);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.c_str()); }
