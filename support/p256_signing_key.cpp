#include "support/p256_signing_key.h"

#include <windows.h>
#include <string.h>

#include "support/bcrypt_handles.h"
#include "support/base64.h"
#include "support/der_reader.h"
#include "support/pem.h"

namespace {

const uint8_t kEcPublicKeyOid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const uint8_t kP256Oid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// Key files are a few hundred bytes; a block this large is not one.
constexpr size_t kMaxKeyDer = 4096;

// BCRYPT_ECCPRIVATE_BLOB: the header, X, Y, then the secret.
constexpr size_t kPrivateBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + 3 * P256_COORDINATE_SIZE;

// Decoded bytes of a PEM body, wiped when they go: they hold the secret.
class CSecretBytes {
 public:
  ~CSecretBytes() { SecureZeroMemory(bytes, sizeof(bytes)); }
  uint8_t bytes[kMaxKeyDer];
  size_t size = 0;
};

// RFC 5915 ECPrivateKey with the curve and the public point, as openssl writes it.
constexpr size_t kEcPrivateKeySize = 121;
const uint8_t kEcPrivateKeyHead[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
const uint8_t kEcPrivateKeyMiddle[] = {0xA0, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01,
                                       0x07, 0xA1, 0x44, 0x03, 0x42, 0x00, 0x04};
static_assert(sizeof(kEcPrivateKeyHead) + P256_COORDINATE_SIZE + sizeof(kEcPrivateKeyMiddle) +
                      2 * P256_COORDINATE_SIZE == kEcPrivateKeySize,
              "the parts make the whole structure");

}  // namespace

const char* SigningKeyProblemText(SigningKeyProblem problem) {
  switch (problem) {
    case SigningKeyProblem::None: return "a P-256 signing key";
    case SigningKeyProblem::NoKey: return "no EC PRIVATE KEY or PRIVATE KEY block";
    case SigningKeyProblem::Encrypted:
      return "the key is encrypted; write it without a pass phrase (openssl ec -in KEY -out PLAIN)";
    case SigningKeyProblem::NotEcKey: return "not an EC key";
    case SigningKeyProblem::OtherCurve: return "an EC key of another curve than P-256 (prime256v1)";
    case SigningKeyProblem::Damaged: return "the key block is damaged";
    case SigningKeyProblem::NoPublicKey:
      return "the key holds no public point; write it again with openssl ec -in KEY -out FULL";
    case SigningKeyProblem::NotOnCurve: return "the public point is not on the P-256 curve";
  }
  return "not a P-256 signing key";
}

CP256SigningKey::~CP256SigningKey() { Wipe(); }

void CP256SigningKey::Wipe() {
  SecureZeroMemory(secret_, sizeof(secret_));
  loaded_ = false;
}

bool CP256SigningKey::Generate() {
  Wipe();
  CBCryptAlgorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  CBCryptKey key;
  if (!algorithm || BCryptGenerateKeyPair(algorithm.get(), key.put(), 256, 0) < 0 ||
      BCryptFinalizeKeyPair(key.get(), 0) < 0)
    return false;
  uint8_t blob[kPrivateBlobSize];
  ULONG size = 0;
  bool ok = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof(blob), &size, 0) >= 0 &&
            size == sizeof(blob);
  BCRYPT_ECCKEY_BLOB header;
  memcpy(&header, blob, sizeof(header));
  ok = ok && header.dwMagic == BCRYPT_ECDSA_PRIVATE_P256_MAGIC && header.cbKey == P256_COORDINATE_SIZE;
  if (ok) {
    const uint8_t* parts = blob + sizeof(header);
    memcpy(public_.x, parts, P256_COORDINATE_SIZE);
    memcpy(public_.y, parts + P256_COORDINATE_SIZE, P256_COORDINATE_SIZE);
    memcpy(secret_, parts + 2 * P256_COORDINATE_SIZE, P256_COORDINATE_SIZE);
    loaded_ = true;
  }
  SecureZeroMemory(blob, sizeof(blob));
  return ok;
}

