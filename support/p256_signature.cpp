#include "support/p256_signature.h"

#include <string.h>

#include "support/bcrypt_handles.h"
#include "support/der_reader.h"

namespace {

bool IsZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i]) return false;
  return true;
}

bool ReadPart(CDerReader* reader, uint8_t* out) {
  DERITEM item;
  return reader->Read(DER_INTEGER, &item) && DerReadUnsigned(item, out, P256_COORDINATE_SIZE) &&
         !IsZero(out, P256_COORDINATE_SIZE);
}

// An INTEGER of a 32-byte big-endian number: leading zero bytes dropped, one put back
// where the top bit would read as a sign.
size_t EncodePart(const uint8_t* number, uint8_t* out) {
  size_t skip = 0;
  while (skip < P256_COORDINATE_SIZE - 1 && number[skip] == 0) ++skip;
  size_t length = P256_COORDINATE_SIZE - skip;
  bool pad = (number[skip] & 0x80) != 0;
  out[0] = DER_INTEGER;
  out[1] = static_cast<uint8_t>(length + (pad ? 1 : 0));
  size_t at = 2;
  if (pad) out[at++] = 0;
  memcpy(out + at, number + skip, length);
  return at + length;
}

}  // namespace

bool DecodeP256Signature(const uint8_t* der, size_t size, uint8_t rs[P256_SIGNATURE_SIZE]) {
  if (size > P256_MAX_DER_SIGNATURE_SIZE) return false;
  CDerReader outer(der, size);
  DERITEM sequence;
  if (!outer.Read(DER_SEQUENCE, &sequence) || !outer.AtEnd()) return false;
  CDerReader parts(sequence);
  return ReadPart(&parts, rs) && ReadPart(&parts, rs + P256_COORDINATE_SIZE) && parts.AtEnd();
}

size_t EncodeP256Signature(const uint8_t rs[P256_SIGNATURE_SIZE], uint8_t der[P256_MAX_DER_SIGNATURE_SIZE]) {
  uint8_t body[P256_MAX_DER_SIGNATURE_SIZE - 2];
  size_t length = EncodePart(rs, body);
  length += EncodePart(rs + P256_COORDINATE_SIZE, body + length);
  der[0] = DER_SEQUENCE;
  der[1] = static_cast<uint8_t>(length);
  memcpy(der + 2, body, length);
  return length + 2;
}

bool VerifyP256Signature(const P256PUBLICKEY& key, const uint8_t digest[SHA256_DIGEST_SIZE],
                         const uint8_t rs[P256_SIGNATURE_SIZE]) {
  CBCryptAlgorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return false;
  // BCRYPT_ECCPUBLIC_BLOB: the header, then X, then Y.
  uint8_t blob[sizeof(BCRYPT_ECCKEY_BLOB) + 2 * P256_COORDINATE_SIZE];
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, P256_COORDINATE_SIZE};
  memcpy(blob, &header, sizeof(header));
  memcpy(blob + sizeof(header), key.x, P256_COORDINATE_SIZE);
  memcpy(blob + sizeof(header) + P256_COORDINATE_SIZE, key.y, P256_COORDINATE_SIZE);
  CBCryptKey handle;
  if (BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, handle.put(), blob, sizeof(blob), 0) < 0)
    return false;
  return BCryptVerifySignature(handle.get(), nullptr, const_cast<PUCHAR>(digest), SHA256_DIGEST_SIZE,
                               const_cast<PUCHAR>(rs), P256_SIGNATURE_SIZE, 0) >= 0;
}

bool VerifyP256DerSignature(const P256PUBLICKEY& key, const uint8_t digest[SHA256_DIGEST_SIZE],
                            const uint8_t* der, size_t size) {
  uint8_t rs[P256_SIGNATURE_SIZE];
  return DecodeP256Signature(der, size, rs) && VerifyP256Signature(key, digest, rs);
}
