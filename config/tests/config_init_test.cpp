// Filling the global store from its sources: precedence, protected keys, "_" keys,
// letter case, the user file and the write-back setters.
#include "config/config_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_keys.h"
#include "config/config_records.h"
#include "config/tests/config_test_util.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;
using std::vector;

// A copy of the launcher with resources added, loaded as a data file: ConfigInit then
// finds its "CONFIG+" and "CONFIG" resources as in the real executable.
class CResourceModule {
 public:
  // Any failure returns early and leaves module_ null, so a test must check get() before it relies
  // on the resources. An empty string leaves out the resource of that kind.
  CResourceModule(const string& path, const string& biniResource, const string& iniResource) {
    if (!CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), path.c_str(), FALSE)) return;
    HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!update) return;
    bool ok = true;
    if (!biniResource.empty())
      ok = ok && UpdateResourceA(update, MAKEINTRESOURCEA(10), "CONFIG+", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                 const_cast<char*>(biniResource.data()), static_cast<DWORD>(biniResource.size()));
    if (!iniResource.empty())
      ok = ok && UpdateResourceA(update, MAKEINTRESOURCEA(10), "CONFIG", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                 const_cast<char*>(iniResource.data()), static_cast<DWORD>(iniResource.size()));
    // The second argument means "discard", so a failed update is thrown away. The call stands
    // first in the condition because it must run even when ok is false, or the update handle would
    // stay open.
    if (!EndUpdateResourceA(update, !ok) || !ok) return;
    // Loading as a data file maps the copy for resource lookups without running any of its code.
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~CResourceModule() { if (module_) FreeLibrary(module_); }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

