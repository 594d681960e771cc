// What the launcher would never read, as the operator tool's commands report it: a
// misspelt key, a key in the wrong section and an unknown section, each with its
// section and line; warnings that let the command go on, refusals with --strict that
// write nothing.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_catalogue.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;
using std::vector;

const char kTypos[] =
    "[Loriat]\r\n"
    "ConfigIsReady=1\r\n"
    "FontSzie=9\r\n"
    "InfFile=main.inf\r\n"
    "[Loriat.Buttons.START#1]\r\n"
    "ActionType=4\r\n"
    "[Loriat.Buttonz.HELP]\r\n"
    "X=1\r\n"
    "Y=2\r\n";

// As the INI text tells them; a BIni document has no lines.
vector<string> Expected(bool lines) {
  auto at = [&](const char* line) { return lines ? string(", line ") + line : string(); };
  // One warning of each kind: a near miss with a suggestion, a known key in a section that does
  // not take it, and a section unknown as a whole. X and Y inside Buttonz get no entry of their
  // own, which keeps the total at the 3 that the strict refusal reports.
  return {"warning: unknown key FontSzie in [Loriat]" + at("3") + " (did you mean FontSize?)",
          "warning: unknown key InfFile in [Loriat]" + at("4") + " (a key of [Loriat.Patchers.NAME])",
          "warning: unknown section [Loriat.Buttonz.HELP]" + at("7") + ": the launcher never reads it"};
}

// googletest builds a new fixture object for each test, so files written by one test are not left
// to another through folder_.
class ConfigWarningsTest : public ::testing::Test {
 protected:
  // Returns the tool's exit code, which the tests compare with 0 or 1. The arguments are pasted
  // into the command line as they are, so a caller quotes a path that may contain spaces; bare
  // file names refer to the test folder.
  int Tool(const string& arguments, string* output) {
    return RunProcess("\"" + BinaryPath("app\\tovanel-tool.exe") + "\" " + arguments, folder_.Path().c_str(), 60000,
                      output);
  }
  bool Exists(const char* name) const { return GetFileAttributesA(folder_.File(name).c_str()) != INVALID_FILE_ATTRIBUTES; }
  CTestFolder folder_{"config-warnings"};
};

