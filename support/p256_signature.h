#pragma once
// ECDSA P-256 signatures: the DER form that `openssl dgst -sha256 -sign` writes, the
// R-then-S form that BCrypt takes, and verification with BCrypt.
#include <stddef.h>
#include <stdint.h>

#include "support/p256_public_key.h"

// R then S, 32 big-endian bytes each.
constexpr size_t P256_SIGNATURE_SIZE = 2 * P256_COORDINATE_SIZE;
// SEQUENCE { INTEGER r, INTEGER s } with both integers at their longest (33 bytes).
constexpr size_t P256_MAX_DER_SIGNATURE_SIZE = 72;

// Strict DER: a sequence of exactly two positive, minimal integers of at most 32
// significant bytes, neither of them 0, and nothing after it. A raw R-then-S block, a
// damaged or cut signature, or one with bytes added is refused.
bool DecodeP256Signature(const uint8_t* der, size_t size, uint8_t rs[P256_SIGNATURE_SIZE]);
// The DER form of R then S; its length (at most P256_MAX_DER_SIGNATURE_SIZE).
size_t EncodeP256Signature(const uint8_t rs[P256_SIGNATURE_SIZE], uint8_t der[P256_MAX_DER_SIGNATURE_SIZE]);

// True when rs is the key's signature of the SHA-256 digest.
bool VerifyP256Signature(const P256PUBLICKEY& key, const uint8_t digest[SHA256_DIGEST_SIZE],
                         const uint8_t rs[P256_SIGNATURE_SIZE]);
// The same for a DER signature.
bool VerifyP256DerSignature(const P256PUBLICKEY& key, const uint8_t digest[SHA256_DIGEST_SIZE],
                            const uint8_t* der, size_t size);
