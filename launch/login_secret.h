#pragma once
// The secret sent to the client in place of the typed password: the password itself,
// or the lower-case hexadecimal MD5 digest of the password or of a salt around it.
#include <stddef.h>
#include <stdint.h>

// Every non-overlapping occurrence of pattern in data, from left to right, replaced;
// no occurrence copies data unchanged. *out is a new allocation (freed with Free) of
// exactly *outLength bytes plus a NUL after them. False only when memory runs out.
bool ReplaceAll(const void* data, size_t length, const void* pattern, size_t patternLength,
                const void* replacement, size_t replacementLength, char** out, size_t* outLength);

// The placeholder of the password in "HashMD5Salt".
constexpr char kPasswordPlaceholder[] = "{password}";
constexpr size_t LOGIN_SECRET_SIZE = 33;  // 32 hexadecimal digits and the NUL

enum LOGINSECRETRESULT {
  LOGINSECRET_OK,
  LOGINSECRET_NO_PLACEHOLDER,  // a salt without "{password}"
  LOGINSECRET_BAD_ESCAPE,      // a salt whose escape sequences are wrong
  LOGINSECRET_NO_MEMORY,
  LOGINSECRET_NO_DIGEST,       // the system computed no digest (last error set)
};

// Without hash the secret is the password (at most LOGIN_SECRET_SIZE - 1 bytes).
// With hash: the MD5 of the password bytes when salt is empty, else of the decoded
// salt with every placeholder replaced by the password bytes. Every copy holding the
// password is wiped before it is freed.
LOGINSECRETRESULT MakeLoginSecret(const char* password, bool hash, const char* salt,
                                  char secret[LOGIN_SECRET_SIZE]);
