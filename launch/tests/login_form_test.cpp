// The login form under each policy: what the window shows at creation, what a start
// keeps, and the credential as another process reads it from the Credential Manager.
#include "launch/login_form.h"

#include <gtest/gtest.h>
#include <shldisp.h>

#include <algorithm>
#include <string>

#include "config/config_keys.h"
#include "launch/auto_complete.h"
#include "launch/client_start.h"
#include "launch/saved_credential.h"
#include "launch/tests/login_fixture.h"
#include "support/allocator.h"
#include "support/path.h"

namespace {

using std::string;

// Tests compare two readings: an equal count means that everything allocated between them was
// freed.
uint64_t CurrentBlocks() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  return stats.currentBlocks;
}

// The credential as credential_probe.exe, another process, reads it; "" when absent.
string ReadFromOutside(const string& target) {
  char probe[MAX_PATH];
  if (!ModulePath(nullptr, probe, sizeof(probe), "credential_probe.exe", nullptr)) return "<no probe>";
  string output;
  int code = RunProcess("\"" + string(probe) + "\" \"" + target + "\"", nullptr, 20000, &output);
  // The probe exits 1 when it cannot read the credential. Other failures return a text in angle
  // brackets, so a check for "" cannot pass because the probe did not run.
  if (code == 1) return "";
  // The probe's line ends arrive as CRLF; without the carriage returns the expected texts can use
  // plain \n.
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return code == 0 ? output : "<probe failed>";
}

// Right for ASCII text alone, where the low byte of a UTF-16LE unit is the character and the high
// byte is 00: "hu" gives "68007500".
string Utf16Hex(const char* text) {
  string hex;
  char pair[8];
  for (const char* p = text; *p; ++p) {
    snprintf(pair, sizeof(pair), "%02x00", static_cast<unsigned char>(*p));
    hex += pair;
  }
  return hex;
}

// Plants a credential as some earlier start (or another program) left it.
bool PlantCredential(const string& target, const char* user, const void* blob, DWORD size) {
  CREDENTIALA credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  // The structure has non-const pointers although CredWriteA does not change the text, hence the
  // casts.
  credential.TargetName = const_cast<char*>(target.c_str());
  credential.UserName = const_cast<char*>(user);
  credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
  // Counted in bytes, not characters, and without a terminator.
  credential.CredentialBlobSize = size;
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return CredWriteA(&credential, 0) != FALSE;
}

// The Credential Manager outlives the process and is shared by the user's programs. The process id
// in the target keeps parallel runs apart, and deleting before and after each test removes what an
// aborted run left behind.
class LoginFormTest : public ::testing::Test {
 protected:
  LoginFormTest()
      : configId_("LoginTest" + std::to_string(GetCurrentProcessId())), target_(string(kCredentialTargetPrefix) + configId_) {}
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CredDeleteA(target_.c_str(), CRED_TYPE_GENERIC, 0);
  }
  void TearDown() override {
    CredDeleteA(target_.c_str(), CRED_TYPE_GENERIC, 0);
    CoUninitialize();
  }
  string PasswordKeys() const { return "CheckSavePassword=1\r\nConfigID=" + configId_ + "\r\n"; }

  // Declared before target_, which is built from it; members are initialized in the order of
  // declaration.
  const string configId_;
  const string target_;
};

TEST_F(LoginFormTest, CredentialTargetNeedsBothKeys) {
  // A null target means that no credential is to be used. An empty one stands for a name that is
  // checked by its length and not by its text.
  struct CASE {
    string keys;
    const char* target;
  } cases[] = {
      {"CheckSavePassword=1\r\nConfigID=Sample\r\n", "Noxtel/RV_Loriat_Sample"},
      {"CheckSavePassword=0\r\nConfigID=Sample\r\n", nullptr},
      {"CheckSavePassword=1\r\n", nullptr},
      {"CheckSavePassword=1\r\nConfigID=" + string(200, 'x') + "\r\n", ""},
  };
  for (const CASE& c : cases) {
    CTestConfig config("login-form", c.keys);
    char target[CREDENTIAL_TARGET_SIZE];
    bool has = CredentialTarget(target);
    EXPECT_EQ(has, c.target != nullptr) << c.keys;
    if (!c.target) continue;
    if (c.target[0]) {
      EXPECT_STREQ(target, c.target);
    } else {
      // The prefix has 17 characters, so 110 of the 200 x's remain. The result is cut and
      // terminated, not refused.
      EXPECT_EQ(strlen(target), CREDENTIAL_TARGET_SIZE - 1) << "cut to 127 characters";
    }
  }
}