size_t CountTempFiles(const char* pattern) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((string(temp) + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  size_t n = 0;
  // FindFirstFileA has already delivered the first match, so the count is raised before the next
  // one is asked for.
  do ++n; while (FindNextFileA(search, &found));
  FindClose(search);
  return n;
}

bool ListSection(CConfigStore*, CONFIGSECTION*, const char* name, void* user) {
  static_cast<vector<string>*>(user)->push_back(name);
  return true;
}

// The names come in the order of the store's enumeration, and the tests compare whole vectors, so
// they check the order of sections as well as their spelling.
vector<string> Sections() {
  vector<string> names;
  GlobalConfig()->EnumerateSections(ListSection, &names);
  return names;
}

class ConfigInitTest : public ::testing::Test {
 protected:
  ConfigInitTest() : folder_("config-init") {}
  void SetUp() override { blocks_ = CurrentBlocks(); }
  void TearDown() override {
    // The store's own blocks must be gone before the count is compared. Some tests have already
    // released it by now, so a second ConfigRelease must do no harm.
    ConfigRelease();
    EXPECT_EQ(CurrentBlocks(), blocks_) << "allocator blocks leaked";
  }
  string Path(const char* name) const { return folder_.File(name); }
  // The paths in places point into local strings that end with this call. UserConfigPath is read
  // after Init returns, so ConfigInitFrom has to keep its own copy of the user path.
  bool Init(HMODULE module = nullptr) {
    string bini = Path("tovanel.bini");
    string user = Path("tovanel.ini");
    CONFIGPLACES places = {module, bini.c_str(), user.c_str()};
    return ConfigInitFrom(places);
  }
  // A failed ASSERT in a helper returns from the helper only. The test is marked as failed but
  // runs on without the file.
  void WriteBini(const string& ini) { ASSERT_TRUE(WriteWholeFile(Path("tovanel.bini"), CompileIni(ini))); }
  void WriteUser(const string& ini) { ASSERT_TRUE(WriteWholeFile(Path("tovanel.ini"), ini)); }

  CTestFolder folder_;
  uint64_t blocks_ = 0;
};

TEST_F(ConfigInitTest, WithoutAnySourceOnlyTheFontSizeDefaultIsThere) {
  ASSERT_TRUE(Init());
  // The section exists only because the default font size is stored in it. Putting the default
  // there must not mark the store as changed, as the IsDirty check below shows.
  EXPECT_EQ(Sections(), (vector<string>{"Loriat"}));
  EXPECT_EQ(GetFontSize(), 9);
  EXPECT_STREQ(GetConfigText("Loriat", "ConfigIsReady"), "");
  EXPECT_FALSE(GetConfigIsReady());
  EXPECT_STREQ(UserConfigPath(), Path("tovanel.ini").c_str());
  EXPECT_FALSE(GlobalConfig()->IsDirty());
}

// The user file replaces single keys, not the section: FontSize goes from 11 to 14, while Tahoma,
// which the user file does not mention, stays.
TEST_F(ConfigInitTest, BiniBesideTheExecutableAndUserFileOverride) {
  WriteBini("[Loriat]\nConfigIsReady=1\nFontSize=11\nFontFace=Tahoma\n");
  WriteUser("[Loriat]\r\nFontSize=14\r\n");
  ASSERT_TRUE(Init());
  EXPECT_TRUE(GetConfigIsReady());
  EXPECT_EQ(GetFontSize(), 14);
  EXPECT_STREQ(GetFontFace(), "Tahoma");
}

// The list is split at semicolons, and it protects itself only if it names its own key. In the
// second case it holds just "DevMode", so DevMode stays 7 but the list's text becomes "user". The
// last case shows that empty entries are skipped.
TEST_F(ConfigInitTest, ProtectedKeysStayAsBuilt) {
  struct CASE {
    const char* list;
    const char* devMode;  // what the store holds after the user file
    const char* policy;
  } cases[] = {
      {"PolicyNoUserConfigList;DevMode", "7", "PolicyNoUserConfigList;DevMode"},
      {"DevMode", "7", "user"},
      // No blanks are trimmed: " DevMode" protects nothing, but matching ignores case.
      {"PolicyNoUserConfigList; DevMode", "99", "PolicyNoUserConfigList; DevMode"},
      {";;devmode;", "7", "user"},
  };
  for (const CASE& c : cases) {
    WriteBini(string("[Loriat]\nConfigIsReady=1\nDevMode=7\nPolicyNoUserConfigList=") + c.list + "\n");
    WriteUser("[Loriat]\r\nDevMode=99\r\nPolicyNoUserConfigList=user\r\nFontSize=12\r\n");
    ASSERT_TRUE(Init()) << c.list;
    EXPECT_STREQ(GetConfigText("Loriat", "DevMode"), c.devMode) << c.list;
    EXPECT_STREQ(GetPolicyNoUserConfigList(), c.policy) << c.list;
    // FontSize is in none of the lists, so the user's 12 must arrive each time; protection drops
    // single keys and not the whole user file.
    EXPECT_EQ(GetFontSize(), 12) << c.list;
    // Each case needs an empty store, or values of the case before could satisfy the checks.
    ConfigRelease();
  }
}

// A public key openssl made (ecparam -name prime256v1 -genkey, then ec -pubout).
const char kSignatureKey[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEXT3Hhc+JKH6KIMs0DzIbX0nCWebevbcGuJF/Nx4I2m2xFKZJeH91nyWge2lW5ojD5Wg5hEAk01E9K1uYYDF08g==";

TEST_F(ConfigInitTest, TheSignatureKeyComesOnlyFromABuiltInSource) {
  struct CASE {
    const char* what;
    string built;
    const char* user;
    const char* key;
  } cases[] = {
      {"the user file swaps it", string("PatchSignatureKey=") + kSignatureKey + "\n", "PatchSignatureKey=AAAA\r\n",
       kSignatureKey},
      {"the user file turns it off", string("PatchSignatureKey=") + kSignatureKey + "\n", "PatchSignatureKey=\r\n",
       kSignatureKey},
      {"the user file sets one", "", "PatchSignatureKey=AAAA\r\n", ""},
      {"even when the policy names other keys only", string("PolicyNoUserConfigList=DevMode\n"),
       "patchsignaturekey=AAAA\r\n", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBini("[Loriat]\nConfigIsReady=1\n" + c.built);
    WriteUser(string("[Loriat]\r\n") + c.user + "FontSize=12\r\n");
    ASSERT_TRUE(Init());
    EXPECT_STREQ(GetPatchSignatureKey(), c.key);
    EXPECT_EQ(GetFontSize(), 12) << "the rest of the user file still counts";
    ConfigRelease();
  }
}

TEST_F(ConfigInitTest, UnderscoreKeysBelongToTheUserFile) {
  WriteBini("[Loriat]\n_MiscInfoLastAgreed=5\nPolicyNoUserConfigList=_MiscInfoLastAgreed\n[Other]\n_X=1\nY=2\n");
  ASSERT_TRUE(Init());
  // The key was dropped while the document was read, so the getter sees a missing key and gives 0,
  // not 5.
  EXPECT_EQ(GetMiscInfoLastAgreed(), 0u) << "a built-in source cannot set it";
  EXPECT_STREQ(GetConfigText("Other", "_X"), "");
  EXPECT_STREQ(GetConfigText("Other", "Y"), "2");
  ConfigRelease();
  // The compiled document from above is still in the folder, so this run has both sources. The
  // value is the largest that 32 unsigned bits hold.
  WriteUser("[Loriat]\r\n_MiscInfoLastAgreed=4294967295\r\n");
  ASSERT_TRUE(Init());
  EXPECT_EQ(GetMiscInfoLastAgreed(), 0xFFFFFFFFu) << "the list cannot protect it from the user";
}

bool ListButton(uint32_t, const char*, const char* name, void* user) {
  static_cast<vector<string>*>(user)->push_back(name);
  return true;
}

// A section found without regard to case keeps its first spelling, so [loriat] adds to "Loriat"
// and START#1 takes the user's X=5. EXTRA is new and keeps the user's spelling
// "loriat.Buttons.EXTRA". EnumerateButtons compares its prefix with case, so it passes that
// section over and lists START#1 alone.
TEST_F(ConfigInitTest, UserSectionNamesMergeWithoutCaseButPrefixesKeepIt) {
  WriteBini("[Loriat]\nConfigIsReady=1\n[Loriat.Buttons.START#1]\nX=1\n");
  WriteUser("[loriat]\r\nFontSize=13\r\n[loriat.buttons.start#1]\r\nX=5\r\n[loriat.Buttons.EXTRA]\r\nX=2\r\n");
  ASSERT_TRUE(Init());
  EXPECT_EQ(Sections(), (vector<string>{"Loriat", "Loriat.Buttons.START#1", "loriat.Buttons.EXTRA"}));
  EXPECT_EQ(GetFontSize(), 13);
  vector<string> buttons;
  EnumerateButtons(ListButton, &buttons);
  EXPECT_EQ(buttons, (vector<string>{"START#1"}));
  BUTTONCONFIG start;
  GetButton("START#1", &start);
  EXPECT_EQ(start.x, 5);
}

// Section names that differ only in letter case in a document (as the operator tool
// wrote them before it merged such sections): every key keeps its value.
TEST_F(ConfigInitTest, BiniSectionsDifferingOnlyInCaseKeepTheirValues) {
  // The two cases swap the keys, so each key stands once in the second section, where a merge that
  // kept only the first section would lose it.
  struct CASE {
    const char* first[2];
    const char* second[2];
  } cases[] = {
      {{"FontSize", "10"}, {"ConfigIsReady", "1"}},
      {{"ConfigIsReady", "1"}, {"FontSize", "12"}},
  };
  for (const CASE& c : cases) {
    CTempDocument document;
    ASSERT_EQ(document->SetValue("Loriat", c.first[0], c.first[1]), SUP_OK);
    ASSERT_EQ(document->SetValue("loriat", c.second[0], c.second[1]), SUP_OK);
    // Makes sure the document really keeps both spellings apart; with one section the rest would
    // prove nothing about merging.
    ASSERT_EQ(document->SectionCount(), 2u);
    ASSERT_TRUE(WriteWholeFile(Path("tovanel.bini"), document.Saved(true)));
    ASSERT_TRUE(Init());
    EXPECT_TRUE(GetConfigIsReady()) << c.second[0];
    // The first letter tells which case runs: "FontSize" in the first section carries 10, in the
    // second 12.
    EXPECT_EQ(GetFontSize(), c.first[0][0] == 'F' ? 10 : 12) << c.second[0];
    EXPECT_EQ(Sections(), (vector<string>{"Loriat"}));
    ConfigRelease();
  }
}

// A 39 KB document whose body inflates to 20,000,000 records of one section, the last
// of them setting "ConfigIsReady": start-up reads it whole, and its memory follows the
// one key it holds, not the records.
TEST_F(ConfigInitTest, RepeatedRecordsCostNoMoreThanTheKeysTheyHold) {
  // Lengths are given because the data contains zero bytes, where a plain conversion to string
  // would stop. The last literal is 5 + 7 + 14 + 3 = 29 bytes. It is split before "1" because
  // "\01" would be read as one octal escape.
  string bini = PackBody(RepeatedRecords(string("\x00\xFF", 2), 20000000,
                                         string("\x00\x01\x02\xFF\xFF" "Loriat\0ConfigIsReady\0" "1\0\0", 29)));
  ASSERT_GT(bini.size(), 16u);
  ASSERT_LT(bini.size(), 40000u);
  ASSERT_TRUE(WriteWholeFile(Path("tovanel.bini"), bini));
  // Created after the document is built and written, directly before the start-up it has to judge.
  CPeakMeasure peak;
  ASSERT_TRUE(Init());
  // With the file below 40,000 bytes the limit is below 160,000. A single byte kept for each of
  // the 20,000,000 records would exceed it 125 times over.
  EXPECT_LT(peak.Peak(), 4 * bini.size());
  EXPECT_TRUE(GetConfigIsReady());
  EXPECT_EQ(Sections(), (vector<string>{"Loriat"}));
}

// The launcher itself beside a 194 KB document of 100,000,000 such records (which once
// asked for gigabytes and ended in the out-of-memory box): it starts and ends with 0.
TEST_F(ConfigInitTest, LauncherStartsBesideADocumentOfMillionsOfRecords) {
  string bini = PackBody(RepeatedRecords(string("\x00\xFF", 2), 100000000,
                                         string("\x00\x01\x02\xFF\xFF" "Loriat\0ConfigIsReady\0" "1\0\0", 29)));
  ASSERT_GT(bini.size(), 16u);
  ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), Path("tovanel.exe").c_str(), FALSE));
  ASSERT_TRUE(WriteWholeFile(Path("tovanel.bini"), bini));
  HANDLE process = nullptr;
  // The quotes keep a folder name with blanks from splitting the program path.
  ASSERT_TRUE(StartProcess("\"" + Path("tovanel.exe") + "\" -tovanel:noui", folder_.Path().c_str(), &process,
                           nullptr));
  DWORD code = 0;
  bool ended = WaitExitCode(process, 60000, &code);
  // Closed before the assertion, which would return from the test and leave the handle open.
  CloseHandle(process);
  ASSERT_TRUE(ended) << "the launcher still runs (a message box?)";
  EXPECT_EQ(code, 0u);
}

