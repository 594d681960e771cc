/*
 * Runs the INI parser over text in memory and collects what it reports as "section/key=value"
 * strings. One test checks the accepted forms and their order, the other the line number given for
 * bad input.
 */
#include "config/ini_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::string;
using std::vector;

bool Collect(const char* section, const char* key, const char* value, void* user) {
  static_cast<vector<string>*>(user)->push_back(string(section) + "/" + key + "=" + value);
  return true;
}

bool Parse(string text, vector<string>* keys, INIERROR* error) {
  // The parser gets a writable copy with a NUL behind it, and a length that leaves this NUL out.
  text.push_back('\0');
  return ParseIniText(&text[0], text.size() - 1, Collect, keys, error);
}

TEST(IniText, ReadsSectionsAndKeysInFileOrder) {
  vector<string> keys;
  INIERROR error;
  ASSERT_TRUE(Parse("\xEF\xBB\xBF; comment\r\n[Loriat]\r\n  FontSize =  10 \r\nEmpty=\r\n"
                    "Quoted=\"  kept  \"\r\nEq=a=b\r\n\r\n[ Loriat.Buttons.START#1 ]  ; tail\n"
                    "DisplayName=#1005\n[loriat]\nLast=1",
                    &keys, &error));
  EXPECT_EQ(keys, (vector<string>{"Loriat/FontSize=10", "Loriat/Empty=", "Loriat/Quoted=  kept  ",
                                  "Loriat/Eq=a=b", "Loriat.Buttons.START#1/DisplayName=#1005",
                                  "Loriat/Last=1"}))
      << "a section repeated in another letter case keeps its first spelling";
}

TEST(IniText, BadLinesAreReportedWithTheirNumber) {
  struct CASE {
    const char* text;
    unsigned line;
  } cases[] = {
      {"Key=1\n", 1},
      {"[Loriat]\nno equals sign\n", 2},
      {"[Loriat\nA=1\n", 1},
      {"[]\n", 1},
      {"[Loriat]\n=value\n", 2},
      {"[Loriat]\nA=1\n[Other]\nA=1\n[loriat]\na=2\n", 6},
  };
  for (const CASE& c : cases) {
    vector<string> keys;
    INIERROR error;
    EXPECT_FALSE(Parse(c.text, &keys, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message, nullptr);
  }
  vector<string> keys;
  INIERROR error;
  EXPECT_FALSE(Parse(string("[S]\nA=1\0\n", 9), &keys, &error));
  EXPECT_EQ(error.line, 0u);
  EXPECT_TRUE(keys.empty()) << "nothing is reported before the text is known to be clean";
}

}  // namespace
