/*
 * Checks ZIP support through the handler, which unpacks into or deletes from a game folder, and
 * through ZipForEach, which walks an archive and asks a callback what to do with each entry.
 * Handler tests compare the returned bool, the recorded messages and the complete folder listing.
 * Reader tests look at the result code alone, using small in-memory archives or callbacks that
 * supply a poor output. Files from entries handled before a failure or a cancel stay, and the
 * expected listings depend on that.
 */
#include "patcher/handlers/zip_handler.h"

#include <gtest/gtest.h>

#include <random>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "patcher/handlers/zip_reader.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

const std::vector<std::string> kTree = {"data/",         "data/a.txt",   "data/empty.txt",
                                        "data/emptydir/", "data/rand.bin", "data/sub/",
                                        "data/sub/x.txt"};

// Names and order are compared first, then the contents of the four files. These are EXPECT
// checks, so one mismatch does not hide the others or end the calling test.
void ExpectTree(const CGameFolder& game) {
  EXPECT_EQ(game.List(), kTree);
  for (const char* file : {"data/a.txt", "data/empty.txt", "data/rand.bin", "data/sub/x.txt"}) {
    EXPECT_TRUE(SameAsTree(game, file)) << file;
  }
}

std::string Content(const CGameFolder& game, const char* relative) {
  std::string bytes;
  if (!ReadWholeFile(game.Game(relative), &bytes)) return "<missing>";
  return bytes;
}

TEST(ZipHandler, ClaimsZipNamesOnly) {
  IVornHan* handler = CreateZipHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->Accepts("x.Zip"));
  EXPECT_TRUE(handler->Accepts(".zip"));
  EXPECT_FALSE(handler->Accepts("x.7z"));
  EXPECT_FALSE(handler->Accepts("zip"));
  EXPECT_TRUE(handler->IsType(HANID_ZIP));
  // Deleting needs the data too, because the names to remove are read from the archive's own
  // entries.
  EXPECT_TRUE(handler->WantsData("x.zip", HANFLAG_DELETE));
  EXPECT_TRUE(handler->Commit());
  handler->Release(&handler);
}

// Info-ZIP: directory entries, stored and deflated entries and an archive comment;
// the streamed archive has data descriptors behind its entries.
TEST(ZipHandler, ExtractsArchivesOfInfoZip) {
  // With a data descriptor, the header in front of an entry does not yet hold its sizes and
  // checksum. They follow the data and are repeated in the central directory.
  for (const char* fixture : {"zip/infozip.zip", "zip/stream.zip"}) {
    CGameFolder game("zip-infozip");
    CRecordingSink sink;
    ASSERT_TRUE(ApplyFixture(CreateZipHandler, fixture, 0, &sink)) << fixture << "\n" << sink.All();
    ExpectTree(game);
    EXPECT_TRUE(sink.Has("Creating a.txt")) << sink.All();
    EXPECT_TRUE(sink.Has("Writing x.txt")) << sink.All();
    EXPECT_TRUE(sink.Errors().empty()) << sink.All();
  }
}

TEST(ZipHandler, ExtractsArchivesOfPythonZipfile) {
  CGameFolder game("zip-python");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/python.zip", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "data/stored.txt"), "stored by python");
  std::string deflated;
  // 1000 copies of nine characters make 9000 highly repetitive bytes, which deflate shrinks well.
  for (int i = 0; i < 1000; ++i) deflated += "deflated ";
  EXPECT_EQ(Content(game, "data/deflated.txt"), deflated);
  // The name flagged as UTF-8 arrives with its real character.
  EXPECT_NE(GetFileAttributesW(L"data\\caf\u00e9.txt"), INVALID_FILE_ATTRIBUTES) << sink.All();
}

// The comment length is a 16-bit field, so 65,535 is its maximum. With the 22 bytes of the end
// record, the signature lies 65,557 bytes before the end of the file.
TEST(ZipHandler, FindsTheEndRecordBehindLongestComment) {
  CGameFolder game("zip-comment");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/comment65535.zip", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "c.txt"), "behind a long comment");
}

// The end record is searched down to the start of the file, and one disk may carry
// any number, as unzip reads them.
TEST(ZipHandler, ReadsArchivesWithLongTrailersAndNumberedDisk) {
  for (const char* fixture : {"zip/trailer.zip", "zip/disk1.zip"}) {
    CGameFolder game("zip-end-record");
    CRecordingSink sink;
    ASSERT_TRUE(ApplyFixture(CreateZipHandler, fixture, 0, &sink)) << fixture << "\n" << sink.All();
    EXPECT_EQ(Content(game, "data/stored.txt"), "stored by python") << fixture;
  }
}