// Built-in sources are alternatives and are not merged: the first one found is the only one used.
// So OnlyIni and OnlyBini must be absent, not merely overridden, when "CONFIG+" is there.
TEST_F(ConfigInitTest, BuiltInResourcesComeFirst) {
  string plus = CompileIni("[Loriat]\nConfigIsReady=1\nFrom=CONFIG+\n");
  string ini = "[Loriat]\r\nConfigIsReady=1\r\nFrom=CONFIG\r\nOnlyIni=1\r\n";
  WriteBini("[Loriat]\nFrom=bini\nOnlyBini=1\n");
  {
    CResourceModule module(Path("both.exe"), plus, ini);
    ASSERT_NE(module.get(), nullptr) << "UpdateResource or LoadLibraryEx failed";
    ASSERT_TRUE(Init(module.get()));
    EXPECT_STREQ(GetConfigText("Loriat", "From"), "CONFIG+");
    EXPECT_STREQ(GetConfigText("Loriat", "OnlyIni"), "");
    EXPECT_STREQ(GetConfigText("Loriat", "OnlyBini"), "");
    ConfigRelease();
  }
  {
    // The count is compared with an earlier one and not with zero, since other files matching the
    // pattern may already be in the temporary folder.
    size_t before = CountTempFiles("~lrt*.tmp");
    CResourceModule module(Path("ini.exe"), string(), ini);
    ASSERT_NE(module.get(), nullptr);
    ASSERT_TRUE(Init(module.get()));
    EXPECT_STREQ(GetConfigText("Loriat", "From"), "CONFIG");
    EXPECT_STREQ(GetConfigText("Loriat", "OnlyBini"), "");
    EXPECT_EQ(CountTempFiles("~lrt*.tmp"), before) << "the temporary INI file is deleted";
  }
}

