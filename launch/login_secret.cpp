#include "launch/login_secret.h"

#include <string.h>

#include "launch/escape_decode.h"
#include "launch/md5_digest.h"
#include "launch/secret_buffer.h"
#include "support/allocator.h"
#include "support/text.h"

// Counts the matches first so that one allocation of the final size is enough, then walks the data
// again with the same test to copy.
bool ReplaceAll(const void* data, size_t length, const void* pattern, size_t patternLength,
                const void* replacement, size_t replacementLength, char** out, size_t* outLength) {
  *out = nullptr;
  *outLength = 0;
  const char* bytes = static_cast<const char*>(data);
  auto matchesAt = [&](size_t i) {
    // Comparing with length - i cannot wrap, since i stays below length. An empty pattern never
    // matches, which also keeps both loops moving forward.
    return patternLength > 0 && patternLength <= length - i && memcmp(bytes + i, pattern, patternLength) == 0;
  };
  size_t count = 0;
  for (size_t i = 0; i < length;) {
    if (matchesAt(i)) {
      ++count;
      // Stepping over the whole match keeps occurrences apart: "aa" is found once in "aaa".
      i += patternLength;
    } else {
      ++i;
    }
  }
  // length - count * patternLength + count * replacementLength, checked for overflow.
  size_t kept = length - count * patternLength;
  // Leaves room for the NUL as well; the test for a zero replacementLength avoids a division by
  // zero. For 20 bytes with one 10-byte placeholder and a 6-byte password, kept is 10 and total
  // 16.
  if (replacementLength && count > (SIZE_MAX - 1 - kept) / replacementLength) return false;
  size_t total = kept + count * replacementLength;
  char* result = static_cast<char*>(Allocate(total + 1));
  if (!result) return false;
  size_t o = 0;
  for (size_t i = 0; i < length;) {
    if (matchesAt(i)) {
      memcpy(result + o, replacement, replacementLength);
      o += replacementLength;
      i += patternLength;
    } else {
      result[o++] = bytes[i++];
    }
  }
  result[o] = '\0';
  *out = result;
  *outLength = total;
  return true;
}

namespace {

// MD5 of the decoded salt with the password put in place of every placeholder.
LOGINSECRETRESULT DigestSalted(const char* password, const char* salt, uint8_t* digest) {
  // Looks at the salt as written, before its escapes are decoded.
  if (!FindText(salt, kPasswordPlaceholder)) return LOGINSECRET_NO_PLACEHOLDER;
  size_t saltSize = strlen(salt) + 1;
  CAllocPtr decoded(Allocate(saltSize));
  if (!decoded) return LOGINSECRET_NO_MEMORY;
  size_t decodedLength = 0, errorAt = 0;
  if (!DecodeEscapes(salt, decoded.as<char>(), saltSize, &decodedLength, &errorAt))
    return LOGINSECRET_BAD_ESCAPE;
  char* salted = nullptr;
  size_t saltedLength = 0;
  bool replaced = ReplaceAll(decoded.get(), decodedLength, kPasswordPlaceholder, strlen(kPasswordPlaceholder),
                             password, strlen(password), &salted, &saltedLength);
  // ReplaceAll also fails when the size would overflow; that is reported as missing memory too.
  if (!replaced) return LOGINSECRET_NO_MEMORY;
  bool hashed = ComputeMd5(salted, saltedLength, digest);
  // Runs whether or not the digest succeeded; the added byte is the NUL behind the text.
  FreeSecret(salted, saltedLength + 1);
  return hashed ? LOGINSECRET_OK : LOGINSECRET_NO_DIGEST;
}

}  // namespace

LOGINSECRETRESULT MakeLoginSecret(const char* password, bool hash, const char* salt,
                                  char secret[LOGIN_SECRET_SIZE]) {
  secret[0] = '\0';
  if (!hash) {
    CopyTruncate(secret, password, LOGIN_SECRET_SIZE);
    return LOGINSECRET_OK;
  }
  uint8_t digest[MD5_DIGEST_SIZE];
  LOGINSECRETRESULT result = LOGINSECRET_OK;
  if (salt[0]) {
    result = DigestSalted(password, salt, digest);
  } else if (!ComputeMd5(password, strlen(password), digest)) {
    result = LOGINSECRET_NO_DIGEST;
  }
  // 16 digest bytes need 2 * 16 + 1 = 33 bytes, exactly LOGIN_SECRET_SIZE, so the encoding cannot
  // fail here.
  if (result == LOGINSECRET_OK) HexEncodeLower(secret, LOGIN_SECRET_SIZE, digest, sizeof(digest));
  SecureZeroMemory(digest, sizeof(digest));
  return result;
}
