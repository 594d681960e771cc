// Changing archives in place: adding, replacing, deleting, merging, committing, rolling
// back, reusing free space and changing versions.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_update.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Builds small archives in temporary folders or in memory strings, changes them through the update
// calls, and judges the outcome from outside by parsing the result again and comparing raw bytes.
// The usual path is a starting archive from MakeArchive, a fresh Open, some changes, then
// GrfCommit or a close without it, and last a comparison of Contents with Lowered. Space given up
// by a change becomes reusable after a commit, so the number and order of commits and reopenings
// matter in the tests on free space. Failures are provoked with replaced compression routines,
// damaged patch images and streams that refuse writes or flushes. The compressor tests share two
// global variables, which they set before use.
typedef std::vector<std::pair<std::string, std::string>> CONTENTS;

// Uses EXPECT and not ASSERT because ASSERT returns without a value and so cannot stand in a
// function that returns one. A failed open is therefore reported here, and the null pointer goes
// on to the caller. With writable flags a path that does not exist yields a new archive, which
// MakeArchive relies on. The caller closes the result.
GRFARCHIVE* Open(const std::string& path, uint32_t flags) {
  GRFARCHIVE* archive = nullptr;
  RESULT result = 0;
  EXPECT_TRUE(GrfOpenFile(path.c_str(), flags, &result, &archive)) << path << " " << std::hex << result;
  return archive;
}

// Parses the file through the fixture's reader, which answers with a description of the problem,
// or an empty string when the archive is well formed. Comparing that string with "" puts the
// reason itself into the failure message.
CONTENTS Contents(const std::string& path) {
  CONTENTS entries;
  std::string problem = DescribeArchiveFile(path, &entries);
  EXPECT_EQ(problem, "") << path;
  return entries;
}

// Used for whole-file comparisons, so callers take it while no archive is open on the path or
// before changes are started. A failed read is reported and the string is still returned.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, &bytes));
  return bytes;
}

// An archive with the product's writer: entries name -> data.
void MakeArchive(const std::string& path, const std::map<std::string, std::string>& entries) {
  // Removes what an earlier round left under this path, so the open below starts a new archive.
  // Without it, tests that call this in a loop would add to the previous round's entries.
  DeleteFileA(path.c_str());
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
  ASSERT_NE(archive, nullptr);
  // The map hands the entries over in byte order of their names, which makes the layout in the
  // file repeatable. An ASSERT that fails here leaves this helper only; the calling test goes on.
  for (const auto& e : entries) ASSERT_TRUE(GrfAddData(archive, e.first.c_str(), e.second.data(), e.second.size()));
  ASSERT_TRUE(GrfCommit(archive)) << std::hex << GrfResult(archive);
  GrfClose(&archive);
}

// Turns the names given to MakeArchive into the form Contents returns: lower case and sorted.
CONTENTS Lowered(const std::map<std::string, std::string>& entries) {
  CONTENTS out;
  for (const auto& e : entries) {
    std::string name = e.first;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    out.emplace_back(name, e.second);
  }
  // Lowering can change the order the map had. "data\B.bmp" comes before "data\a.txt" by bytes,
  // since 'B' is 66 and 'a' is 97, but after it once both are lower case.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GrfUpdate, ThirteenCompressedBytesOccupySixteen) {
  CTestFolder folder("grf_align");
  std::string path = folder.File("a.grf");
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
  ASSERT_NE(archive, nullptr);
  std::string packed = ZlibCompress("hello hello hello");  // 13 bytes? check below
  // Forces the length to 13 whatever the compressor produced, cutting or padding with 0x01. The
  // entry is not decoded in this test, so the bytes need not form a complete zlib stream. The real
  // size passed below, 17, is the length of the text.
  packed.resize(13, '\x01');
  ASSERT_TRUE(GrfAddEntry(archive, "x.bin", packed.data(), 13, 17, GRF_ENTRY_FILE));
  const GRFENTRY* e = GrfFindEntry(archive, "x.bin");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->alignedSize, 16u);
  EXPECT_EQ(e->compressedSize, 13u);
  // Copied out of the entry because it is needed after GrfClose, when the archive that owns the
  // entry is gone.
  uint64_t offset = e->offset;
  ASSERT_TRUE(GrfCommit(archive));
  GrfClose(&archive);
  std::string bytes = FileBytes(path);
  ASSERT_GE(bytes.size(), offset + 16);
  EXPECT_EQ(bytes.substr(offset, 13), packed);
  // The three bytes between the 13 stored and the 16 occupied must be written as zeros, so that
  // padding does not carry leftovers of whatever lay there before.
  EXPECT_EQ(bytes.substr(offset + 13, 3), std::string(3, '\0'));
}

TEST(GrfUpdate, CommittedArchivesReadBackAndMatchTheFormat) {
  CTestFolder folder("grf_commit");
  std::string path = folder.File("a.grf");
  // The set covers a name with an upper-case letter, a real size of zero, a very short text and
  // two larger blocks, so that reading back exercises name folding and the entry without data as
  // well.
  std::map<std::string, std::string> entries = {
      {"data\\a.txt", PatternBytes(10000, 1)}, {"data\\B.bmp", PatternBytes(70000, 2)},
      {"data\\empty.txt", ""}, {"data\\c.gnd", "short"}};
  MakeArchive(path, entries);
  EXPECT_EQ(Contents(path), Lowered(entries));
  // The header says 0x200 with the right count, and nothing lies past the table.
  std::string bytes = FileBytes(path);
  uint32_t fields[4];
  // The four numbers start at byte 30 of the 46-byte header: table offset counted from the end of
  // the header, a seed, the count in disguise, and the version. The count is stored with the seed
  // and 7 added, so four entries with a seed of 0 would be stored as 11.
  memcpy(fields, bytes.data() + 30, 16);
  EXPECT_EQ(fields[2] - fields[1] - 7, 4u);
  EXPECT_EQ(fields[3], 0x200u);
  uint32_t sizes[2];
  memcpy(sizes, bytes.data() + 46 + fields[0], 8);
  // The table begins with two 32-bit sizes, and the first is the length of the compressed table
  // that follows. Header, offset, those 8 bytes and that length must add up to the exact file
  // size.
  EXPECT_EQ(bytes.size(), 46 + fields[0] + 8 + sizes[0]);
  // Committing again without a change writes nothing.
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
  EXPECT_TRUE(GrfCommit(archive));
  // A commit without changes still returns true; the result code is what tells it apart from one
  // that wrote. The byte comparison after the close confirms that the file kept its content.
  EXPECT_EQ(GrfResult(archive), GRF_S_NOTHINGTOWRITE);
  GrfClose(&archive);
  EXPECT_EQ(FileBytes(path), bytes);
}