TEST_F(LoginFormTest, UserNameRestoredWithoutConfigIdAndPasswordNeverStored) {
  // CheckSavePassword is on, but without a ConfigID there is no credential target; the user name
  // depends on neither.
  CTestConfig config("login-form", "CheckSave=1\r\nUserName=player\r\nCheckSavePassword=1\r\n");
  CLoginWindow window;
  EXPECT_TRUE(RestoreLogin(window.get(), nullptr));
  EXPECT_TRUE(window.Checked());
  EXPECT_EQ(window.Text(IDC_USERNAME), "player");
  EXPECT_EQ(window.Text(IDC_PASSWORD), "");
  EXPECT_EQ(GetFocus(), window.Control(IDC_PASSWORD));

  window.SetText(IDC_PASSWORD, "hunter22");
  SaveLogin(window.get(), "player", "hunter22");
  // The prefix alone is the name a target with an empty ConfigID would have. Nothing may be stored
  // under it.
  EXPECT_EQ(ReadFromOutside(kCredentialTargetPrefix), "");
  EXPECT_NE(config.UserFile().find("UserName=player"), string::npos);
}

TEST_F(LoginFormTest, TickedStartStoresTheCredentialAndUntickedDeletesIt) {
  CTestConfig config("login-form", PasswordKeys());
  {
    // The inner block ends this window before the next one is made, as both use the same top-level
    // window. What the second shows must then come from saved data.
    CLoginWindow window;
    EXPECT_FALSE(RestoreLogin(window.get(), nullptr)) << "nothing saved yet";
    EXPECT_FALSE(window.Checked());
    window.SetChecked(true);
    SaveLogin(window.get(), "player", "hunter22");
  }
  // "hunter22" is stored as 16 bytes, without a terminator. The 2 is CRED_PERSIST_LOCAL_MACHINE,
  // which survives a logoff.
  EXPECT_EQ(ReadFromOutside(target_), "user=player\npassword=" + Utf16Hex("hunter22") + "\npersist=2\n");
  string saved = config.UserFile();
  EXPECT_NE(saved.find("CheckSave=1"), string::npos);
  EXPECT_NE(saved.find("UserName=player"), string::npos);

  CLoginWindow window;
  EXPECT_TRUE(RestoreLogin(window.get(), nullptr));
  EXPECT_TRUE(window.Checked());
  EXPECT_EQ(window.Text(IDC_USERNAME), "player");
  EXPECT_EQ(window.Text(IDC_PASSWORD), "hunter22");

  window.SetChecked(false);
  // The same name and password are passed as before, so the cleared box alone decides that they
  // are forgotten.
  SaveLogin(window.get(), "player", "hunter22");
  EXPECT_EQ(ReadFromOutside(target_), "");
  saved = config.UserFile();
  EXPECT_NE(saved.find("CheckSave=0"), string::npos);
  // Looks for the bare key: it must be gone from the file, not left with an empty value.
  EXPECT_EQ(saved.find("UserName"), string::npos);
}

TEST_F(LoginFormTest, CredentialUserNameReplacesTheSavedOne) {
  CTestConfig config("login-form", "CheckSave=1\r\nUserName=player\r\n" + PasswordKeys());
  const wchar_t password[] = L"s3cret";
  // Six characters of two bytes make 12; the terminator is not part of the blob.
  ASSERT_TRUE(PlantCredential(target_, "other", password, 12));
  CLoginWindow window;
  EXPECT_TRUE(RestoreLogin(window.get(), nullptr));
  EXPECT_EQ(window.Text(IDC_USERNAME), "other");
  EXPECT_EQ(window.Text(IDC_PASSWORD), "s3cret");
}

TEST_F(LoginFormTest, StoredCredentialsBreakingTheLimitsAreIgnored) {
  CTestConfig config("login-form", "CheckSave=1\r\nUserName=player\r\n" + PasswordKeys());
  const wchar_t long24[] = L"ABCDEFGHIJKLMNOPQRSTUVWX";
  const wchar_t fits23[] = L"ABCDEFGHIJKLMNOPQRSTUVW";
  // The limit is 23 characters for the password and for the user name. 23 characters are 46 bytes
  // and pass, 24 are 48 and do not. A size of 5 would end in the middle of a UTF-16 unit, and a
  // size of 0 holds no password. A refused credential is ignored as a whole, so its user name is
  // not used either.
  struct CASE {
    const char* user;
    const void* blob;
    DWORD size;
    bool restored;
  } cases[] = {
      {"other", long24, 48, false},
      {"other", fits23, 46, true},
      {"other", fits23, 5, false},  // odd size
      {"other", fits23, 0, false},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", fits23, 46, false},  // 24-character user name
  };
  CLoginWindow window;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.size);
    // The target and type are the same in every case, so this replaces the credential of the case
    // before.
    ASSERT_TRUE(PlantCredential(target_, c.user, c.blob, c.size));
    // Clears what the previous case restored, or a refused credential could seem to have filled
    // the fields.
    window.SetLogin("", "");
    // True for refused credentials as well, because the user name in the configuration is still
    // restored.
    EXPECT_TRUE(RestoreLogin(window.get(), nullptr));
    EXPECT_EQ(window.Text(IDC_USERNAME), c.restored ? "other" : "player");
    EXPECT_EQ(window.Text(IDC_PASSWORD), c.restored ? "ABCDEFGHIJKLMNOPQRSTUVW" : "");
  }
}

