#pragma once
// The signed sums of a patch list: the text that `sha256sum` writes, one line per file,
// "HASH  NAME" (or "HASH *NAME", sha256sum's binary mode), HASH being 64 hexadecimal
// digits and NAME a path below "WebPath". Lines end with LF or CR LF; the last one may
// end the text without a line end. Works on plain memory.
#include <stddef.h>
#include <stdint.h>

#include "support/sha256.h"

struct SIGNEDSUM {
  const char* name;  // inside the text, terminated
  size_t nameLength;
  uint8_t digest[SHA256_DIGEST_SIZE];
  uint32_t line;  // 1-based
};

enum class SignedSumsResult {
  Ok,
  SyntaxError,     // a line that is not "HASH  NAME"
  NameNotAllowed,  // a name that leaves "WebPath" or that a URL does not carry as it is
  DuplicateName,   // a name on two lines
  NoMemory,
};

// A name the sums may hold, and the signing tool may sign: a relative path of at most
// 1023 characters, steps separated by "/", none of them empty, "." or "..", without
// control characters, "\", ":" (a drive or a scheme) or the characters a server
// would read as escapes, a query or a fragment ("%", "?", "#").
bool IsSignedSumName(const char* name, size_t length);

class CSignedSums {
 public:
  CSignedSums() = default;
  ~CSignedSums();
  CSignedSums(const CSignedSums&) = delete;
  CSignedSums& operator=(const CSignedSums&) = delete;

  // Takes the text (an allocation of length + 1 bytes whose last is 0, freed with Free
  // by this object whatever the result) and parses it in place. On failure *errorLine
  // is the 1-based line at fault (for a duplicate, its second line) and the object
  // holds nothing. The room taken stays below the text's own size.
  SignedSumsResult Adopt(char* text, size_t length, uint32_t* errorLine);

  // The line of a name (byte for byte), or null.
  const SIGNEDSUM* Find(const char* name) const;
  size_t Count() const { return count_; }
  // Whether the object holds parsed sums.
  bool IsActive() const { return active_; }

 private:
  void Reset();

  char* text_ = nullptr;
  SIGNEDSUM* sums_ = nullptr;  // sorted by name
  size_t count_ = 0;
  bool active_ = false;
};