TEST(GrfUpdate, ClosingWithoutCommitLeavesTheFileAsItWasOutsideFreeRanges) {
  CTestFolder folder("grf_rollback");
  std::string path = folder.File("a.grf");
  MakeArchive(path, {{"a.txt", PatternBytes(5000, 1)}, {"b.txt", PatternBytes(9000, 2)},
                     {"c.txt", PatternBytes(3000, 3)}});
  // Make a hole: b.txt goes, and its range is free after the commit.
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
  ASSERT_TRUE(GrfDeleteEntry(archive, "b.txt"));
  ASSERT_TRUE(GrfCommit(archive));
  GrfClose(&archive);
  const std::string before = FileBytes(path);
  const CONTENTS contents = Contents(path);

  archive = Open(path, GRF_REUSESPACE);
  ASSERT_NE(archive->freeMap, nullptr);
  // Copied before the changes start, because adding entries takes pieces out of the live map, and
  // the comparison at the end needs the ranges that were free when the archive was opened.
  std::vector<GRFRANGE> freeRanges(archive->freeMap->Ranges(), archive->freeMap->Ranges() + archive->freeMap->Count());
  ASSERT_FALSE(freeRanges.empty());
  ASSERT_TRUE(GrfAddData(archive, "a.txt", "replaced", 8));           // into the hole
  // The temporary string lives until the end of this statement, so its pointer is good for the
  // call itself and not for later use.
  ASSERT_TRUE(GrfAddData(archive, "d.txt", PatternBytes(40000, 4).data(), 40000));  // at the end
  ASSERT_TRUE(GrfDeleteEntry(archive, "c.txt"));
  EXPECT_TRUE(GrfIsModified(archive));
  GrfClose(&archive);

  std::string after = FileBytes(path);
  // The size is checked first: d.txt was written past the old end, and the close has to cut that
  // off again. It also keeps the positions in both strings comparable for the loop below.
  ASSERT_EQ(after.size(), before.size());
  for (const GRFRANGE& r : freeRanges) {
    // Data written into a hole may stay there after a rollback, since no table points at it. Each
    // formerly free range is overwritten with its earlier bytes of equal length, so any difference
    // left lies in bytes the committed archive uses.
    after.replace(r.offset, r.length, before, r.offset, r.length);
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole archives, as EXPECT_EQ
  // would.
  EXPECT_TRUE(after == before);
  EXPECT_EQ(Contents(path), contents);
}

TEST(GrfUpdate, CommitCutsTheFileAfterItsLastUsedByte) {
  CTestFolder folder("grf_trim");
  std::string path = folder.File("a.grf");
  MakeArchive(path, {{"a.txt", PatternBytes(5000, 1)}, {"z.txt", PatternBytes(50000, 2)}});
  uint64_t sizeBefore = FileBytes(path).size();
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
  const GRFENTRY* z = GrfFindEntry(archive, "z.txt");
  uint64_t zEnd = z->offset + z->alignedSize;
  ASSERT_TRUE(GrfDeleteEntry(archive, "z.txt"));
  ASSERT_TRUE(GrfCommit(archive));  // the new table goes to the end, after z's range
  ASSERT_TRUE(GrfAddData(archive, "b.txt", "b", 1));
  ASSERT_TRUE(GrfCommit(archive));  // now the old table and z's range are free
  // Read before the close, which takes the archive away; it is then held against the real length
  // of the file.
  uint64_t committed = GrfCommittedSize(archive);
  GrfClose(&archive);
  std::string bytes = FileBytes(path);
  EXPECT_EQ(bytes.size(), committed);
  EXPECT_LT(bytes.size(), sizeBefore);
  (void)zEnd;
  // Nothing unreferenced at the end: the last used range is the table or an entry.
  archive = Open(path, GRF_REUSESPACE);
  // Starts from the end of the table and moves up if an entry ends later. The table need not be
  // last: once there are holes it can land in one of them, and then an entry's aligned end decides
  // where the file stops.
  uint64_t lastUsed = archive->tableOffset + archive->tableSize;
  for (const char* name : {"a.txt", "b.txt"}) {
    const GRFENTRY* e = GrfFindEntry(archive, name);
    if (e->offset + e->alignedSize > lastUsed) lastUsed = e->offset + e->alignedSize;
  }
  EXPECT_EQ(lastUsed, bytes.size());
  GrfClose(&archive);
  EXPECT_EQ(Contents(path), Lowered({{"a.txt", PatternBytes(5000, 1)}, {"b.txt", "b"}}));
}

TEST(GrfUpdate, ReplacedSpaceIsReusedSoTheFileDoesNotGrowWithoutBound) {
  CTestFolder folder("grf_reuse");
  std::string path = folder.File("a.grf");
  MakeArchive(path, {{"keep.txt", PatternBytes(20000, 1)}, {"x.bin", PatternBytes(30000, 2)}});
  const uint64_t initial = FileBytes(path).size();
  for (uint32_t round = 0; round < 12; ++round) {
    // Reopening in each round means the free space has to be worked out again from the committed
    // file, as it would be between separate runs of a program, and is not carried over in memory.
    GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
    // A different seed per round gives different data, so Contents would notice if a round left
    // the previous copy of x.bin in place. Without reuse, twelve rounds would leave up to twelve
    // old copies behind.
    std::string data = PatternBytes(30000, 100 + round);
    ASSERT_TRUE(GrfAddData(archive, "x.bin", data.data(), data.size()));
    ASSERT_TRUE(GrfCommit(archive));
    GrfClose(&archive);
    // At most one old copy of x.bin is kept around (it is reserved until the commit
    // after its replacement); twelve rounds of growth would add twelve.
    EXPECT_LE(FileBytes(path).size(), initial + 30000) << round;
    EXPECT_EQ(Contents(path), Lowered({{"keep.txt", PatternBytes(20000, 1)}, {"x.bin", data}}));
  }
}

TEST(GrfUpdate, NewDataGoesIntoTheSmallestFreeRangeThatHoldsIt) {
  CTestFolder folder("grf_bestfit");
  std::string path = folder.File("a.grf");
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE);
  // Stored entries of exact sizes: the holes left by deleting them have those sizes.
  const uint32_t sizes[] = {64, 8, 32, 8, 48, 8, 32, 8};
  std::string blob(64, 'x');
  for (int i = 0; i < 8; ++i) {
    char name[16];
    wsprintfA(name, "e%d", i);
    ASSERT_TRUE(GrfAddEntry(archive, name, blob.data(), sizes[i], sizes[i], 0));
  }
  ASSERT_TRUE(GrfCommit(archive));
  // Taken while e2 still exists, because a deleted entry can no longer be looked up.
  uint64_t hole32a = GrfFindEntry(archive, "e2")->offset;
  for (const char* name : {"e0", "e2", "e4", "e6"}) ASSERT_TRUE(GrfDeleteEntry(archive, name));
  ASSERT_TRUE(GrfCommit(archive));
  GrfClose(&archive);

  archive = Open(path, GRF_REUSESPACE);
  ASSERT_TRUE(GrfAddEntry(archive, "n24", blob.data(), 24, 24, 0));
  // The holes from the deleted entries are 64, 32, 48 and 32 bytes in file order. For 24 bytes the
  // two of 32 are the tightest, and e2's lies before e6's, so e2's old offset is expected.
  EXPECT_EQ(GrfFindEntry(archive, "n24")->offset, hole32a);  // 32 fits best; the lower of two
  for (uint32_t size : {40u, 8u, 24u, 64u}) {
    // Whatever the holes are now, the choice is the smallest that fits, lowest first.
    const CGrfFreeMap* map = archive->freeMap;
    // The expectation has to be computed before the add, which changes the map. If no range is
    // long enough, the data goes to the end of the archive, hence the starting value.
    uint64_t expected = archive->endOffset, best = UINT64_MAX;
    for (size_t i = 0; i < map->Count(); ++i) {
      // The strict comparison with best keeps the first of several equally long ranges. The map
      // lists its ranges by rising offset, so the first is also the lowest.
      if (map->Ranges()[i].length >= size && map->Ranges()[i].length < best) {
        best = map->Ranges()[i].length;
        expected = map->Ranges()[i].offset;
      }
    }
    std::string name = "n" + std::to_string(size) + "b";
    ASSERT_TRUE(GrfAddEntry(archive, name.c_str(), blob.data(), size, size, 0));
    EXPECT_EQ(GrfFindEntry(archive, name.c_str())->offset, expected) << size;
  }
  GrfClose(&archive);
}

