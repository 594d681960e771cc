/*
 * Runs the RGZ handler against stored fixtures and archives built in memory, then compares the
 * files it leaves and the events it reports with what is expected. The unpacking tests create a
 * CGameFolder first, because it becomes the current directory the handler writes into, and then a
 * recording sink that ApplyFixture or ApplyBytes hands to a new handler. Successes are judged by
 * file content, failures by the exact error lines and by what remains in the folder.
 */
#include "patcher/handlers/rgz_handler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "tests/helpers/gzip_bytes.h"

namespace {

// Answers a marker instead of an empty string when the file cannot be read, so a missing file and
// an empty one compare differently.
std::string Content(const CGameFolder& game, const char* relative) {
  std::string bytes;
  if (!ReadWholeFile(game.Game(relative), &bytes)) return "<missing>";
  return bytes;
}

TEST(RgzHandler, ClaimsRgzNamesOnly) {
  IVornHan* handler = CreateRgzHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->Accepts("patch.rgz"));
  EXPECT_TRUE(handler->Accepts("PATCH.RGZ"));
  EXPECT_FALSE(handler->Accepts("patch.gz"));
  EXPECT_TRUE(handler->IsType(HANID_RGZ));
  EXPECT_FALSE(handler->IsType(HANID_ZIP));
  EXPECT_TRUE(handler->WantsData("patch.rgz", 0));
  EXPECT_TRUE(handler->Commit());
  // The count starts at 1 and nothing else holds a reference, so this one call deletes the handler
  // and clears the variable.
  handler->Release(&handler);
  EXPECT_EQ(handler, nullptr);
}

TEST(RgzHandler, UnpacksDirectoriesAndFiles) {
  CGameFolder game("rgz-good");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateRgzHandler, "rgz/good.rgz", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "data/a.txt"), "abc");
  // 4096 runs of the bytes 0 to 255 make 1,048,576 bytes; zero bytes and line-end bytes among them
  // would expose text handling of the data.
  std::string big;
  for (int i = 0; i < 4096; ++i) {
    for (int b = 0; b < 256; ++b) big += static_cast<char>(b);
  }
  EXPECT_EQ(Content(game, "data/sub/big.bin"), big);
  EXPECT_TRUE(sink.Errors().empty()) << sink.All();
  EXPECT_TRUE(sink.Has("Unpacking good.rgz"));
  EXPECT_TRUE(sink.Has("Processing good.rgz"));
  EXPECT_TRUE(sink.Has("Creating data\\sub"));
  EXPECT_TRUE(sink.Has("Writing data\\a.txt"));
  EXPECT_TRUE(game.Outside().empty());
}

// A gzip file may be several members joined end to end; a reader that stopped after the first
// would lose the records in the later ones.
TEST(RgzHandler, ReadsEveryGzipMember) {
  CGameFolder game("rgz-multi");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateRgzHandler, "rgz/multi.rgz", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "data/a.txt"), "abc");
  EXPECT_EQ(Content(game, "data/b.txt"), "second member");
}

TEST(RgzHandler, ReplacesReadOnlyFile) {
  CGameFolder game("rgz-readonly");
  // The folder exists beforehand, so the archive's directory record for "data" must also succeed
  // on a folder that is already there.
  CreateDirectoryA(game.Game("data").c_str(), nullptr);
  ASSERT_TRUE(WriteWholeFile(game.Game("data/a.txt"), "old content"));
  // Windows refuses to open a read-only file for writing, so overwriting in place without dealing
  // with the attribute would fail here.
  SetFileAttributesA(game.Game("data/a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateRgzHandler, "rgz/good.rgz", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "data/a.txt"), "abc");
}

struct FAILCASE {
  const char* fixture;
  const char* error;          // the one error reported
  const char* existing;       // a file that stays from before the failure, or null
};

TEST(RgzHandler, FailuresAreReportedOnceAndKeepEarlierRecords) {
  const FAILCASE cases[] = {
      {"rgz/noend.rgz", "ProcessFailed A0000006 noend.rgz", "data/a.txt"},
      {"rgz/badname_0.rgz", "ProcessFailed A0000002 badname_0.rgz", nullptr},
      {"rgz/badname_1.rgz", "ProcessFailed A0000002 badname_1.rgz", nullptr},
      {"rgz/badname_2.rgz", "ProcessFailed A0000002 badname_2.rgz", nullptr},
      {"rgz/badname_3.rgz", "ProcessFailed A0000002 badname_3.rgz", nullptr},
      {"rgz/badname_4.rgz", "ProcessFailed A0000002 badname_4.rgz", nullptr},
      {"rgz/badname_5.rgz", "ProcessFailed A0000002 badname_5.rgz", nullptr},
      {"rgz/badtype.rgz", "ProcessFailed A0000004 badtype.rgz", nullptr},
      // The record claims more data than follows: refused before its file is made.
      {"rgz/shortdata.rgz", "ProcessFailed A0000006 shortdata.rgz", nullptr},
      {"rgz/badcrc.rgz", "UnpackFailed 0 badcrc.rgz", nullptr},
  };
  for (const FAILCASE& c : cases) {
    CGameFolder game("rgz-fail");
    CRecordingSink sink;
    EXPECT_FALSE(ApplyFixture(CreateRgzHandler, c.fixture, 0, &sink)) << c.fixture;
    // Must be fatal, since the next check reads element 0.
    ASSERT_EQ(sink.Errors().size(), 1u) << c.fixture << "\n" << sink.All();
    EXPECT_EQ(sink.Errors()[0], c.error) << c.fixture;
    if (c.existing) {
      EXPECT_NE(Content(game, c.existing), "<missing>") << c.fixture;
    }
    EXPECT_TRUE(game.Outside().empty()) << c.fixture;
  }
}

TEST(RgzHandler, FileWithoutItsDirectoryRecordFailsToCreate) {
  CGameFolder game("rgz-nosub");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(CreateRgzHandler, "rgz/nosub.rgz", 0, &sink));
  ASSERT_EQ(sink.Errors().size(), 1u) << sink.All();
  // rfind with position 0 tests for a prefix; the code after it is left open and only the name is
  // checked next.
  EXPECT_EQ(sink.Errors()[0].rfind("CreateFailed ", 0), 0u) << sink.All();
  EXPECT_NE(sink.Errors()[0].find(" data\\sub\\b.txt"), std::string::npos) << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"data/"});
}