TEST_F(ConfigInitTest, DamagedBiniContributesNothingButDoesNotFail) {
  ASSERT_TRUE(WriteWholeFile(Path("tovanel.bini"), "BIni\x01\x01\x00\x00garbage that is no document"));
  ASSERT_TRUE(Init());
  // This section comes from the default font size alone, just as when there is no source at all.
  EXPECT_EQ(Sections(), (vector<string>{"Loriat"}));
}

TEST_F(ConfigInitTest, UnreadableSourcesFailAndReleaseTheStore) {
  WriteBini("[Loriat]\nConfigIsReady=1\n");
  // Share mode 0 keeps everyone else from opening the file while the handle is held. It exists but
  // cannot be read, which must fail, unlike a missing or damaged document.
  HANDLE locked = CreateFileA(Path("tovanel.bini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Init());
  CloseHandle(locked);
  // Not even the default font size may remain after a failed start.
  EXPECT_EQ(GlobalConfig()->FirstSection(), nullptr);
  EXPECT_STREQ(UserConfigPath(), "");
  // With the lock gone the same call succeeds, so the failure left nothing behind that blocks
  // another attempt.
  ASSERT_TRUE(Init());
  EXPECT_TRUE(GetConfigIsReady());
}

TEST_F(ConfigInitTest, SettersWriteOnlyTheirKeyToTheUserFile) {
  WriteBini("[Loriat]\nConfigIsReady=1\nUserName=fromBuiltIn\n");
  WriteUser("[Loriat]\r\nFontFace=Arial\r\nUserName=player\r\n");
  ASSERT_TRUE(Init());
  SetCheckSave(true);
  SetMediaForegroundMute(true);
  SetMiscInfoLastAgreed(4294967295u);
  SetUserName("hero");
  string text;
  // The file is read without any explicit save or release, so each setter must have written its
  // change by the time it returns.
  ASSERT_TRUE(ReadWholeFile(Path("tovanel.ini"), &text));
  EXPECT_NE(text.find("CheckSave=1"), string::npos) << text;
  EXPECT_NE(text.find("MediaForegroundMute=1"), string::npos) << text;
  EXPECT_NE(text.find("_MiscInfoLastAgreed=4294967295"), string::npos) << text;
  EXPECT_NE(text.find("UserName=hero"), string::npos) << text;
  EXPECT_EQ(text.find("ConfigIsReady"), string::npos) << "built-in keys are never written back";
  EXPECT_EQ(text.find("FontSize"), string::npos) << text;
  EXPECT_TRUE(GetCheckSave());
  EXPECT_EQ(GetMiscInfoLastAgreed(), 0xFFFFFFFFu);

  // Null removes the key from the user file. The store then gives an empty name and does not fall
  // back to "fromBuiltIn" while it runs.
  SetUserName(nullptr);
  ASSERT_TRUE(ReadWholeFile(Path("tovanel.ini"), &text));
  EXPECT_EQ(text.find("UserName"), string::npos) << text;
  EXPECT_STREQ(GetSavedUserName(), "");
  // False is written as "CheckSave=0"; unlike a null name, it does not remove the key.
  SetCheckSave(false);
  EXPECT_FALSE(GetCheckSave());
  ASSERT_TRUE(ReadWholeFile(Path("tovanel.ini"), &text));
  EXPECT_NE(text.find("CheckSave=0"), string::npos) << text;
}

}  // namespace
