// The patch list text format and the choice of new entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/patch_list.h"
#include "support/allocator.h"

namespace {

// Checks the list parser, the selection of new entries and the reservation step through small
// wrappers that turn their results into plain vectors and numbers. Parse works on its own copy of
// the text and carries the result, the line number and the entries out of a CPatchList that ends
// with the call. Select goes the other way and builds a list from bare indexes. The tests share no
// state, so their order does not matter.
struct PARSED {
  PatchListResult result;
  // Read by the tests only after a syntax error, where it is the number of the failing line,
  // counted from 1.
  uint32_t line;
  std::vector<PATCHLISTITEM> items;
};

PARSED Parse(const std::string& text, int32_t version) {
  std::string copy = text;
  CPatchList list;
  PARSED parsed;
  // The length is passed on its own, so a NUL inside the text reaches the parser as one more byte
  // instead of ending the string.
  parsed.result = ParsePatchListText(&copy[0], copy.size(), version, &list, &parsed.line);
  for (size_t i = 0; i < list.Count(); ++i) parsed.items.push_back(list[i]);
  return parsed;
}

// In version 0 the name runs to the end of the line, blanks included; in version 1 it ends at the
// first blank and flags may follow, which is why "12 data/a b.txt" passes only as version 0. Two
// flags pass and three fail, even when the third repeats the first. An index has to fit 32 bits:
// 4294967295 passes, one more fails.
TEST(PatchList, ParsesLinesByVersion) {
  struct CASE {
    const char* text;
    int32_t version;
    bool ok;
    const char* name;  // of the only entry, when ok
    uint32_t index;
    uint32_t flags;
  } cases[] = {
      {"12 data/a b.txt", 0, true, "data/a b.txt", 12, 0},
      {"12 data/a b.txt", 1, false, nullptr, 0, 0},
      {"12 x.gpf stop", 1, true, "x.gpf", 12, PATCHFLAG_STOP},
      {"12 x.gpf stop,delete", 1, true, "x.gpf", 12, PATCHFLAG_STOP | PATCHFLAG_DELETE},
      {"12 x.gpf delete,obliterate", 1, true, "x.gpf", 12, PATCHFLAG_DELETE | PATCHFLAG_OBLITERATE},
      {"12 x.gpf stop,,delete", 1, true, "x.gpf", 12, PATCHFLAG_STOP | PATCHFLAG_DELETE},
      {"12 x.gpf stop,stop", 1, true, "x.gpf", 12, PATCHFLAG_STOP},
      {"12 x.gpf stop  \t", 1, true, "x.gpf", 12, PATCHFLAG_STOP},
      {"12 x.gpf stop,delete,stop", 1, false, nullptr, 0, 0},
      {"12 x.gpf Stop", 1, false, nullptr, 0, 0},
      {"12 x.gpf stop,", 1, false, nullptr, 0, 0},
      {"12 x.gpf", 1, true, "x.gpf", 12, 0},
      {"12 x.gpf\r\n", 0, true, "x.gpf", 12, 0},
      {"12 x.gpf\r", 0, true, "x.gpf", 12, 0},
      {"12 x.gpf\n", 0, true, "x.gpf", 12, 0},
      {"12\tx.gpf", 0, false, nullptr, 0, 0},
      {" \t 12 x.gpf", 0, true, "x.gpf", 12, 0},
      {"12x.gpf", 0, false, nullptr, 0, 0},
      {"12 ", 0, false, nullptr, 0, 0},
      {"x.gpf", 0, false, nullptr, 0, 0},
      {"12 data\\sub\\f.txt", 0, true, "data/sub/f.txt", 12, 0},
      {"12 x.gpf", 2, false, nullptr, 0, 0},
      {"4294967295 max.txt", 0, true, "max.txt", 4294967295u, 0},
      {"4294967296 over.txt", 0, false, nullptr, 0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " version " + std::to_string(c.version));
    PARSED parsed = Parse(c.text, c.version);
    if (!c.ok) {
      EXPECT_EQ(PatchListResult::SyntaxError, parsed.result);
      EXPECT_EQ(1u, parsed.line);
      continue;
    }
    // ASSERT rather than EXPECT here and on the next line, because the checks below read items[0]
    // and it has to exist.
    ASSERT_EQ(PatchListResult::Ok, parsed.result);
    ASSERT_EQ(1u, parsed.items.size());
    EXPECT_STREQ(c.name, parsed.items[0].name);
    EXPECT_EQ(c.index, parsed.items[0].index);
    EXPECT_EQ(c.flags, parsed.items[0].flags);
    EXPECT_EQ(0u, parsed.items[0].reserved);
  }
}

// A name may have 63 characters; the 64th makes the line a syntax error in both versions.
TEST(PatchList, NameLengthLimit) {
  std::string name63(63, 'n');
  for (int version : {0, 1}) {
    PARSED ok = Parse("5 " + name63, version);
    ASSERT_EQ(PatchListResult::Ok, ok.result);
    EXPECT_EQ(name63, ok.items[0].name);
    EXPECT_EQ(PatchListResult::SyntaxError, Parse("5 " + name63 + "n", version).result);
  }
  // Trailing white space is still part of the line when the form reads it.
  EXPECT_EQ(PatchListResult::SyntaxError, Parse("5 " + name63 + " ", 0).result);
}

// The failing line is 7: the comment behind the byte order mark, the empty line and the line of
// blanks are 1 to 3, a.txt is 4, the commented b.txt is 5 and c.txt is 6. A CR LF pair ends one
// line, not two. Nothing after the bad line is read, so d.txt is missing from the items.
TEST(PatchList, CountsEveryLineAndSkipsCommentsAndBlankLines) {
  PARSED parsed = Parse("\xEF\xBB\xBF// list\r\n\r\n   \n1 a.txt\n// 2 b.txt\n3 c.txt\nbad\n4 d.txt", 0);
  EXPECT_EQ(PatchListResult::SyntaxError, parsed.result);
  EXPECT_EQ(7u, parsed.line);
  ASSERT_EQ(2u, parsed.items.size());  // those before the bad line stay
  EXPECT_STREQ("a.txt", parsed.items[0].name);
  EXPECT_STREQ("c.txt", parsed.items[1].name);

  PARSED empty = Parse("\xEF\xBB\xBF// only comments\r\n\r\n//x\n", 1);
  EXPECT_EQ(PatchListResult::Ok, empty.result);
  EXPECT_TRUE(empty.items.empty());

  PARSED version2 = Parse("// fine\n\n7 x.txt\n", 2);
  EXPECT_EQ(PatchListResult::SyntaxError, version2.result);
  EXPECT_EQ(3u, version2.line);
}

std::vector<uint32_t> Select(std::vector<uint32_t> indexes, uint32_t state, int32_t min,
                             int32_t max) {
  CPatchList list;
  for (uint32_t index : indexes) {
    PATCHLISTITEM item = {};
    item.index = index;
    list.Append(item);
  }
  // Filters and sorts in place, so the outcome is read back from the same list.
  SelectNewPatches(&list, state, min, max);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < list.Count(); ++i) out.push_back(list[i].index);
  return out;
}

