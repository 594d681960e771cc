#pragma once
// The repair manifest's signature. A repair writes whatever files its manifest vouches
// for, so with "PatchSignatureKey" set it takes only a manifest the operator signed:
// beside "RepairManifest" lies "<RepairManifest>.sig", the DER ECDSA P-256 signature of
// the manifest file's SHA-256, as `openssl dgst -sha256 -sign KEY.pem -out
// manifest.gz.sig manifest.gz` writes it. Without the key nothing changes.
#include <stddef.h>
#include <stdint.h>

#include "support/p256_signing_key.h"

class CStream;

constexpr const char kManifestSignatureSuffix[] = ".sig";

// Whether der (size bytes) is the key's signature of the stream's bytes, from offset 0
// to its end. A signature that is not strict DER is refused as well; *badForm tells
// which of the two it was.
bool VerifyManifestSignature(const P256PUBLICKEY& key, CStream* manifest, const uint8_t* der, size_t size,
                             bool* badForm);

// Signs the file at path and writes the DER signature to signaturePath (a new file
// that replaces an old one only once complete). False when the file cannot be read,
// the key does not sign, or the signature cannot be written.
bool SignManifestFile(const char* path, const char* signaturePath, const CP256SigningKey& key);
