// RGZ, ZIP and 7z patches through the whole patch engine: a patch list and the
// archives served by nginx, the handler manager choosing the handler by name, the
// state file written after the last entry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "patcher/handlers/tests/archive_test_support.h"
#include "patcher/tests/served_section.h"

namespace {

class ArchivePatchRun : public ::testing::Test {
 protected:
  // Serves the list and the named fixtures below /archives/NAME/, runs one section
  // from the state given and returns its statuses.
  std::string Run(const char* name, const std::string& list,
                  const std::vector<std::string>& fixtures, uint32_t state) {
    std::map<std::string, std::string> files;
    for (const std::string& fixture : fixtures)
      EXPECT_TRUE(ReadFixture(fixture.c_str(), &files[fixture])) << fixture;
    return RunServedSection(std::string("archives/") + name, list, files, state);
  }

  uint32_t State() { return ReadPatchState(game_.Game("state.inf")); }

  bool Holds(const char* relative, const std::string& content) {
    std::string bytes;
    return ReadWholeFile(game_.Game(relative), &bytes) && bytes == content;
  }

  CGameFolder game_{"archive-run"};
};

TEST_F(ArchivePatchRun, AppliesEachArchiveKindAndDeletesWhatArchivesList) {
  std::string line = Run("apply",
                         "1 rgz/good.rgz\n2 zip/nodirs.zip\n3 7z/lzma2_solid.7z\n",
                         {"rgz/good.rgz", "zip/nodirs.zip", "7z/lzma2_solid.7z"}, 0);
  EXPECT_NE(line.find("Unpacking(good.rgz) Processing(good.rgz) Creating(data)"), std::string::npos) << line;
  EXPECT_NE(line.find("Processing(nodirs.zip) Creating(c.txt) Writing(c.txt)"), std::string::npos) << line;
  EXPECT_NE(line.find("Processing(lzma2_solid.7z)"), std::string::npos) << line;
  EXPECT_NE(line.find("SectionComplete(3)"), std::string::npos) << line;
  EXPECT_EQ(State(), 3u);
  EXPECT_TRUE(Holds("a/b/c.txt", "parents made on the way"));
  EXPECT_TRUE(SameAsTree(game_, "data/rand.bin"));
  EXPECT_TRUE(SameAsTree(game_, "data/sub/x.txt"));
  EXPECT_TRUE(Holds("data/a.txt", "abc"));
  EXPECT_NE(GetFileAttributesA(game_.Game("data/sub/big.bin").c_str()), INVALID_FILE_ATTRIBUTES);

  line = Run("delete", "4 7z/delete.7z delete\n5 zip/nodirs.zip delete\n",
             {"7z/delete.7z", "zip/nodirs.zip"}, 3);
  EXPECT_NE(line.find("Deleting(rand.bin)"), std::string::npos) << line;
  EXPECT_NE(line.find("SectionComplete(5)"), std::string::npos) << line;
  EXPECT_EQ(State(), 5u);
  // The RGZ's big file kept data/sub and data alive; the ZIP's folders a and a/b are
  // listed only as parents, so they stay.
  EXPECT_EQ(game_.List(), (std::vector<std::string>{"a/", "a/b/", "data/", "data/sub/",
                                                    "data/sub/big.bin", "state.inf"}));
  EXPECT_TRUE(game_.Outside().empty());
}

TEST_F(ArchivePatchRun, HostileArchiveStopsTheSectionAndKeepsTheState) {
  std::string line = Run("hostile", "1 zip/nodirs.zip\n2 zip/evil_0.zip\n3 7z/lzma.7z\n",
                         {"zip/nodirs.zip", "zip/evil_0.zip", "7z/lzma.7z"}, 0);
  EXPECT_NE(line.find("ProcessFailed(../evil.txt,83) PatchAborted"), std::string::npos) << line;
  EXPECT_EQ(line.find("lzma.7z"), std::string::npos) << line;
  EXPECT_EQ(State(), 0u);
  EXPECT_TRUE(game_.Outside().empty());
  // The download store keeps the entry that was applied for the next run (the state
  // stays), not the one the handler refused.
  std::vector<std::string> all = game_.List(), installed, stored;
  for (const std::string& name : all)
    (name.compare(0, 14, "tovanel.parts/") == 0 ? stored : installed).push_back(name);
  EXPECT_EQ(installed, (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "harmless.txt",
                                                 "state.inf"}));
  EXPECT_EQ(3u, stored.size()) << "the folder and one download with its sidecar";
}

TEST_F(ArchivePatchRun, RgzMarkedDeleteIsRefused) {
  std::string line = Run("rgz_delete", "1 rgz/good.rgz delete\n", {"rgz/good.rgz"}, 0);
  EXPECT_NE(line.find("HandleFailed(good.rgz,65) PatchAborted"), std::string::npos) << line;
  EXPECT_EQ(State(), 0u);
}

}  // namespace
