// The name index: case folding of A-Z only, replacement, removal, growth of the chains.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "patcher/grf/grf_index.h"

namespace {

TEST(GrfIndex, FindsEveryNameWhileTheChainsGrowAndReplacesByFoldedName) {
  CGrfIndex index;
  ASSERT_TRUE(index.Init(0));
  const uint32_t count = 150000;
  char name[64];
  for (uint32_t i = 0; i < count; ++i) {
    wsprintfA(name, "Data\\Dir%u\\File%u.TXT", i % 97, i);
    GRFENTRY* e = index.NewEntry(name, strlen(name));
    ASSERT_NE(e, nullptr);
    e->offset = i;
    index.Insert(e);
  }
  EXPECT_EQ(index.Count(), count);
  for (uint32_t i = 0; i < count; i += 7) {
    wsprintfA(name, "data\\dir%u\\file%u.txt", i % 97, i);
    const GRFENTRY* e = index.Find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->offset, i);
  }
  // Replacing keeps one entry per folded name; other bytes are compared exactly.
  GRFENTRY* e = index.NewEntry("DATA\\DIR5\\FILE5.txt", 19);
  e->offset = 999999999;
  index.Insert(e);
  EXPECT_EQ(index.Count(), count);
  EXPECT_EQ(index.Find("data\\dir5\\file5.TXT")->offset, 999999999u);
  EXPECT_STREQ(index.Find("data\\dir5\\file5.txt")->name, "DATA\\DIR5\\FILE5.txt");
  EXPECT_EQ(index.Find("data/dir5/file5.txt"), nullptr);
  EXPECT_EQ(index.Find("data\\dir5\\file5.txt "), nullptr);
  EXPECT_TRUE(index.Remove("Data\\Dir5\\File5.Txt"));
  EXPECT_FALSE(index.Remove("Data\\Dir5\\File5.Txt"));
  EXPECT_EQ(index.Find("data\\dir5\\file5.txt"), nullptr);
  EXPECT_EQ(index.Count(), count - 1);
  // Every entry is reached once by a walk.
  uint32_t chain = 0, walked = 0;
  GRFNAMENODE* node = nullptr;
  while (index.Next(&chain, &node)) ++walked;
  EXPECT_EQ(walked, count - 1);
}

TEST(GrfIndex, HashIsFnv1aOverTheFoldedName) {
  uint32_t length = 0;
  // FNV-1a of "a" is 0xE40C292C; "A" folds to the same.
  EXPECT_EQ(GrfNameHash("a", &length), 0xE40C292Cu);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(GrfNameHash("A", &length), 0xE40C292Cu);
  EXPECT_EQ(GrfNameHash("", &length), 2166136261u);
  EXPECT_NE(GrfNameHash("\xC1", &length), GrfNameHash("\xE1", &length));  // only A-Z fold
}

}  // namespace
