/*
 * Computes an MD5 digest with a provider and hash object that live for one call. A failed setup is
 * not reported by the constructor but by Hash, which then finds no hash object.
 */
#include "launch/md5_digest.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

// Owns an algorithm provider and one hash object of it.
class CMd5Hash {
 public:
  CMd5Hash() {
    if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0) {
      algorithm_ = nullptr;
      return;
    }
    if (BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0) hash_ = nullptr;
  }
  // The hash object belongs to the provider and has to go first.
  ~CMd5Hash() {
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  // A copy would release the same handles twice.
  CMd5Hash(const CMd5Hash&) = delete;
  CMd5Hash& operator=(const CMd5Hash&) = delete;

  bool Hash(const uint8_t* data, size_t size, uint8_t* digest) {
    if (!hash_) return false;
    // The provider takes 32-bit lengths.
    while (size > 0) {
      // 0x50000000 bytes go in as 0x40000000 and then 0x10000000. Empty data skips the loop and
      // still gets a digest.
      ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
      if (BCryptHashData(hash_, const_cast<PUCHAR>(data), part, 0) < 0) return false;
      data += part;
      size -= part;
    }
    return BCryptFinishHash(hash_, digest, MD5_DIGEST_SIZE, 0) >= 0;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

bool ComputeMd5(const void* data, size_t size, uint8_t digest[MD5_DIGEST_SIZE]) {
  CMd5Hash md5;
  if (md5.Hash(static_cast<const uint8_t*>(data), size, digest)) return true;
  // Replaces whatever error the failing step left, so callers see one code for every cause.
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}