TEST(ZipReader, LargeFileWithoutEndRecordIsNoArchive) {
  // 20 * 1,048,576 bytes without a signature: the search has to pass over all of them before it
  // can report that there is no end record.
  std::string bytes(20u << 20, 'x');
  CStreamRef stream;
  ASSERT_TRUE(CreateMemoryStream(&bytes[0], bytes.size(), stream.put()));
  EXPECT_EQ(ZipForEach(stream.get(), [](const char*, const FILETIME*, uint32_t, uint64_t, void*,
                                        uint32_t*, CStream**) { return true; },
                       nullptr),
            ZIP_E_NOEND);
}

// Unlike the RGZ handler, which fails when a directory record is missing, this one creates a and
// a/b itself before it writes the file.
TEST(ZipHandler, MakesParentsWithoutDirectoryEntries) {
  CGameFolder game("zip-parents");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/nodirs.zip", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "a/b/c.txt"), "parents made on the way");
}

TEST(ZipHandler, EmptyArchiveSucceeds) {
  CGameFolder game("zip-empty");
  CRecordingSink sink;
  EXPECT_TRUE(ApplyFixture(CreateZipHandler, "zip/empty.zip", 0, &sink)) << sink.All();
  EXPECT_TRUE(game.List().empty());
}

// Only plain attribute bits are applied: stray high bits of a Windows-made entry and
// a Unix mode must neither fail the write nor reach CreateFile as flags.
TEST(ZipHandler, AppliesOnlyPlainAttributes) {
  CGameFolder game("zip-attributes");
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/attributes.zip", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "hidden.txt"), "hidden file");
  EXPECT_EQ(Content(game, "unixmode.txt"), "unix mode");
  // INVALID_FILE_ATTRIBUTES has all bits set, so a missing file would pass the hidden test. That
  // is why the value is ruled out first.
  DWORD hidden = GetFileAttributesA(game.Game("hidden.txt").c_str());
  EXPECT_TRUE(hidden != INVALID_FILE_ATTRIBUTES && (hidden & FILE_ATTRIBUTE_HIDDEN));
  DWORD plain = GetFileAttributesA(game.Game("unixmode.txt").c_str());
  EXPECT_TRUE(plain != INVALID_FILE_ATTRIBUTES && !(plain & FILE_ATTRIBUTE_HIDDEN));
}

TEST(ZipHandler, ReplacesReadOnlyFile) {
  CGameFolder game("zip-readonly");
  // CreateDirectoryA makes one level per call, so the parent has to come first.
  CreateDirectoryA(game.Game("a").c_str(), nullptr);
  CreateDirectoryA(game.Game("a/b").c_str(), nullptr);
  ASSERT_TRUE(WriteWholeFile(game.Game("a/b/c.txt"), "old"));
  SetFileAttributesA(game.Game("a/b/c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/nodirs.zip", 0, &sink)) << sink.All();
  EXPECT_EQ(Content(game, "a/b/c.txt"), "parents made on the way");
}

// The files list is compared with the whole listing, so a leftover file fails the case as surely
// as a missing one. An empty list means that nothing was written.
struct FAILCASE {
  const char* fixture;
  const char* error;
  std::vector<std::string> files;  // what the game folder holds afterwards
};

// Comparing the error list with a one-element vector checks the text and also that there was a
// single report. bzip2.zip shows that an unsupported entry is noticed when the walk reaches it,
// after first.txt was written.
TEST(ZipHandler, RefusedAndDamagedArchivesReportOnceAndKeepEarlierEntries) {
  const FAILCASE cases[] = {
      {"zip/bzip2.zip", "ProcessFailed A0000009 bzip2.zip", {"first.txt"}},
      {"zip/zip64.zip", "ProcessFailed A0000009 zip64.zip", {}},
      {"zip/zip64_v20.zip", "ProcessFailed A0000009 zip64_v20.zip", {}},
      // The damaged entry's file is removed again: no partial or wrong file is left.
      {"zip/badcrc.zip", "ProcessFailed A0000007 badcrc.zip", {"good.txt"}},
      {"zip/truncated.zip", "ProcessFailed A0000006 truncated.zip", {}},
  };
  for (const FAILCASE& c : cases) {
    CGameFolder game("zip-fail");
    CRecordingSink sink;
    EXPECT_FALSE(ApplyFixture(CreateZipHandler, c.fixture, 0, &sink)) << c.fixture;
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{c.error}) << c.fixture;
    EXPECT_EQ(game.List(), c.files) << c.fixture;
  }
}

