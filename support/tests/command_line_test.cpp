/*
 * Checks three text splitters against tables of inputs and expected pieces. Split and Tokens wrap
 * the array-producing calls and copy their results into std::string vectors, so that whole results
 * can be compared at once. SplitFirstArgument and Tokenize take writable text, so their cases are
 * copied into a local string first. Output variables often start with an impossible value, which
 * shows that the call itself wrote them.
 */
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocator.h"

namespace {

std::vector<std::string> Split(const char* text) {
  int count = -1;
  char** argv = nullptr;
  EXPECT_TRUE(SplitCommandLine(text, &count, &argv));
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(argv[i]);
  // Empty text leaves argv null, so the terminator check and the Free apply only when there is an
  // array. The strings are copied into out before that one Free.
  if (argv) {
    EXPECT_EQ(argv[count], nullptr);
    Free(argv);
  }
  return out;
}

TEST(SplitCommandLine, Cases) {
  // A doubled quote inside quotes gives one quote, and a closing quote ends the argument even with
  // no space after it, so "ab"cd gives ab and cd. A tab does not separate, a backslash does not
  // escape, and a leading space stays in the first argument.
  struct { const char* text; std::vector<std::string> args; } cases[] = {
      {"a \"b c\" d", {"a", "b c", "d"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"a  b", {"a", "b"}},
      {"a\tb", {"a\tb"}},
      {"a\\\"b", {"a\\\"b"}},
      {"\"open to the end", {"open to the end"}},
      {" lead", {" lead"}},
      {"tovanel.exe -tovanel:noui -- user pass", {"tovanel.exe", "-tovanel:noui", "--", "user", "pass"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.args) << c.text;
}

TEST(SplitCommandLine, EmptyTextGivesNoArray) {
  int count = -1;
  char** argv = reinterpret_cast<char**>(1);
  EXPECT_TRUE(SplitCommandLine("", &count, &argv));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(argv, nullptr);
}

TEST(SplitFirstArgument, Cases) {
  // A closing quote must be followed by a space or the end, so "a"b fails. Each flag lets its kind
  // of escaped quote pass without ending the argument, but the escape stays in the result. When
  // only spaces follow, rest is null.
  struct { const char* text; unsigned flags; const char* first; const char* rest; } cases[] = {
      {"game.exe  -x", 0, "game.exe", "-x"},
      {"\"C:\\My Game\\g.exe\" a b", 0, "C:\\My Game\\g.exe", "a b"},
      {"\"never closed", 0, nullptr, nullptr},
      {"\"a\"b", 0, nullptr, nullptr},
      {"\"a\\\"b\" c", SPLITARG_BACKSLASH_QUOTE, "a\\\"b", "c"},
      {"\"a\"\"b\" c", SPLITARG_DOUBLED_QUOTE, "a\"\"b", "c"},
      {"alone", 0, "alone", nullptr},
      {"last   ", 0, "last", nullptr},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    char* rest = reinterpret_cast<char*>(1);
    char* first = SplitFirstArgument(&text[0], c.flags, &rest);
    if (!c.first) {
      EXPECT_EQ(first, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(first, nullptr) << c.text;
    EXPECT_STREQ(first, c.first) << c.text;
    if (c.rest) {
      ASSERT_NE(rest, nullptr) << c.text;
      EXPECT_STREQ(rest, c.rest) << c.text;
    } else {
      EXPECT_EQ(rest, nullptr) << c.text;
    }
  }
}

TEST(SplitFirstArgument, NoWriteLeavesTextUnchanged) {
  char text[] = "one two";
  char* rest = nullptr;
  char* first = SplitFirstArgument(text, SPLITARG_NO_WRITE, &rest);
  EXPECT_EQ(first, text);
  EXPECT_STREQ(text, "one two");
  EXPECT_STREQ(rest, "two");
}

std::vector<std::string> Tokens(const char* input, unsigned flags, bool* fit = nullptr) {
  std::string sizing = input;
  size_t count = 0;
  Tokenize(&sizing[0], ';', nullptr, 0, &count, flags);
  std::string text = input;
  // The spare slot keeps array.data() non-null even for a count of 0, since a null array is how
  // the sizing call above is made.
  std::vector<char*> array(count + 1);
  size_t again = 0;
  bool ok = Tokenize(&text[0], ';', array.data(), count, &again, flags);
  EXPECT_EQ(again, count);
  if (fit) *fit = ok;
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(array[i]);
  return out;
}

TEST(Tokenize, Cases) {
  // Empty tokens at the front or in the middle are dropped, but a separator at the end still gives
  // a last empty token, and empty text gives one empty token.
  struct { const char* text; unsigned flags; std::vector<std::string> tokens; } cases[] = {
      {"PolicyNoUserConfigList;DevMode", 0, {"PolicyNoUserConfigList", "DevMode"}},
      {"PolicyNoUserConfigList;DevMode", TOKENIZE_SKIP_FIRST, {"DevMode"}},
      {"A;;B", 0, {"A", "B"}},
      {"A;", 0, {"A", ""}},
      {";A", 0, {"A"}},
      {"", 0, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text, c.flags), c.tokens) << c.text;
}

TEST(Tokenize, SmallArrayReportsEveryTokenAndFails) {
  char text[] = "a;b;c";
  char* array[2];
  size_t count = 0;
  // The count is the number needed, 3, not the 2 stored, so a caller can size a larger array from
  // it.
  EXPECT_FALSE(Tokenize(text, ';', array, 2, &count, 0));
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(array[0], "a");
  EXPECT_STREQ(array[1], "b");
}

}  // namespace