TEST(GrfUpdate, DeferredMergeWritesOnlyTheLastRecordingOfAName) {
  CTestFolder folder("grf_deferred");
  std::string a = folder.File("a.gpf"), b = folder.File("b.gpf"), main = folder.File("main.grf");
  const std::string fromA = PatternBytes(20000, 11), fromB = PatternBytes(21000, 12);
  MakeArchive(a, {{"x.txt", fromA}, {"only_a.txt", "A"}});
  // The name differs from a.gpf's only in case, so the two recordings count as the same entry, and
  // the one merged later has to win.
  MakeArchive(b, {{"X.TXT", fromB}, {"only_b.txt", "B"}});
  MakeArchive(main, {{"base.txt", "base"}});

  for (int withDelete = 0; withDelete < 2; ++withDelete) {
    // The old x.txt in the main archive lets both rounds show something: without the deletion it
    // must be replaced by B's data, and with it neither the old nor the recorded one may remain.
    MakeArchive(main, {{"base.txt", "base"}, {"x.txt", "old x"}});
    GRFARCHIVE* target = Open(main, GRF_REUSESPACE);
    ASSERT_TRUE(GrfBeginDeferredMerge(target));
    EXPECT_FALSE(GrfBeginDeferredMerge(target));
    EXPECT_EQ(GrfResult(target), GRF_E_ALREADYBEGUN);
    for (const std::string& patch : {a, b}) {
      GRFARCHIVE* source = Open(patch, GRF_READONLY);
      ASSERT_TRUE(GrfMerge(target, source));
      // The recorded entries keep the source open.
      EXPECT_EQ(GrfClose(&source), GRF_S_REFERENCED);
    }
    // Two patches with two entries each make four recordings, but x.txt was recorded twice and
    // counts once: x.txt, only_a.txt and only_b.txt.
    EXPECT_EQ(GrfPendingCount(target), 3u);
    uint64_t sizeBefore = FileBytes(main).size();
    EXPECT_EQ(GrfCommittedSize(target), sizeBefore);  // nothing written yet
    if (withDelete) {
      // One deletion has to do two things here: cancel the recording of x.txt and remove the
      // committed entry of that name. That is why the callback below runs twice in this round and
      // three times in the other.
      EXPECT_TRUE(GrfDeleteEntry(target, "x.txt"));
    }
    uint32_t calls = 0;
    // A lambda without captures converts to the plain function pointer the call takes, so the
    // counter travels through the context pointer. Returning false would stop the flush.
    ASSERT_TRUE(GrfFlushPending(target, [](uint32_t done, uint32_t total, void* c) {
      ++*static_cast<uint32_t*>(c);
      return done <= total;
    }, &calls));
    EXPECT_EQ(calls, withDelete ? 2u : 3u);
    EXPECT_EQ(GrfPendingCount(target), 0u);
    // A finished flush also ends the deferred merge, so another flush without a new
    // GrfBeginDeferredMerge is refused.
    EXPECT_FALSE(GrfFlushPending(target, nullptr, nullptr));
    EXPECT_EQ(GrfResult(target), GRF_E_NOTBEGUN);
    ASSERT_TRUE(GrfCommit(target));
    GrfClose(&target);
    std::map<std::string, std::string> expected = {{"base.txt", "base"}, {"only_a.txt", "A"}, {"only_b.txt", "B"}};
    if (!withDelete) expected["x.txt"] = fromB;
    EXPECT_EQ(Contents(main), Lowered(expected));
    // A's copy of x.txt was never written.
    std::string bytes = FileBytes(main);
    EXPECT_EQ(bytes.find(ZlibCompress(fromA).substr(0, 64)), std::string::npos);
  }
}

TEST(GrfUpdate, StoppingTheFlushFailsAndClosingRestoresTheCommittedSize) {
  CTestFolder folder("grf_stop");
  std::string patch = folder.File("p.gpf"), main = folder.File("main.grf");
  std::map<std::string, std::string> patchEntries;
  for (int i = 0; i < 20; ++i) patchEntries["file" + std::to_string(i)] = PatternBytes(5000, i);
  MakeArchive(patch, patchEntries);
  MakeArchive(main, {{"base.txt", "base"}});
  const std::string before = FileBytes(main);
  GRFARCHIVE* target = Open(main, GRF_REUSESPACE);
  ASSERT_TRUE(GrfBeginDeferredMerge(target));
  GRFARCHIVE* source = Open(patch, GRF_READONLY);
  ASSERT_TRUE(GrfMerge(target, source));
  GrfClose(&source);
  // The callback answers true for 1 to 4 and false once done reaches 5, so the flush stops with
  // part of the 20 entries already copied.
  EXPECT_FALSE(GrfFlushPending(target, [](uint32_t done, uint32_t, void*) { return done < 5; }, nullptr));
  EXPECT_EQ(GrfResult(target), GRF_E_STOPPED);
  // Stopping drops the remaining recordings, so the flush cannot be resumed. The archive still
  // counts as modified because of what was copied, and closing without a commit has to undo that.
  EXPECT_EQ(GrfPendingCount(target), 0u);
  EXPECT_TRUE(GrfIsModified(target));
  GrfClose(&target);
  EXPECT_TRUE(FileBytes(main) == before);
}