TEST(ZipHandler, NamesThatLeaveTheFolderStopThePatch) {
  // Each name belongs to the fixture with the same index, so the list, the fixtures and the loop
  // bound of 13 must change together. Besides parent steps and absolute paths, it covers device
  // names such as con and LPT1, a colon that would open a named stream, and a control character.
  // Windows drops trailing dots and blanks, so the parent step followed by a blank could act as a
  // plain one.
  const char* const names[] = {"../evil.txt", "c:/x",     "a/../../evil.txt", "..\\evil.txt",
                               "/abs.txt",    "data/con.txt", "x.txt:stream", "a/.. /evil.txt",
                               "..",          "LPT1",     "a/...",            "tab\tname",
                               "?\?/evil.txt"};
  for (int i = 0; i < 13; ++i) {
    // Fullwidth dots flagged as UTF-8: best-fit mapping would make them "..".
    if (i == 12 && AnsiHas(L"\uff0e")) continue;
    CGameFolder game("zip-evil");
    CRecordingSink sink;
    std::string fixture = "zip/evil_" + std::to_string(i) + ".zip";
    EXPECT_FALSE(ApplyFixture(CreateZipHandler, fixture.c_str(), 0, &sink)) << names[i];
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{std::string("ProcessFailed 53 ") + names[i]});
    EXPECT_EQ(game.List(), std::vector<std::string>{"harmless.txt"}) << names[i];
    EXPECT_TRUE(game.Outside().empty()) << names[i];
  }
}

TEST(ZipHandler, DeleteRemovesListedFilesAndEmptiedDirectories) {
  CGameFolder game("zip-delete");
  for (const char* folder : {"data", "data/sub"}) CreateDirectoryA(game.Game(folder).c_str(), nullptr);
  for (const char* file : {"data/a.txt", "data/sub/b.txt", "top.txt", "data/keep.txt", "other.txt"}) {
    ASSERT_TRUE(WriteWholeFile(game.Game(file), "x"));
  }
  SetFileAttributesA(game.Game("data/a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CRecordingSink sink;
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/delete.zip", HANFLAG_DELETE, &sink)) << sink.All();
  // data keeps a file the archive does not list, so it stays.
  EXPECT_EQ(game.List(), (std::vector<std::string>{"data/", "data/keep.txt", "other.txt"}));
  EXPECT_TRUE(sink.Has("Deleting a.txt")) << sink.All();
  EXPECT_TRUE(sink.Has("Deleting sub")) << sink.All();
  EXPECT_TRUE(sink.Errors().empty()) << sink.All();

  // With keep.txt gone, a second run finds the other listed files already deleted. That must not
  // fail, and data, now empty, has to disappear as well.
  DeleteFileA(game.Game("data/keep.txt").c_str());
  ASSERT_TRUE(ApplyFixture(CreateZipHandler, "zip/delete.zip", HANFLAG_DELETE, &sink));
  EXPECT_EQ(game.List(), std::vector<std::string>{"other.txt"});
}

TEST(ZipHandler, DeleteRefusesUnsafeNames) {
  CGameFolder game("zip-delete-evil");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(CreateZipHandler, "zip/delete_evil.zip", HANFLAG_DELETE, &sink));
  EXPECT_EQ(sink.Errors(), std::vector<std::string>{"ProcessFailed 53 ../outside_dir/"});
  // The streamed message is evaluated only when the check fails, so the index is not applied to an
  // empty list.
  EXPECT_TRUE(game.Outside().empty()) << game.Outside()[0];
}

TEST(ZipHandler, RefusesUnknownFlags) {
  CGameFolder game("zip-flags");
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(CreateZipHandler, "zip/infozip.zip", 2, &sink));
  EXPECT_EQ(sink.All(), "HandleFailed 41 infozip.zip\n");
  EXPECT_TRUE(game.List().empty());
}

