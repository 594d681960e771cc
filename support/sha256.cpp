#include "support/sha256.h"

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/text.h"

namespace {

// Large enough that the provider, not the calls, sets the pace.
constexpr size_t kReadBlock = 256 * 1024;

}  // namespace

CSha256::CSha256() {
  if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
    algorithm_ = nullptr;
    failed_ = true;
    return;
  }
  if (BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0) {
    hash_ = nullptr;
    failed_ = true;
  }
}

CSha256::~CSha256() {
  if (hash_) BCryptDestroyHash(hash_);
  if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
}

bool CSha256::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The provider takes 32-bit lengths.
  while (!failed_ && size > 0) {
    ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (BCryptHashData(hash_, const_cast<PUCHAR>(bytes), part, 0) < 0) failed_ = true;
    bytes += part;
    size -= part;
  }
  return !failed_;
}

bool CSha256::Finish(uint8_t digest[SHA256_DIGEST_SIZE]) {
  if (failed_) return false;
  failed_ = true;  // a hash is finished once
  return BCryptFinishHash(hash_, digest, SHA256_DIGEST_SIZE, 0) >= 0;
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
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  return ComputeStreamSha256(stream.get(), digest, size);
}

void FormatSha256Hex(const uint8_t digest[SHA256_DIGEST_SIZE], char text[SHA256_HEX_SIZE]) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  text[2 * SHA256_DIGEST_SIZE] = '\0';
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