SigningKeyProblem CP256SigningKey::ReadPem(const char* text, size_t length) {
  Wipe();
  const char* cursor = text;
  const char* end = text + length;
  PEMBLOCK block;
  while (NextPemBlock(&cursor, end, &block)) {
    bool sec1 = IsPemLabel(block, "EC PRIVATE KEY");
    bool pkcs8 = IsPemLabel(block, "PRIVATE KEY");
    if (IsPemLabel(block, "ENCRYPTED PRIVATE KEY")) return SigningKeyProblem::Encrypted;
    if (!sec1 && !pkcs8) continue;
    // Headers ("Proc-Type: 4,ENCRYPTED", "DEK-Info: ...") come only with a pass phrase.
    if (memchr(block.body, ':', block.bodyLength)) return SigningKeyProblem::Encrypted;
    CSecretBytes der;
    if (!DecodeBase64Lines(block.body, block.bodyLength, der.bytes, sizeof(der.bytes), &der.size))
      return SigningKeyProblem::Damaged;
    return sec1 ? ReadEcPrivateKey(der.bytes, der.size, false) : ReadPrivateKeyInfo(der.bytes, der.size);
  }
  return SigningKeyProblem::NoKey;
}

// ECPrivateKey ::= SEQUENCE { version 1, privateKey OCTET STRING, [0] parameters
// OPTIONAL, [1] publicKey BIT STRING OPTIONAL }. Inside PKCS#8 the curve was named
// outside already, and the parameters may be left out.
SigningKeyProblem CP256SigningKey::ReadEcPrivateKey(const uint8_t* der, size_t size, bool curveKnown) {
  CDerReader outer(der, size);
  DERITEM sequence, version, secret;
  if (!outer.Read(DER_SEQUENCE, &sequence) || !outer.AtEnd()) return SigningKeyProblem::Damaged;
  CDerReader fields(sequence);
  uint8_t one = 0;
  if (!fields.Read(DER_INTEGER, &version) || !DerReadUnsigned(version, &one, 1) || one != 1 ||
      !fields.Read(DER_OCTET_STRING, &secret))
    return SigningKeyProblem::Damaged;
  DERITEM wrapped;
  if (fields.Read(DER_CONTEXT_0, &wrapped)) {
    CDerReader parameters(wrapped);
    DERITEM curve;
    if (!parameters.Read(DER_OID, &curve) || !parameters.AtEnd() || !DerEquals(curve, kP256Oid, sizeof(kP256Oid)))
      return SigningKeyProblem::OtherCurve;
    curveKnown = true;
  }
  if (!curveKnown) return SigningKeyProblem::OtherCurve;
  if (secret.size == 0 || secret.size > P256_COORDINATE_SIZE) return SigningKeyProblem::Damaged;
  if (!fields.Read(DER_CONTEXT_1, &wrapped)) return fields.AtEnd() ? SigningKeyProblem::NoPublicKey
                                                                   : SigningKeyProblem::Damaged;
  CDerReader publicPart(wrapped);
  DERITEM bits;
  if (!publicPart.Read(DER_BIT_STRING, &bits) || !publicPart.AtEnd() || !fields.AtEnd())
    return SigningKeyProblem::Damaged;
  if (bits.size != 2 + 2 * P256_COORDINATE_SIZE || bits.data[0] != 0 || bits.data[1] != 0x04)
    return SigningKeyProblem::Damaged;
  const uint8_t* x = bits.data + 2;
  const uint8_t* y = x + P256_COORDINATE_SIZE;
  if (!IsOnP256Curve(x, y)) return SigningKeyProblem::NotOnCurve;
  memcpy(public_.x, x, P256_COORDINATE_SIZE);
  memcpy(public_.y, y, P256_COORDINATE_SIZE);
  memset(secret_, 0, sizeof(secret_));
  memcpy(secret_ + P256_COORDINATE_SIZE - secret.size, secret.data, secret.size);
  loaded_ = true;
  return SigningKeyProblem::None;
}

