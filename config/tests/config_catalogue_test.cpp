// The key catalogue held to the code that reads keys, and the key check that names
// what the launcher never reads.
#include "config/config_catalogue.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "config/config_check.h"
#include "config/config_init.h"
#include "config/config_keys.h"
#include "config/config_value.h"
#include "config/ini_text.h"
#include "config/profile_backend.h"
#include "tests/helpers/test_env.h"

namespace {

using std::set;
using std::string;
using std::vector;

const char* const kKindNames[] = {"launcher", "button", "browser", "patcher", "rename list"};
constexpr int kAnyKind = -1;

struct READKEY {
  int kind;  // a CONFIGSECTIONKIND, or kAnyKind where the call does not tell
  string key;
  string where;
};

// The product's source files (every folder's own, not its tests or benchmarks).
void SourceFiles(const string& folder, vector<string>* files) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != "tests" && name != "benchmarks") SourceFiles(folder + "\\" + name, files);
      continue;
    }
    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".cpp") == 0 || name.compare(name.size() - 2, 2, ".h") == 0))
      files->push_back(folder + "\\" + name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

bool EndsWith(const string& text, const string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The key names config_keys.h gives as constants named "k...Key" or "k...KeyName"
// (kPatchSignatureKeyName and the like): config_keys.cpp reads those keys through them.
vector<std::pair<string, string>> KeyNameConstants() {
  string text;
  EXPECT_TRUE(ReadWholeFile(SourcePath("config\\config_keys.h"), &text));
  const std::regex constant("constexpr const char (k\\w+Key(?:Name)?)\\[\\] = \"([^\"]+)\"");
  vector<std::pair<string, string>> constants;
  for (std::sregex_iterator i(text.begin(), text.end(), constant), none; i != none; ++i)
    constants.push_back({(*i)[1], (*i)[2]});
  return constants;
}

// Every key name the code passes to the configuration's readers and writers, as it
// writes them: the accessor helpers of config_keys.cpp (a literal, or a key constant of
// config_keys.h), the record readers of config_records.cpp (by the record they fill),
// and the store and generic reads with the "Loriat" section anywhere.
vector<READKEY> KeysTheCodeReads() {
  const vector<std::pair<string, string>> constants = KeyNameConstants();
  const std::regex identifier("\\bk\\w+\\b");
  vector<string> files;
  for (const char* folder : {"app", "config", "patcher", "launch", "ui", "browser", "media", "support"})
    SourceFiles(SourcePath(folder), &files);
  const std::regex helper("\\b(?:Text|Number|Boolean|Color|TextRef|SetUnsigned)\\(\\s*\"([^\"]+)\"");
  const std::regex record("\\b(?:Text|Number|Boolean|TextRef)\\(\\s*s\\s*,\\s*\"([^\"]+)\"");
  const std::regex recordFunction("\\bvoid Get(Button|Browser|Patcher)\\(");
  const std::regex launcherRead(
      "\\b(?:GetConfig(?:Text|Number|Boolean|Color|TextRef)|Get|Set|Delete)\\(\\s*kConfigSection\\s*,\\s*\"([^\"]+)\"");
  const std::regex otherRead("\\bGetConfig(?:Text|Number|Boolean|Color|TextRef)\\(\\s*[A-Za-z_][\\w.>-]*\\s*,\\s*\"([^\"]+)\"");
  vector<READKEY> keys;
  for (const string& file : files) {
    string text;
    EXPECT_TRUE(ReadWholeFile(file, &text)) << file;
    bool accessors = EndsWith(file, "config\\config_keys.cpp");
    bool records = EndsWith(file, "config\\config_records.cpp");
    int recordKind = kAnyKind;
    size_t lineNumber = 0;
    for (size_t at = 0; at < text.size(); ++lineNumber) {
      size_t end = text.find('\n', at);
      if (end == string::npos) end = text.size();
      string line = text.substr(at, end - at);
      at = end + 1;
      string where = file + ":" + std::to_string(lineNumber + 1);
      std::smatch match;
      if (records && std::regex_search(line, match, recordFunction))
        recordKind = match[1] == "Button" ? CONFIGSECTION_BUTTON
                     : match[1] == "Browser" ? CONFIGSECTION_BROWSER : CONFIGSECTION_PATCHER;
      auto all = [&](const std::regex& pattern, int kind) {
        for (std::sregex_iterator i(line.begin(), line.end(), pattern), none; i != none; ++i)
          keys.push_back({kind, (*i)[1], where});
      };
      bool launcher = std::regex_search(line, launcherRead);
      all(launcherRead, CONFIGSECTION_LAUNCHER);
      if (!launcher) all(otherRead, kAnyKind);
      if (accessors && !launcher) all(helper, CONFIGSECTION_LAUNCHER);
      if (accessors)
        for (std::sregex_iterator i(line.begin(), line.end(), identifier), none; i != none; ++i)
          for (const auto& constant : constants)
            if (constant.first == (*i)[0])
              keys.push_back({CONFIGSECTION_LAUNCHER, constant.second, where});
      if (records) all(record, recordKind);
    }
  }
  return keys;
}

bool InCatalogue(const READKEY& read) {
  if (read.kind != kAnyKind) return FindConfigKeyInfo(static_cast<CONFIGSECTIONKIND>(read.kind), read.key.c_str()) != nullptr;
  for (int kind = CONFIGSECTION_LAUNCHER; kind <= CONFIGSECTION_PATCHER; ++kind)
    if (FindConfigKeyInfo(static_cast<CONFIGSECTIONKIND>(kind), read.key.c_str())) return true;
  return false;
}

// The places of the fixed controls are read by one accessor that composes their names.
const char* const kControls[] = {kControlUserName, kControlPassword, kControlCheckSave, kControlStatusBar,
                                 kControlProgressBar};

bool IsControlPlaceKey(const string& key) {
  for (const char* control : kControls)
    for (const char* field : {".X", ".Y", ".W", ".H"})
      if (key == string(control) + field) return true;
  return false;
}

TEST(ConfigCatalogue, EveryKeyTheCodeReadsHasItsRowAndEveryRowIsRead) {
  vector<READKEY> reads = KeysTheCodeReads();
  ASSERT_GT(reads.size(), 60u) << "the scan finds the accessors";
  for (const READKEY& read : reads)
    EXPECT_TRUE(InCatalogue(read)) << read.where << ": the " << (read.kind == kAnyKind ? "configuration" : kKindNames[read.kind])
                                   << " key \"" << read.key
                                   << "\" has no row in config/config_catalogue.cpp: add one (see config_catalogue.h)";
  size_t count = 0;
  const CONFIGKEYINFO* rows = ConfigKeyCatalogue(&count);
  for (size_t i = 0; i < count; ++i) {
    const CONFIGKEYINFO& row = rows[i];
    if (row.section == CONFIGSECTION_LAUNCHER && IsControlPlaceKey(row.name)) continue;
    bool read = false;
    for (const READKEY& r : reads)
      if (r.key == row.name && (r.kind == row.section || r.kind == kAnyKind)) read = true;
    EXPECT_TRUE(read) << kKindNames[row.section] << " key \"" << row.name << "\" is in the catalogue, but no code reads it";
  }
}

// The composed names: each control's place, read back through the accessor.
TEST(ConfigCatalogue, TheControlPlacesAreTheRowsTheAccessorReads) {
  GlobalConfig()->Init(&g_profileBackend);
  int value = 1;
  for (const char* control : kControls)
    for (const char* field : {"X", "Y", "W", "H"})
      ASSERT_TRUE(GlobalConfig()->Set(kConfigSection, (string(control) + "." + field).c_str(), std::to_string(value++).c_str()));
  value = 1;
  for (const char* control : kControls) {
    SCOPED_TRACE(control);
    CONTROLPLACE place;
    GetControlPlace(control, &place);
    int32_t got[] = {place.x, place.y, place.w, place.h};
    const char* fields[] = {"X", "Y", "W", "H"};
    for (int i = 0; i < 4; ++i, ++value) {
      string key = string(control) + "." + fields[i];
      bool row = FindConfigKeyInfo(CONFIGSECTION_LAUNCHER, key.c_str()) != nullptr;
      EXPECT_EQ(got[i] == value, row) << key << (row ? " has a row but is not read" : " is read but has no row");
    }
  }
  ConfigRelease();
}

TEST(ConfigCatalogue, RowsAreWholeAndTheirDefaultsAreWhatTheAccessorsGive) {
  size_t count = 0;
  const CONFIGKEYINFO* rows = ConfigKeyCatalogue(&count);
  set<string> seen;
  for (size_t i = 0; i < count; ++i) {
    const CONFIGKEYINFO& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(seen.insert(std::to_string(row.section) + "/" + row.name).second) << "a second row";
    EXPECT_GT(strlen(row.summary), 10u);
    EXPECT_NE(ConfigSectionKindText(row.section)[0], '\0');
    EXPECT_NE(ConfigValueTypeText(row.type)[0], '\0');
    EXPECT_EQ((row.flags & CONFIGKEY_USER_ONLY) != 0, row.name[0] == '_') << "\"_\" keys are the user file's";
    if (row.type == CONFIGVALUE_NUMBER || row.type == CONFIGVALUE_BOOLEAN) {
      EXPECT_TRUE(strcmp(row.absent, "0") == 0 || strcmp(row.name, "FontSize") == 0) << row.absent;
    } else if (row.type == CONFIGVALUE_COLOR) {
      EXPECT_STREQ(row.absent, "invalid");
    } else if (row.type == CONFIGVALUE_TEXTREF && row.absent[0] == '#') {
      EXPECT_TRUE(std::regex_match(row.absent, std::regex("#[0-9]+"))) << "a string of the table: " << row.absent;
    } else {
      EXPECT_STREQ(row.absent, "");
    }
  }
  // The launcher's own start-up default, read through its accessor.
  ASSERT_TRUE(ConfigInitFrom({nullptr, nullptr, nullptr}));
  EXPECT_EQ(std::to_string(GetFontSize()), FindConfigKeyInfo(CONFIGSECTION_LAUNCHER, "FontSize")->absent);
  EXPECT_STREQ(GetUserNameDisplayName(),
               ResolveStringRef(FindConfigKeyInfo(CONFIGSECTION_LAUNCHER, "IDC_USERNAME.DisplayName")->absent));
  ConfigRelease();
}

// What the tool prints and the guide shows of a row: printable ASCII (any console's code
// page shows it), no "|" (the guide's tables), and an example of the row's own key
// whose value reads as the row's type.
void ExpectPrintable(const char* what, const char* text) {
  for (const char* p = text; *p; ++p)
    EXPECT_TRUE(*p >= 0x20 && *p < 0x7F && *p != '|') << what << ": character " << static_cast<int>(*p) << " in " << text;
}

void ExpectExampleOfItsType(const CONFIGKEYINFO& row) {
  string example = row.example;
  size_t equals = example.find('=');
  ASSERT_NE(equals, string::npos) << "an example is a line KEY=VALUE: " << example;
  if (row.section != CONFIGSECTION_RENAMELIST) {
    EXPECT_EQ(example.substr(0, equals), row.name) << "the example sets its own key";
  }
  string value = example.substr(equals + 1);
  EXPECT_FALSE(value.empty()) << example;
  switch (row.type) {
    case CONFIGVALUE_NUMBER:
    case CONFIGVALUE_BOOLEAN:
      EXPECT_TRUE(std::regex_match(value, std::regex("-?[0-9]+"))) << "a decimal number: " << example;
      EXPECT_EQ(std::to_string(ParseConfigNumber(value.c_str())), value) << example;
      if (row.type == CONFIGVALUE_BOOLEAN) {
        EXPECT_EQ(value, "1") << "a switch's example turns it on";
      }
      break;
    case CONFIGVALUE_COLOR:
      EXPECT_NE(ParseConfigColor(value.c_str()), CONFIG_COLOR_INVALID) << example;
      break;
    case CONFIGVALUE_TEXTREF:
      if (value[0] == '#') {
        EXPECT_TRUE(std::regex_match(value, std::regex("#[0-9]+"))) << example;
        EXPECT_STRNE(ResolveStringRef(value.c_str()), "") << "a string of the table: " << example;
      }
      break;
    default:
      break;
  }
}

TEST(ConfigCatalogue, EveryRowHasAnExampleAndTextsTheToolAndTheGuideShow) {
  size_t count = 0;
  const CONFIGKEYINFO* rows = ConfigKeyCatalogue(&count);
  vector<const CONFIGKEYINFO*> all;
  for (size_t i = 0; i < count; ++i) all.push_back(&rows[i]);
  all.push_back(ConfigRenameListInfo());
  for (const CONFIGKEYINFO* row : all) {
    SCOPED_TRACE(row->name);
    ExpectPrintable("summary", row->summary);
    ExpectPrintable("example", row->example);
    ExpectPrintable("details", row->details);
    ExpectExampleOfItsType(*row);
    // Backticks come in pairs: the guide shows them as code.
    for (const char* text : {row->summary, row->details})
      EXPECT_EQ(std::count(text, text + strlen(text), '`') % 2, 0) << text;
  }
  const CONFIGKEYINFO* rename = ConfigRenameListInfo();
  EXPECT_EQ(rename->section, CONFIGSECTION_RENAMELIST);
  EXPECT_STREQ(rename->name, "(any)");
  EXPECT_EQ(FindConfigKeyInfo(CONFIGSECTION_RENAMELIST, "(any)"), nullptr) << "no key of the catalogue's own";
}

TEST(ConfigCatalogue, SectionKindsAsTheLauncherFindsThem) {
  struct CASE {
    const char* section;
    int kind;  // -1: never read
  } cases[] = {
      {"Loriat", CONFIGSECTION_LAUNCHER},
      {"loriat", CONFIGSECTION_LAUNCHER},
      {"Loriat.Buttons.START#1", CONFIGSECTION_BUTTON},
      {"Loriat.Browsers.NEWS", CONFIGSECTION_BROWSER},
      {"Loriat.Patchers.MAIN", CONFIGSECTION_PATCHER},
      {"Loriat.PatchRenameList", CONFIGSECTION_RENAMELIST},
      {"LORIAT.PATCHRENAMELIST", CONFIGSECTION_RENAMELIST},
      {"loriat.buttons.START", -1},
      {"Loriat.Buttons.", -1},
      {"Loriat.Buttons", -1},
      {"Loriat.Buttonz.START", -1},
      {"Info", -1},
  };
  for (const CASE& c : cases) {
    CONFIGSECTIONKIND kind;
    bool known = ConfigSectionKindOf(c.section, &kind);
    EXPECT_EQ(known, c.kind >= 0) << c.section;
    if (known && c.kind >= 0) {
      EXPECT_EQ(kind, c.kind) << c.section;
    }
  }
}

void Collect(const char* message, void* user) { static_cast<vector<string>*>(user)->push_back(message); }

bool CheckKey(const char* section, const char* key, const char*, const INIPLACE* place, void* user) {
  static_cast<CConfigKeyCheck*>(user)->Key(section, key, place);
  return true;
}

vector<string> Warnings(string text) {
  vector<string> messages;
  CConfigKeyCheck check(Collect, &messages);
  text.push_back('\0');
  INIERROR error;
  EXPECT_TRUE(ParseIniTextWithPlaces(&text[0], text.size() - 1, CheckKey, &check, &error)) << error.message;
  EXPECT_EQ(check.Warnings(), messages.size());
  return messages;
}

TEST(ConfigKeyCheck, NamesEveryKeyAndSectionTheLauncherNeverReads) {
  struct CASE {
    const char* what;
    const char* ini;
    vector<string> expected;
  } cases[] = {
      {"a word the launcher does not know", "[Loriat]\nConfigIsReady=1\nFontSize=9\nTitel=Mine\n",
       {"unknown key Titel in [Loriat], line 4"}},
      {"a misspelt key", "[Loriat]\nFontSzie=9\nPolicyNoTryIcon=1\n",
       {"unknown key FontSzie in [Loriat], line 2 (did you mean FontSize?)",
        "unknown key PolicyNoTryIcon in [Loriat], line 3 (did you mean PolicyNoTrayIcon?)"}},
      {"a key in the wrong section",
       "[Loriat]\nInfFile=a.inf\nX=3\n[Loriat.Buttons.START#1]\nUrl=x\n[Loriat.Browsers.NEWS]\nActionType=1\n"
       "[Loriat.Patchers.MAIN]\nFontFace=Arial\n",
       {"unknown key InfFile in [Loriat], line 2 (a key of [Loriat.Patchers.NAME])",
        "unknown key X in [Loriat], line 3 (a key of [Loriat.Buttons.NAME] or [Loriat.Browsers.NAME])",
        "unknown key Url in [Loriat.Buttons.START#1], line 5 (a key of [Loriat.Browsers.NAME])",
        "unknown key ActionType in [Loriat.Browsers.NEWS], line 7 (a key of [Loriat.Buttons.NAME])",
        "unknown key FontFace in [Loriat.Patchers.MAIN], line 9 (a key of [Loriat])"}},
      {"an unknown section, named once", "[Loriat]\nConfigIsReady=1\n\n[Info]\nVersion=2\nAuthor=me\n",
       {"unknown section [Info], line 4: the launcher never reads it (its sections are [Loriat], "
        "[Loriat.Buttons.NAME], [Loriat.Browsers.NAME], [Loriat.Patchers.NAME] and [Loriat.PatchRenameList])"}},
      {"an item section in another letter case", "[loriat.buttons.START]\nX=1\n",
       {"unknown section [loriat.buttons.START], line 1: the launcher never reads it (it finds these sections "
        "only as Loriat.Buttons.NAME, in this letter case)"}},
      {"an item section without its name", "[Loriat.Patchers.]\nInfFile=a\n",
       {"unknown section [Loriat.Patchers.], line 1: the launcher never reads it (a section Loriat.Patchers.NAME "
        "needs the item's name after the dot)"}},
      {"the player's own key in a built-in configuration", "[Loriat]\n_MiscInfoLastAgreed=1\n",
       {"key _MiscInfoLastAgreed in [Loriat], line 2 belongs to the player's user file: the launcher ignores keys "
        "beginning with \"_\" everywhere else"}},
      {"keys in another letter case, and the rename list's files", "[loriat]\nfontsize=9\n[Loriat.PatchRenameList]\n"
       "old.txt=new.txt\n", {}},
      {"the progress bar's size, which comes from the skin", "[Loriat]\nIDC_PROGRESSBAR.X=1\nIDC_PROGRESSBAR.W=9\n",
       {"unknown key IDC_PROGRESSBAR.W in [Loriat], line 3 (did you mean IDC_PROGRESSBAR.X?)"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Warnings(c.ini), c.expected);
  }
}

// Every row of the catalogue, written in its section, is known.
TEST(ConfigKeyCheck, EveryCatalogueKeyInItsSectionPasses) {
  const char* const sections[] = {"Loriat", "Loriat.Buttons.START#1", "Loriat.Browsers.NEWS", "Loriat.Patchers.MAIN"};
  string ini;
  for (int kind = CONFIGSECTION_LAUNCHER; kind <= CONFIGSECTION_PATCHER; ++kind) {
    ini += string("[") + sections[kind] + "]\n";
    size_t count = 0;
    const CONFIGKEYINFO* rows = ConfigKeyCatalogue(&count);
    for (size_t i = 0; i < count; ++i)
      if (rows[i].section == kind && !(rows[i].flags & CONFIGKEY_USER_ONLY)) ini += string(rows[i].name) + "=1\n";
  }
  EXPECT_EQ(Warnings(ini), vector<string>());
}

TEST(ConfigKeyCheck, WithoutLinesTheMessagesLeaveThemOut) {
  vector<string> messages;
  CConfigKeyCheck check(Collect, &messages);
  check.Key("Loriat", "Titel", nullptr);
  check.Key("Info", "A", nullptr);
  check.Key("Info", "B", nullptr);
  EXPECT_EQ(messages, (vector<string>{"unknown key Titel in [Loriat]",
                                      "unknown section [Info]: the launcher never reads it (its sections are [Loriat], "
                                      "[Loriat.Buttons.NAME], [Loriat.Browsers.NAME], [Loriat.Patchers.NAME] and "
                                      "[Loriat.PatchRenameList])"}));
}

}  // namespace