TEST(GrfUpdate, ImmediateMergeCopiesEveryVersionDecryptedAndLzssAsZlib) {
  CTestFolder folder("grf_copy");
  std::vector<FIXTUREENTRY> entries(3);
  entries[0].name = "data\\x.gnd";
  entries[0].data = PatternBytes(30000, 5);
  entries[1].name = "data\\x.spr";
  entries[1].data = PatternBytes(90000, 6);
  entries[2].name = "data\\small.txt";
  entries[2].data = "abc";
  std::map<std::string, std::string> expected;
  for (const FIXTUREENTRY& e : entries) expected[e.name] = e.data;
  struct SOURCE {
    const char* what;
    std::string bytes;
  } sources[] = {{"0x103", BuildOldArchive(entries, 0x103)},
                 {"0x100", BuildOldArchive(entries, 0x100)},
                 {"0x12", BuildTrailerArchive(entries)},
                 {"0x300", BuildModernArchive(entries, 0x300)}};
  for (const SOURCE& s : sources) {
    std::string patch = folder.File("p.gpf"), main = folder.File("main.grf");
    ASSERT_TRUE(WriteWholeFile(patch, s.bytes));
    // A fresh target for each source; otherwise entries from the previous form would hide one that
    // failed to copy.
    DeleteFileA(main.c_str());
    GRFARCHIVE* target = Open(main, GRF_REUSESPACE);
    GRFARCHIVE* source = Open(patch, GRF_READONLY);
    // No deferred merge was begun, so this copies the data at once. The source can be closed right
    // after it, and the entries are found in the target before the commit.
    ASSERT_TRUE(GrfMerge(target, source)) << s.what << " " << std::hex << GrfResult(target);
    GrfClose(&source);
    for (const FIXTUREENTRY& e : entries) {
      const GRFENTRY* got = GrfFindEntry(target, e.name.c_str());
      ASSERT_NE(got, nullptr);
      // The flags must be exactly GRF_ENTRY_FILE: an encryption flag carried over from the source
      // would make a reader decrypt data that was already decrypted during the copy.
      EXPECT_EQ(got->flags, GRF_ENTRY_FILE) << s.what << " " << e.name;  // stored decrypted, zlib
    }
    ASSERT_TRUE(GrfCommit(target));
    GrfClose(&target);
    EXPECT_EQ(Contents(main), Lowered(expected)) << s.what;
  }
}

TEST(GrfUpdate, OldArchivesUpgradeOnTheFirstChangeOnlyWhenAllowed) {
  CTestFolder folder("grf_upgrade");
  std::vector<FIXTUREENTRY> entries(2);
  entries[0].name = "data\\x.gnd";
  entries[0].data = PatternBytes(30000, 5);
  entries[1].name = "data\\x.spr";
  entries[1].data = PatternBytes(90000, 6);
  std::string path = folder.File("old.grf");
  const std::string old = BuildOldArchive(entries, 0x103);
  ASSERT_TRUE(WriteWholeFile(path, old));

  // With GRF_NOUPGRADE an old archive can be opened for writing, but both adding and deleting fail
  // with GRF_E_VERSION, and the file must stay identical byte for byte.
  GRFARCHIVE* archive = Open(path, GRF_REUSESPACE | GRF_NOUPGRADE);
  EXPECT_FALSE(GrfAddData(archive, "new.txt", "n", 1));
  EXPECT_EQ(GrfResult(archive), GRF_E_VERSION);
  EXPECT_FALSE(GrfDeleteEntry(archive, "data\\x.gnd"));
  EXPECT_EQ(GrfResult(archive), GRF_E_VERSION);
  GrfClose(&archive);
  EXPECT_TRUE(FileBytes(path) == old);

  archive = Open(path, GRF_REUSESPACE);
  ASSERT_TRUE(GrfAddData(archive, "new.txt", "n", 1)) << std::hex << GrfResult(archive);
  EXPECT_EQ(GrfVersion(archive), 0x200u);
  // The old entries keep their encryption.
  EXPECT_EQ(GrfFindEntry(archive, "data\\x.gnd")->flags, GRF_ENTRY_FILE | GRF_ENTRY_HEADERCRYPT);
  GrfClose(&archive);  // the new entry is rolled back, the upgrade stays
  std::map<std::string, std::string> expected = {{entries[0].name, entries[0].data}, {entries[1].name, entries[1].data}};
  // Closed without a commit, the archive lacks new.txt, yet it reopens as 0x200 with the old data
  // readable. The upgrade is thus written on its own, ahead of the change that set it off, and a
  // rollback does not take it back.
  EXPECT_EQ(Contents(path), Lowered(expected));
  archive = Open(path, GRF_READONLY);
  EXPECT_EQ(GrfVersion(archive), 0x200u);
  GrfClose(&archive);

  // The trailer kind cannot be written at all.
  std::string trailer = folder.File("trailer.grf");
  ASSERT_TRUE(WriteWholeFile(trailer, BuildTrailerArchive(entries)));
  archive = Open(trailer, GRF_REUSESPACE);
  EXPECT_FALSE(GrfAddData(archive, "new.txt", "n", 1));
  EXPECT_EQ(GrfResult(archive), GRF_E_VERSION);
  GrfClose(&archive);
}

TEST(GrfUpdate, ChangesAreRefusedOrCheckedAsTheirRulesSay) {
  CTestFolder folder("grf_rules");
  std::string path = folder.File("a.grf");
  MakeArchive(path, {{"a.txt", "a"}});
  GRFARCHIVE* archive = Open(path, GRF_READONLY);
  EXPECT_FALSE(GrfAddData(archive, "b.txt", "b", 1));
  EXPECT_EQ(GrfResult(archive), GRF_E_REFUSED);
  EXPECT_FALSE(GrfDeleteEntry(archive, "a.txt"));
  EXPECT_EQ(GrfResult(archive), GRF_E_REFUSED);
  EXPECT_FALSE(GrfBeginDeferredMerge(archive));
  EXPECT_EQ(GrfResult(archive), GRF_E_REFUSED);
  GrfClose(&archive);

  // With GRF_DEFERLOAD the open leaves the table unread, and changes are refused until
  // GrfLoadDirectory has run. Adding before that would mean working without knowledge of the
  // existing entries.
  archive = Open(path, GRF_SHORTNAMES | GRF_DEFERLOAD);
  EXPECT_FALSE(GrfAddData(archive, "b.txt", "b", 1));  // the table was not read yet
  EXPECT_EQ(GrfResult(archive), GRF_E_DAMAGED);
  ASSERT_TRUE(GrfLoadDirectory(archive));
  // The two names sit on either side of the limit under GRF_SHORTNAMES: 251 characters pass and
  // 252 are refused as too large.
  std::string name251(251, 'n'), name252(252, 'n');
  EXPECT_TRUE(GrfAddData(archive, name251.c_str(), "b", 1));
  EXPECT_FALSE(GrfAddData(archive, name252.c_str(), "b", 1));
  EXPECT_EQ(GrfResult(archive), GRF_E_TOOLARGE);
  EXPECT_FALSE(GrfDeleteEntry(archive, "missing.txt"));
  EXPECT_EQ(GrfResult(archive), GRF_E_NOTFOUND);
  // An archive cannot be merged into itself; the call is refused, and the changes made before it
  // stay in place for the commit below.
  EXPECT_FALSE(GrfMerge(archive, archive));
  EXPECT_EQ(GrfResult(archive), GRF_E_REFUSED);
  EXPECT_TRUE(GrfAddData(archive, "empty.txt", "", 0));
  const GRFENTRY* empty = GrfFindEntry(archive, "empty.txt");
  // Data of length zero takes no room in the file, so its aligned size is 0, and its flags are 0
  // where stored files carry GRF_ENTRY_FILE. It must still survive the commit as an entry.
  EXPECT_EQ(empty->alignedSize, 0u);
  EXPECT_EQ(empty->flags, 0);
  ASSERT_TRUE(GrfCommit(archive));
  GrfClose(&archive);
  EXPECT_EQ(Contents(path), Lowered({{"a.txt", "a"}, {name251, "b"}, {"empty.txt", ""}}));
}

