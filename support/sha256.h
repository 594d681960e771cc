#pragma once
// SHA-256 through the system's cryptography provider (BCrypt).
//
// The provider is opened once for the process, on first use, and kept: opening it costs
// more than hashing a small input. Its handle is shared by every thread (BCrypt allows
// an algorithm handle to be used by several threads at once); each CSha256 is a hash
// object of its own, for one thread at a time.
#include <windows.h>
#include <bcrypt.h>
#include <stddef.h>
#include <stdint.h>

class CStream;

constexpr size_t SHA256_DIGEST_SIZE = 32;
// 64 hexadecimal digits and the terminator.
constexpr size_t SHA256_HEX_SIZE = 2 * SHA256_DIGEST_SIZE + 1;

// A running hash: Update any number of times, then Finish. A new object is begun at
// once; Begin starts the next digest on the same object, so that a loop over many
// inputs (the entries of an archive) makes its hash object once: the provider resets a
// reusable one (BCRYPT_HASH_REUSABLE_FLAG, Windows 8 and later), else a new one is made
// in the memory the object already has.
class CSha256 {
 public:
  CSha256();
  ~CSha256();
  CSha256(const CSha256&) = delete;
  CSha256& operator=(const CSha256&) = delete;

  // Starts a new digest; one not finished is dropped. False when the provider is
  // unavailable or the hash object cannot be made.
  [[nodiscard]] bool Begin();
  // False when the provider is unavailable, no digest is begun (a finished one needs
  // Begin) or an earlier call failed.
  bool Update(const void* data, size_t size);
  bool Finish(uint8_t digest[SHA256_DIGEST_SIZE]);
  // Begin, Update and Finish at once.
  [[nodiscard]] bool Of(const void* data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE]);

 private:
  void Drop();

  BCRYPT_HASH_HANDLE hash_ = nullptr;
  uint8_t* object_ = nullptr;  // the hash object's memory, kept across digests
  bool reusable_ = false;      // hash_ can begin again after Finish
  bool open_ = false;          // between Begin and Finish
  bool fed_ = false;           // Update was called since Begin
};

bool ComputeSha256(const void* data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE]);
// The digest of a stream's bytes from offset 0 to its end, read with positioned reads
// (ReadAt), wherever its position was; a file stream's position is undefined afterwards.
// *size (optional) is the number of bytes hashed. False when a read fails or the stream
// ends before its size.
bool ComputeStreamSha256(CStream* stream, uint8_t digest[SHA256_DIGEST_SIZE], uint64_t* size);
// The digest of a file's bytes.
bool ComputeFileSha256(const char* path, uint8_t digest[SHA256_DIGEST_SIZE], uint64_t* size);

// Lower-case hexadecimal, as sha256sum writes it.
void FormatSha256Hex(const uint8_t digest[SHA256_DIGEST_SIZE], char text[SHA256_HEX_SIZE]);
// 64 hexadecimal digits of either case; false for anything else.
bool ParseSha256Hex(const char* text, size_t length, uint8_t digest[SHA256_DIGEST_SIZE]);