TEST_F(LoginFormTest, PolicyNoCheckSaveHidesTheBoxAndForgets) {
  // The policy has to win over a configuration that otherwise asks for restoring everything.
  CTestConfig config("login-form", "PolicyNoCheckSave=1\r\nCheckSave=1\r\nUserName=player\r\n" + PasswordKeys());
  ASSERT_TRUE(PlantCredential(target_, "player", L"hunter22", 16));
  CLoginWindow window;
  EXPECT_FALSE(RestoreLogin(window.get(), nullptr));
  EXPECT_FALSE(IsWindowVisible(window.Control(IDC_CHECKSAVE)));
  EXPECT_EQ(window.Text(IDC_USERNAME), "");
  EXPECT_EQ(window.Text(IDC_PASSWORD), "");

  // Filled in, so that storing nothing cannot be put down to empty fields.
  window.SetLogin("player", "hunter22");
  // Set before the start, because the client receives a copy of the environment as it is at that
  // moment.
  CProbeEnvironment probe(config.Folder().File("probe.log"));
  CLIENTSTARTCONTEXT context = {window.get(), nullptr, 0, 0, nullptr};
  EXPECT_TRUE(StartClient(context, false, "probe_client.exe", ""));
  string saved = config.UserFile();
  EXPECT_NE(saved.find("CheckSave=0"), string::npos);
  EXPECT_EQ(saved.find("UserName"), string::npos);
  // Forgetting covers the credential planted before the start, not just the configuration keys.
  EXPECT_EQ(ReadFromOutside(target_), "");
}

TEST_F(LoginFormTest, PolicyNoCredentialsRemovesTheFormAndKeepsTheCredential) {
  // In contrast to the policy above, this one leaves saved data alone: the controls are destroyed,
  // and a start neither rewrites CheckSave nor deletes the credential.
  CTestConfig config("login-form", "PolicyNoCredentials=1\r\nCheckSave=1\r\nUserName=player\r\n" + PasswordKeys());
  ASSERT_TRUE(PlantCredential(target_, "player", L"hunter22", 16));
  CLoginWindow window;
  EXPECT_FALSE(RestoreLogin(window.get(), nullptr));
  EXPECT_EQ(window.Control(IDC_USERNAME), nullptr);
  EXPECT_EQ(window.Control(IDC_PASSWORD), nullptr);
  EXPECT_EQ(window.Control(IDC_CHECKSAVE), nullptr);
  // Taken right before the call, so that just the allocations of the attaching count.
  uint64_t blocks = CurrentBlocks();
  AttachLoginAutoComplete(window.get());
  EXPECT_EQ(CurrentBlocks(), blocks) << "no auto-complete list without the fields";

  CProbeEnvironment probe(config.Folder().File("probe.log"));
  CLIENTSTARTCONTEXT context = {window.get(), nullptr, 0, 0, nullptr};
  EXPECT_TRUE(StartClient(context, false, "probe_client.exe", ""));
  EXPECT_NE(ReadFromOutside(target_), "") << "a start without login touches no credential";
  EXPECT_NE(config.UserFile().find("CheckSave=1"), string::npos);
}

