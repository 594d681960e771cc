// Signed patches against nginx, with sites that openssl and sha256sum signed (the
// signing fixtures): the operator tool's headless run and the real launcher in its
// window, from the good set to every way a site can fail to be the operator's. A
// refused section applies nothing: the game folder, its state file included, stays
// byte for byte as it was.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config_init.h"
#include "config/tests/config_test_util.h"
#include "config/profile_backend.h"
#include "patcher/patch_process.h"
#include "patcher/patch_signature.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/dialog_driver.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

namespace {

using std::map;
using std::string;
using std::vector;

constexpr DWORD kTimeout = 60000;
const char kComplete[] = "Patch process complete.";

string Fixture(const string& relative) {
  string bytes;
  EXPECT_TRUE(ReadWholeFile(BinaryPath(("fixtures\\signing\\" + relative).c_str()), &bytes)) << relative;
  return bytes;
}

// A site's files by their names below "WebPath".
typedef map<string, string> SITE;

SITE GoodSite() {
  SITE site;
  for (const char* name : {"plist.txt", "data/readme.txt", "maps.zip", "plist.txt.sha256", "plist.txt.sha256.sig"}) {
    string relative = string("site\\") + name;
    for (char& c : relative)
      if (c == '/') c = '\\';
    site[name] = Fixture(relative);
  }
  return site;
}

void Flip(SITE* site, const string& name, size_t offset) { (*site)[name][offset] ^= 0x01; }

// The sums and signature of one of the fixture's variants in place of the good ones.
void UseSums(SITE* site, const string& variant) {
  (*site)["plist.txt.sha256"] = Fixture("variants\\" + variant + ".sha256");
  (*site)["plist.txt.sha256.sig"] = Fixture("variants\\" + variant + ".sha256.sig");
}

// Every file of a folder and below by its relative path, without the launcher's own.
void Snapshot(const string& folder, const string& prefix, map<string, string>* files) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (prefix.empty() && (name == "tovanel.exe" || name == "tovanel.bini" || name == "tovanel.ini")) continue;
    // The download store: files that passed their check wait there for the next run,
    // and are no part of the installation.
    if (prefix.empty() && name == "tovanel.parts") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Snapshot(folder + "\\" + name, prefix + name + "/", files);
    } else {
      ReadWholeFile(folder + "\\" + name, &(*files)[prefix + name]);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

map<string, string> Snapshot(const string& folder) {
  map<string, string> files;
  Snapshot(folder, "", &files);
  return files;
}

// The BIni form of an INI text, made without the operator tool's checks.
string CompiledWithoutChecks(const string& ini) { return CompileIni(ini); }

string State(uint32_t value) { return string(reinterpret_cast<const char*>(&value), 4); }

// What a game folder holds before the run, and after the good set was applied.
map<string, string> GameBefore(uint32_t state) {
  return {{"main.inf", State(state)}, {"old.txt", "old file\n"}, {"readme.txt", "read me, version 1\n"}};
}
map<string, string> GameAfterAll() {
  return {{"main.inf", State(3)},
          {"readme.txt", "read me, version 2\n"},
          {"maps/one.txt", "map one\n"},
          {"maps/two.txt", "map two\n"}};
}
map<string, string> GameAfterFirst() {
  return {{"main.inf", State(1)}, {"old.txt", "old file\n"}, {"readme.txt", "read me, version 2\n"}};
}

enum class Outcome { Refused, Unchanged, AppliedAll, AppliedFirst };

struct CASE {
  const char* what;
  std::function<void(SITE*)> edit;
  string window;  // the launcher's last status text
  string tool;    // what the tool prints
  Outcome outcome;
  bool launcher = false;  // also run the real launcher
  uint32_t state = 0;
  bool mirror = false;  // the files come from a second host name
  bool keyless = false;
};

string NotSigned(const char* name) { return string(name) + " is not signed by the operator."; }

class SignedPatches : public ::testing::Test {
 protected:
  SignedPatches() : game_("signed-game"), config_("signed-config") {}

  static string Configuration(const string& path, const CASE& c) {
    string host = TestServerHost(TestServer::Http);
    string site = c.mirror ? host + ";localhost:" + std::to_string(TestServerPort(TestServer::Http)) : host;
    string key = c.keyless ? "" : "PatchSignatureKey=" + Fixture("keys\\a.b64") + "\r\n";
    return "[Loriat]\r\nConfigIsReady=1\r\n" + key +
           "[Loriat.Patchers.MAIN]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\nWebList=plist.txt\r\n"
           "WebPath=" + path + "\r\nWebSite=" + site + "\r\nWebProt=http\r\nWebListVer=1\r\n";
  }

  // Serves the case's site below /signed/<name>/ and fills the game folder; the
  // configuration's text.
  string Prepare(const CASE& c, const string& name) {
    SITE site = GoodSite();
    if (c.edit) c.edit(&site);
    ServedFolder(("signed/" + name).c_str());
    for (const auto& file : site) EXPECT_TRUE(WriteServedFile("signed/" + name + "/" + file.first, file.second));
    for (const auto& file : GameBefore(c.state)) EXPECT_TRUE(WriteWholeFile(game_.File(file.first.c_str()), file.second));
    return Configuration("/signed/" + name + "/", c);
  }

  void Clean() {
    RemoveTree(game_.Path());
    CreateDirectoryA(game_.Path().c_str(), nullptr);
  }

  void Expect(const CASE& c) {
    map<string, string> expected = c.outcome == Outcome::AppliedAll     ? GameAfterAll()
                                   : c.outcome == Outcome::AppliedFirst ? GameAfterFirst()
                                                                        : GameBefore(c.state);
    EXPECT_EQ(Snapshot(game_.Path()), expected);
  }

  void RunTool(const CASE& c, int number) {
    SCOPED_TRACE("tovanel-tool patch");
    Clean();
    string ini = Prepare(c, std::to_string(number) + "-tool");
    ASSERT_TRUE(WriteWholeFile(config_.File("signed.ini"), ini));
    string output;
    int code = RunProcess("\"" + BinaryPath("app/tovanel-tool.exe") + "\" patch \"" + config_.File("signed.ini") +
                              "\" \"" + game_.Path() + "\"",
                          nullptr, kTimeout, &output);
    bool complete = c.outcome != Outcome::Refused;
    EXPECT_EQ(code, complete ? 0 : 1) << output;
    EXPECT_NE(output.find(c.tool), string::npos) << output;
    if (complete) {
      EXPECT_EQ(output.find("not signed"), string::npos) << output;
    }
    Expect(c);
  }

  // The launcher with the configuration built in beside it, as "tovanel.bini" (the
  // user file never sets the key).
  void RunLauncher(const CASE& c, int number) {
    SCOPED_TRACE("launcher");
    Clean();
    string ini = Prepare(c, std::to_string(number) + "-launcher");
    ASSERT_TRUE(WriteWholeFile(config_.File("signed.ini"), ini));
    string output;
    ASSERT_EQ(RunProcess("\"" + BinaryPath("app/tovanel-tool.exe") + "\" bini compile \"" + config_.File("signed.ini") +
                             "\" \"" + game_.File("tovanel.bini") + "\"",
                         nullptr, kTimeout, &output),
              0)
        << output;
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), game_.File("tovanel.exe").c_str(), FALSE));
    CLauncherProcess launcher;
    ASSERT_TRUE(launcher.Start(game_.File("tovanel.exe"), "", game_.Path()));
    HWND window = launcher.WaitForWindow(kTimeout);
    ASSERT_NE(window, nullptr);
    vector<string> seen;
    EXPECT_TRUE(WaitForStatusText(window, c.window, kTimeout, &seen)) << ControlText(window, IDC_STATUSBAR);
    CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath(("signed-launcher-" + std::to_string(number) + ".bmp").c_str()));
    if (c.outcome == Outcome::Refused) {
      // A refusal is a failure the window marks, and nothing runs after it.
      for (const string& text : seen) EXPECT_NE(text, kComplete);
    }
    RequestClose(window);
    DWORD code = 1;
    EXPECT_TRUE(launcher.WaitForExit(kTimeout, &code));
    EXPECT_EQ(code, 0u);
    Expect(c);
  }

  CTestFolder game_;
  CTestFolder config_;
};

