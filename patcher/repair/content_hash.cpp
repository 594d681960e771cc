/*
 * Computes SHA-256 digests through BCrypt and converts them to and from hexadecimal text. All
 * hashes share one algorithm provider, opened on first use, while each CContentHash owns its hash
 * handle and the memory behind it. Begin opens a hash, Add feeds it as often as needed and Finish
 * writes the digest; Of runs the three in a row. Add and Finish refuse to work without a
 * successful Begin, and a BCrypt error in either drops the handle, so the next Begin creates a new
 * one.
 */
#include "patcher/repair/content_hash.h"

#include <bcrypt.h>

#include "support/allocator.h"

namespace {

// The provider is opened once for the process and kept: opening it costs more than
// hashing a small entry.
struct PROVIDER {
  BCRYPT_ALG_HANDLE algorithm;
  DWORD objectSize;
  bool reusable;  // BCRYPT_HASH_REUSABLE_FLAG is known (Windows 8 and later)
};

// Returns TRUE on failure too, so that the one-time call counts as done and is not tried again. A
// null algorithm is what tells Provider that it failed.
BOOL CALLBACK OpenProvider(PINIT_ONCE, void* parameter, void**) {
  PROVIDER* provider = static_cast<PROVIDER*>(parameter);
  provider->reusable = true;
  if (BCryptOpenAlgorithmProvider(&provider->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_HASH_REUSABLE_FLAG) != 0) {
    provider->reusable = false;
    if (BCryptOpenAlgorithmProvider(&provider->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
      provider->algorithm = nullptr;
      return TRUE;
    }
  }
  DWORD size = 0;
  ULONG written = 0;
  if (BCryptGetProperty(provider->algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size),
                        sizeof(size), &written, 0) != 0) {
    BCryptCloseAlgorithmProvider(provider->algorithm, 0);
    provider->algorithm = nullptr;
    return TRUE;
  }
  provider->objectSize = size;
  return TRUE;
}

const PROVIDER* Provider() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static PROVIDER provider;
  InitOnceExecuteOnce(&once, OpenProvider, &provider, nullptr);
  return provider.algorithm ? &provider : nullptr;
}

}  // namespace

CContentHash::~CContentHash() {
  Drop();
  // Freed only after Drop, because the BCrypt hash lives in this memory until it is destroyed.
  if (object_) Free(object_);
}

void CContentHash::Drop() {
  if (hash_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
  hash_ = nullptr;
  open_ = false;
}

bool CContentHash::Begin() {
  const PROVIDER* provider = Provider();
  if (!provider) return false;
  if (open_) {
    // An unfinished hash cannot be reused: start over.
    Drop();
  }
  // Finishing a reusable hash also resets it, so the same handle can take new data at once.
  if (hash_ && reusable_) {
    open_ = true;
    return true;
  }
  Drop();
  if (!object_) object_ = static_cast<uint8_t*>(Allocate(provider->objectSize ? provider->objectSize : 1));
  if (!object_) return false;
  BCRYPT_HASH_HANDLE handle = nullptr;
  if (BCryptCreateHash(provider->algorithm, &handle, object_, provider->objectSize, nullptr, 0,
                       provider->reusable ? BCRYPT_HASH_REUSABLE_FLAG : 0) != 0)
    return false;
  hash_ = handle;
  reusable_ = provider->reusable;
  open_ = true;
  return true;
}

bool CContentHash::Add(const void* data, size_t size) {
  if (!open_) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    // BCryptHashData takes a 32-bit length, so large input goes in pieces of at most 1 GiB: 2.5
    // GiB becomes 1, 1 and 0.5. Size 0 makes no call and still leaves a valid hash of empty
    // content.
    ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), const_cast<PUCHAR>(bytes), piece, 0) != 0) {
      Drop();
      return false;
    }
    bytes += piece;
    size -= piece;
  }
  return true;
}

bool CContentHash::Finish(CONTENTHASH* out) {
  if (!open_) return false;
  bool ok = BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), out->bytes, kContentHashSize, 0) == 0;
  open_ = false;
  // A hash that is not reusable is spent once finished.
  if (!ok || !reusable_) Drop();
  return ok;
}

bool CContentHash::Of(const void* data, size_t size, CONTENTHASH* out) {
  return Begin() && Add(data, size) && Finish(out);
}

void FormatHash(const CONTENTHASH& hash, char text[65]) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < kContentHashSize; ++i) {
    text[2 * i] = kHex[hash.bytes[i] >> 4];
    text[2 * i + 1] = kHex[hash.bytes[i] & 0xF];
  }
  text[64] = 0;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The length excludes any NUL. A bad digit may be met after some bytes of out are already written,
// so out counts only when the result is true.
bool ParseHash(const char* text, size_t length, CONTENTHASH* out) {
  if (length != 2 * kContentHashSize) return false;
  for (size_t i = 0; i < kContentHashSize; ++i) {
    int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out->bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}
