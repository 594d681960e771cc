// GRF patches through the whole patch engine: a patch list and patch archives served
// by nginx, the handler manager choosing the GRF handler by name, the main archive
// committed after the section's last entry and the state file written.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "patcher/tests/served_section.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Runs whole patch sections against a main archive in a scratch game folder and compares three
// outcomes: the status line returned, the number in state.inf and the contents of data.grf. The
// fixture makes that folder the current directory, so relative archive names resolve inside it. A
// test writes data.grf first if it needs one, hands Run a list, the patch bytes and a starting
// state, then reads the results back through State, Main and MainVersion. Failure tests also keep
// the archive's bytes from before the run, because a failed section must leave both the file and
// the state alone.
typedef std::vector<std::pair<std::string, std::string>> CONTENTS;

std::vector<FIXTUREENTRY> Entries(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::vector<FIXTUREENTRY> out;
  for (const auto& e : list) {
    FIXTUREENTRY f;
    f.name = e.first;
    f.data = e.second;
    out.push_back(f);
  }
  return out;
}

// Lower-cases names and sorts the pairs, so an expected list can be written in any order and case
// and still equal what Main returns. The cast to unsigned char keeps tolower defined for bytes
// above 0x7F.
CONTENTS Sorted(CONTENTS c) {
  for (auto& e : c)
    for (char& ch : e.first) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  std::sort(c.begin(), c.end());
  return c;
}

class GrfPatchRun : public ::testing::Test {
 protected:
  // The archive and state names are relative, so the game folder must be current before a section
  // runs. TearDown goes back before game_ is destroyed, as Windows does not remove a directory
  // that is some process's current one.
  void SetUp() override {
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    ASSERT_TRUE(SetCurrentDirectoryA(game_.Path().c_str()));
  }
  void TearDown() override { SetCurrentDirectoryA(previous_); }

  // Serves the list and the patches below /grf/NAME/, runs one section from the
  // state given and returns its statuses.
  std::string Run(const char* name, const std::string& list, const std::map<std::string, std::string>& patches,
                  uint32_t state, const char* pakFile = "data.grf") {
    return RunServedSection(std::string("grf/") + name, list, patches, state, pakFile);
  }

  uint32_t State() { return ReadPatchState(game_.File("state.inf")); }

  CONTENTS Main() {
    // An empty string from DescribeArchiveFile means no problem was found; any other text is
    // printed by the failed expectation.
    CONTENTS entries;
    EXPECT_EQ(DescribeArchiveFile(game_.File("data.grf"), &entries), "");
    return entries;
  }

  uint32_t MainVersion() {
    GRFARCHIVE* a = nullptr;
    RESULT result = 0;
    // A main archive that cannot be opened yields 0, so a comparison with 0x200 fails instead of
    // the test using a null archive.
    if (!GrfOpenFile(game_.File("data.grf").c_str(), GRF_READONLY, &result, &a)) return 0;
    uint32_t version = GrfVersion(a);
    GrfClose(&a);
    return version;
  }

  CTestFolder game_{"grf_patch_run"};
  char previous_[MAX_PATH] = {};
};

TEST_F(GrfPatchRun, LaterPatchesWinAndAMissingArchiveIsCreated) {
  // Both patches carry the same entry in different case and with different lengths, 40000 and
  // 41000 bytes, so a mix-up of data or sizes shows in the final comparison. The second patch also
  // has a subfolder, an upper-case extension and version 0x300.
  const std::string a1 = PatternBytes(40000, 1), b1 = PatternBytes(41000, 2);
  std::string line = Run("two", "1 a.gpf\n2 sub/b.GPF\n",
                         {{"a.gpf", BuildModernArchive(Entries({{"data\\texture\\a.bmp", a1}, {"data\\only_a.txt", "A"}}), 0x200)},
                          {"sub/b.GPF", BuildModernArchive(Entries({{"DATA\\TEXTURE\\A.BMP", b1}}), 0x300)}},
                         0);
  EXPECT_NE(line.find("Opening(a.gpf) Opening(data.grf) Processing(a.gpf)"), std::string::npos) << line;
  EXPECT_NE(line.find("Processing(data.grf) Committing(data.grf)"), std::string::npos) << line;
  EXPECT_NE(line.find("SectionComplete(2)"), std::string::npos) << line;
  EXPECT_EQ(State(), 2u);
  // The new archive is version 0x200 even though the last patch applied was 0x300: a patch's
  // version does not carry over to the main archive.
  EXPECT_EQ(MainVersion(), 0x200u);
  EXPECT_EQ(Main(), Sorted({{"data\\texture\\a.bmp", b1}, {"data\\only_a.txt", "A"}}));
}

