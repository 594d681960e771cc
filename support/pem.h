#pragma once
// PEM text: "-----BEGIN LABEL-----", base64 lines, "-----END LABEL-----", any number of
// blocks in one text with anything between them, as openssl writes key files.
#include <stddef.h>
#include <stdint.h>

struct PEMBLOCK {
  const char* label;  // inside the text, not terminated
  size_t labelLength;
  const char* body;   // the lines between the two markers
  size_t bodyLength;
};

// The next complete block from *cursor on (end: one past the text); the cursor moves
// past it. False when no further complete block follows.
bool NextPemBlock(const char** cursor, const char* end, PEMBLOCK* block);
bool IsPemLabel(const PEMBLOCK& block, const char* label);

// The block of label around the DER bytes, base64 in lines of 64 characters, each
// line ended with LF; false when text (size bytes, terminator included) is too small.
bool FormatPem(const char* label, const uint8_t* der, size_t size, char* text, size_t textSize,
               size_t* length);