// Globals because the compressor's signature has no context pointer through which a test could
// pass its state.
int g_compressCalls = 0;
int g_compressAnswer = 0;

int GrowingCompressor(unsigned char* d, unsigned long* dl, const unsigned char* s, unsigned long sl) {
  ++g_compressCalls;
  // Asks for more room twice, then stores the bytes behind a zlib stored block.
  if (g_compressCalls < 3) return -5;
  return GrfZlibCompress(d, dl, s, sl);
}

int FixedAnswerCompressor(unsigned char*, unsigned long*, const unsigned char*, unsigned long) {
  return g_compressAnswer;
}

TEST(GrfUpdate, CompressorAnswersMapToResultCodes) {
  CTestFolder folder("grf_compressor");
  std::string path = folder.File("a.grf");
  GRFARCHIVE* archive = Open(path, 0);
  GrfSetCompressor(archive, GrowingCompressor);
  g_compressCalls = 0;
  ASSERT_TRUE(GrfAddData(archive, "a.txt", "abcabcabc", 9));
  EXPECT_EQ(g_compressCalls, 3);
  // The negative answers are zlib's own codes: -4 for lack of memory, -1 for a system error and -3
  // for bad data. 7 is not among zlib's codes and shares the general compression failure with -3.
  struct { int answer; RESULT result; } cases[] = {
      {-4, GRF_E_OUTOFMEMORY}, {-1, GRF_E_COMPRESSLIB}, {-3, GRF_E_COMPRESS}, {7, GRF_E_COMPRESS}};
  GrfSetCompressor(archive, FixedAnswerCompressor);
  for (const auto& c : cases) {
    g_compressAnswer = c.answer;
    EXPECT_FALSE(GrfAddData(archive, "b.txt", "b", 1));
    EXPECT_EQ(GrfResult(archive), c.result) << c.answer;
  }
  // A routine that always wants more room gives up instead of growing forever.
  g_compressAnswer = -5;
  EXPECT_FALSE(GrfAddData(archive, "b.txt", "b", 1));
  // Takes the fixed-answer routine out so the commit runs without it. The final contents then show
  // that the failed adds of b.txt left no entry behind and did no harm to a.txt.
  GrfSetCompressor(archive, nullptr);
  ASSERT_TRUE(GrfCommit(archive));
  GrfClose(&archive);
  EXPECT_EQ(Contents(path), Lowered({{"a.txt", "abcabcabc"}}));
}

// Files beyond 4 GiB are sparse: only the bytes written take room.
TEST(GrfUpdate, OffsetsBeyondFourGibChooseTheWideFormOrFail) {
  CTestFolder folder("grf_big");
  // 5 GiB is 5368709120, above 4294967295, the largest value a 32-bit offset can hold.
  const uint64_t kFiveGib = 5ull << 30;
  for (int noUpgrade = 0; noUpgrade < 2; ++noUpgrade) {
    // Entries beyond 4 GiB need the 0x300 form.
    std::string path = folder.File("big.grf");
    MakeArchive(path, {{"low.txt", "low"}});
    {
      // The inner block releases this stream before the archive is opened on the same path, so the
      // two do not hold the file at the same time.
      CStreamRef s;
      ASSERT_TRUE(OpenFileStream(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr,
                                 nullptr, s.put()));
      ASSERT_TRUE(s->SetSize(kFiveGib));
    }
    // GRF_REUSESPACE is left out on purpose: with it, the new data could go into the huge gap
    // below 5 GiB, and no offset would pass the 32-bit limit.
    GRFARCHIVE* archive = Open(path, noUpgrade ? GRF_NOUPGRADE : 0u);
    ASSERT_TRUE(GrfAddData(archive, "high.txt", "high", 4));
    EXPECT_GT(GrfFindEntry(archive, "high.txt")->offset, 0xFFFFFFFFull);
    if (noUpgrade) {
      // The add itself succeeds, since the entry's offset is held in 64 bits in memory. The limit
      // shows at the commit, when the table has to be written in a form that cannot hold such an
      // offset and the wider one is not allowed.
      EXPECT_FALSE(GrfCommit(archive));
      EXPECT_EQ(GrfResult(archive), GRF_E_TOOLARGE);
      GrfClose(&archive);
      GRFARCHIVE* check = Open(path, GRF_READONLY);
      // The committed size is again exactly 5 GiB, so the close has cut off the data appended for
      // high.txt.
      EXPECT_EQ(GrfCommittedSize(check), kFiveGib);
      EXPECT_EQ(GrfFindEntry(check, "high.txt"), nullptr);
      GrfClose(&check);
    } else {
      ASSERT_TRUE(GrfCommit(archive)) << std::hex << GrfResult(archive);
      EXPECT_EQ(GrfVersion(archive), 0x300u);
      EXPECT_EQ(GrfHeaderKind(archive), GRF_KIND_VARUV);
      GrfClose(&archive);
      EXPECT_EQ(Contents(path), Lowered({{"low.txt", "low"}, {"high.txt", "high"}}));
    }
    DeleteFileA(path.c_str());
  }
  for (int noUpgrade = 0; noUpgrade < 2; ++noUpgrade) {
    // Entries below 4 GiB but the table beyond: the 0x200 form under a wide header.
    std::string path = folder.File("bigtable.grf");
    MakeArchive(path, {{"low.txt", "low"}, {"gone.txt", "gone"}});
    {
      CStreamRef s;
      ASSERT_TRUE(OpenFileStream(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr,
                                 nullptr, s.put()));
      ASSERT_TRUE(s->SetSize(kFiveGib));
    }
    GRFARCHIVE* archive = Open(path, noUpgrade ? GRF_NOUPGRADE : 0u);
    // A deletion adds no data, so the remaining entry stays at its low offset and just the new
    // table lands past 5 GiB. That separates the width of the header from the width of the entry
    // records.
    ASSERT_TRUE(GrfDeleteEntry(archive, "gone.txt"));
    if (noUpgrade) {
      EXPECT_FALSE(GrfCommit(archive));
      EXPECT_EQ(GrfResult(archive), GRF_E_TOOLARGE);
      GrfClose(&archive);
      EXPECT_EQ(Contents(path), Lowered({{"low.txt", "low"}, {"gone.txt", "gone"}}));
    } else {
      ASSERT_TRUE(GrfCommit(archive)) << std::hex << GrfResult(archive);
      EXPECT_EQ(GrfVersion(archive), 0x200u);
      EXPECT_EQ(GrfHeaderKind(archive), GRF_KIND_VARUV);
      GrfClose(&archive);
      EXPECT_EQ(Contents(path), Lowered({{"low.txt", "low"}}));
    }
    DeleteFileA(path.c_str());
  }
}

