#pragma once
// Base64 (RFC 4648, with "=" padding) through crypt32, with a strict form for texts
// that must be exactly one encoded value.
#include <stddef.h>
#include <stdint.h>

// One canonical line: only the 64 letters and digits of the alphabet, a length that is a
// multiple of four, "=" only as the padding at the end. Decodes into out (size bytes of
// room); false for any other text or when out is too small.
bool DecodeBase64Strict(const char* text, size_t length, uint8_t* out, size_t size, size_t* written);
// Base64 with blanks and line breaks between the characters, as PEM bodies are written.
bool DecodeBase64Lines(const char* text, size_t length, uint8_t* out, size_t size, size_t* written);
// One line without line breaks and its terminator; false when text (size bytes) is too small.
bool EncodeBase64Line(const uint8_t* data, size_t length, char* text, size_t size);
