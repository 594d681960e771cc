#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexEncodeLower, NeedsRoomForTwoDigitsPerByteAndTheNul) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
  char out[9];
  ASSERT_TRUE(HexEncodeLower(out, sizeof(out), bytes, sizeof(bytes)));
  EXPECT_STREQ(out, "00ab7fff");
  EXPECT_FALSE(HexEncodeLower(out, 8, bytes, sizeof(bytes)));
  ASSERT_TRUE(HexEncodeLower(out, 1, bytes, 0));
  EXPECT_STREQ(out, "");
}

TEST(ParseNumbers, Cases) {
  // The used column counts blanks, sign and prefix as well as digits, so "  42z" uses 4. "-5"
  // wraps to 2^32 - 5. "0x" has no hex digit after the x, so just its 0 is read. Bases 1 and 37
  // are refused and use nothing.
  struct { const char* text; unsigned base; uint32_t value; size_t used; } cases[] = {
      {"0x1F", 0, 31, 4},     {"010", 0, 8, 3},          {"  42z", 10, 42, 4},
      {"99999999999", 10, 0xFFFFFFFFu, 11},              {"-5", 10, 0xFFFFFFFBu, 2},
      {"ff", 16, 255, 2},     {"0xff", 16, 255, 4},      {"zz", 10, 0, 0},
      {"12", 1, 0, 0},        {"12", 37, 0, 0},          {"0x", 0, 0, 1},
  };
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(ParseUnsigned(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  EXPECT_EQ(ParseSigned("-99999999999", nullptr, 10), INT32_MIN);
  EXPECT_EQ(ParseSigned("99999999999", nullptr, 10), INT32_MAX);
  EXPECT_EQ(ParseSigned("-2147483648", nullptr, 10), INT32_MIN);
  EXPECT_EQ(ParseSigned("-17", nullptr, 0), -17);
  uint32_t v = 7;
  // A failed read still stores 0 in v, so the 12 checked below comes from the second call.
  EXPECT_FALSE(ParseUnsignedChecked("x", &v, 10, nullptr));
  EXPECT_TRUE(ParseUnsignedChecked("12", &v, 10, nullptr));
  EXPECT_EQ(v, 12u);
  EXPECT_TRUE(IsDigits("1f", 2, 16));
  EXPECT_FALSE(IsDigits("1g", 2, 16));
  EXPECT_EQ(DigitValue('Z'), 35u);
  EXPECT_EQ(DigitValue('-'), 255u);
}

TEST(Copies, TruncateAndChecked) {
  char out[8];
  CopyTruncate(out, "0123456789", sizeof(out));
  EXPECT_STREQ(out, "0123456");
  EXPECT_FALSE(CopyChecked(out, "0123456789", sizeof(out)));
  EXPECT_TRUE(CopyChecked(out, "0123456", sizeof(out)));
  size_t used = 0;
  // The NUL at index 3 ends the count before all 7 characters are looked at; with a null
  // destination the call just measures.
  EXPECT_TRUE(CopyCounted("abc\0def", 7, nullptr, 0, &used));
  EXPECT_EQ(used, 3u);
  EXPECT_FALSE(CopyCounted("abcdef", 3, nullptr, 0, &used));
}

TEST(Lines, SplitAndTrim) {
  std::string text = "one\r\ntwo\rthree";
  char* rest = nullptr;
  EXPECT_STREQ(SplitLine(&text[0], &rest), "one");
  // Without a line feed the first carriage return ends the line.
  EXPECT_STREQ(SplitLine(rest, &rest), "two");
  EXPECT_STREQ(rest, "three");
  // "three" holds no line break, so rest becomes null, which is how a caller's loop knows it had
  // the last line.
  SplitLine(rest, &rest);
  EXPECT_EQ(rest, nullptr);
  char padded[] = " \t\v x y \f\r\n";
  TrimLeft(padded);
  TrimRight(padded);
  EXPECT_STREQ(padded, "x y");
}

TEST(Text, CaseSearchAndNibbles) {
  char mixed[] = "GaMe.EXE";
  ToLower(mixed);
  EXPECT_STREQ(mixed, "game.exe");
  char slashes[] = "a/b/c";
  ReplaceChar(slashes, '/', '\\');
  EXPECT_STREQ(slashes, "a\\b\\c");
  EXPECT_TRUE(StartsWith("-tovanel:noui", "-tovanel:"));
  EXPECT_EQ(FindText(nullptr, "x"), nullptr);
  char swapped[] = "\x12\xAB";
  SwapNibbles(swapped);
  EXPECT_EQ(static_cast<unsigned char>(swapped[0]), 0x21);
  EXPECT_EQ(static_cast<unsigned char>(swapped[1]), 0xBA);
}

}  // namespace
