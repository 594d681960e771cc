#pragma once
// C escape sequences in configuration texts (the login salt, message buttons).
#include <stddef.h>

// Decodes the escape sequences of text into output, which then holds bytes (NUL
// included) and ends with a NUL. Sequences: \a \b \f \n \r \t \v, \\ \" \' \?, one to
// three octal digits, \x with hexadecimal digits (each value at most 255), and a
// backslash before a line break (LF, CR or CR LF), which removes both. True with
// *length, the decoded length without the final NUL; false with *errorAt, the offset
// in text of the sequence that is invalid or does not fit output.
bool DecodeEscapes(const char* text, char* output, size_t size, size_t* length, size_t* errorAt);