TEST(ZipHandler, CancelStopsWithoutReport) {
  CGameFolder game("zip-cancel");
  CRecordingSink sink;
  sink.CancelAtAction(3);  // Processing, Creating data, then cancelled
  EXPECT_FALSE(ApplyFixture(CreateZipHandler, "zip/infozip.zip", 0, &sink));
  EXPECT_TRUE(sink.Errors().empty()) << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"data/"});
}

TEST(ZipReader, ResultCodesOfBrokenStructures) {
  struct CASE {
    // Rows with zero bytes inside pass an explicit length, since a plain literal would end at the
    // first one. The 22 bytes are a full end record without a comment: a signature of 4, four
    // 2-byte fields, two 4-byte fields and the 2-byte comment length.
    std::string bytes;
    RESULT expected;
  } cases[] = {
      {"PK\x05\x06", ZIP_E_SHORT},
      {std::string(100, 'x'), ZIP_E_NOEND},
      // The central directory would lie behind the end record.
      {std::string("PK\x05\x06\0\0\0\0\1\0\1\0\x10\0\0\0\xff\xff\0\0\0\0", 22), ZIP_E_SHORT},
      // Multi-disk: the central directory is on disk 0, this is disk 1.
      {std::string("PK\x05\x06\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22), ZIP_E_UNSUPPORTED},
      // One disk numbered 1, as some writers number it: an empty archive.
      {std::string("PK\x05\x06\x01\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22), PATCH_OK},
  };
  for (CASE& c : cases) {
    CStreamRef stream;
    // The stream works on the case's own buffer, which is why the loop takes the cases by
    // non-const reference.
    ASSERT_TRUE(CreateMemoryStream(&c.bytes[0], c.bytes.size(), stream.put()));
    EXPECT_EQ(ZipForEach(stream.get(), [](const char*, const FILETIME*, uint32_t, uint64_t, void*,
                                          uint32_t*, CStream**) { return true; },
                         nullptr),
              c.expected);
  }
}

// An entry whose output refuses its bytes: the walk fails with the write code.
TEST(ZipReader, OutputThatCannotTakeTheDataIsAWriteFailure) {
  CStreamRef archive;
  ASSERT_TRUE(OpenReadStream(FixturePath("zip/infozip.zip").c_str(), 0, nullptr, archive.put()));
  static char tiny[2];
  EXPECT_EQ(ZipForEach(archive.get(),
                       [](const char* name, const FILETIME*, uint32_t, uint64_t, void*, uint32_t*,
                          CStream** output) {
                         // Directory entries are recognized by the trailing slash of the name,
                         // where the 7z counterpart of this callback looks at the attributes. They
                         // get no output; files get the two-byte buffer.
                         if (name[strlen(name) - 1] != '/') CreateMemoryStream(tiny, sizeof(tiny), output);
                         return true;
                       },
                       nullptr),
            ZIP_E_WRITE);
}

// Damaged copies of real archives: failures are fine, crashes, hangs and files
// outside the game folder are not.
TEST(ZipHandler, MutatedArchivesStayInsideTheGameFolder) {
  std::string sources[3];
  ASSERT_TRUE(ReadFixture("zip/infozip.zip", &sources[0]));
  ASSERT_TRUE(ReadFixture("zip/python.zip", &sources[1]));
  ASSERT_TRUE(ReadFixture("zip/delete.zip", &sources[2]));
  CGameFolder game("zip-mutate");
  std::mt19937 random(8);
  for (int round = 0; round < 300; ++round) {
    // Sources rotate with the round, and every fifth round deletes. Over 300 rounds, each of the
    // three archives is unpacked 80 times and used for deleting 20 times.
    std::string bytes = sources[round % 3];
    // Headers live at the start of entries and in the tail: aim there more often.
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // Half of the changes aim at the last 400 bytes, or at the whole file if it is shorter,
      // which keeps the subtraction from wrapping. For 1000 bytes the index falls in 600 to 999,
      // for 300 bytes in 0 to 299.
      size_t at = random() % 2 ? bytes.size() - 1 - random() % (bytes.size() < 400 ? bytes.size() : 400)
                               : random() % bytes.size();
      bytes[at] = static_cast<char>(random() % 4 == 0 ? "./\\:"[random() % 4] : random());
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    CRecordingSink sink;
    ApplyBytes(CreateZipHandler, bytes, "m.zip", round % 5 == 0 ? HANFLAG_DELETE : 0, &sink);
    ASSERT_TRUE(game.Outside().empty()) << "round " << round << "\n" << sink.All();
    game.Clear();
  }
}

}  // namespace
