/*
 * Converts text between encodings in two calls: the first measures, the second fills a string of
 * that size.
 */
#include "tests/helpers/wide_text.h"

#include <windows.h>

// Conversion stops at the first null character inside text.
std::wstring WideFromAnsi(const std::string& text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], size);
  out.resize(out.size() - 1);
  return out;
}

std::string Utf8(const wchar_t* text) {
  if (!text) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 0 means failure, 1 the terminator alone.
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  // Drops the terminator that -1 made the size include: "abc" measures 4 and keeps 3.
  out.resize(out.size() - 1);
  return out;
}
