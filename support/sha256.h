#pragma once
// SHA-256 through the system's cryptography provider (BCrypt).
#include <windows.h>
#include <bcrypt.h>
#include <stddef.h>
#include <stdint.h>

class CStream;

constexpr size_t SHA256_DIGEST_SIZE = 32;
// 64 hexadecimal digits and the terminator.
constexpr size_t SHA256_HEX_SIZE = 2 * SHA256_DIGEST_SIZE + 1;

// One running hash: Update any number of times, then Finish once.
class CSha256 {
 public:
  CSha256();
  ~CSha256();
  CSha256(const CSha256&) = delete;
  CSha256& operator=(const CSha256&) = delete;

  // False when the provider is unavailable or an earlier call failed.
  bool Update(const void* data, size_t size);
  bool Finish(uint8_t digest[SHA256_DIGEST_SIZE]);

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool failed_ = false;
};

bool ComputeSha256(const void* data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE]);
// The digest of a stream's bytes from offset 0 to its end, read with ReadAt so that its
// position stays where it was; *size (optional) is the number of bytes hashed. False
// when a read fails or the stream ends before its size.
bool ComputeStreamSha256(CStream* stream, uint8_t digest[SHA256_DIGEST_SIZE], uint64_t* size);
// The digest of a file's bytes.
bool ComputeFileSha256(const char* path, uint8_t digest[SHA256_DIGEST_SIZE], uint64_t* size);

// Lower-case hexadecimal, as sha256sum writes it.
void FormatSha256Hex(const uint8_t digest[SHA256_DIGEST_SIZE], char text[SHA256_HEX_SIZE]);
// 64 hexadecimal digits of either case; false for anything else.
bool ParseSha256Hex(const char* text, size_t length, uint8_t digest[SHA256_DIGEST_SIZE]);