TEST_F(GrfPatchRun, ADeletePatchRemovesItsNamesIncludingThoseAddedInTheSameRun) {
  ASSERT_TRUE(WriteWholeFile(game_.File("data.grf"),
                             BuildModernArchive(Entries({{"x.txt", "x"}, {"y.txt", "y"}, {"keep.txt", "keep"}}), 0x200)));
  // Starting from state 2, entries 3 and 4 are both due. The delete patch matches X.TXT to x.txt,
  // removes z.txt although add.gpf brought it in moments earlier, and passes over nothere.txt
  // without failing. That leaves keep, w and y.
  std::string line = Run("delete", "3 add.gpf\n4 old.gpf delete\n",
                         {{"add.gpf", BuildModernArchive(Entries({{"z.txt", "z"}, {"w.txt", "w"}}), 0x200)},
                          {"old.gpf", BuildModernArchive(Entries({{"X.TXT", ""}, {"z.txt", ""}, {"nothere.txt", ""}}), 0x200)}},
                         2);
  EXPECT_NE(line.find("SectionComplete(4)"), std::string::npos) << line;
  EXPECT_EQ(State(), 4u);
  EXPECT_EQ(Main(), Sorted({{"keep.txt", "keep"}, {"w.txt", "w"}, {"y.txt", "y"}}));
}

TEST_F(GrfPatchRun, OldPatchVersionsAreStoredDecryptedAndRecompressed) {
  // The .gnd and .spr names matter: in version 0x103 archives they select head-only and mixed
  // encryption, so both decryption paths run. The trailer archive adds LZSS data as the third
  // source format.
  const std::string gnd = PatternBytes(30000, 5), spr = PatternBytes(70000, 6), txt = PatternBytes(20000, 7);
  std::vector<FIXTUREENTRY> old = Entries({{"data\\x.gnd", gnd}, {"data\\x.spr", spr}});
  std::string line = Run("old", "1 old.gpf\n2 lzss.gef\n",
                         {{"old.gpf", BuildOldArchive(old, 0x103)},
                          {"lzss.gef", BuildTrailerArchive(Entries({{"data\\lzss.txt", txt}}))}},
                         0);
  EXPECT_NE(line.find("SectionComplete(2)"), std::string::npos) << line;
  EXPECT_EQ(Main(), Sorted({{"data\\x.gnd", gnd}, {"data\\x.spr", spr}, {"data\\lzss.txt", txt}}));
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  // Equal contents alone would not show how the entries are stored. Flags of exactly
  // GRF_ENTRY_FILE prove that neither encryption bit was carried into the main archive.
  ASSERT_TRUE(GrfOpenFile(game_.File("data.grf").c_str(), GRF_READONLY, &result, &a));
  for (const char* name : {"data\\x.gnd", "data\\x.spr", "data\\lzss.txt"})
    EXPECT_EQ(GrfFindEntry(a, name)->flags, GRF_ENTRY_FILE) << name;
  GrfClose(&a);
}

TEST_F(GrfPatchRun, AnOldMainArchiveChangesVersionOnlyWithTheUpgradeOption) {
  const std::string oldData = PatternBytes(9000, 8);
  const std::string old = BuildOldArchive(Entries({{"data\\old.gnd", oldData}, {"data\\gone.txt", "gone"}}), 0x103);
  const std::map<std::string, std::string> patches = {
      {"a.gpf", BuildModernArchive(Entries({{"data\\new.txt", "new"}}), 0x200)},
      {"d.gpf", BuildModernArchive(Entries({{"data\\gone.txt", ""}}), 0x200)}};

  // Without the option the section fails when the recorded entries are written.
  ASSERT_TRUE(WriteWholeFile(game_.File("data.grf"), old));
  // The failure names data.grf and not a.gpf, because the version conflict only surfaces when the
  // main archive is written. In the delete run below it comes up while d.gpf is processed, so the
  // patch is named.
  std::string line = Run("noupgrade", "1 a.gpf\n", patches, 0);
  EXPECT_NE(line.find("ProcessFailed(data.grf,2684354568)"), std::string::npos) << line;  // A0000008
  EXPECT_EQ(line.find("SectionComplete"), std::string::npos) << line;
  EXPECT_EQ(State(), 0u);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(game_.File("data.grf"), &bytes));
  EXPECT_TRUE(bytes == old);
  // A delete patch fails at once.
  line = Run("noupgrade-delete", "1 d.gpf delete\n", patches, 0);
  EXPECT_NE(line.find("ProcessFailed(d.gpf,2684354568)"), std::string::npos) << line;
  ASSERT_TRUE(ReadWholeFile(game_.File("data.grf"), &bytes));
  EXPECT_TRUE(bytes == old);

  // Both failed runs left the old bytes in place, so this run starts from the same 0x103 archive
  // without writing it again. old.gnd must survive the change of version, new.txt is added and
  // gone.txt removed.
  line = Run("upgrade", "1 a.gpf\n2 d.gpf delete\n", patches, 0, "data.grf?upgrade=1");
  EXPECT_NE(line.find("SectionComplete(2)"), std::string::npos) << line;
  EXPECT_EQ(MainVersion(), 0x200u);
  EXPECT_EQ(Main(), Sorted({{"data\\old.gnd", oldData}, {"data\\new.txt", "new"}}));
}

