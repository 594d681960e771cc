#include "launch/update_signer.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "support/allocator.h"
#include "support/charset.h"

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The signer's certificate of a file's embedded signature, with the store and the
// message it came from; all released together.
class CSignerCertificate {
 public:
  CSignerCertificate() = default;
  ~CSignerCertificate() {
    if (certificate_) CertFreeCertificateContext(certificate_);
    if (store_) CertCloseStore(store_, 0);
    if (message_) CryptMsgClose(message_);
  }
  CSignerCertificate(const CSignerCertificate&) = delete;
  CSignerCertificate& operator=(const CSignerCertificate&) = delete;

  bool Load(const wchar_t* path) {
    DWORD encoding = 0, contentType = 0, formatType = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType,
                          &store_, &message_, nullptr))
      return false;
    DWORD size = 0;
    if (!CryptMsgGetParam(message_, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0)
      return false;
    CAllocPtr info(Allocate(size));
    if (!info) return false;
    if (!CryptMsgGetParam(message_, CMSG_SIGNER_CERT_INFO_PARAM, 0, info.get(), &size)) return false;
    // The signer info names the certificate by issuer and serial number.
    certificate_ = CertFindCertificateInStore(store_, kEncoding, 0, CERT_FIND_SUBJECT_CERT,
                                              info.get(), nullptr);
    return certificate_ != nullptr;
  }
  PCCERT_CONTEXT get() const { return certificate_; }

 private:
  HCERTSTORE store_ = nullptr;
  HCRYPTMSG message_ = nullptr;
  PCCERT_CONTEXT certificate_ = nullptr;
};

// Full Authenticode policy: the image hash, the signature and a chain to a trusted
// root. No revocation look-up, as in the system's own sample for image files.
LONG VerifyTrust(const wchar_t* path, HANDLE file) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path;
  fileInfo.hFile = file;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return status;
}

}  // namespace

bool IsRunningImageSigned() {
  // The headers of the running image are mapped at its base address.
  const BYTE* base = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr));
  if (!base) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS64* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY) return false;
  return nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size != 0;
}

RESULT CheckUpdateSigner(const char* runningPath, const char* updatePath, HANDLE updateFile) {
  if (!IsRunningImageSigned()) return SUP_OK;
  wchar_t running[MAX_PATH];
  wchar_t update[MAX_PATH];
  if (!ToWide(runningPath, running, MAX_PATH) || !ToWide(updatePath, update, MAX_PATH))
    return SUP_E_INVALIDARG;

  // Fail closed: a signed launcher whose signer cannot be read accepts nothing.
  CSignerCertificate own;
  if (!own.Load(running)) return static_cast<RESULT>(TRUST_E_NOSIGNATURE);
  LONG trust = VerifyTrust(update, updateFile);
  if (trust != ERROR_SUCCESS) return trust < 0 ? static_cast<RESULT>(trust) : SUP_E_FAIL;
  CSignerCertificate next;
  if (!next.Load(update)) return static_cast<RESULT>(TRUST_E_NOSIGNATURE);
  if (!CertCompareCertificateName(X509_ASN_ENCODING, &own.get()->pCertInfo->Subject,
                                  &next.get()->pCertInfo->Subject))
    return static_cast<RESULT>(TRUST_E_SUBJECT_NOT_TRUSTED);
  return SUP_OK;
}
