// Reads a generic credential from outside the launcher's process:
//   credential_probe TARGET
// prints "user=<name>" and "password=<the UTF-16LE blob as hexadecimal>" and exits 0,
// or exits 1 with the error code when there is no such credential.
#include <windows.h>
#include <wincred.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  PCREDENTIALA credential = nullptr;
  if (!CredReadA(argv[1], CRED_TYPE_GENERIC, 0, &credential)) {
    printf("error=%lu\n", GetLastError());
    return 1;
  }
  printf("user=%s\npassword=", credential->UserName ? credential->UserName : "");
  for (DWORD i = 0; i < credential->CredentialBlobSize; ++i) printf("%02x", credential->CredentialBlob[i]);
  printf("\npersist=%lu\n", credential->Persist);
  CredFree(credential);
  return 0;
}