TEST(GrfFreeMap, ReserveSplitsAndReleaseMergesNeighbours) {
  CGrfFreeMap map;
  // Given out of order and with an overlap, [100,120) and [110,140), so Build has to sort and join
  // the used ranges before it takes the gaps between them.
  GRFRANGE used[] = {{0, 46}, {100, 20}, {60, 10}, {110, 30}};
  ASSERT_TRUE(map.Build(200, used, 4));
  // Free: [46,60) [70,100) [140,200)
  ASSERT_EQ(map.Count(), 3u);
  EXPECT_EQ(map.Ranges()[0].offset, 46u);
  EXPECT_EQ(map.Ranges()[1].length, 30u);
  EXPECT_EQ(map.Ranges()[2].offset, 140u);
  ASSERT_TRUE(map.Reserve(80, 5));  // splits [70,100)
  ASSERT_EQ(map.Count(), 4u);
  EXPECT_EQ(map.Ranges()[1].length, 10u);
  EXPECT_EQ(map.Ranges()[2].offset, 85u);
  // Reserves [50,150), a stretch that includes bytes already in use. What is left is [46,50) with
  // 4 bytes and [150,200), so reserving does not require the whole stretch to be free.
  ASSERT_TRUE(map.Reserve(50, 100));  // swallows the middle, cuts both ends
  ASSERT_EQ(map.Count(), 2u);
  EXPECT_EQ(map.Ranges()[0].length, 4u);
  EXPECT_EQ(map.Ranges()[1].offset, 150u);
  // The map does not remember who used a byte: releasing [50,150) also frees what Build was told
  // was used, such as [60,70). The pieces join into [46,200), which is 154 bytes, so 154 fits
  // below and 155 does not.
  ASSERT_TRUE(map.Release(50, 100));  // touches both: one range again
  ASSERT_EQ(map.Count(), 1u);
  EXPECT_EQ(map.Ranges()[0].offset, 46u);
  EXPECT_EQ(map.Ranges()[0].length, 154u);
  size_t index = 99;
  EXPECT_TRUE(map.FindBestFit(154, &index));
  EXPECT_FALSE(map.FindBestFit(155, &index));
}

}  // namespace

namespace {

TEST(GrfMemory, EveryAllocationIsReturnedOnSuccessAndFailurePaths) {
  CTestFolder folder("grf_memory");
  const std::string main = folder.File("main.grf"), a = folder.File("a.gpf"), b = folder.File("b.gpf");
  std::map<std::string, std::string> entries;
  for (int i = 0; i < 300; ++i) entries["e" + std::to_string(i)] = PatternBytes(500 + i, i);
  MakeArchive(a, entries);
  MakeArchive(b, {{"e1", "b"}, {"new", "n"}});
  MakeArchive(main, {{"base", "base"}});
  std::vector<FIXTUREENTRY> old(1);
  old[0].name = "old.txt";
  old[0].data = PatternBytes(3000, 9);
  ASSERT_TRUE(WriteWholeFile(folder.File("lzss.gpf"), BuildTrailerArchive(old)));

  MEMSTATS before;
  // Taken after the fixture archives are built, so the difference at the end comes from the merges
  // and the refused open alone.
  GetAllocatorStatistics(&before);
  for (int stop = 0; stop < 2; ++stop) {
    GRFARCHIVE* target = Open(main, GRF_REUSESPACE | GRF_SHORTNAMES);
    ASSERT_TRUE(GrfBeginDeferredMerge(target));
    for (const std::string& patch : {a, b, folder.File("lzss.gpf")}) {
      GRFARCHIVE* source = Open(patch, GRF_READONLY | GRF_DEFERLOAD);
      ASSERT_TRUE(GrfLoadDirectory(source));
      ASSERT_TRUE(GrfMerge(target, source));
      GrfClose(&source);
    }
    // Only recorded so far: the deletion cancels the recording.
    EXPECT_FALSE(GrfDeleteEntry(target, "e7"));
    EXPECT_EQ(GrfResult(target), GRF_E_NOTFOUND);
    // In the first round stop is 0 and the callback lets everything through. In the second it
    // answers false once done reaches 100, so the close has to release a half-finished merge.
    bool flushed = GrfFlushPending(target, [](uint32_t done, uint32_t, void* c) {
      return !*static_cast<int*>(c) || done < 100;
    }, &stop);
    EXPECT_EQ(flushed, stop == 0);
    if (flushed) {
      EXPECT_TRUE(GrfCommit(target));
    }
    GrfClose(&target);
  }
  // A damaged patch refused at open.
  std::string junk = "Razoro da Vozid";
  junk.resize(80, '\x7F');
  CStreamRef memory;
  ASSERT_TRUE(CreateMemoryStream(&junk[0], junk.size(), memory.put()));
  GRFARCHIVE* refused = nullptr;
  RESULT result = 0;
  uint32_t detail = 0;
  EXPECT_FALSE(GrfOpenStream(memory.get(), GRF_READONLY, &result, &detail, &refused));
  // Drops the last hold on the stream before the second snapshot, so that its memory does not
  // count as still in use.
  memory = CStreamRef();

  MEMSTATS after;
  GetAllocatorStatistics(&after);
  EXPECT_EQ(after.currentBlocks, before.currentBlocks);
  EXPECT_EQ(after.currentBytes, before.currentBytes);
  EXPECT_EQ(after.nullFrees, before.nullFrees);
  EXPECT_EQ(after.brokenHeads + after.brokenTails, before.brokenHeads + before.brokenTails);
  // base, a's entries but e7, b's new one, the LZSS one.
  EXPECT_EQ(Contents(main).size(), 1u + 299 + 1 + 1);
}

}  // namespace