TEST_F(ConfigWarningsTest, EachCommandNamesWhatTheLauncherNeverReadsAndStrictRefusesIt) {
  ASSERT_TRUE(WriteWholeFile(folder_.File("typos.ini"), kTypos));
  string output;
  // Compiled without --strict, so the faulty keys pass into the BIni document that the third case
  // brands from. This has to run before the loop.
  ASSERT_EQ(Tool("bini compile typos.ini typos.bini", &output), 0) << output;
  ASSERT_TRUE(CreateDirectoryA(folder_.File("game").c_str(), nullptr));
  const string plain = "\"" + BinaryPath("app\\tovanel.exe") + "\"";
  // A row with strict set must also name a written file: the strict half below uses that name
  // without a null check.
  struct CASE {
    const char* what;
    string arguments;
    const char* written;  // what the command writes; null: nothing
    bool lines;
    bool strict;          // the command takes --strict
  } cases[] = {
      {"bini compile", "bini compile typos.ini out.bini", "out.bini", true, true},
      {"brand from INI", "brand " + plain + " typos.ini launcher.exe", "launcher.exe", true, true},
      {"brand from BIni", "brand " + plain + " typos.bini launcher.exe", "launcher.exe", false, true},
      {"the configuration check of patch", "patch typos.ini game", nullptr, true, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first so that Exists proves this run wrote the file; both brand rows write
    // launcher.exe. The result is ignored because there may be nothing to delete yet.
    if (c.written) DeleteFileA(folder_.File(c.written).c_str());
    EXPECT_EQ(Tool(c.arguments, &output), 0) << output;
    for (const string& warning : Expected(c.lines)) EXPECT_NE(output.find(warning), string::npos) << output;
    if (c.written) {
      EXPECT_TRUE(Exists(c.written)) << "the warnings do not stop it";
    }
    if (!c.strict) continue;
    // The run without --strict has just written this file. Left in place, it would make the check
    // that nothing is written fail.
    DeleteFileA(folder_.File(c.written).c_str());
    EXPECT_EQ(Tool(c.arguments + " --strict", &output), 1) << output;
    for (const string& warning : Expected(c.lines)) EXPECT_NE(output.find(warning), string::npos) << output;
    EXPECT_NE(output.find("3 unknown keys or sections; --strict writes nothing"), string::npos) << output;
    EXPECT_FALSE(Exists(c.written)) << "nothing is written";
    WIN32_FIND_DATAA found;
    // The search is expected to fail. The message below reads found only when the expectation
    // fails, which is when FindFirstFileA has filled it in.
    HANDLE search = FindFirstFileA(folder_.File("~*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file is left: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
}

TEST_F(ConfigWarningsTest, AConfigurationOfKnownKeysGivesNoWarning) {
  string output;
  // With --strict an unknown key would end in exit code 1, so the 0 already shows the sample is
  // accepted; the search of the output then rules out a warning that did not change the code.
  ASSERT_EQ(Tool("bini compile \"" + SourcePath("resources\\sample\\sample.ini") + "\" sample.bini --strict", &output), 0)
      << output;
  EXPECT_EQ(output.find("warning"), string::npos) << output;
}

// tovanel-tool keys prints the catalogue the checks use, a row a line.
TEST_F(ConfigWarningsTest, KeysListsTheCatalogue) {
  string output;
  ASSERT_EQ(Tool("keys", &output), 0) << output;
  size_t count = 0;
  // The expected rows come from the catalogue linked into the test, so a key added there is
  // checked without a change here.
  const CONFIGKEYINFO* rows = ConfigKeyCatalogue(&count);
  for (size_t i = 0; i < count; ++i) {
    string start = string(ConfigSectionKindText(rows[i].section)) + "\t" + rows[i].name + "\t" +
                   ConfigValueTypeText(rows[i].type) + "\t";
    // The newline put before both strings ties the match to the start of a line, and lets the
    // first line of the output match too.
    EXPECT_NE(("\n" + output).find("\n" + start), string::npos) << start;
  }
  // A whole row, tabs included: section, name, type, default, an empty column for notes, and the
  // summary. The next check shows that notes column filled.
  EXPECT_NE(output.find("[Loriat]\tFontSize\tnumber\t9\t\tpoint size of the window font\r\n"), string::npos) << output;
  EXPECT_NE(output.find("[Loriat]\t_MiscInfoLastAgreed\tnumber\t0\tuser file only, written back\t"), string::npos);
  EXPECT_NE(output.find("[Loriat.PatchRenameList]\t(any)\t"), string::npos);
  ASSERT_EQ(Tool("help", &output), 0);
  EXPECT_NE(output.find("  keys "), string::npos) << output;
}

// tovanel-tool help KEY: the catalogue's reference of a key, found by the forms an
// operator writes; an unknown key is named with the catalogue's suggestion.
TEST_F(ConfigWarningsTest, HelpGivesOneKeysReferenceByAnyNameAnOperatorWrites) {
  struct CASE {
    const char* argument;
    vector<string> headers;  // the "[section] key" lines printed, in order; none: refused
    const char* error;       // what the refusal says
  } cases[] = {
      {"WebSite", {"[Loriat.Patchers.NAME] WebSite"}, nullptr},
      {"fontsize", {"[Loriat] FontSize"}, nullptr},
      {"Loriat.FontSize", {"[Loriat] FontSize"}, nullptr},
      {"Loriat.IDC_USERNAME.DisplayName", {"[Loriat] IDC_USERNAME.DisplayName"}, nullptr},
      {"IDC_USERNAME.X", {"[Loriat] IDC_USERNAME.X"}, nullptr},
      {"Loriat.Buttons.ActionType", {"[Loriat.Buttons.NAME] ActionType"}, nullptr},
      {"Loriat.Buttons.START#1.ActionType", {"[Loriat.Buttons.NAME] ActionType"}, nullptr},
      {"loriat.browsers.news.url", {"[Loriat.Browsers.NAME] Url"}, nullptr},
      {"Patchers.InfFile", {"[Loriat.Patchers.NAME] InfFile"}, nullptr},
      {"X", {"[Loriat.Buttons.NAME] X", "[Loriat.Browsers.NAME] X"}, nullptr},
      {"FontSize=10", {"[Loriat] FontSize"}, nullptr},
      {"Loriat.PatchRenameList", {"[Loriat.PatchRenameList] (any)"}, nullptr},
      {"_MiscInfoLastAgreed", {"[Loriat] _MiscInfoLastAgreed"}, nullptr},
      {"FontSzie", {}, "tovanel-tool: unknown configuration key FontSzie (did you mean FontSize?)"},
      {"Loriat.Buttons.ActoinType", {},
       "tovanel-tool: unknown configuration key Loriat.Buttons.ActoinType (did you mean Loriat.Buttons.ActionType?)"},
      {"Loriat.InfFile", {}, "tovanel-tool: Loriat.InfFile: InfFile is no key of [Loriat]; it is a key of "
                             "[Loriat.Patchers.NAME]"},
      {"Loriat.Browsers.ActionType", {}, "ActionType is no key of [Loriat.Browsers.NAME]; it is a key of "
                                         "[Loriat.Buttons.NAME]"},
      {"Titel", {}, "tovanel-tool: unknown configuration key Titel; tovanel-tool keys lists every key"},
      {"Loriat.Buttons.", {}, "tovanel-tool: unknown configuration key Loriat.Buttons."},
  };
  // The table covers names in another case, with or without the section, with an instance such as
  // START#1 that is answered as NAME, and with a value attached, as in FontSize=10. X belongs to
  // two sections and must print both.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.argument);
    string output;
    int code = Tool(string("help \"") + c.argument + "\"", &output);
    EXPECT_EQ(code, c.headers.empty() ? 1 : 0) << output;
    size_t at = 0;
    for (const string& header : c.headers) {
      // Searching from the end of the previous header enforces the order: for X, the Buttons
      // header must come before the Browsers one. The line end in the pattern keeps a longer key
      // name from matching.
      size_t found = output.find(header + "\r\n", at);
      EXPECT_NE(found, string::npos) << header << " in\n" << output;
      if (found != string::npos) at = found + header.size();
    }
    if (c.error) {
      EXPECT_NE(output.find(c.error), string::npos) << output;
    }
  }
}

// The whole reference of a key: type, default, example and the catalogue's text, the
// same words the guide's reference shows.
TEST_F(ConfigWarningsTest, HelpPrintsTheCataloguesRow) {
  string output;
  ASSERT_EQ(Tool("help PatchSignatureKey FontSize", &output), 0) << output;
  // The example is taken from the catalogue row instead of being repeated here, so the pointer is
  // checked before the expectation below reads it.
  const CONFIGKEYINFO* key = FindConfigKeyInfo(CONFIGSECTION_LAUNCHER, "PatchSignatureKey");
  ASSERT_NE(key, nullptr);
  EXPECT_NE(output.find("[Loriat] PatchSignatureKey\r\n  type:    text, never from the user file\r\n"
                        "  default: (empty)\r\n  example: " + string(key->example) + "\r\n\r\n"),
            string::npos) << output;
  EXPECT_NE(output.find("[Loriat] FontSize\r\n  type:    number\r\n  default: 9\r\n  example: FontSize=10\r\n\r\n"
                        "  point size of the window font. Points at the screen's DPI"),
            string::npos) << output;
  // Wrapped for a console of 80 columns, every word kept.
  string words;
  size_t lines = 0;
  // FontSize is asked for last, so its text runs to the end of the output and the loop can read
  // until there. If the text is not found, at is npos, the loop does not run and the line count
  // below fails.
  for (size_t at = output.find("  point size"); at < output.size();) {
    size_t end = output.find("\r\n", at);
    if (end == string::npos) end = output.size();
    string line = output.substr(at, end - at);
    EXPECT_LE(line.size(), 80u) << line;
    // Drops the two spaces of indent and joins the lines with one space, undoing the wrapping.
    // Each line must hold at least those two characters, since substr throws past the end.
    words += (words.empty() ? "" : " ") + line.substr(2);
    ++lines;
    at = end + 2;
  }
  // More than one line shows that the text really was wrapped, so the width check had something to
  // prove.
  EXPECT_GT(lines, 1u);
  const CONFIGKEYINFO* size = FindConfigKeyInfo(CONFIGSECTION_LAUNCHER, "FontSize");
  // Equality with the summary, a full stop and the details shows that wrapping neither lost,
  // repeated nor reordered a word.
  EXPECT_EQ(words, string(size->summary) + ". " + size->details);
  // help COMMAND is the command's usage.
  ASSERT_EQ(Tool("help keys", &output), 0) << output;
  EXPECT_NE(output.find("usage: tovanel-tool keys "), string::npos) << output;
}

}  // namespace