TEST_F(SignedPatches, OnlyWhatTheOperatorSignedReachesTheGameFolder) {
  ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
  const string badSignature = "plist.txt is not signed by the operator (the signature does not verify";
  const CASE cases[] = {
      // What the operator published, signed by openssl.
      {"the good set", nullptr, kComplete, kComplete, Outcome::AppliedAll, true},
      {"a changed byte in a patch file", [](SITE* s) { Flip(s, "maps.zip", 40); }, NotSigned("maps.zip"),
       "maps.zip is not signed by the operator (its SHA-256 differs", Outcome::Refused, true},
      {"a changed byte in the list", [](SITE* s) { Flip(s, "plist.txt", 8); }, NotSigned("plist.txt"),
       "plist.txt is not signed by the operator (its SHA-256 differs", Outcome::Refused, true},
      {"a changed byte in the sums", [](SITE* s) { Flip(s, "plist.txt.sha256", 3); }, NotSigned("plist.txt"),
       badSignature, Outcome::Refused, true},
      {"a changed byte in the signature", [](SITE* s) { Flip(s, "plist.txt.sha256.sig", 12); },
       NotSigned("plist.txt"), badSignature, Outcome::Refused, true},
      {"a file missing from the sums", [](SITE* s) { UseSums(s, "missing-file"); }, NotSigned("maps.zip"),
       "maps.zip is not signed by the operator (it is not in the signed sums)", Outcome::Refused, true},
      {"sums signed by another key", [](SITE* s) { UseSums(s, "other-key"); }, NotSigned("plist.txt"),
       badSignature, Outcome::Refused, true},
      {"an unsigned site",
       [](SITE* s) {
         s->erase("plist.txt.sha256");
         s->erase("plist.txt.sha256.sig");
       },
       NotSigned("plist.txt"), "plist.txt is not signed by the operator (its signed sums", Outcome::Refused,
       true},
      {"a mirror serving a changed file", [](SITE* s) { Flip(s, "data/readme.txt", 0); },
       NotSigned("data/readme.txt"), "data/readme.txt is not signed by the operator (its SHA-256 differs",
       Outcome::Refused, true, 0, true},
      // Signatures of the wrong length or form.
      {"a signature cut by a byte",
       [](SITE* s) { s->at("plist.txt.sha256.sig").pop_back(); }, NotSigned("plist.txt"),
       "plist.txt is not signed by the operator (the signature is not a DER", Outcome::Refused},
      {"a signature with a byte added", [](SITE* s) { s->at("plist.txt.sha256.sig") += '\0'; },
       NotSigned("plist.txt"), "plist.txt is not signed by the operator (the signature is not a DER",
       Outcome::Refused},
      {"a signature of 64 raw bytes", [](SITE* s) { s->at("plist.txt.sha256.sig") = string(64, '\x5A'); },
       NotSigned("plist.txt"), "plist.txt is not signed by the operator (the signature is not a DER",
       Outcome::Refused},
      {"an empty signature", [](SITE* s) { s->at("plist.txt.sha256.sig").clear(); }, NotSigned("plist.txt"),
       "plist.txt is not signed by the operator (the signature is not a DER", Outcome::Refused},
      {"a signature file of 1 MiB", [](SITE* s) { s->at("plist.txt.sha256.sig") = string(1 << 20, '\x30'); },
       NotSigned("plist.txt"), "plist.txt is not signed by the operator (the signature is not a DER",
       Outcome::Refused},
      {"sums without their signature", [](SITE* s) { s->erase("plist.txt.sha256.sig"); },
       NotSigned("plist.txt"), "plist.txt is not signed by the operator (its signed sums", Outcome::Refused},
      {"a signature without its sums", [](SITE* s) { s->erase("plist.txt.sha256"); }, NotSigned("plist.txt"),
       "plist.txt is not signed by the operator (its signed sums", Outcome::Refused},
      // Signed by the operator, but not sums a launcher can take.
      {"a name on two lines", [](SITE* s) { UseSums(s, "duplicate"); }, "Failed to parse plist.txt.sha256 on line 4",
       "Failed to parse plist.txt.sha256 on line 4", Outcome::Refused},
      {"a name that leaves WebPath", [](SITE* s) { UseSums(s, "leaving"); },
       "Failed to parse plist.txt.sha256 on line 4", "Failed to parse plist.txt.sha256 on line 4", Outcome::Refused},
      {"an absolute name", [](SITE* s) { UseSums(s, "absolute"); }, "Failed to parse plist.txt.sha256 on line 4",
       "Failed to parse plist.txt.sha256 on line 4", Outcome::Refused},
      {"a line that is not HASH  NAME", [](SITE* s) { UseSums(s, "malformed"); },
       "Failed to parse plist.txt.sha256 on line 4", "Failed to parse plist.txt.sha256 on line 4", Outcome::Refused},
      // Signed sums in every accepted form.
      {"sums with CR LF line ends", [](SITE* s) { UseSums(s, "crlf"); }, kComplete, kComplete, Outcome::AppliedAll},
      {"sums of 200,000 lines (16 MB)", [](SITE* s) { UseSums(s, "big"); }, kComplete, kComplete,
       Outcome::AppliedAll},
      // An older list the operator signed, replayed.
      {"an older list after a newer one",
       [](SITE* s) {
         (*s)["plist.txt"] = Fixture("old\\plist.txt");
         (*s)["plist.txt.sha256"] = Fixture("old\\plist.txt.sha256");
         (*s)["plist.txt.sha256.sig"] = Fixture("old\\plist.txt.sha256.sig");
       },
       kComplete, kComplete, Outcome::Unchanged, false, 3},
      {"an older list to a player behind it",
       [](SITE* s) {
         (*s)["plist.txt"] = Fixture("old\\plist.txt");
         (*s)["plist.txt.sha256"] = Fixture("old\\plist.txt.sha256");
         (*s)["plist.txt.sha256.sig"] = Fixture("old\\plist.txt.sha256.sig");
       },
       kComplete, kComplete, Outcome::AppliedFirst},
      // A "stop" entry ends the run: what follows waits, and needs no sum yet.
      {"a stop entry before a file the sums lack",
       [](SITE* s) {
         for (const char* name : {"plist.txt", "plist.txt.sha256", "plist.txt.sha256.sig"})
           (*s)[name] = Fixture(string("stop\\") + name);
       },
       kComplete, kComplete, Outcome::AppliedFirst},
      // Without a key nothing changes.
      {"no key, an unsigned site",
       [](SITE* s) {
         s->erase("plist.txt.sha256");
         s->erase("plist.txt.sha256.sig");
       },
       kComplete, kComplete, Outcome::AppliedAll, false, 0, false, true},
      {"no key, damaged sums", [](SITE* s) { Flip(s, "plist.txt.sha256", 3); }, kComplete, kComplete,
       Outcome::AppliedAll, false, 0, false, true},
  };
  int number = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    ++number;
    RunTool(c, number);
    if (c.launcher) RunLauncher(c, number);
  }
}

