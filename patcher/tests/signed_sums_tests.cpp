// The signed sums as sha256sum writes them, and every way a text can fail to be them.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "patcher/signed_sums.h"
#include "support/allocator.h"

namespace {

using std::string;

const string kA(64, 'a');
const string kB = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";

struct PARSED {
  SignedSumsResult result;
  uint32_t line;
};

PARSED Parse(const string& text, CSignedSums* sums) {
  char* copy = static_cast<char*>(Duplicate(text.data(), text.size() + 1));
  PARSED parsed = {SignedSumsResult::NoMemory, 0};
  if (copy) parsed.result = sums->Adopt(copy, text.size(), &parsed.line);
  return parsed;
}

TEST(SignedSums, LinesOfSha256sumInEitherLineEndAndMode) {
  struct CASE {
    const char* what;
    string text;
    size_t count;
  } cases[] = {
      {"LF", kA + "  plist.txt\n" + kB + "  data/readme.txt\n", 2},
      {"CR LF", kA + "  plist.txt\r\n" + kB + "  data/readme.txt\r\n", 2},
      {"both in one text", kA + "  plist.txt\r\n" + kB + "  data/readme.txt\n", 2},
      {"no line end after the last", kA + "  plist.txt\n" + kB + "  data/readme.txt", 2},
      {"the binary mode's marker", kA + " *plist.txt\n", 1},
      {"a name with blanks", kA + "  data/a b.txt\n", 1},
      {"nothing at all", "", 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    CSignedSums sums;
    PARSED parsed = Parse(c.text, &sums);
    ASSERT_EQ(parsed.result, SignedSumsResult::Ok) << "line " << parsed.line;
    EXPECT_TRUE(sums.IsActive());
    EXPECT_EQ(sums.Count(), c.count);
  }
  CSignedSums sums;
  ASSERT_EQ(Parse(kA + "  plist.txt\r\n" + kB + "  data/readme.txt\r\n" + kA + "  data/a b.txt", &sums).result,
            SignedSumsResult::Ok);
  const SIGNEDSUM* readme = sums.Find("data/readme.txt");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->digest[0], 0x01);
  EXPECT_EQ(readme->digest[31], 0xEF);
  EXPECT_EQ(readme->line, 2u);
  ASSERT_NE(sums.Find("data/a b.txt"), nullptr);
  EXPECT_EQ(sums.Find("data/README.txt"), nullptr) << "names compare byte for byte";
  EXPECT_EQ(sums.Find("data/readme.tx"), nullptr);
  EXPECT_EQ(sums.Find("readme.txt"), nullptr);
}

TEST(SignedSums, AnythingElseIsRefusedWithItsLine) {
  struct CASE {
    const char* what;
    string text;
    SignedSumsResult result;
    uint32_t line;
  } cases[] = {
      {"one blank", kA + "  plist.txt\n" + kA + " b.txt\n", SignedSumsResult::SyntaxError, 2},
      {"a tab", kA + "\t plist.txt\n", SignedSumsResult::SyntaxError, 1},
      {"a short hash", kA.substr(1) + "  plist.txt\n", SignedSumsResult::SyntaxError, 1},
      {"not hexadecimal", string(63, 'a') + "g  plist.txt\n", SignedSumsResult::SyntaxError, 1},
      {"no name", kA + "  \n", SignedSumsResult::SyntaxError, 1},
      {"an empty line", kA + "  a.txt\n\n" + kA + "  b.txt\n", SignedSumsResult::SyntaxError, 2},
      {"a lone CR ending a line", kA + "  a.txt\r" + kA + "  b.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"sha256sum's escaped form", "\\" + kA + "  a\\\\b.txt\n", SignedSumsResult::SyntaxError, 1},
      {"the BSD form", "SHA256 (a.txt) = " + kA + "\n", SignedSumsResult::SyntaxError, 1},
      {"a byte-order mark", "\xEF\xBB\xBF" + kA + "  a.txt\n", SignedSumsResult::SyntaxError, 1},
      {"a NUL in a name", kA + "  a" + string(1, '\0') + "b.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"a parent step", kA + "  a.txt\n" + kA + "  data/../../secret.txt\n", SignedSumsResult::NameNotAllowed, 2},
      {"only a parent step", kA + "  ..\n", SignedSumsResult::NameNotAllowed, 1},
      {"an absolute name", kA + "  /etc/passwd\n", SignedSumsResult::NameNotAllowed, 1},
      {"a back-slash", kA + "  data\\a.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"a drive", kA + "  C:/a.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"an escape", kA + "  %2e%2e/a.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"a query", kA + "  a.txt?x=1\n", SignedSumsResult::NameNotAllowed, 1},
      {"an empty step", kA + "  data//a.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"a step of a dot", kA + "  ./a.txt\n", SignedSumsResult::NameNotAllowed, 1},
      {"a folder", kA + "  data/\n", SignedSumsResult::NameNotAllowed, 1},
      {"a name twice", kA + "  a.txt\n" + kB + "  b.txt\n" + kB + "  a.txt\n", SignedSumsResult::DuplicateName, 3},
      {"a name twice with the same hash", kA + "  a.txt\r\n" + kA + " *a.txt\r\n", SignedSumsResult::DuplicateName, 2},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    CSignedSums sums;
    PARSED parsed = Parse(c.text, &sums);
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_FALSE(sums.IsActive());
    EXPECT_EQ(sums.Find("a.txt"), nullptr);
  }
}

TEST(SignedSums, NamesTheSigningToolMaySign) {
  struct CASE {
    const char* name;
    bool allowed;
  } cases[] = {
      {"plist.txt", true}, {"data/sub/f.txt", true}, {"a b.txt", true}, {"..a", true}, {"a..b/c", true},
      {".hidden", true}, {"", false}, {"/a", false}, {"a/", false}, {"a/./b", false}, {"a/../b", false},
      {"..", false}, {"a\\b", false}, {"c:x", false}, {"a%20b", false}, {"a#b", false}, {"a\tb", false},
      {"a\x7F", false},
  };
  for (const CASE& c : cases) EXPECT_EQ(IsSignedSumName(c.name, strlen(c.name)), c.allowed) << c.name;
  EXPECT_TRUE(IsSignedSumName(string(1023, 'a').c_str(), 1023));
  EXPECT_FALSE(IsSignedSumName(string(1024, 'a').c_str(), 1024)) << "longer than a URL carries";
}

TEST(SignedSums, ALargeTextTakesRoomBelowItsOwnSize) {
  string text;
  for (int i = 0; i < 50000; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "files/%05d.bin", i);
    text += kA + "  " + name + "\n";
  }
  MEMSTATS before = {};
  GetAllocatorStatistics(&before);
  CSignedSums sums;
  ASSERT_EQ(Parse(text, &sums).result, SignedSumsResult::Ok);
  MEMSTATS after = {};
  GetAllocatorStatistics(&after);
  EXPECT_EQ(sums.Count(), 50000u);
  EXPECT_NE(sums.Find("files/49999.bin"), nullptr);
  EXPECT_NE(sums.Find("files/00000.bin"), nullptr);
  // The copy of the text and the array of its sums.
  EXPECT_LT(after.peakBytes - before.currentBytes, 2 * text.size());
}

}  // namespace
