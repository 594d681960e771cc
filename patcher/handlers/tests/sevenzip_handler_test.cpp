/*
 * Checks 7z support at two levels. The handler tests apply whole archives to a game folder and
 * compare messages and files; the reader tests call SevenZipForEach directly with small callbacks.
 * Such a callback sees one entry at a time and steers the walk: it can set the skip flag, hand
 * back an output stream, or return false to stop. One test swaps the process-wide memory query for
 * its own and must put it back before other tests run. The last test feeds damaged copies of real
 * archives.
 */
#include "patcher/handlers/sevenzip_handler.h"

#include <gtest/gtest.h>

#include <random>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/sevenzip_reader.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "support/system.h"

namespace {

// Compared element by element with the folder listing, so the order counts as well as the names.
// Directories carry a trailing slash, and the list is in byte order: empty.txt sorts before
// emptydir/.
const std::vector<std::string> kTree = {"data/",         "data/a.txt",   "data/empty.txt",
                                        "data/emptydir/", "data/rand.bin", "data/sub/",
                                        "data/sub/x.txt"};

TEST(SevenZipHandler, ClaimsSevenZipNamesOnly) {
  IVornHan* handler = Create7ZipHandler();
  ASSERT_NE(handler, nullptr);
  // The match ignores case and includes the dot: a bare .7z is claimed, while 7z without the dot
  // is not.
  EXPECT_TRUE(handler->Accepts("a.7Z"));
  EXPECT_TRUE(handler->Accepts(".7z"));
  EXPECT_FALSE(handler->Accepts("7z"));
  EXPECT_FALSE(handler->Accepts("a.zip"));
  EXPECT_TRUE(handler->IsType(HANID_7ZIP));
  EXPECT_FALSE(handler->IsType(HANID_ZIP));
  EXPECT_TRUE(handler->WantsData("a.7z", 0));
  EXPECT_TRUE(handler->Commit());
  handler->Release(&handler);
}

// LZMA without solid blocks, LZMA2 in one solid block, BCJ before LZMA, and py7zr's
// own writer; each holds an empty file and an empty directory.
TEST(SevenZipHandler, ExtractsArchivesOfTheSevenZipToolAndPy7zr) {
  for (const char* fixture : {"7z/lzma.7z", "7z/lzma2_solid.7z", "7z/bcj.7z", "7z/py7zr.7z"}) {
    CGameFolder game("7z-tools");
    CRecordingSink sink;
    ASSERT_TRUE(ApplyFixture(Create7ZipHandler, fixture, 0, &sink)) << fixture << "\n" << sink.All();
    EXPECT_EQ(game.List(), kTree) << fixture;
    for (const char* file : {"data/a.txt", "data/empty.txt", "data/rand.bin", "data/sub/x.txt"}) {
      EXPECT_TRUE(SameAsTree(game, file)) << fixture << " " << file;
    }
    EXPECT_TRUE(sink.Has("Processing " + std::string(strrchr(fixture, '/') + 1)));
    EXPECT_TRUE(sink.Has("Writing x.txt")) << sink.All();
    EXPECT_TRUE(sink.Errors().empty()) << sink.All();
  }
}

// Where the code page has the letter, the name is an ordinary one.
TEST(SevenZipHandler, NamesOutsideTheCodePageAreConvertedOrRefused) {
  if (!AnsiHas(L"\u03a9")) GTEST_SKIP() << "covered by the refusal in NamesThatLeaveTheFolderStopThePatch";
  CGameFolder game("7z-greek");
  CRecordingSink sink;
  EXPECT_TRUE(ApplyFixture(Create7ZipHandler, "7z/evil_3.7z", 0, &sink)) << sink.All();
  // The wide call looks for the real Greek letter, not a substitute. Its path is relative, so the
  // check relies on the game folder being the current directory.
  EXPECT_NE(GetFileAttributesW(L"\u03a9mega.txt"), INVALID_FILE_ATTRIBUTES) << sink.All();
}

TEST(SevenZipHandler, NamesThatLeaveTheFolderStopThePatch) {
  // Index in the fixtures, name as reported after conversion.
  struct CASE {
    int index;
    const char* reported;
  } cases[] = {
      {0, "../evil.txt"}, {1, "a\\b.txt"}, {2, "c:/x"}, {3, "?mega.txt"},
      {4, "data/aux"},    {5, "a/../../evil.txt"}, {6, "?\?/evil.txt"},
  };
  for (const CASE& c : cases) {
    // The Greek letter only turns into "?" where the ANSI code page lacks it.
    if (c.index == 3 && AnsiHas(L"\u03a9")) continue;
    // Fullwidth dots: best-fit mapping would make them "..".
    if (c.index == 6 && AnsiHas(L"\uff0e")) continue;
    CGameFolder game("7z-evil");
    CRecordingSink sink;
    std::string fixture = "7z/evil_" + std::to_string(c.index) + ".7z";
    EXPECT_FALSE(ApplyFixture(Create7ZipHandler, fixture.c_str(), 0, &sink)) << c.reported;
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{std::string("ProcessFailed 53 ") + c.reported});
    // The entry in front of the bad one was already written and stays; the refusal does not undo
    // it.
    EXPECT_EQ(game.List(), std::vector<std::string>{"harmless.txt"}) << c.reported;
    EXPECT_TRUE(game.Outside().empty()) << c.reported;
  }
}