TEST(RgzHandler, RefusesDeleteAndOtherFlags) {
  // 1 is HANFLAG_DELETE, which the shared flags check lets through, so this handler has to refuse
  // it as well; 2 is an undefined bit. Both give code 0x41 before any action is announced.
  for (uint32_t flags : {1u, 2u}) {
    CGameFolder game("rgz-flags");
    CRecordingSink sink;
    EXPECT_FALSE(ApplyFixture(CreateRgzHandler, "rgz/good.rgz", flags, &sink));
    EXPECT_EQ(sink.All(), "HandleFailed 41 good.rgz\n");
    EXPECT_TRUE(game.List().empty());
  }
}

TEST(RgzHandler, NotGzipFailsToUnpack) {
  CGameFolder game("rgz-notgzip");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyBytes(CreateRgzHandler, "plain text, no gzip", "x.rgz", 0, &sink));
  EXPECT_EQ(sink.Errors(), std::vector<std::string>{"UnpackFailed 0 x.rgz"});
}

TEST(RgzHandler, CancelStopsWithoutReport) {
  CGameFolder game("rgz-cancel");
  CRecordingSink sink;
  // The third announcement was still accepted, so "data" exists; the step behind the fourth is
  // never carried out.
  sink.CancelAtAction(4);  // Unpacking, Processing, Creating data, then cancelled
  EXPECT_FALSE(ApplyFixture(CreateRgzHandler, "rgz/good.rgz", 0, &sink));
  EXPECT_TRUE(sink.Errors().empty()) << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"data/"});
}

// Builds one uncompressed record: type, name length counting the closing zero, name, zero, and for
// 'f' a four-byte size and the data. 'f' with "data/a.txt" and "abc" gives 1 + 1 + 11 + 4 + 3 = 20
// bytes, with 11 as the length byte. The length has one byte, so names may have at most 254
// characters.
std::string Record(char type, const std::string& name, const std::string& data = "") {
  std::string r(1, type);
  r += static_cast<char>(name.size() + 1);
  r += name;
  r += '\0';
  if (type == 'f') {
    uint32_t size = static_cast<uint32_t>(data.size());
    r.append(reinterpret_cast<const char*>(&size), 4);
    r += data;
  }
  return r;
}

// Damaged record streams (compressed again so they pass the gzip checks) and damaged
// gzip bytes made by the gzip tool: the handler may fail, but never crashes, hangs or
// writes outside the game folder.
TEST(RgzHandler, MutatedArchivesStayInsideTheGameFolder) {
  std::string raw = Record('d', "data") + Record('f', "data/a.txt", "abc") +
                    Record('d', "data\\sub") + Record('f', "data\\sub\\b.txt", std::string(300, 'b')) +
                    Record('e', "end");
  std::string packed;
  ASSERT_TRUE(ReadFixture("rgz/multi.rgz", &packed));
  CGameFolder game("rgz-mutate");
  // The fixed seed repeats the same damage on every run, so a reported round can be reproduced.
  std::mt19937 random(6);
  for (int round = 0; round < 300; ++round) {
    // Two rounds in three damage the records, the others the gzip bytes: rounds 0, 3, 6 and so on
    // take the packed fixture.
    bool records = round % 3 != 0;
    std::string bytes = records ? raw : packed;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      size_t at = random() % bytes.size();
      // About one change in four puts in a path character, to steer names towards parent
      // references, separators and drive colons more often than random bytes would.
      bytes[at] = static_cast<char>(random() % 4 == 0 ? "./\\:"[random() % 4] : random());
    }
    // The new length runs from 0 to one less than the old, so empty input can occur too.
    if (random() % 5 == 0) bytes.resize(random() % bytes.size());
    CRecordingSink sink;
    ApplyBytes(CreateRgzHandler, records ? GzipBytes(bytes) : bytes, "m.rgz", 0, &sink);
    ASSERT_TRUE(game.Outside().empty()) << "round " << round << "\n" << sink.All();
    // All rounds share one game folder; emptying it keeps files of one round from affecting the
    // next.
    game.Clear();
  }
}

}  // namespace