// With state 5 only indexes above 5 stay, so {9, 3, 6, 5, 6} becomes {6, 6, 9}: 5 itself goes, the
// duplicate stays. A min or max of 0 sets no bound. The min of -294967296 is 4294967296 -
// 294967296 = 4000000000 as unsigned, and the entry equal to it is kept.
TEST(PatchList, SelectsNewEntriesInAscendingOrder) {
  typedef std::vector<uint32_t> V;
  EXPECT_EQ(V({6, 6, 9}), Select({9, 3, 6, 5, 6}, 5, 0, 0));
  EXPECT_EQ(V({9}), Select({9, 3, 6, 5, 6}, 5, 7, 0));
  EXPECT_EQ(V({6, 6}), Select({9, 3, 6, 5, 6}, 5, 0, 8));
  EXPECT_EQ(V({1, 2}), Select({2, 0, 1}, 0, 0, 0));  // index 0 is never new
  EXPECT_EQ(V(), Select({1, 2, 3}, 3, 0, 0));
  EXPECT_EQ(V({4000000000u}), Select({4000000000u, 7}, 7, 0, 0));  // unsigned order
  EXPECT_EQ(V({4000000000u}), Select({4000000000u, 7}, 0, -294967296, 0));  // min as unsigned
}

}  // namespace

