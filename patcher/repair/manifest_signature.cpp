/*
 * Ties a manifest to the operator's key through a detached signature. Signing and checking both
 * work on the SHA-256 digest of the raw file bytes, so the manifest's content plays no part here.
 */
#include "patcher/repair/manifest_signature.h"

#include <windows.h>

#include "support/file_replace.h"
#include "support/p256_signature.h"
#include "support/sha256.h"
#include "support/stream.h"

bool VerifyManifestSignature(const P256PUBLICKEY& key, CStream* manifest, const uint8_t* der, size_t size,
                             bool* badForm) {
  uint8_t rs[P256_SIGNATURE_SIZE];
  *badForm = !DecodeP256Signature(der, size, rs);
  if (*badForm) return false;
  // Hashed where it lies: nothing of an unsigned manifest is parsed.
  uint8_t digest[SHA256_DIGEST_SIZE];
  // False with *badForm unset means a wrong signature or a stream that could not be read.
  return ComputeStreamSha256(manifest, digest, nullptr) && VerifyP256Signature(key, digest, rs);
}

bool SignManifestFile(const char* path, const char* signaturePath, const CP256SigningKey& key) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
  size_t size = 0;
  if (!ComputeFileSha256(path, digest, nullptr) || !key.SignDigest(digest, der, &size)) return false;
  CFileReplace replace;
  CStreamRef stream;
  if (!replace.Begin(signaturePath, FILE_ATTRIBUTE_NORMAL, 0, stream.put())) return false;
  bool written = stream->WriteExact(der, size) && stream->Flush();
  stream = CStreamRef();  // the destructor drops a new file that was not committed
  // After a failed write Commit is skipped, so an older signature file stays as it was.
  return written && replace.Commit();
}
