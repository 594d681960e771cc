/*
 * Runs a table of names with their expected verdicts through IsSafeArchivePath, then tries
 * IsSafeRgzName on names that use "\" as a separator. The refused names are those that climb,
 * start at a root or drive, hold characters Windows forbids, or name a device.
 */
#include "patcher/handlers/archive_path.h"

#include <gtest/gtest.h>

#include "patcher/handlers/rgz_reader.h"

namespace {

struct NAMECASE {
  const char* name;
  bool safe;
};

// Accepted rows border on refused ones: "a..b" holds two dots but is no parent part, and "com10"
// merely begins like a device. Extensions, case and a space before the dot do not hide a device.
const NAMECASE kNames[] = {
    {"a.txt", true},
    {"data/sub/x.txt", true},
    {"data/", true},
    {"a..b", true},
    {"..a", true},
    {"a/..b/c", true},
    {"con2.txt", true},
    {"console.txt", true},
    {"com10", true},
    {"a//b", true},
    {"", false},
    {"/abs.txt", false},
    {"../x", false},
    {"a/../b", false},
    {"a/..", false},
    {"..", false},
    {".", false},
    {"./a", false},
    {"a/...", false},
    {"a/.. /b", false},
    {"a/. ./b", false},
    {"a\\b", false},
    {"c:/x", false},
    {"C:x", false},
    {"x.txt:stream", false},
    {"a?b", false},
    {"a*b", false},
    {"a\"b", false},
    {"a<b", false},
    {"a>b", false},
    {"a|b", false},
    {"tab\tname", false},
    {"CON", false},
    {"data/con.txt", false},
    {"Nul .log", false},
    {"aux", false},
    {"PRN.x.y", false},
    {"COM1", false},
    {"lpt9.dat", false},
    {"LPT0", false},
    {"conin$", false},
    {"CONOUT$.txt", false},
    {"COM\xB9", false},
};

TEST(ArchivePath, RefusesEveryNameThatCouldLeaveTheFolder) {
  for (const NAMECASE& c : kNames) {
    EXPECT_EQ(IsSafeArchivePath(c.name), c.safe) << "name: " << c.name;
  }
}

// "a\\b" is refused above, yet "data\\a.txt" passes here, so the two checks cannot stand in for
// each other.
TEST(ArchivePath, RgzNamesTakeBothSeparators) {
  EXPECT_TRUE(IsSafeRgzName("data\\a.txt"));
  EXPECT_TRUE(IsSafeRgzName("data/a.txt"));
  EXPECT_FALSE(IsSafeRgzName("..\\x"));
  EXPECT_FALSE(IsSafeRgzName("a\\..\\..\\x"));
  EXPECT_FALSE(IsSafeRgzName("a\\.."));
  EXPECT_FALSE(IsSafeRgzName("\\abs"));
  EXPECT_FALSE(IsSafeRgzName("C:x"));
  EXPECT_FALSE(IsSafeRgzName("a?b"));
}

}  // namespace