// A 7z file keeps its list of entries at the end, so a cut tail takes the list with it. Either of
// two codes may come back, but no file may have been made.
TEST(SevenZipHandler, TruncatedArchiveFailsBeforeAnyEntry) {
  CGameFolder game("7z-truncated");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(Create7ZipHandler, "7z/truncated.7z", 0, &sink));
  ASSERT_EQ(sink.Errors().size(), 1u) << sink.All();
  std::string error = sink.Errors()[0];
  EXPECT_TRUE(error == "ProcessFailed A0000005 truncated.7z" ||
              error == "ProcessFailed A0000001 truncated.7z")
      << error;
  EXPECT_TRUE(game.List().empty());
}

// A block is held whole in memory. One that its packed bytes can hold but the memory
// left cannot is refused with the out-of-memory code before it is asked for: with the
// launcher's allocator options a failed allocation would raise and end the process.
BOOL WINAPI FiftyMegabytesLeft(LPMEMORYSTATUSEX status) {
  if (!GlobalMemoryStatusEx(status)) return FALSE;
  // The real query fills the other fields, and just the available physical memory is replaced, by
  // 50 * 1,048,576 = 52,428,800 bytes.
  status->ullAvailPhys = 50u << 20;
  return TRUE;
}

TEST(SevenZipHandler, BlockLargerThanTheMemoryLeftIsRefused) {
  SetAllocatorOptions(MEMOPT_RAISE);
  // The pointer is shared by the whole process, so it is saved here and restored right after the
  // run, ahead of the checks and of the second run, which needs the true figure.
  PFNGLOBALMEMORYSTATUSEX saved = g_pfnGlobalMemoryStatusEx;
  g_pfnGlobalMemoryStatusEx = FiftyMegabytesLeft;
  CGameFolder game("7z-memory");
  CRecordingSink sink;
  uint64_t rise = AllocatorRise([&] { EXPECT_FALSE(ApplyFixture(Create7ZipHandler, "claims/zeros.7z", 0, &sink)); });
  g_pfnGlobalMemoryStatusEx = saved;
  EXPECT_EQ(sink.Errors(), std::vector<std::string>{"ProcessFailed A0000002 zeros.7z"});
  // A rise below 16 MiB shows that the block was turned down before its memory was requested, not
  // allocated first and then given up.
  EXPECT_LT(rise, 16u << 20);
  EXPECT_TRUE(game.List().empty());

  // With the memory there, the same block unpacks.
  ASSERT_TRUE(ApplyFixture(Create7ZipHandler, "claims/zeros.7z", 0, &sink)) << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"zeros.bin"});
}