namespace {

size_t StepOf(const std::string& text) { return PatchListStep(text.data(), text.size()); }

// The step grows with the number of lines that can be entries: 250 of them give 300, whether they
// end in CR LF or in CR alone. A text without entries still gives 100.
TEST(PatchList, StepCoversEveryEntryLine) {
  EXPECT_EQ(100u, StepOf(""));
  EXPECT_EQ(100u, StepOf("1 a\r\n2 b\r\n"));
  std::string many;
  for (int i = 0; i < 250; ++i) many += " 1 a\r\n";
  EXPECT_EQ(300u, StepOf(many));
  std::string crs;
  for (int i = 0; i < 250; ++i) crs += "1 a\r";
  EXPECT_EQ(300u, StepOf(crs));
  // Lines that cannot be entries reserve nothing.
  EXPECT_EQ(100u, StepOf(std::string(250, '\r') + std::string(250, '\n')));
  std::string junk;
  for (int i = 0; i < 250; ++i) junk += "// 1 a\n1\n1 \n\t\n";
  EXPECT_EQ(100u, StepOf(junk));
}

// Lines ended by CR alone: every line is found without searching the rest of the text
// for a line feed (a million lines would otherwise take hours), and counted.
TEST(PatchList, CarriageReturnEndingsOfAMillionLines) {
  const uint32_t kLines = 1000000;
  std::string text;
  text.reserve(kLines * 4 + 16);
  for (uint32_t i = 1; i < kLines; ++i) text += i % 1000 ? "//\r" : "7 a\r";
  text += "bad";
  PARSED parsed = Parse(text, 0);
  EXPECT_EQ(PatchListResult::SyntaxError, parsed.result);
  EXPECT_EQ(kLines, parsed.line);
  EXPECT_EQ(kLines / 1000 - 1, parsed.items.size());
}

// The explicit lengths keep the NUL bytes, at which a plain literal would be cut. A NUL fails even
// inside a comment or as padding after the last line ending, and it is reported on the line where
// it stands.
TEST(PatchList, NulByteIsASyntaxErrorOnItsLine) {
  struct CASE {
    std::string text;
    uint32_t line;
  } cases[] = {
      {std::string("1 a.txt\n2 b\0.txt\n3 c.txt\n", 22), 2},
      {std::string("1 a.txt\r\n// note \0\r\n3 c.txt\r\n", 29), 2},
      {std::string("1 a.txt\r2 b.txt\r\0", 17), 3},
      {std::string("\0", 1), 1},
      {std::string("1 a.txt\n3 c.txt\n\0\0\0\0", 20), 3},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    PARSED parsed = Parse(c.text, 1);
    EXPECT_EQ(PatchListResult::SyntaxError, parsed.result);
    EXPECT_EQ(c.line, parsed.line);
  }
}

// A list cannot make the parser hold memory out of proportion to its size: lines that
// cannot be entries reserve no room for entries.
TEST(PatchList, MemoryStaysInProportionToTheText) {
  struct CASE {
    const char* name;
    std::string text;
  } cases[] = {
      {"blank lines", "1 a.txt\n" + std::string(200000, '\n')},
      {"carriage returns", "1 a.txt\r" + std::string(200000, '\r')},
      {"comments", [] {
         std::string t = "1 a.txt\r\n";
         for (int i = 0; i < 50000; ++i) t += "//\r\n";
         return t;
       }()},
      {"junk after an entry", [] {
         std::string t = "1 a.txt\n";
         for (int i = 0; i < 50000; ++i) t += "1\r\n";
         return t;
       }()},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::string copy = c.text;
    // Taken once the copy exists, so the difference to the second reading is what the list and the
    // parse add.
    MEMSTATS before;
    GetAllocatorStatistics(&before);
    {
      CPatchList list(PatchListStep(copy.data(), copy.size()));
      uint32_t line = 0;
      // The result goes unchecked: what counts is that the first entry was kept and how much
      // memory was held.
      ParsePatchListText(&copy[0], copy.size(), 0, &list, &line);
      EXPECT_LE(1u, list.Count());
    }
    MEMSTATS after;
    GetAllocatorStatistics(&after);
    // The peak only tells about this parse when it rose during it.
    uint64_t bound = before.currentBytes + 4 * c.text.size();
    // For the comments text, 9 + 50000 * 4 = 200009 bytes long, the peak may rise to 800036 bytes
    // above what was in use before.
    EXPECT_LE(after.peakBytes, before.peakBytes > bound ? before.peakBytes : bound);
  }
}

}  // namespace