// PrivateKeyInfo ::= SEQUENCE { version 0 or 1, algorithm SEQUENCE { id-ecPublicKey,
// prime256v1 }, privateKey OCTET STRING (an ECPrivateKey), attributes and public key
// OPTIONAL }.
SigningKeyProblem CP256SigningKey::ReadPrivateKeyInfo(const uint8_t* der, size_t size) {
  CDerReader outer(der, size);
  DERITEM sequence, version, algorithm, secret;
  if (!outer.Read(DER_SEQUENCE, &sequence) || !outer.AtEnd()) return SigningKeyProblem::Damaged;
  CDerReader fields(sequence);
  uint8_t number = 0xFF;
  if (!fields.Read(DER_INTEGER, &version) || !DerReadUnsigned(version, &number, 1) || number > 1 ||
      !fields.Read(DER_SEQUENCE, &algorithm))
    return SigningKeyProblem::Damaged;
  CDerReader identifiers(algorithm);
  DERITEM kind, curve;
  if (!identifiers.Read(DER_OID, &kind)) return SigningKeyProblem::Damaged;
  if (!DerEquals(kind, kEcPublicKeyOid, sizeof(kEcPublicKeyOid))) return SigningKeyProblem::NotEcKey;
  if (!identifiers.Read(DER_OID, &curve) || !identifiers.AtEnd() || !DerEquals(curve, kP256Oid, sizeof(kP256Oid)))
    return SigningKeyProblem::OtherCurve;
  if (!fields.Read(DER_OCTET_STRING, &secret)) return SigningKeyProblem::Damaged;
  return ReadEcPrivateKey(secret.data, secret.size, true);
}

bool CP256SigningKey::FormatPem(char text[P256_SIGNING_KEY_PEM_SIZE], size_t* length) const {
  if (!loaded_) return false;
  uint8_t der[kEcPrivateKeySize];
  uint8_t* at = der;
  memcpy(at, kEcPrivateKeyHead, sizeof(kEcPrivateKeyHead));
  at += sizeof(kEcPrivateKeyHead);
  memcpy(at, secret_, P256_COORDINATE_SIZE);
  at += P256_COORDINATE_SIZE;
  memcpy(at, kEcPrivateKeyMiddle, sizeof(kEcPrivateKeyMiddle));
  at += sizeof(kEcPrivateKeyMiddle);
  memcpy(at, public_.x, P256_COORDINATE_SIZE);
  memcpy(at + P256_COORDINATE_SIZE, public_.y, P256_COORDINATE_SIZE);
  bool ok = ::FormatPem("EC PRIVATE KEY", der, sizeof(der), text, P256_SIGNING_KEY_PEM_SIZE, length);
  SecureZeroMemory(der, sizeof(der));
  return ok;
}

bool CP256SigningKey::SignDigest(const uint8_t digest[SHA256_DIGEST_SIZE],
                                 uint8_t der[P256_MAX_DER_SIGNATURE_SIZE], size_t* size) const {
  if (!loaded_) return false;
  CBCryptAlgorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return false;
  uint8_t blob[kPrivateBlobSize];
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PRIVATE_P256_MAGIC, P256_COORDINATE_SIZE};
  memcpy(blob, &header, sizeof(header));
  memcpy(blob + sizeof(header), public_.x, P256_COORDINATE_SIZE);
  memcpy(blob + sizeof(header) + P256_COORDINATE_SIZE, public_.y, P256_COORDINATE_SIZE);
  memcpy(blob + sizeof(header) + 2 * P256_COORDINATE_SIZE, secret_, P256_COORDINATE_SIZE);
  CBCryptKey key;
  bool imported = BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, key.put(), blob,
                                      sizeof(blob), 0) >= 0;
  SecureZeroMemory(blob, sizeof(blob));
  if (!imported) return false;
  uint8_t rs[P256_SIGNATURE_SIZE];
  ULONG written = 0;
  if (BCryptSignHash(key.get(), nullptr, const_cast<PUCHAR>(digest), SHA256_DIGEST_SIZE, rs, sizeof(rs), &written,
                     0) < 0 ||
      written != sizeof(rs))
    return false;
  if (!VerifyP256Signature(public_, digest, rs)) return false;
  *size = EncodeP256Signature(rs, der);
  return true;
}