TEST_F(GrfPatchRun, AMissingCompressionLibraryFailsThePatchWithCode42) {
  // The options after the question mark in the archive name reach the handler, which cannot load
  // missing.dll. The section stops at the first patch, before any main archive is created, hence
  // the check that data.grf does not exist.
  std::string line = Run("nolib", "1 a.gpf\n2 b.gpf\n",
                         {{"a.gpf", BuildModernArchive(Entries({{"a.txt", "a"}}), 0x200)},
                          {"b.gpf", BuildModernArchive(Entries({{"b.txt", "b"}}), 0x200)}},
                         0, "data.grf?zlibdll=missing.dll");
  EXPECT_NE(line.find("HandleFailed(a.gpf,66)"), std::string::npos) << line;  // 0x42
  EXPECT_EQ(line.find("SectionComplete"), std::string::npos) << line;
  EXPECT_EQ(State(), 0u);
  EXPECT_FALSE(IsExistingFile(game_.File("data.grf").c_str()));
}

TEST_F(GrfPatchRun, ADamagedPatchStopsTheSectionAndLeavesTheArchive) {
  ASSERT_TRUE(WriteWholeFile(game_.File("data.grf"), BuildModernArchive(Entries({{"keep.txt", "keep"}}), 0x200)));
  std::string before;
  ASSERT_TRUE(ReadWholeFile(game_.File("data.grf"), &before));
  std::string damaged = BuildModernArchive(Entries({{"b.txt", PatternBytes(5000, 3)}}), 0x200);
  // Cutting five bytes off the end damages the table and not an entry's data, so b.gpf already
  // fails to open. A patch with an intact table and bad data gets further and ends in
  // ProcessFailed.
  damaged.resize(damaged.size() - 5);
  std::string line = Run("damaged", "1 a.gpf\n2 b.gpf\n",
                         {{"a.gpf", BuildModernArchive(Entries({{"a.txt", "a"}}), 0x200)}, {"b.gpf", damaged}}, 0);
  EXPECT_NE(line.find("OpenFailed(b.gpf)"), std::string::npos) << line;
  // The state stays 0 although a.gpf was processed without error: it moves only when the whole
  // section completes, so a later run applies a.gpf again.
  EXPECT_EQ(State(), 0u);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(game_.File("data.grf"), &after));
  EXPECT_TRUE(after == before);  // a.gpf was recorded but never written
}

}  // namespace

namespace {

// The patch of the report: data\items.txt with one byte of its compressed data flipped.
std::string DamagedItemsPatch() {
  std::string patch = BuildModernArchive(Entries({{"data\\items.txt", PatternBytes(12000, 4)}}), 0x200);
  // Entry data starts right after the 46-byte header, so this changes byte 200 of the first
  // entry's compressed data. The table stays intact, and the patch opens normally and fails only
  // when the entry is decoded.
  patch[46 + 200] ^= 0x04;
  return patch;
}

}  // namespace

// A damaged patch never damages the game archive: the section fails naming the patch,
// the state stays, and the archive is byte for byte as it was.
TEST_F(GrfPatchRun, APatchEntryThatDoesNotDecodeFailsThePatchAndLeavesTheArchive) {
  // The main archive already holds an items.txt, so the test would notice if the bad entry
  // replaced or dropped the good one.
  ASSERT_TRUE(WriteWholeFile(game_.File("data.grf"),
                             BuildModernArchive(Entries({{"data\\items.txt", "good items"}, {"keep.txt", "k"}}), 0x200)));
  std::string before;
  ASSERT_TRUE(ReadWholeFile(game_.File("data.grf"), &before));
  std::string line = Run("undecodable", "1 items.gpf\n", {{"items.gpf", DamagedItemsPatch()}}, 0);
  EXPECT_NE(line.find("ProcessFailed(items.gpf,2684354562)"), std::string::npos) << line;  // A0000002
  EXPECT_EQ(line.find("SectionComplete"), std::string::npos) << line;
  EXPECT_EQ(State(), 0u);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(game_.File("data.grf"), &after));
  EXPECT_TRUE(after == before);
}
