#pragma once
// Little-endian numbers in byte strings, for the resource formats the tool writes
// (icon and cursor groups, version blocks). Readers take an offset the caller has
// checked against the string's size.
#include <stddef.h>
#include <stdint.h>

#include <string>

inline uint16_t ReadWord(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline uint32_t ReadDword(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(ReadWord(bytes, at)) | static_cast<uint32_t>(ReadWord(bytes, at + 2)) << 16;
}

inline void AppendWord(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

inline void AppendDword(std::string* out, uint32_t value) {
  AppendWord(out, static_cast<uint16_t>(value & 0xFFFF));
  AppendWord(out, static_cast<uint16_t>(value >> 16));
}
