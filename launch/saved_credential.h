#pragma once
// The saved password: a generic credential of the Credential Manager, named after the
// configuration. The functions of advapi32.dll are bound at their first call.
#include <windows.h>
#include <wincred.h>

// Late-bound pointers: each starts at a binder that, on the first call of any of them,
// looks all of them up in the already loaded advapi32.dll; a missing one becomes its
// fallback, which fails with ERROR_CALL_NOT_IMPLEMENTED. Tests may store a fallback.
typedef BOOL(WINAPI* PFNCREDREADA)(LPCSTR target, DWORD type, DWORD flags, PCREDENTIALA* credential);
typedef BOOL(WINAPI* PFNCREDWRITEA)(PCREDENTIALA credential, DWORD flags);
typedef BOOL(WINAPI* PFNCREDDELETEA)(LPCSTR target, DWORD type, DWORD flags);
typedef VOID(WINAPI* PFNCREDFREE)(PVOID buffer);
extern PFNCREDREADA g_pfnCredReadA;
extern PFNCREDWRITEA g_pfnCredWriteA;
extern PFNCREDDELETEA g_pfnCredDeleteA;
extern PFNCREDFREE g_pfnCredFree;
BOOL WINAPI CredReadAMissing(LPCSTR, DWORD, DWORD, PCREDENTIALA*);
BOOL WINAPI CredWriteAMissing(PCREDENTIALA, DWORD);
BOOL WINAPI CredDeleteAMissing(LPCSTR, DWORD, DWORD);

// User names and passwords are read into buffers of this size: at most 23 characters.
constexpr size_t LOGIN_FIELD_SIZE = 24;
constexpr size_t CREDENTIAL_TARGET_SIZE = 128;
constexpr char kCredentialTargetPrefix[] = "Noxtel/RV_Loriat_";

// The credential's name: the prefix and "ConfigID", only when "CheckSavePassword" is on
// and "ConfigID" is not empty (cut to 127 characters). False: the password is never
// stored, read or deleted.
bool CredentialTarget(char target[CREDENTIAL_TARGET_SIZE]);

// Reads the credential into the two fields. Accepted only with a user name shorter than
// 24 characters and a password of 1 to 23 UTF-16 code units; every copy of the password
// besides *password is wiped.
bool ReadSavedCredential(const char* target, char userName[LOGIN_FIELD_SIZE],
                         char password[LOGIN_FIELD_SIZE]);
// Stores the user name and the password (as UTF-16LE without terminator), persisted for
// this machine. The UTF-16 copy is wiped.
bool WriteSavedCredential(const char* target, const char* userName, const char* password);
bool DeleteSavedCredential(const char* target);