// The configuration check: a key that is not a P-256 public key stops all patching,
// the same as an invalid patcher section.
class SignatureKeySetting : public ::testing::Test {
 protected:
  void SetUp() override { GlobalConfig()->Init(&g_profileBackend); }
  void TearDown() override { ConfigRelease(); }
  void Configure(const string& key) {
    ASSERT_TRUE(GlobalConfig()->Set("Loriat", "PatchSignatureKey", key.c_str()));
    for (const char* name : {"A", "B"}) {
      string section = string("Loriat.Patchers.") + name;
      ASSERT_TRUE(GlobalConfig()->Set(section.c_str(), "WebPath", "/p/"));
      ASSERT_TRUE(GlobalConfig()->Set(section.c_str(), "WebProt", "http"));
    }
  }
};

TEST_F(SignatureKeySetting, AKeyThatIsNotP256StopsEverySection) {
  struct KEYCASE {
    const char* what;
    string key;
    bool valid;
  } cases[] = {
      {"openssl's P-256 key", Fixture("keys\\a.b64"), true},
      {"none", "", true},
      {"a P-384 key", Fixture("keys\\p384.b64"), false},
      {"an RSA key", Fixture("keys\\rsa.b64"), false},
      {"a point off the curve", Fixture("keys\\a-off-curve.b64"), false},
      {"a compressed point", Fixture("keys\\a-compressed.b64"), false},
      {"not base64", "not a key", false},
  };
  for (const KEYCASE& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.key);
    CPatcherList sections;
    const char* name = nullptr;
    const char* message = nullptr;
    EXPECT_EQ(ReadPatcherSections(&sections, &name, &message), c.valid);
    EXPECT_EQ(sections.Count(), c.valid ? 2u : 0u);
    EXPECT_EQ(CheckPatchSignatureKeySetting() == nullptr, c.valid);
    if (!c.valid) {
      EXPECT_STREQ(name, "A");
      EXPECT_STREQ(message, "PatchSignatureKey is not a valid P-256 public key.");
    }
    PATCHSIGNATUREKEY read;
    ReadPatchSignatureKey(&read);
    EXPECT_EQ(read.required, !c.key.empty());
    EXPECT_EQ(read.valid, c.valid && !c.key.empty());
  }
}

