// Figures of signed patches (not a test): what the check adds to a section's run.
//   signature_benchmark [MIB]   SHA-256 of a temporary file of MIB MiB (256 unless given)
//                               read back as a section's files are, the parse of signed
//                               sums of 200,000 lines, and one signature verified.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "patcher/signed_sums.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/p256_signature.h"
#include "support/p256_signing_key.h"
#include "support/sha256.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

int HashFile(unsigned mebibytes) {
  CStreamRef stream;
  if (!CreateTempStream("~vor", FILE_SHARE_READ, nullptr, stream.put())) return 1;
  std::string block(1 << 20, '\0');
  // The cast keeps the low byte of the product: i = 2 gives 262, stored as 6. The same block is
  // written for each MiB.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
  for (unsigned i = 0; i < mebibytes; ++i)
    if (!stream->WriteExact(block.data(), block.size())) return 1;
  uint8_t digest[SHA256_DIGEST_SIZE];
  LARGE_INTEGER start;
  // The clock starts after the last write, so filling the temporary file stays out of the figure.
  QueryPerformanceCounter(&start);
  if (!ComputeStreamSha256(stream.get(), digest, nullptr)) return 1;
  double took = SecondsSince(start);
  printf("hash: %u MiB read back and hashed in %.2f s (%.0f MiB/s)\n", mebibytes, took, mebibytes / took);
  return 0;
}

int ParseSums() {
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    char line[96];
    // A line is 64 digits, two spaces, a 17-character path and a newline: 84 characters, which
    // fits in 96. The whole text is 200,000 x 84 bytes, or 16.8 MB. Padding the numbers to six
    // digits puts the paths in ascending order before the parse.
    snprintf(line, sizeof(line), "%064x  filler/%06d.bin\n", i, i);
    text += line;
  }
  // The copy includes the terminating NUL, while Adopt gets the length without it. It is made
  // before the clock starts.
  char* copy = static_cast<char*>(Duplicate(text.data(), text.size() + 1));
  if (!copy) return 1;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  CSignedSums sums;
  uint32_t line = 0;
  if (sums.Adopt(copy, text.size(), &line) != SignedSumsResult::Ok) return 1;
  printf("sums: 200,000 lines (%.1f MB) parsed and sorted in %.1f ms\n", text.size() / 1e6,
         SecondsSince(start) * 1000);
  return 0;
}

int Verify() {
  CP256SigningKey key;
  if (!key.Generate()) return 1;
  // The remaining digest bytes are zero. Key generation and signing happen before the clock
  // starts, so only verification is measured.
  uint8_t digest[SHA256_DIGEST_SIZE] = {1, 2, 3};
  uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
  size_t size = 0;
  if (!key.SignDigest(digest, der, &size)) return 1;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const int kRounds = 100;
  for (int i = 0; i < kRounds; ++i)
    if (!VerifyP256DerSignature(key.PublicKey(), digest, der, size)) return 1;
  // The total is divided by the rounds: 0.05 s for 100 rounds prints as 0.50 ms.
  printf("verify: one signature in %.2f ms (mean of %d)\n", SecondsSince(start) * 1000 / kRounds, kRounds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned mebibytes = argc > 1 ? static_cast<unsigned>(strtoul(argv[1], nullptr, 10)) : 256;
  // strtoul gives 0 for text that is not a number, so "abc" and "0" both select the default.
  if (mebibytes == 0) mebibytes = 256;
  int result = HashFile(mebibytes);
  // A step runs only if the one before it returned 0, so the first failure becomes the exit code.
  if (result == 0) result = ParseSums();
  if (result == 0) result = Verify();
  if (result) fprintf(stderr, "signature_benchmark: failed\n");
  return result;
}
