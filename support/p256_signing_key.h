#pragma once
// The operator's ECDSA P-256 signing key: made with BCrypt, or read from the PEM files
// openssl writes ("EC PRIVATE KEY" from `openssl ecparam -name prime256v1 -genkey`,
// and PKCS#8 "PRIVATE KEY" from `openssl genpkey` or `openssl pkcs8 -topk8 -nocrypt`),
// written as "EC PRIVATE KEY", and used to sign SHA-256 digests. The secret is wiped
// when the object goes.
#include <stddef.h>
#include <stdint.h>

#include "support/p256_public_key.h"
#include "support/p256_signature.h"

enum class SigningKeyProblem {
  None,
  NoKey,        // no "EC PRIVATE KEY" or "PRIVATE KEY" block
  Encrypted,    // a key protected with a pass phrase
  NotEcKey,     // another kind of key
  OtherCurve,   // an EC key of another curve
  Damaged,      // the block does not decode as such a key
  NoPublicKey,  // the file holds the secret without its public point
  NotOnCurve,   // the public point is not on the curve
};
// What is wrong, as a phrase.
const char* SigningKeyProblemText(SigningKeyProblem problem);

// The longest PEM text FormatPem writes, its terminator included.
constexpr size_t P256_SIGNING_KEY_PEM_SIZE = 256;

class CP256SigningKey {
 public:
  CP256SigningKey() = default;
  ~CP256SigningKey();
  CP256SigningKey(const CP256SigningKey&) = delete;
  CP256SigningKey& operator=(const CP256SigningKey&) = delete;

  // A new key from the system's generator; false when BCrypt cannot make one.
  bool Generate();
  // The first key block of a PEM text (length bytes).
  SigningKeyProblem ReadPem(const char* text, size_t length);
  // The key as "EC PRIVATE KEY" (RFC 5915 with the curve and the public point).
  bool FormatPem(char text[P256_SIGNING_KEY_PEM_SIZE], size_t* length) const;

  // The DER signature of a SHA-256 digest, checked against the public point before it
  // is given out: a file whose public point belongs to another secret signs nothing.
  bool SignDigest(const uint8_t digest[SHA256_DIGEST_SIZE], uint8_t der[P256_MAX_DER_SIGNATURE_SIZE],
                  size_t* size) const;

  bool IsLoaded() const { return loaded_; }
  const P256PUBLICKEY& PublicKey() const { return public_; }

 private:
  void Wipe();
  SigningKeyProblem ReadEcPrivateKey(const uint8_t* der, size_t size, bool curveKnown);
  SigningKeyProblem ReadPrivateKeyInfo(const uint8_t* der, size_t size);

  P256PUBLICKEY public_ = {};
  uint8_t secret_[P256_COORDINATE_SIZE] = {};
  bool loaded_ = false;
};