TEST_F(SignatureKeySetting, TheSectionCheckShowsItInABoxCaptionedWithTheSection) {
  Configure(Fixture("keys\\p384.b64"));
  struct CALL {
    CPatcherList sections;
    bool result = true;
  } call;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* data) -> DWORD {
        CALL* c = static_cast<CALL*>(data);
        c->result = ValidatePatcherSection("A", nullptr, &c->sections);
        return 0;
      },
      &call, 0, nullptr);
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(GetCurrentProcessId(), "A", 20000, &box));
  // This test program carries no string table: the English text stands in for it.
  EXPECT_EQ(box.text, "PatchSignatureKey is not a valid P-256 public key.");
  EXPECT_EQ(box.icon, "error");
  EXPECT_TRUE(PressMessageBoxButton(box.window, IDOK));
  ASSERT_EQ(WaitForSingleObject(thread, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(thread);
  EXPECT_FALSE(call.result);
  EXPECT_EQ(call.sections.Count(), 0u);
}

// The real launcher with such a key built in: its box, in the player's language (the
// English table here), captioned with the first section's name; nothing is fetched.
TEST_F(SignedPatches, TheLauncherRefusesToPatchWithAKeyThatIsNotP256) {
  CASE c = {"a P-384 key", nullptr, "", "", Outcome::Unchanged};
  for (const auto& file : GameBefore(0)) ASSERT_TRUE(WriteWholeFile(game_.File(file.first.c_str()), file.second));
  string ini = Configuration("/signed/never/", c);
  size_t at = ini.find("PatchSignatureKey=") + 18;
  ini.replace(at, ini.find("\r\n", at) - at, Fixture("keys\\p384.b64"));
  // bini compile refuses it, so the launcher gets it as INI text beside it: a ".bini"
  // written without the tool's check.
  ASSERT_TRUE(WriteWholeFile(config_.File("bad.ini"), ini));
  string output;
  EXPECT_EQ(RunProcess("\"" + BinaryPath("app/tovanel-tool.exe") + "\" bini compile \"" + config_.File("bad.ini") +
                           "\" \"" + game_.File("tovanel.bini") + "\"",
                       nullptr, kTimeout, &output),
            1)
      << output;
  ASSERT_TRUE(WriteWholeFile(game_.File("tovanel.bini"), CompiledWithoutChecks(ini)));
  ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), game_.File("tovanel.exe").c_str(), FALSE));
  CLauncherProcess launcher;
  ASSERT_TRUE(launcher.Start(game_.File("tovanel.exe"), "", game_.Path()));
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(launcher.Id(), "MAIN", kTimeout, &box));
  EXPECT_EQ(box.text, "The patch signature key (PatchSignatureKey) is not a valid P-256 public key.");
  EXPECT_EQ(box.icon, "error");
  PressMessageBoxButton(box.window, IDOK);
  HWND window = launcher.WaitForWindow(kTimeout);
  ASSERT_NE(window, nullptr);
  RequestClose(window);
  DWORD code = 1;
  EXPECT_TRUE(launcher.WaitForExit(kTimeout, &code));
  Expect(c);
  string log;
  ReadWholeFile(NginxAccessLog(), &log);
  EXPECT_EQ(log.find("/signed/never/"), string::npos) << "nothing was fetched";
}

}  // namespace
