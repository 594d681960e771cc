#pragma once
// An ECDSA P-256 public key as operators hand it over: the base64 of its DER
// SubjectPublicKeyInfo on one line, as `openssl ec -pubout -outform DER | base64 -w0`
// prints it. Its fingerprint is the SHA-256 of that DER form, in hexadecimal, as
// `base64 -d | sha256sum` prints it.
#include <stddef.h>
#include <stdint.h>

#include "support/p256_curve.h"
#include "support/sha256.h"

struct P256PUBLICKEY {
  uint8_t x[P256_COORDINATE_SIZE];  // big-endian
  uint8_t y[P256_COORDINATE_SIZE];
};

// The SubjectPublicKeyInfo of an uncompressed P-256 point is always this long.
constexpr size_t P256_PUBLIC_KEY_INFO_SIZE = 91;
// Its base64 and the terminator.
constexpr size_t P256_PUBLIC_KEY_TEXT_SIZE = 4 * ((P256_PUBLIC_KEY_INFO_SIZE + 2) / 3) + 1;

enum class P256KeyProblem {
  None,
  NotBase64,         // not one line of base64
  NotKeyInfo,        // not a DER SubjectPublicKeyInfo
  NotEcKey,          // another kind of key (RSA, ...)
  OtherCurve,        // an EC key of another curve, or with explicit parameters
  CompressedPoint,   // the point in compressed form
  NotOnCurve,        // the point is not on the curve
};
// What is wrong, as a phrase ("the point is not on the curve").
const char* P256KeyProblemText(P256KeyProblem problem);

P256KeyProblem ParseP256PublicKeyInfo(const uint8_t* der, size_t size, P256PUBLICKEY* key);
P256KeyProblem ParseP256PublicKeyText(const char* text, P256PUBLICKEY* key);

void EncodeP256PublicKeyInfo(const P256PUBLICKEY& key, uint8_t der[P256_PUBLIC_KEY_INFO_SIZE]);
// False only when crypt32 cannot encode.
bool FormatP256PublicKeyText(const P256PUBLICKEY& key, char text[P256_PUBLIC_KEY_TEXT_SIZE]);
// False only when the hash provider is unavailable.
bool FormatP256Fingerprint(const P256PUBLICKEY& key, char hex[SHA256_HEX_SIZE]);