TEST(SevenZipHandler, NotAnArchiveIsDamaged) {
  CGameFolder game("7z-not");
  CRecordingSink sink;
  // 300 bytes are more than the 32 of a signature header, so the data is rejected for what it
  // holds and not for being short.
  EXPECT_FALSE(ApplyBytes(Create7ZipHandler, std::string(300, 'x'), "x.7z", 0, &sink));
  EXPECT_EQ(sink.Errors(), std::vector<std::string>{"ProcessFailed A0000001 x.7z"});
}

TEST(SevenZipHandler, DeleteRemovesListedFilesAndEmptiedDirectories) {
  CGameFolder game("7z-delete");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(Create7ZipHandler, "7z/lzma.7z", 0, &sink)) << sink.All();
  ASSERT_TRUE(WriteWholeFile(game.Game("other.txt"), "not listed"));
  // Windows refuses to delete a file with the read-only attribute, so the handler has to get past
  // it for the final listing to match.
  SetFileAttributesA(game.Game("data/a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(ApplyFixture(Create7ZipHandler, "7z/delete.7z", HANFLAG_DELETE, &sink)) << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"other.txt"});
  EXPECT_TRUE(sink.Has("Deleting rand.bin")) << sink.All();
  EXPECT_TRUE(sink.Has("Deleting emptydir")) << sink.All();
  EXPECT_TRUE(sink.Errors().empty()) << sink.All();
}

TEST(SevenZipHandler, RefusesUnknownFlags) {
  CGameFolder game("7z-flags");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(Create7ZipHandler, "7z/lzma.7z", 4, &sink));
  EXPECT_EQ(sink.All(), "HandleFailed 41 lzma.7z\n");
}

TEST(SevenZipHandler, CancelStopsWithoutReport) {
  CGameFolder game("7z-cancel");
  CRecordingSink sink;
  sink.CancelAtAction(2);  // Processing, then cancelled
  EXPECT_FALSE(ApplyFixture(Create7ZipHandler, "7z/lzma2_solid.7z", 0, &sink));
  EXPECT_TRUE(sink.Errors().empty()) << sink.All();
  EXPECT_TRUE(game.List().empty());
}

struct OFFER {
  std::string name;
  uint32_t attributes;
  uint64_t size;
  bool hasTime;
};

// Copies the entry's values into the vector behind context, so they can be checked after the walk.
// The skip flag makes an output stream unnecessary, and returning true moves on to the next entry.
bool RecordOffer(const char* name, const FILETIME* modified, uint32_t attributes, uint64_t size,
                 void* context, uint32_t* flags, CStream**) {
  static_cast<std::vector<OFFER>*>(context)->push_back({name, attributes, size, modified != nullptr});
  *flags |= ARCHIVEENTRY_SKIP;
  return true;
}

TEST(SevenZipReader, OffersNamesAttributesSizesAndTimes) {
  CStreamRef stream;
  ASSERT_TRUE(OpenReadStream(FixturePath("7z/lzma2_solid.7z").c_str(), 0, nullptr, stream.put()));
  std::vector<OFFER> offers;
  ASSERT_EQ(SevenZipForEach(stream.get(), RecordOffer, &offers), PATCH_OK);
  // Seven offers are three directories and four files. The reader passes directory names without
  // the trailing slash that the folder listing adds, so the attribute is what tells them apart.
  ASSERT_EQ(offers.size(), 7u);
  int directories = 0;
  for (const OFFER& o : offers) {
    bool directory = (o.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    directories += directory;
    EXPECT_EQ(directory, o.name == "data" || o.name == "data/sub" || o.name == "data/emptydir") << o.name;
    EXPECT_TRUE(o.hasTime) << o.name;
    if (o.name == "data/rand.bin") {
      EXPECT_EQ(o.size, 20000u);
    }
    if (o.name == "data/a.txt") {
      EXPECT_EQ(o.size, 3u);
    }
  }
  EXPECT_EQ(directories, 3);
}

TEST(SevenZipReader, RefusedEntryStopsTheWalk) {
  CStreamRef stream;
  ASSERT_TRUE(OpenReadStream(FixturePath("7z/lzma.7z").c_str(), 0, nullptr, stream.put()));
  // The callback raises this counter before comparing: 1 < 2 accepts the first entry, 2 < 2
  // refuses the second. A final count of 2 proves that no third entry was offered.
  int offered = 0;
  EXPECT_EQ(SevenZipForEach(stream.get(),
                            [](const char*, const FILETIME*, uint32_t, uint64_t, void* context,
                               uint32_t*, CStream**) { return ++*static_cast<int*>(context) < 2; },
                            &offered),
            SEVENZIP_E_REFUSED);
  EXPECT_EQ(offered, 2);
}

TEST(SevenZipReader, OutputThatCannotTakeTheDataIsAWriteFailure) {
  CStreamRef archive;
  ASSERT_TRUE(OpenReadStream(FixturePath("7z/lzma.7z").c_str(), 0, nullptr, archive.put()));
  // Static because a lambda without captures cannot use an ordinary local. Two bytes are too few
  // even for a three-byte a.txt, so writing an entry's data must fail.
  static char tiny[2];
  EXPECT_EQ(SevenZipForEach(archive.get(),
                            [](const char*, const FILETIME*, uint32_t attributes, uint64_t, void*,
                               uint32_t*, CStream** output) {
                              if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                                CreateMemoryStream(tiny, sizeof(tiny), output);
                              }
                              return true;
                            },
                            nullptr),
            SEVENZIP_E_WRITE);
}