namespace {

// A version-0x200 image's table record of that name: the offset of its 17 fixed bytes
// in the inflated table, or npos.
size_t RecordFields(const std::string& raw, const std::string& name) {
  for (size_t pos = 0; pos < raw.size();) {
    const size_t end = raw.find('\0', pos);
    if (end == std::string::npos) break;
    if (raw.compare(pos, end - pos, name) == 0) return end + 1;
    // Steps over the terminator and the 17 fixed bytes as a block. Those bytes may contain zeros,
    // so searching for the next terminator right after the name would take part of a number for a
    // name.
    pos = end + 1 + 17;
  }
  return std::string::npos;
}

// Copied with memcpy because names of varying length leave the numbers at unaligned positions. The
// four bytes must lie inside raw; nothing here checks that.
uint32_t Field(const std::string& raw, size_t at) {
  uint32_t v;
  memcpy(&v, raw.data() + at, 4);
  return v;
}

// Behaves like the built-in routine but has another address, so an archive given this one takes
// the path for a caller's own decompressor.
int CopyOfUncompress(unsigned char* destination, unsigned long* length, const unsigned char* source,
                     unsigned long sourceLength) {
  return GrfZlibUncompress(destination, length, source, sourceLength);
}

}  // namespace

// An entry whose bytes do not decode to its real size never reaches the main archive:
// the flush that copies it fails, names the patch, and the rollback leaves the archive
// byte for byte as it was. Enough entries that the decoding runs on several threads.
TEST(GrfUpdate, APatchEntryThatDoesNotDecodeFailsTheFlushAndIsBlamedOnItsPatch) {
  std::vector<FIXTUREENTRY> entries;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    wsprintfA(name, "data\\file%03d.txt", i);
    entries.push_back(FIXTUREENTRY{name, PatternBytes(3000 + 37 * i, i)});
  }
  const std::string good = BuildModernArchive(entries, 0x200);
  size_t tableAt = 0, headerSize = 0;
  std::string raw;
  ASSERT_TRUE(SplitModernTable(good, &tableAt, &headerSize, &raw));
  const size_t victim = RecordFields(raw, "data\\file250.txt"), other = RecordFields(raw, "data\\file100.txt");
  ASSERT_NE(victim, std::string::npos);
  ASSERT_NE(other, std::string::npos);
  // One byte of the victim's compressed data flipped.
  std::string flipped = good;
  // Within a record the compressed size is at byte 0 and the offset at byte 13, counted from the
  // end of the 46-byte header. Half the compressed size hits the middle of the data, and the
  // exclusive or guarantees that the byte changes.
  flipped[46 + Field(raw, victim + 13) + Field(raw, victim) / 2] ^= 0x10;
  // The victim's record pointing at another entry's bytes.
  std::string moved = raw;
  // Replaces just the four offset bytes. The victim keeps its own sizes, so the table still looks
  // sound and the mismatch comes out when the data is decoded.
  memcpy(&moved[victim + 13], &raw[other + 13], 4);
  const std::string misplaced = JoinModernTable(good, tableAt, headerSize, moved);

  struct CASE {
    const char* what;
    const std::string* patch;
    GRFZLIBROUTINE decompressor;  // null: the built-in one
  } cases[] = {
      {"a flipped byte", &flipped, nullptr},
      {"a record pointing at other bytes", &misplaced, nullptr},
      {"a flipped byte, another decompressor", &flipped, CopyOfUncompress},
  };
  std::string base;
  GRFARCHIVE* a = OpenImage(&base, GRF_REUSESPACE);
  ASSERT_NE(a, nullptr);
  // The base already has an entry under the victim's name, so the comparison at the end also shows
  // that a failed replacement leaves the old entry intact.
  ASSERT_TRUE(GrfAddData(a, "data\\file250.txt", "the good old entry", 18));
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
  for (const CASE& c : cases) {
    std::string patchImage = *c.patch, work = base;
    GRFARCHIVE* patch = OpenImage(&patchImage, GRF_READONLY | GRF_DEFERLOAD);
    ASSERT_NE(patch, nullptr);
    // Has to come between the open and the load: GRF_DEFERLOAD holds back the reading of the
    // table, so the chosen routine is in place before anything in the patch is inflated.
    GrfSetDecompressor(patch, c.decompressor);
    ASSERT_TRUE(GrfLoadDirectory(patch)) << c.what;
    GRFARCHIVE* main = OpenImage(&work, GRF_REUSESPACE | GRF_SHORTNAMES);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(GrfBeginDeferredMerge(main));
    ASSERT_TRUE(GrfMerge(main, patch)) << c.what;  // the sizes are plausible: recorded
    EXPECT_FALSE(GrfFlushPending(main, nullptr, nullptr)) << c.what;
    EXPECT_EQ(GrfResult(main), GRF_E_DAMAGED) << c.what;
    // Asked while both archives are open, since the answer is a pointer to the source archive
    // itself and is read from main.
    EXPECT_EQ(GrfFailedSource(main), patch) << c.what;
    GrfClose(&main);
    GrfClose(&patch);
    EXPECT_TRUE(work == base) << c.what;
  }
  // The same patch undamaged goes through.
  std::string patchImage = good, work = base;
  GRFARCHIVE* patch = OpenImage(&patchImage, GRF_READONLY);
  GRFARCHIVE* main = OpenImage(&work, GRF_REUSESPACE | GRF_SHORTNAMES);
  ASSERT_TRUE(GrfBeginDeferredMerge(main) && GrfMerge(main, patch));
  EXPECT_TRUE(GrfFlushPending(main, nullptr, nullptr) && GrfCommit(main)) << std::hex << GrfResult(main);
  GrfClose(&main);
  GrfClose(&patch);
  CONTENTS contents;
  ASSERT_EQ(DescribeImage(&work, &contents), "");
  // 300 and not 301, because the patch's file250.txt replaces the one in the base.
  EXPECT_EQ(contents.size(), 300u);
}

// A full disk during the flush is a failed write of the main archive (not a failed
// header of a new one), and no patch is blamed for it.
TEST(GrfUpdate, AFullDiskDuringTheFlushIsAWriteFailureOfTheMainArchive) {
  std::string base, patchImage;
  GRFARCHIVE* a = OpenImage(&base, GRF_REUSESPACE);
  ASSERT_TRUE(GrfAddData(a, "keep.txt", "keep", 4));
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
  a = OpenImage(&patchImage, GRF_REUSESPACE);
  for (int i = 0; i < 10; ++i) {
    const std::string data = PatternBytes(20000, i);
    ASSERT_TRUE(GrfAddData(a, ("new" + std::to_string(i) + ".bin").c_str(), data.data(), data.size()));
  }
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
  std::string work = base;
  FAULTOPTIONS options;
  options.image = &work;
  options.budget = 5000;
  options.dead = false;  // only writes fail: the disk is full
  GRFARCHIVE* main = OpenFaultyImage(options, GRF_REUSESPACE);
  ASSERT_NE(main, nullptr);
  GRFARCHIVE* patch = OpenImage(&patchImage, GRF_READONLY);
  // Recording the entries writes nothing, so the write failure has to come from the flush that
  // follows and not from the merge.
  ASSERT_TRUE(GrfBeginDeferredMerge(main) && GrfMerge(main, patch));
  EXPECT_FALSE(GrfFlushPending(main, nullptr, nullptr));
  EXPECT_EQ(GrfResult(main), GRF_E_IO) << std::hex << GrfResult(main);
  EXPECT_EQ(GrfFailedSource(main), nullptr);
  GrfClose(&main);
  GrfClose(&patch);
  // Closing must bring the image back although writes still fail, so the rollback has to manage by
  // cutting the appended data off.
  EXPECT_TRUE(work == base);
}