TEST_F(LoginFormTest, TypedPasswordOf30CharactersIsStoredAs23) {
  CTestConfig config("login-form", PasswordKeys());
  CLoginWindow window;
  window.SetChecked(true);
  // The first 23 of the 30 characters end at W. A longer password would be useless in storage,
  // since restoring ignores a blob of more than 46 bytes.
  window.SetLogin("player", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  CProbeEnvironment probe(config.Folder().File("probe.log"));
  CLIENTSTARTCONTEXT context = {window.get(), nullptr, 0, 0, nullptr};
  EXPECT_TRUE(StartClient(context, false, "probe_client.exe", ""));
  EXPECT_EQ(ReadFromOutside(target_),
            "user=player\npassword=" + Utf16Hex("ABCDEFGHIJKLMNOPQRSTUVW") + "\npersist=2\n");
}

TEST_F(LoginFormTest, MissingCredentialManagerStoresAndRestoresNothing) {
  CTestConfig config("login-form", "CheckSave=1\r\n" + PasswordKeys());
  // As on a system without the Credential Manager; put back whatever happens.
  struct CMISSING {
    // The member initializers save the current pointers before the constructor body replaces them.
    // The destructor puts them back even when a failed assertion leaves the test early, so later
    // tests get the real functions.
    PFNCREDREADA read = g_pfnCredReadA;
    PFNCREDWRITEA write = g_pfnCredWriteA;
    CMISSING() {
      g_pfnCredReadA = CredReadAMissing;
      g_pfnCredWriteA = CredWriteAMissing;
    }
    ~CMISSING() {
      g_pfnCredReadA = read;
      g_pfnCredWriteA = write;
    }
  } missing;
  {
    CLoginWindow window;
    // Ticked, so that the missing function, and not the box, is the reason why nothing is stored.
    window.SetChecked(true);
    SaveLogin(window.get(), "player", "hunter22");
  }
  EXPECT_EQ(ReadFromOutside(target_), "");
  // Works in spite of the replaced pointers, because PlantCredential calls CredWriteA directly.
  ASSERT_TRUE(PlantCredential(target_, "player", L"hunter22", 16));
  {
    CLoginWindow window;
    // The configuration held no UserName at first; the save in the block above wrote it without
    // needing the Credential Manager.
    EXPECT_TRUE(RestoreLogin(window.get(), nullptr)) << "the saved user name is still shown";
    EXPECT_EQ(window.Text(IDC_PASSWORD), "");
  }
}

TEST_F(LoginFormTest, CheckStateKeeperIsInstalledBeforeTheBoxIsTicked) {
  CTestConfig config("login-form", "CheckSave=1\r\n");
  CLoginWindow window;
  // Static because a lambda without captures can reach these but not ordinary locals.
  static HWND installedOn = nullptr;
  // Starts as true, so the check below also fails when the callback never runs.
  static bool checkedWhenInstalled = true;
  // False although the box gets ticked: no user name or password was there to restore.
  EXPECT_FALSE(RestoreLogin(window.get(), [](HWND box) {
    installedOn = box;
    checkedWhenInstalled = SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }));
  EXPECT_EQ(installedOn, window.Control(IDC_CHECKSAVE));
  EXPECT_FALSE(checkedWhenInstalled);
  EXPECT_TRUE(window.Checked());
}

TEST(AutoCompleteList, EnumeratesNothing) {
  uint64_t blocks = CurrentBlocks();
  CAutoCompleteList* list = CAutoCompleteList::Create();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->QueryInterface(IID_IEnumString, nullptr), E_INVALIDARG);
  // A junk value shows that a refused interface sets the pointer to null and does not leave it as
  // it was.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(list->QueryInterface(IID_IAutoComplete, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  ASSERT_EQ(list->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // Release reports the references left: QueryInterface added one, and the one from Create
  // remains.
  EXPECT_EQ(unknown->Release(), 1u);

  LPOLESTR strings[2] = {};
  // Starts at 9 to prove that Next writes the count even when it delivers nothing.
  ULONG fetched = 9;
  EXPECT_EQ(list->Next(2, strings, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(list->Next(1, strings, nullptr), S_FALSE);
  EXPECT_EQ(list->Next(0, strings, nullptr), S_FALSE);
  // The count pointer may be null for at most one string; with more, the caller could not tell how
  // many arrived.
  EXPECT_EQ(list->Next(2, strings, nullptr), E_INVALIDARG);
  EXPECT_EQ(list->Skip(5), S_OK);
  EXPECT_EQ(list->Reset(), S_OK);
  IEnumString* clone = nullptr;
  ASSERT_EQ(list->Clone(&clone), S_OK);
  EXPECT_EQ(clone->Next(1, strings, &fetched), S_FALSE);
  // The clone has a reference count of its own, so releasing it to zero leaves the list usable.
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(list->Release(), 0u);
  EXPECT_EQ(CurrentBlocks(), blocks);
}

TEST_F(LoginFormTest, EmptyAutoCompleteOnBothFieldsLivesAsLongAsThey) {
  CTestConfig config("login-form", "");
  // Read after the configuration is loaded, whose own allocations would otherwise be counted.
  uint64_t blocks = CurrentBlocks();
  {
    CLoginWindow window;
    EXPECT_EQ(AttachEmptyAutoComplete(window.get(), IDC_USERNAME), S_OK);
    EXPECT_EQ(AttachEmptyAutoComplete(window.get(), IDC_PASSWORD), S_OK);
    // One block for each field: the list is kept alive by the control's auto-completion and not by
    // the test.
    EXPECT_EQ(CurrentBlocks(), blocks + 2) << "each field holds its list";
  }
  // The window's destructor destroyed the two edits, which released their lists.
  EXPECT_EQ(CurrentBlocks(), blocks) << "the lists go with the fields";
}

}  // namespace
