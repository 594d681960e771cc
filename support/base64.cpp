#include "support/base64.h"

#include <windows.h>
#include <wincrypt.h>

namespace {

bool IsBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The encoded length of the bytes a buffer of size can take, so that crypt32 is never
// asked to write beyond it.
bool Decode(const char* text, size_t length, uint8_t* out, size_t size, size_t* written) {
  if (length > 0x7FFFFFFF || size > 0x7FFFFFFF) return false;
  DWORD needed = 0;
  if (!CryptStringToBinaryA(text, static_cast<DWORD>(length), CRYPT_STRING_BASE64, nullptr, &needed,
                            nullptr, nullptr))
    return false;
  if (needed > size) return false;
  DWORD done = static_cast<DWORD>(size);
  if (!CryptStringToBinaryA(text, static_cast<DWORD>(length), CRYPT_STRING_BASE64, out, &done, nullptr,
                            nullptr))
    return false;
  *written = done;
  return true;
}

}  // namespace

bool DecodeBase64Strict(const char* text, size_t length, uint8_t* out, size_t size, size_t* written) {
  if (length == 0 || length % 4 != 0) return false;
  size_t padding = 0;
  if (text[length - 1] == '=') padding = text[length - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < length - padding; ++i)
    if (!IsBase64Letter(text[i])) return false;
  return Decode(text, length, out, size, written);
}

bool DecodeBase64Lines(const char* text, size_t length, uint8_t* out, size_t size, size_t* written) {
  return length > 0 && Decode(text, length, out, size, written);
}

bool EncodeBase64Line(const uint8_t* data, size_t length, char* text, size_t size) {
  if (length > 0x3FFFFFFF || size > 0x7FFFFFFF) return false;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD needed = 0;
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(length), flags, nullptr, &needed)) return false;
  // The count asked for includes the terminator.
  if (needed > size) return false;
  DWORD done = static_cast<DWORD>(size);
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(length), flags, text, &done)) return false;
  text[done < size ? done : size - 1] = '\0';
  return true;
}
