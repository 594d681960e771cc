/*
 * Keeps the login in the Credential Manager, reached through function pointers that bind
 * themselves on first use. Reading checks the sizes of the stored data before copying it to fixed
 * buffers and converts the password from UTF-16; writing does the reverse. Temporary password
 * copies are wiped on success and on failure, and the outcome is given as a plain bool.
 */
#include "launch/saved_credential.h"

#include <stdio.h>
#include <string.h>

#include "config/config_keys.h"
#include "launch/secret_buffer.h"
#include "support/allocator.h"
#include "support/charset.h"

namespace {

template <class T>
T Bind(HMODULE module, const char* name, T fallback) {
  FARPROC found = module ? GetProcAddress(module, name) : nullptr;
  return found ? reinterpret_cast<T>(reinterpret_cast<void*>(found)) : fallback;
}

VOID WINAPI CredFreeMissing(PVOID) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); }

// The launcher links advapi32.dll, so it is never loaded for this.
void BindCredentialFunctions() {
  // Takes no reference on the module, so there is nothing to release.
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  g_pfnCredReadA = Bind(advapi, "CredReadA", &CredReadAMissing);
  g_pfnCredWriteA = Bind(advapi, "CredWriteA", &CredWriteAMissing);
  g_pfnCredDeleteA = Bind(advapi, "CredDeleteA", &CredDeleteAMissing);
  g_pfnCredFree = Bind(advapi, "CredFree", &CredFreeMissing);
}

// Binding overwrites the global pointers, so the call below reaches the real function or its
// fallback and not this binder again. The other binders work the same way.
BOOL WINAPI BindCredReadA(LPCSTR target, DWORD type, DWORD flags, PCREDENTIALA* credential) {
  BindCredentialFunctions();
  return g_pfnCredReadA(target, type, flags, credential);
}
BOOL WINAPI BindCredWriteA(PCREDENTIALA credential, DWORD flags) {
  BindCredentialFunctions();
  return g_pfnCredWriteA(credential, flags);
}
BOOL WINAPI BindCredDeleteA(LPCSTR target, DWORD type, DWORD flags) {
  BindCredentialFunctions();
  return g_pfnCredDeleteA(target, type, flags);
}
VOID WINAPI BindCredFree(PVOID buffer) {
  BindCredentialFunctions();
  g_pfnCredFree(buffer);
}

// Owns what CredReadA returned; the password blob is wiped before it goes back.
class CCredential {
 public:
  // After a failed read the pointer is still null and there is nothing to release. The wipe has to
  // come before CredFree, which ends access to the block.
  ~CCredential() {
    if (!credential_) return;
    if (credential_->CredentialBlob) SecureZeroMemory(credential_->CredentialBlob, credential_->CredentialBlobSize);
    g_pfnCredFree(credential_);
  }
  // Meant for one call per object: a second result would overwrite the first without freeing it.
  PCREDENTIALA* put() { return &credential_; }
  const CREDENTIALA* operator->() const { return credential_; }

 private:
  PCREDENTIALA credential_ = nullptr;
};

}  // namespace

BOOL WINAPI CredReadAMissing(LPCSTR, DWORD, DWORD, PCREDENTIALA*) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI CredWriteAMissing(PCREDENTIALA, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
BOOL WINAPI CredDeleteAMissing(LPCSTR, DWORD, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

PFNCREDREADA g_pfnCredReadA = BindCredReadA;
PFNCREDWRITEA g_pfnCredWriteA = BindCredWriteA;
PFNCREDDELETEA g_pfnCredDeleteA = BindCredDeleteA;
PFNCREDFREE g_pfnCredFree = BindCredFree;

bool CredentialTarget(char target[CREDENTIAL_TARGET_SIZE]) {
  target[0] = '\0';
  const char* id = GetConfigID();
  if (!GetCheckSavePassword() || !id[0]) return false;
  snprintf(target, CREDENTIAL_TARGET_SIZE, "%s%s", kCredentialTargetPrefix, id);
  return true;
}

bool ReadSavedCredential(const char* target, char userName[LOGIN_FIELD_SIZE],
                         char password[LOGIN_FIELD_SIZE]) {
  CCredential credential;
  if (!g_pfnCredReadA(target, CRED_TYPE_GENERIC, 0, credential.put())) return false;
  DWORD blobSize = credential->CredentialBlobSize;
  const char* user = credential->UserName;
  // An odd size cannot be whole UTF-16 units, and the user name may be null in a generic
  // credential.
  if (!user || blobSize == 0 || (blobSize & 1) || !credential->CredentialBlob) return false;
  size_t units = blobSize / sizeof(wchar_t);
  // Both limits leave room for the terminator: 23 units take 46 bytes of the blob and put the NUL
  // at wide[23].
  if (strlen(user) >= LOGIN_FIELD_SIZE || units >= LOGIN_FIELD_SIZE) return false;

  wchar_t wide[LOGIN_FIELD_SIZE];
  memcpy(wide, credential->CredentialBlob, blobSize);
  wide[units] = L'\0';
  bool converted = ToAnsi(wide, password, LOGIN_FIELD_SIZE);
  SecureZeroMemory(wide, sizeof(wide));
  if (!converted) {
    // A failed conversion may have left part of the password in the caller's buffer.
    SecureZeroMemory(password, LOGIN_FIELD_SIZE);
    return false;
  }
  // Copied last, so userName is left untouched by every failure.
  memcpy(userName, user, strlen(user) + 1);
  return true;
}

bool WriteSavedCredential(const char* target, const char* userName, const char* password) {
  // The terminator is converted too, then left out of the blob.
  int units = MultiByteToWideChar(CP_ACP, 0, password, -1, nullptr, 0);
  if (units <= 0) return false;
  // units counts the terminator: "abc" gives 4 units and 8 bytes, of which the blob below takes 6.
  size_t bytes = static_cast<size_t>(units) * sizeof(wchar_t);
  wchar_t* wide = static_cast<wchar_t*>(Allocate(bytes));
  if (!wide) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  bool written = false;
  // The second call has to produce the measured count; otherwise nothing is stored.
  if (MultiByteToWideChar(CP_ACP, 0, password, -1, wide, units) == units) {
    size_t blobSize = bytes - sizeof(wchar_t);
    if (blobSize > MAXDWORD) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
      CREDENTIALA credential = {};
      credential.Type = CRED_TYPE_GENERIC;
      // The structure has no const members, hence the casts.
      credential.TargetName = const_cast<char*>(target);
      credential.UserName = const_cast<char*>(userName);
      credential.CredentialBlob = reinterpret_cast<LPBYTE>(wide);
      credential.CredentialBlobSize = static_cast<DWORD>(blobSize);
      credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
      written = g_pfnCredWriteA(&credential, 0) != FALSE;
    }
  }
  // Wiping and freeing could change the last error, so the one from the failed step is kept across
  // them for the caller.
  DWORD error = GetLastError();
  FreeSecret(wide, bytes);
  SetLastError(error);
  return written;
}

// Also false when no such credential exists, which SaveLogin ignores.
bool DeleteSavedCredential(const char* target) {
  return g_pfnCredDeleteA(target, CRED_TYPE_GENERIC, 0) != FALSE;
}
