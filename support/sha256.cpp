#include "support/sha256.h"

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/text.h"

namespace {

// Large enough that the provider, not the calls, sets the pace.
constexpr size_t kReadBlock = 256 * 1024;

struct PROVIDER {
  BCRYPT_ALG_HANDLE algorithm;  // null when SHA-256 is unavailable
  DWORD objectSize;             // bytes of a hash object
  bool reusable;                // its hash objects take BCRYPT_HASH_REUSABLE_FLAG
};

// Windows 7 knows no reusable hash objects: the provider is then opened without.
BOOL CALLBACK OpenProvider(PINIT_ONCE, void* parameter, void**) {
  PROVIDER* provider = static_cast<PROVIDER*>(parameter);
  provider->reusable = true;
  if (BCryptOpenAlgorithmProvider(&provider->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_HASH_REUSABLE_FLAG) < 0) {
    provider->reusable = false;
    if (BCryptOpenAlgorithmProvider(&provider->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
      provider->algorithm = nullptr;
      return TRUE;
    }
  }
  DWORD size = 0;
  ULONG written = 0;
  if (BCryptGetProperty(provider->algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size),
                        sizeof(size), &written, 0) < 0) {
    BCryptCloseAlgorithmProvider(provider->algorithm, 0);
    provider->algorithm = nullptr;
    return TRUE;
  }
  provider->objectSize = size;
  return TRUE;
}

// Kept until the process ends: a hash of any thread may still use it at exit.
const PROVIDER* Provider() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  static PROVIDER provider;
  InitOnceExecuteOnce(&once, OpenProvider, &provider, nullptr);
  return provider.algorithm ? &provider : nullptr;
}

}  // namespace

CSha256::CSha256() {
  // A failure shows in the first Update or Finish.
  (void)Begin();
}

CSha256::~CSha256() {
  Drop();
  if (object_) Free(object_);
}

void CSha256::Drop() {
  if (hash_) BCryptDestroyHash(hash_);
  hash_ = nullptr;
  open_ = false;
}

bool CSha256::Begin() {
  if (open_ && !fed_) return true;  // begun and still empty
  const PROVIDER* provider = Provider();
  if (!provider) return false;
  // A digest half made cannot be reset, even in a reusable object.
  if (open_) Drop();
  fed_ = false;
  if (hash_ && reusable_) {
    open_ = true;
    return true;
  }
  Drop();
  if (!object_) object_ = static_cast<uint8_t*>(Allocate(provider->objectSize ? provider->objectSize : 1));
  if (!object_) return false;
  if (BCryptCreateHash(provider->algorithm, &hash_, object_, provider->objectSize, nullptr, 0,
                       provider->reusable ? BCRYPT_HASH_REUSABLE_FLAG : 0) < 0) {
    hash_ = nullptr;
    return false;
  }
  reusable_ = provider->reusable;
  open_ = true;
  return true;
}

bool CSha256::Update(const void* data, size_t size) {
  if (!open_) return false;
  fed_ = true;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The provider takes 32-bit lengths.
  while (size > 0) {
    ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (BCryptHashData(hash_, const_cast<PUCHAR>(bytes), part, 0) < 0) {
      Drop();
      return false;
    }
    bytes += part;
    size -= part;
  }
  return true;
}

bool CSha256::Finish(uint8_t digest[SHA256_DIGEST_SIZE]) {
  if (!open_) return false;
  bool ok = BCryptFinishHash(hash_, digest, SHA256_DIGEST_SIZE, 0) >= 0;
  open_ = false;
  // An object that is not reusable is spent once finished.
  if (!ok || !reusable_) Drop();
  return ok;
}

bool CSha256::Of(const void* data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE]) {
  return Begin() && Update(data, size) && Finish(digest);
}

bool ComputeSha256(const void* data, size_t size, uint8_t digest[SHA256_DIGEST_SIZE]) {
  CSha256 hash;
  return hash.Update(data, size) && hash.Finish(digest);
}

bool ComputeStreamSha256(CStream* stream, uint8_t digest[SHA256_DIGEST_SIZE], uint64_t* size) {
  uint64_t total = 0;
  if (!stream->GetSize(&total)) return false;
  CAllocPtr buffer(Allocate(kReadBlock));
  if (!buffer) return false;
  CSha256 hash;
  for (uint64_t offset = 0; offset < total;) {
    uint64_t left = total - offset;
    size_t want = left < kReadBlock ? static_cast<size_t>(left) : kReadBlock;
    if (!stream->ReadAtExact(offset, buffer.get(), want) || !hash.Update(buffer.get(), want)) return false;
    offset += want;
  }
  if (!hash.Finish(digest)) return false;
  if (size) *size = total;
  return true;
}

bool ComputeFileSha256(const char* path, uint8_t digest[SHA256_DIGEST_SIZE], uint64_t* size) {
  CStreamRef stream;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream.put())) return false;
  return ComputeStreamSha256(stream.get(), digest, size);
}

void FormatSha256Hex(const uint8_t digest[SHA256_DIGEST_SIZE], char text[SHA256_HEX_SIZE]) {
  HexEncodeLower(text, SHA256_HEX_SIZE, digest, SHA256_DIGEST_SIZE);
}

bool ParseSha256Hex(const char* text, size_t length, uint8_t digest[SHA256_DIGEST_SIZE]) {
  if (length != 2 * SHA256_DIGEST_SIZE) return false;
  for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    unsigned high = DigitValue(text[2 * i]);
    unsigned low = DigitValue(text[2 * i + 1]);
    if (high > 15 || low > 15) return false;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}
