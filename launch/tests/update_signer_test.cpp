// A signed launcher takes only updates that verify and carry its own signer's
// subject. The signed probes come from make_signed_probes.sh (a ctest fixture).
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "launch/tests/probe_folder.h"

namespace {

std::string Signed(const char* name) {
  return BinaryPath((std::string("launch/signed/") + name).c_str());
}

// The test root in the current user's root store for the time of the test. Wine
// accepts signatures whose chain ends in an unknown root; Windows would not.
class CTrustedTestRoot {
 public:
  CTrustedTestRoot() {
    std::string bytes;
    if (!ReadWholeFile(Signed("ca.der"), &bytes)) return;
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (!store_) return;
    CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING,
                                     reinterpret_cast<const BYTE*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                     &added_);
  }
  ~CTrustedTestRoot() {
    if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
    if (store_) CertCloseStore(store_, 0);
  }
  CTrustedTestRoot(const CTrustedTestRoot&) = delete;
  CTrustedTestRoot& operator=(const CTrustedTestRoot&) = delete;

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

TEST(UpdateSigner, SignedLauncherTakesOnlyAValidSignatureOfItsOwnSubject) {
  if (Exists(Signed("missing.txt")) || !Exists(Signed("v1-a.exe")))
    GTEST_SKIP() << "osslsigncode is not installed: no signed probes";
  CTrustedTestRoot root;
  struct {
    const char* update;
    bool taken;
  } cases[] = {
      {"v2-a.exe", true},
      {"v2-a-renewed.exe", true},  // same subject, another certificate and key
      {"v2-b.exe", false},
      {"v2-unsigned.exe", false},
      {"v2-a-tampered.exe", false},
  };
  for (const auto& c : cases) {
    CProbeFolder folder((std::string("signer_") + c.update).c_str());
    ASSERT_TRUE(folder.Install(Signed("v1-a.exe"), "tovanel.exe"));
    ASSERT_TRUE(folder.Deliver(Signed(c.update)));
    ASSERT_EQ(folder.Run("tovanel.exe", "prepare"), 0u) << c.update;
    if (c.taken) {
      ASSERT_TRUE(folder.WaitFor(kNewProbe, "exit")) << c.update;
    }
    std::vector<LOGLINE> log = folder.Log();
    const LOGLINE* prepared = folder.Find(log, kOldProbe, "prepared");
    ASSERT_NE(prepared, nullptr) << c.update;
    EXPECT_EQ(prepared->detail, c.taken ? "1" : "0") << c.update;
    EXPECT_EQ(folder.Version("tovanel.exe"), c.taken ? kNewProbe : kOldProbe) << c.update;
  }
}

}  // namespace