TEST(SevenZipReader, MapsEverySdkResult) {
  // The two arrays pair up by position, so a new value needs its partner at the same index.
  // Several inputs share a result, for example 1, 3, 16 and 17, and the last one, 99, covers the
  // fallback.
  const int sdk[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 99};
  const RESULT mapped[] = {PATCH_OK,
                           SEVENZIP_E_DAMAGED,
                           SEVENZIP_E_NOMEMORY,
                           SEVENZIP_E_DAMAGED,
                           SEVENZIP_E_UNSUPPORTED,
                           SEVENZIP_E_PARAM,
                           SEVENZIP_E_TRUNCATED,
                           SEVENZIP_E_WRITE,
                           SEVENZIP_E_READ,
                           SEVENZIP_E_WRITE,
                           SEVENZIP_E_STOPPED,
                           SEVENZIP_E_FAIL,
                           SEVENZIP_E_THREAD,
                           SEVENZIP_E_DAMAGED,
                           SEVENZIP_E_DAMAGED,
                           PATCH_E_NORESULT};
  for (size_t i = 0; i < sizeof(sdk) / sizeof(sdk[0]); ++i) {
    EXPECT_EQ(MapSevenZipResult(sdk[i]), mapped[i]) << sdk[i];
  }
}

// Damaged copies of real archives: failures are fine, crashes, hangs and files
// outside the game folder are not.
TEST(SevenZipHandler, MutatedArchivesStayInsideTheGameFolder) {
  std::string sources[3];
  ASSERT_TRUE(ReadFixture("7z/lzma.7z", &sources[0]));
  ASSERT_TRUE(ReadFixture("7z/lzma2_solid.7z", &sources[1]));
  ASSERT_TRUE(ReadFixture("7z/py7zr.7z", &sources[2]));
  CGameFolder game("7z-mutate");
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = sources[round % 3];
    // The signature header is at the start, the archive header at the end.
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      size_t pick = random() % 3;
      // A third of the changes hit the first 32 bytes, a third the last 300 and the rest any
      // place. The middle case needs sources of at least 300 bytes, or the unsigned subtraction
      // would wrap.
      size_t at = pick == 0   ? random() % 32
                  : pick == 1 ? bytes.size() - 1 - random() % 300
                              : random() % bytes.size();
      bytes[at] = static_cast<char>(random());
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    CRecordingSink sink;
    // The result is ignored, as a damaged copy may still be readable. Every fifth round takes the
    // delete path; since 3 and 5 share no factor, each source gets 20 such rounds.
    ApplyBytes(Create7ZipHandler, bytes, "m.7z", round % 5 == 0 ? HANFLAG_DELETE : 0, &sink);
    ASSERT_TRUE(game.Outside().empty()) << "round " << round << "\n" << sink.All();
    game.Clear();
  }
}

}  // namespace
