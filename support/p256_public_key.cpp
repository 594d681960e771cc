#include "support/p256_public_key.h"

#include <string.h>

#include "support/base64.h"
#include "support/der_reader.h"

namespace {

// 1.2.840.10045.2.1 (id-ecPublicKey) and 1.2.840.10045.3.1.7 (prime256v1).
const uint8_t kEcPublicKeyOid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const uint8_t kP256Oid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// The bytes before the point in every P-256 SubjectPublicKeyInfo, 04 (uncompressed)
// included: SEQUENCE { SEQUENCE { OID, OID }, BIT STRING { 00 04 ... } }.
const uint8_t kKeyInfoPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE,
                                  0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D,
                                  0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
static_assert(sizeof(kKeyInfoPrefix) + 2 * P256_COORDINATE_SIZE == P256_PUBLIC_KEY_INFO_SIZE,
              "the prefix and the two coordinates make the whole key");

// Longer than any key text; a value beyond it is refused before it is decoded.
constexpr size_t kMaxKeyText = 1024;

}  // namespace

const char* P256KeyProblemText(P256KeyProblem problem) {
  switch (problem) {
    case P256KeyProblem::None: return "a valid P-256 public key";
    case P256KeyProblem::NotBase64: return "not one line of base64";
    case P256KeyProblem::NotKeyInfo: return "not a DER SubjectPublicKeyInfo";
    case P256KeyProblem::NotEcKey: return "not an EC key";
    case P256KeyProblem::OtherCurve: return "an EC key of another curve than P-256 (prime256v1)";
    case P256KeyProblem::CompressedPoint: return "a compressed point (write it with openssl ec -pubout)";
    case P256KeyProblem::NotOnCurve: return "a point that is not on the P-256 curve";
  }
  return "not a valid P-256 public key";
}

P256KeyProblem ParseP256PublicKeyInfo(const uint8_t* der, size_t size, P256PUBLICKEY* key) {
  CDerReader outer(der, size);
  DERITEM info, algorithm, bits;
  if (!outer.Read(DER_SEQUENCE, &info) || !outer.AtEnd()) return P256KeyProblem::NotKeyInfo;
  CDerReader fields(info);
  if (!fields.Read(DER_SEQUENCE, &algorithm) || !fields.Read(DER_BIT_STRING, &bits) || !fields.AtEnd())
    return P256KeyProblem::NotKeyInfo;
  CDerReader identifiers(algorithm);
  DERITEM kind, curve;
  if (!identifiers.Read(DER_OID, &kind)) return P256KeyProblem::NotKeyInfo;
  if (!DerEquals(kind, kEcPublicKeyOid, sizeof(kEcPublicKeyOid))) return P256KeyProblem::NotEcKey;
  if (!identifiers.Read(DER_OID, &curve) || !identifiers.AtEnd() ||
      !DerEquals(curve, kP256Oid, sizeof(kP256Oid)))
    return P256KeyProblem::OtherCurve;
  // The bit string: no unused bits, then the point.
  if (bits.size < 2 || bits.data[0] != 0) return P256KeyProblem::NotKeyInfo;
  const uint8_t* point = bits.data + 1;
  size_t pointSize = bits.size - 1;
  if (pointSize == 1 + P256_COORDINATE_SIZE && (point[0] == 0x02 || point[0] == 0x03))
    return P256KeyProblem::CompressedPoint;
  if (pointSize != 1 + 2 * P256_COORDINATE_SIZE || point[0] != 0x04) return P256KeyProblem::NotKeyInfo;
  if (!IsOnP256Curve(point + 1, point + 1 + P256_COORDINATE_SIZE)) return P256KeyProblem::NotOnCurve;
  memcpy(key->x, point + 1, P256_COORDINATE_SIZE);
  memcpy(key->y, point + 1 + P256_COORDINATE_SIZE, P256_COORDINATE_SIZE);
  return P256KeyProblem::None;
}

P256KeyProblem ParseP256PublicKeyText(const char* text, P256PUBLICKEY* key) {
  size_t length = strnlen(text, kMaxKeyText + 1);
  uint8_t der[kMaxKeyText];
  size_t size = 0;
  if (length > kMaxKeyText || !DecodeBase64Strict(text, length, der, sizeof(der), &size))
    return P256KeyProblem::NotBase64;
  return ParseP256PublicKeyInfo(der, size, key);
}

void EncodeP256PublicKeyInfo(const P256PUBLICKEY& key, uint8_t der[P256_PUBLIC_KEY_INFO_SIZE]) {
  memcpy(der, kKeyInfoPrefix, sizeof(kKeyInfoPrefix));
  memcpy(der + sizeof(kKeyInfoPrefix), key.x, P256_COORDINATE_SIZE);
  memcpy(der + sizeof(kKeyInfoPrefix) + P256_COORDINATE_SIZE, key.y, P256_COORDINATE_SIZE);
}

bool FormatP256PublicKeyText(const P256PUBLICKEY& key, char text[P256_PUBLIC_KEY_TEXT_SIZE]) {
  uint8_t der[P256_PUBLIC_KEY_INFO_SIZE];
  EncodeP256PublicKeyInfo(key, der);
  if (EncodeBase64Line(der, sizeof(der), text, P256_PUBLIC_KEY_TEXT_SIZE)) return true;
  text[0] = '\0';
  return false;
}

bool FormatP256Fingerprint(const P256PUBLICKEY& key, char hex[SHA256_HEX_SIZE]) {
  uint8_t der[P256_PUBLIC_KEY_INFO_SIZE];
  EncodeP256PublicKeyInfo(key, der);
  uint8_t digest[SHA256_DIGEST_SIZE];
  if (!ComputeSha256(der, sizeof(der), digest)) {
    hex[0] = '\0';
    return false;
  }
  FormatSha256Hex(digest, hex);
  return true;
}