// When the flush after the header write fails, the old header may be the one on the
// disk: the commit fails and cuts nothing off, so the old table it points at is still
// there, and the new one too.
TEST(GrfUpdate, ACommitWhoseLastFlushFailsCutsNothingOff) {
  std::string image;
  GRFARCHIVE* a = OpenImage(&image, GRF_REUSESPACE);
  const std::string big = PatternBytes(60000, 1);
  // Added first, so that its range lies ahead of keep.txt and the tables. Once deleted, it leaves
  // a hole inside the archive with room for both the new entry and the new table.
  ASSERT_TRUE(GrfAddData(a, "big.bin", big.data(), big.size()));
  ASSERT_TRUE(GrfAddData(a, "keep.txt", "keep", 4));
  ASSERT_TRUE(GrfCommit(a));
  ASSERT_TRUE(GrfDeleteEntry(a, "big.bin"));
  ASSERT_TRUE(GrfCommit(a));  // big.bin's range is free now; the table lies at the end
  GrfClose(&a);
  const std::string oldHeader = image.substr(0, 46);
  CONTENTS oldContents;
  std::string copy = image;
  ASSERT_EQ(DescribeImage(&copy, &oldContents), "");

  FAULTOPTIONS options;
  options.image = &image;
  options.failFlushFrom = 2;  // the flush before the header works, the one after fails
  GRFARCHIVE* main = OpenFaultyImage(options, GRF_REUSESPACE);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(GrfAddData(main, "new.txt", "new", 3));  // into the free range, as is the new table
  EXPECT_FALSE(GrfCommit(main));
  EXPECT_EQ(GrfResult(main), GRF_E_IO);
  GrfClose(&main);

  // Stands for a disk on which the new header did not arrive: the image after the failed commit,
  // with the earlier 46 bytes put back. It must still read as the old archive, which needs the old
  // table and its entries untouched.
  std::string withOldHeader = image;
  withOldHeader.replace(0, 46, oldHeader);
  CONTENTS contents;
  ASSERT_EQ(DescribeImage(&withOldHeader, &contents), "");
  EXPECT_EQ(contents, oldContents);
  // The image as it stands has the new header, and must read as the new archive. Whichever header
  // survives, a complete table is there for it.
  ASSERT_EQ(DescribeImage(&image, &contents), "");
  EXPECT_EQ(contents, (CONTENTS{{"keep.txt", "keep"}, {"new.txt", "new"}}));
}

// A large table is compressed in parts on several threads: the stream is still one
// standard zlib stream (zlib itself inflates it), and the records come out in offset
// order with ties broken by name.
TEST(GrfUpdate, ALargeTableIsOneStandardStreamInOffsetOrder) {
  std::string image;
  GRFARCHIVE* a = OpenImage(&image, GRF_REUSESPACE);
  ASSERT_NE(a, nullptr);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 60000; ++i) {
    char name[96];
    // The entry numbers fall while i rises, and the folders cycle through 500 values, so the order
    // of adding differs from the order of names and the tie-break has real work to do.
    wsprintfA(name, "data\\texture\\a folder with a long name\\d%03d\\entry%06d.bmp", (i * 7) % 500, 59999 - i);
    const std::string data = i % 3 ? "" : std::to_string(i);  // empty entries share offset 0
    ASSERT_TRUE(GrfAddData(a, name, data.data(), data.size()));
    expected[name] = data;
  }
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
  size_t tableAt = 0, headerSize = 0;
  std::string raw;
  ASSERT_TRUE(SplitModernTable(image, &tableAt, &headerSize, &raw));
  // Each record takes 77 bytes: a 59-character name, its terminator and 17 fixed bytes. 60000 of
  // them make 4620000, above the 4194304 asked for here, so the table is large enough for this
  // test.
  ASSERT_GT(raw.size(), 4u << 20);
  uint64_t lastOffset = 0;
  std::string lastName;
  size_t records = 0;
  for (size_t pos = 0; pos < raw.size(); ++records) {
    const std::string name = raw.c_str() + pos;
    pos += name.size() + 1;
    uint32_t offset;
    memcpy(&offset, raw.data() + pos + 13, 4);
    pos += 17;
    // Strictly rising in offset, then in name, which also rules out the same record appearing
    // twice. The first record passes with offset 0 because its name is greater than the empty
    // starting one.
    ASSERT_TRUE(offset > lastOffset || (offset == lastOffset && name > lastName)) << name;
    lastOffset = offset;
    lastName = name;
  }
  EXPECT_EQ(records, expected.size());
  CONTENTS contents;
  ASSERT_EQ(DescribeImage(&image, &contents), "");
  EXPECT_EQ(contents, Lowered(expected));
}

// A merge that writes more than the flusher's step into a file: the data goes to the
// disk while the copy goes on, and the archive reads back whole.
TEST(GrfUpdate, AMergeOfManyMegabytesIntoAFileReadsBackWhole) {
  CTestFolder folder("grf_large_merge");
  const std::string patch = folder.File("p.gpf"), main = folder.File("main.grf");
  std::map<std::string, std::string> entries;
  // 90 entries of 1048576 bytes hold 94371840 bytes before compression, and each has its own seed,
  // so data that ended up under the wrong name would show.
  for (int i = 0; i < 90; ++i) entries["data\\big" + std::to_string(i) + ".bin"] = PatternBytes(1 << 20, i);
  MakeArchive(patch, entries);
  MakeArchive(main, {{"keep.txt", "keep"}});
  GRFARCHIVE* target = Open(main, GRF_REUSESPACE);
  GRFARCHIVE* source = Open(patch, GRF_READONLY);
  ASSERT_TRUE(GrfBeginDeferredMerge(target) && GrfMerge(target, source));
  GrfClose(&source);
  ASSERT_TRUE(GrfFlushPending(target, nullptr, nullptr)) << std::hex << GrfResult(target);
  ASSERT_TRUE(GrfCommit(target)) << std::hex << GrfResult(target);
  GrfClose(&target);
  entries["keep.txt"] = "keep";
  // Wrapped in EXPECT_TRUE so that a mismatch does not print many megabytes of contents.
  EXPECT_TRUE(Contents(main) == Lowered(entries));
}
