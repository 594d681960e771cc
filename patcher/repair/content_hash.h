#pragma once
// SHA-256 of file and entry contents, through the system's cryptography provider
// (BCrypt). One CContentHash per thread: it keeps its own hash object and reuses it.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

constexpr size_t kContentHashSize = 32;

struct CONTENTHASH {
  uint8_t bytes[kContentHashSize];
};

inline bool SameHash(const CONTENTHASH& a, const CONTENTHASH& b) {
  for (size_t i = 0; i < kContentHashSize; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

class CContentHash {
 public:
  CContentHash() = default;
  ~CContentHash();
  CContentHash(const CContentHash&) = delete;
  CContentHash& operator=(const CContentHash&) = delete;

  // Starts a new hash; false when the provider is not available.
  [[nodiscard]] bool Begin();
  [[nodiscard]] bool Add(const void* data, size_t size);
  [[nodiscard]] bool Finish(CONTENTHASH* out);
  // Begin, Add, Finish at once.
  [[nodiscard]] bool Of(const void* data, size_t size, CONTENTHASH* out);

 private:
  void Drop();
  void* hash_ = nullptr;  // BCRYPT_HASH_HANDLE
  uint8_t* object_ = nullptr;
  bool reusable_ = false;
  bool open_ = false;  // between Begin and Finish
};

// 64 lower-case hexadecimal digits and a NUL.
void FormatHash(const CONTENTHASH& hash, char text[65]);
// Exactly 64 hexadecimal digits (either case).
bool ParseHash(const char* text, size_t length, CONTENTHASH* out);
