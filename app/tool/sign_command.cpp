// tovanel-tool keygen and sign: the operator's signing key, and the signed sums of a
// patch list that launchers with "PatchSignatureKey" require.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/tool/tool_commands.h"
#include "app/tool/tool_files.h"
#include "app/tool/tool_signing.h"
#include "patcher/patch_signature.h"
#include "patcher/web_folder_signing.h"
#include "support/file_stream.h"
#include "support/p256_signing_key.h"

namespace {

const char kKeygenUsage[] =
    "usage: tovanel-tool keygen KEY.pem\n"
    "  Makes a new ECDSA P-256 signing key in KEY.pem (an \"EC PRIVATE KEY\" as openssl\n"
    "  writes it; an existing file is never replaced) and prints the PatchSignatureKey\n"
    "  line for the launcher's configuration and the key's fingerprint.\n";

const char kSignUsage[] =
    "usage: tovanel-tool sign WEBDIR LIST KEY.pem [--list-version N]\n"
    "  Writes LIST.sha256 (the SHA-256 of LIST and of every file it names, as sha256sum\n"
    "  writes them) and LIST.sha256.sig (their signature, as openssl dgst -sha256 -sign\n"
    "  writes it) beside LIST in WEBDIR, the local copy of the section's WebPath. LIST is\n"
    "  the section's WebList; N its WebListVer (0 unless given). KEY.pem: a P-256 key\n"
    "  from keygen or openssl (\"EC PRIVATE KEY\" or PKCS#8 \"PRIVATE KEY\", unencrypted).\n";

// Key files are a few hundred bytes.
constexpr size_t kMaxKeyFile = 64 * 1024;

void PrintPublicKey(const CP256SigningKey& key) {
  char text[P256_PUBLIC_KEY_TEXT_SIZE];
  char fingerprint[SHA256_HEX_SIZE];
  FormatP256PublicKeyText(key.PublicKey(), text);
  FormatP256Fingerprint(key.PublicKey(), fingerprint);
  printf("PatchSignatureKey=%s\nfingerprint (SHA-256 of the public key): %s\n", text, fingerprint);
}

int Keygen(const char* path) {
  CP256SigningKey key;
  if (!key.Generate()) {
    fprintf(stderr, "tovanel-tool: the system cannot make a P-256 key\n");
    return 1;
  }
  char pem[P256_SIGNING_KEY_PEM_SIZE];
  size_t length = 0;
  if (!key.FormatPem(pem, &length)) {
    fprintf(stderr, "tovanel-tool: the key cannot be written as PEM\n");
    return 1;
  }
  // CREATE_NEW: a key that signs what players install is never overwritten by accident.
  CStreamRef stream;
  bool created = OpenFileStream(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr,
                                nullptr, stream.put());
  bool written = created && stream->WriteExact(pem, length) && stream->Flush();
  DWORD error = GetLastError();
  SecureZeroMemory(pem, sizeof(pem));
  if (!written) {
    stream = CStreamRef();
    if (created) DeleteFileA(path);  // only what this run made
    PrintWindowsError(error == ERROR_FILE_EXISTS ? "replace the existing key" : "write", path, error);
    return 1;
  }
  printf("%s: a new ECDSA P-256 signing key. Keep it secret: whoever holds it can sign patches.\n", path);
  PrintPublicKey(key);
  return 0;
}

int Sign(const char* webFolder, const char* list, const char* keyPath, int32_t listVersion) {
  CP256SigningKey key;
  if (!ReadToolSigningKey(keyPath, &key)) return 1;
  WEBSIGNRESULT result;
  if (!SignPatchWebFolder(webFolder, list, listVersion, key, &result)) {
    fprintf(stderr, "tovanel-tool: %s\n", result.problem);
    return 1;
  }
  printf("%s%s: %u files, %llu bytes\n%s%s: signed\n", list, kSignedSumsSuffix, result.files,
         static_cast<unsigned long long>(result.bytes), list, kSignatureSuffix);
  PrintPublicKey(key);
  return 0;
}

}  // namespace

int RunKeygenCommand(int argc, char** argv) {
  if (argc != 2) {
    fputs(kKeygenUsage, stderr);
    return 2;
  }
  return Keygen(argv[1]);
}

int RunSignCommand(int argc, char** argv) {
  int32_t listVersion = 0;
  if (argc == 6 && strcmp(argv[4], "--list-version") == 0) {
    char* end = nullptr;
    long value = strtol(argv[5], &end, 10);
    if (*argv[5] == '\0' || *end != '\0' || (value != 0 && value != 1)) {
      fprintf(stderr, "tovanel-tool: --list-version %s: the launcher reads lists of version 0 or 1\n", argv[5]);
      return 2;
    }
    listVersion = static_cast<int32_t>(value);
  } else if (argc != 4) {
    fputs(kSignUsage, stderr);
    return 2;
  }
  return Sign(argv[1], argv[2], argv[3], listVersion);
}

bool ReadToolSigningKey(const char* path, CP256SigningKey* key) {
  CAllocPtr text;
  size_t size = 0;
  if (!ReadToolFile(path, &text, &size)) return false;
  if (size > kMaxKeyFile) {
    fprintf(stderr, "tovanel-tool: %s: too large for a key file\n", path);
    SecureZeroMemory(text.get(), size);
    return false;
  }
  SigningKeyProblem problem = key->ReadPem(text.as<char>(), size);
  SecureZeroMemory(text.get(), size);
  if (problem == SigningKeyProblem::None) return true;
  fprintf(stderr, "tovanel-tool: %s: %s\n", path, SigningKeyProblemText(problem));
  return false;
}
