// Opening archives of every version from hand-built bytes, looking up and reading.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Opens an archive over bytes in memory (which must outlive it).
GRFARCHIVE* OpenBytes(std::string* bytes, uint32_t flags, RESULT* result, uint32_t* detail = nullptr) {
  // The local stream reference ends with this function while the archive goes on reading, so the
  // archive has to hold the stream itself. The stream reads straight from the caller's string,
  // which must not be changed or reassigned before the archive is closed, unless that is the point
  // of the test.
  CStreamRef stream;
  EXPECT_TRUE(CreateMemoryStream(bytes->empty() ? nullptr : &(*bytes)[0], bytes->size(), stream.put()));
  GRFARCHIVE* archive = nullptr;
  uint32_t d = 0;
  // Callers test the returned pointer, so a failed open always gives null here. The detail is
  // copied out on both paths, as it is most useful after a failure.
  if (!GrfOpenStream(stream.get(), flags, result, &d, &archive)) archive = nullptr;
  if (detail) *detail = d;
  return archive;
}

// The five files cover the cases a reader must tell apart: plain data, the two encryption patterns
// chosen by extension and size, a file shorter than one 8-byte block, and a name with bytes above
// 0x7F.
std::vector<FIXTUREENTRY> SampleEntries(bool withDirectory) {
  std::vector<FIXTUREENTRY> entries(5);
  entries[0].name = "data\\texture\\a.bmp";
  entries[0].data = PatternBytes(3000, 1);
  entries[1].name = "data\\x.gnd";
  entries[1].data = PatternBytes(40000, 2);  // more than 20 blocks: head encryption only
  entries[2].name = "data\\x.spr";
  entries[2].data = PatternBytes(60000, 3);  // many blocks: the mixed pattern
  entries[3].name = "data\\tiny.txt";
  entries[3].data = "hello";
  entries[4].name = "data\\sprite\\\xC0\xCE\xB0\xA3.act";  // a name in the game's code page
  entries[4].data = PatternBytes(777, 4);
  if (withDirectory) {
    FIXTUREENTRY dir;
    dir.name = "data\\texture";
    dir.directory = true;
    // The directory record goes in second place, not last, so the reader has to step over it
    // correctly to find the four files behind it.
    entries.insert(entries.begin() + 1, dir);
  }
  return entries;
}

// Checks each fixture against the open archive. Directories and type 2 records must not be found
// by name; everything else must be found with its real size and read back unchanged. An ASSERT
// here leaves only this helper, so the calling test carries on.
void ExpectEntries(GRFARCHIVE* archive, const std::vector<FIXTUREENTRY>& entries, const char* what) {
  for (const FIXTUREENTRY& f : entries) {
    const GRFENTRY* e = GrfFindEntry(archive, f.name.c_str());
    if (f.directory || f.type == 2) {
      EXPECT_EQ(e, nullptr) << what << " " << f.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << what << " " << f.name;
    EXPECT_EQ(e->realSize, f.data.size());
    std::string out(f.data.size(), '\0');
    // An empty entry is read into a null destination of size 0, which GrfReadEntry must accept.
    EXPECT_TRUE(GrfReadEntry(archive, e, out.empty() ? nullptr : &out[0], out.size()))
        << what << " " << f.name << " " << std::hex << GrfResult(archive);
    EXPECT_TRUE(out == f.data) << what << " " << f.name;
  }
}

TEST(GrfRead, OpensEveryVersionAndReadsEveryEntryBack) {
  struct VERSIONCASE {
    uint32_t version;
    uint32_t kind;
  } cases[] = {{0x100, GRF_KIND_RAZORO}, {0x101, GRF_KIND_RAZORO}, {0x102, GRF_KIND_RAZORO},
               {0x103, GRF_KIND_RAZORO}, {0x200, GRF_KIND_RAZORO}, {0x300, GRF_KIND_VARUV}};
  const std::vector<FIXTUREENTRY> entries = SampleEntries(true);
  for (const VERSIONCASE& c : cases) {
    // The high byte is the major version: 0x103 >> 8 is 1 and takes the old layout, while 0x200
    // and 0x300 give 2 and 3 and take the modern one.
    std::string bytes = (c.version >> 8) == 1 ? BuildOldArchive(entries, c.version)
                                              : BuildModernArchive(entries, c.version);
    RESULT result = 0;
    uint32_t detail = 0;
    GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result, &detail);
    ASSERT_NE(archive, nullptr) << std::hex << c.version << " " << result << " detail " << std::dec << detail;
    EXPECT_EQ(GrfVersion(archive), c.version);
    EXPECT_EQ(GrfHeaderKind(archive), c.kind);
    // The directory record counts but is not listed.
    EXPECT_EQ(GrfEntryCount(archive), entries.size());
    // With the directory record there are six records but only five names in the index.
    EXPECT_EQ(GrfIndexCount(archive), entries.size() - 1);
    ExpectEntries(archive, entries, "version");
    // Encryption is expected only in major version 1. The .gnd entry must show the head-only flag
    // and the .spr entry the mixed one, and the lookup in capitals must reach the same record.
    if ((c.version >> 8) == 1) {
      EXPECT_EQ(GrfFindEntry(archive, "data\\x.gnd")->flags, GRF_ENTRY_FILE | GRF_ENTRY_HEADERCRYPT);
      EXPECT_EQ(GrfFindEntry(archive, "data\\x.spr")->flags, GRF_ENTRY_FILE | GRF_ENTRY_MIXCRYPT);
      EXPECT_EQ(GrfFindEntry(archive, "DATA\\X.GND")->flags & GRF_ENTRY_HEADERCRYPT, GRF_ENTRY_HEADERCRYPT);
    }
    GrfClose(&archive);
    // GrfClose clears the caller's pointer, so a closed archive cannot be used again through it.
    EXPECT_EQ(archive, nullptr);
  }
}

TEST(GrfRead, TrailerKindDecodesLzssAndHonoursRecordTypes) {
  std::vector<FIXTUREENTRY> entries(4);
  entries[0].name = "data\\a.txt";
  entries[0].data = PatternBytes(20000, 9);
  // Type 2 is counted but not listed, which gives 4 records and 3 names. Type 5 is held raw, so
  // its flags are 0, without even GRF_ENTRY_FILE, and its bytes must come back without decoding.
  entries[1].name = "data\\skipped.txt";
  entries[1].data = "skipped";
  entries[1].type = 2;
  entries[2].name = "data\\stored.bin";
  entries[2].data = "raw bytes, not compressed";
  entries[2].type = 5;
  entries[3].name = "data\\b.txt";
  // A long run of one byte followed by different ones makes the decoder copy from its own recent
  // output and then stop at the exact length.
  entries[3].data = std::string(5000, 'q') + "end";
  std::string bytes = BuildTrailerArchive(entries);
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result);
  ASSERT_NE(archive, nullptr) << std::hex << result;
  EXPECT_EQ(GrfHeaderKind(archive), GRF_KIND_TRAILER);
  EXPECT_EQ(GrfVersion(archive), 0x12u);
  EXPECT_EQ(GrfEntryCount(archive), 4u);
  EXPECT_EQ(GrfIndexCount(archive), 3u);
  EXPECT_EQ(GrfFindEntry(archive, "data\\stored.bin")->flags, 0);
  ExpectEntries(archive, entries, "trailer");
  GrfClose(&archive);
}

TEST(GrfRead, EmptyFileBecomesAnEmptyArchiveUnlessReadOnly) {
  CTestFolder folder("grf_empty");
  std::string path = folder.File("main.grf");
  ASSERT_TRUE(WriteWholeFile(path, ""));
  RESULT result = 0;
  GRFARCHIVE* archive = nullptr;
  // A read-only open may not write a header into the empty file, so it is refused. The writable
  // open below turns the same file into an archive on disk.
  EXPECT_FALSE(GrfOpenFile(path.c_str(), GRF_READONLY, &result, &archive));
  EXPECT_EQ(result, GRF_E_REFUSED);
  EXPECT_EQ(archive, nullptr);

  ASSERT_TRUE(GrfOpenFile(path.c_str(), 0, &result, &archive)) << std::hex << result;
  EXPECT_EQ(GrfVersion(archive), 0x200u);
  EXPECT_EQ(GrfIndexCount(archive), 0u);
  GrfClose(&archive);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, &bytes));
  // 54 bytes are the 46-byte header plus a table header of two 32-bit sizes, both zero because
  // there are no records.
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 16), std::string("Razoro da Vozid\0", 16));
  uint32_t fields[4];
  // The last 16 header bytes, 30 to 45, are four 32-bit fields: table offset counted from the end
  // of the header, two numbers that together give the entry count, and the version. The count is
  // the third minus the second minus 7, so an empty archive stores a third field exactly 7 above
  // the second.
  memcpy(fields, bytes.data() + 30, 16);
  EXPECT_EQ(fields[0], 0u);                  // table right after the header
  EXPECT_EQ(fields[2] - fields[1] - 7, 0u);  // no entries
  EXPECT_EQ(fields[3], 0x200u);
  EXPECT_EQ(bytes.substr(46), std::string(8, '\0'));

  // A missing file is created the same way.
  std::string fresh = folder.File("new.grf");
  ASSERT_TRUE(GrfOpenFile(fresh.c_str(), 0, &result, &archive));
  GrfClose(&archive);
  ASSERT_TRUE(ReadWholeFile(fresh, &bytes));
  EXPECT_EQ(bytes.size(), 54u);
  // Read-only opening never creates a file. A missing file reports GRF_E_OPENREAD, which callers
  // can tell from the GRF_E_REFUSED of an empty one.
  EXPECT_FALSE(GrfOpenFile(folder.File("missing.grf").c_str(), GRF_READONLY, &result, &archive));
  EXPECT_EQ(result, GRF_E_OPENREAD);
}

TEST(GrfRead, VaruvHeaderIsRecognisedWhateverItsTwoMarkBytes) {
  std::vector<FIXTUREENTRY> entries = SampleEntries(false);
  std::string bytes = BuildModernArchive(entries, 0x300);
  // Bytes 14 and 15 are the last two of the 16-byte signature. They are overwritten with arbitrary
  // values, so recognition has to rest on the bytes before them.
  bytes[14] = 'x';
  bytes[15] = '\x01';
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result);
  ASSERT_NE(archive, nullptr) << std::hex << result;
  ExpectEntries(archive, entries, "varuv");
  GrfClose(&archive);
}

TEST(GrfRead, UnsupportedVersionsAndHeadersAreRefused) {
  std::vector<FIXTUREENTRY> entries = SampleEntries(false);
  // Every case expects GRF_E_VERSION, also for data that is no archive at all or is shorter than a
  // header. GRF_E_DAMAGED is kept for files that are recognised but inconsistent, as in the last
  // part of this test.
  struct REFUSAL {
    const char* what;
    std::string bytes;
    RESULT result;
  } cases[] = {
      {"0x201", BuildModernArchive(entries, 0x201), GRF_E_VERSION},
      {"major 4", BuildModernArchive(entries, 0x400), GRF_E_VERSION},
      {"0x104", BuildOldArchive(entries, 0x104), GRF_E_VERSION},
      {"0x301", BuildModernArchive(entries, 0x301), GRF_E_VERSION},
      {"major 0 not 0x12", BuildModernArchive(entries, 0x11), GRF_E_VERSION},
      {"not an archive", std::string("PK\x03\x04 some zip bytes ............................................"),
       GRF_E_VERSION},
      {"too short for anything", std::string("Razoro"), GRF_E_VERSION},
  };
  for (REFUSAL& c : cases) {
    RESULT result = 0;
    GRFARCHIVE* archive = OpenBytes(&c.bytes, GRF_READONLY, &result);
    EXPECT_EQ(archive, nullptr) << c.what;
    EXPECT_EQ(result, c.result) << c.what << " " << std::hex << result;
    if (archive) GrfClose(&archive);
  }
  // A table offset at or past the end of the file.
  std::string bytes = BuildModernArchive(entries, 0x200);
  // The stored offset counts from the end of the 46-byte header, so size - 46 points exactly at
  // the end of the file, the first position where no table can start.
  uint32_t offset = static_cast<uint32_t>(bytes.size() - 46);
  memcpy(&bytes[30], &offset, 4);
  RESULT result = 0;
  uint32_t detail = 0;
  EXPECT_EQ(OpenBytes(&bytes, GRF_READONLY, &result, &detail), nullptr);
  EXPECT_EQ(result, GRF_E_DAMAGED);
  EXPECT_EQ(detail, GRFD_TABLE_OFFSET);
}

TEST(GrfRead, NamesDifferingInCaseAreOneEntryAndTheLaterWins) {
  std::vector<FIXTUREENTRY> entries(3);
  // The first and third names differ only in case. All three records count, but the index keeps
  // two names, and the surviving entry has the later record's spelling as well as its data.
  entries[0].name = "Data\\A.txt";
  entries[0].data = "first";
  entries[1].name = "other.txt";
  entries[1].data = "other";
  entries[2].name = "data\\a.TXT";
  entries[2].data = "second";
  std::string bytes = BuildModernArchive(entries, 0x200);
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(GrfEntryCount(archive), 3u);
  EXPECT_EQ(GrfIndexCount(archive), 2u);
  const GRFENTRY* e = GrfFindEntry(archive, "DATA\\a.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "data\\a.TXT");
  std::string out(e->realSize, '\0');
  ASSERT_TRUE(GrfReadEntry(archive, e, &out[0], out.size()));
  EXPECT_EQ(out, "second");
  // Only A-Z fold: other bytes must match exactly.
  EXPECT_EQ(GrfFindEntry(archive, "data/a.txt"), nullptr);
  GrfClose(&archive);
}

TEST(GrfRead, ReadEntryChecksTheDestinationAndTheEntrySizes) {
  std::vector<FIXTUREENTRY> entries(2);
  entries[0].name = "a.txt";
  entries[0].data = "some text that is long enough";
  entries[1].name = "empty.txt";
  std::string bytes = BuildModernArchive(entries, 0x200);
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result);
  ASSERT_NE(archive, nullptr);
  const GRFENTRY* e = GrfFindEntry(archive, "a.txt");
  char small[4];
  // The entry holds 29 bytes and the buffer 4. The read must fail with its own code, so a caller
  // can tell a short buffer from a damaged archive.
  EXPECT_FALSE(GrfReadEntry(archive, e, small, sizeof(small)));
  EXPECT_EQ(GrfResult(archive), GRF_E_BUFFERTOOSMALL);
  const GRFENTRY* empty = GrfFindEntry(archive, "empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(GrfReadEntry(archive, empty, nullptr, 0));
  // An aligned size of 0 with a real size is damage; so is compressed above aligned.
  GRFENTRY copy = *e;
  copy.alignedSize = 0;
  std::string out(64, '\0');
  EXPECT_FALSE(GrfReadEntry(archive, &copy, &out[0], out.size()));
  EXPECT_EQ(GrfResult(archive), GRF_E_DAMAGED);
  copy = *e;
  copy.compressedSize = copy.alignedSize + 1;
  EXPECT_FALSE(GrfReadEntry(archive, &copy, &out[0], out.size()));
  EXPECT_EQ(GrfResult(archive), GRF_E_DAMAGED);
  // Data said to lie past the end of the file is never read: the table is damaged.
  copy = *e;
  // At most four bytes of the file lie beyond this offset, fewer than the entry's aligned size.
  copy.offset = bytes.size() - 4;
  EXPECT_FALSE(GrfReadEntry(archive, &copy, &out[0], out.size()));
  EXPECT_EQ(GrfResult(archive), GRF_E_DAMAGED);
  // A real size that does not match what the data inflates to.
  copy = *e;
  // The record now claims 28 bytes while the data inflates to 29. The 64-byte buffer could hold
  // either, so only the comparison with the stated size can catch it.
  copy.realSize -= 1;
  EXPECT_FALSE(GrfReadEntry(archive, &copy, &out[0], out.size()));
  EXPECT_EQ(GrfResult(archive), GRF_E_DAMAGED);
  GrfClose(&archive);
}

TEST(GrfRead, IterationModesAndChangesRefusedMeanwhile) {
  CTestFolder folder("grf_iterate");
  std::string path = folder.File("a.grf");
  std::vector<FIXTUREENTRY> entries = SampleEntries(false);
  ASSERT_TRUE(WriteWholeFile(path, BuildModernArchive(entries, 0x200)));
  RESULT result = 0;
  GRFARCHIVE* archive = nullptr;
  // The archive is opened for writing, so a refused GrfAddData in the callback can only come from
  // the walk in progress.
  ASSERT_TRUE(GrfOpenFile(path.c_str(), 0, &result, &archive));

  struct WALK {
    GRFARCHIVE* archive;
    std::vector<uint64_t> offsets;
    uint32_t stopAt;
    RESULT changeResult;
  };
  // The lambda captures nothing, since it is passed as a plain callback; its state travels through
  // the context pointer to a WALK. Positions count from 1, so before the push the current one is
  // the number already seen plus one.
  auto callback = [](uint32_t position, uint32_t total, const GRFENTRY* e, void* c) {
    WALK* w = static_cast<WALK*>(c);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(position, w->offsets.size() + 1);
    w->offsets.push_back(e->offset);
    if (!GrfAddData(w->archive, "new.txt", "x", 1)) w->changeResult = GrfResult(w->archive);
    // Returning false ends the walk. A stopAt of 0 never matches, because positions start at 1, so
    // such a walk visits everything.
    return position != w->stopAt;
  };
  for (uint32_t mode : {0u, GRF_EACH_DIRECT, GRF_EACH_SORTED}) {
    WALK walk = {archive, {}, 0, 0};
    EXPECT_TRUE(GrfForEachEntry(archive, callback, &walk, mode));
    EXPECT_EQ(walk.offsets.size(), 5u);
    EXPECT_EQ(walk.changeResult, GRF_E_REFUSED);
    if (mode == GRF_EACH_SORTED) {
      for (size_t i = 1; i < walk.offsets.size(); ++i) EXPECT_LT(walk.offsets[i - 1], walk.offsets[i]);
    }
  }
  // With stopAt 2 the callback runs for positions 1 and 2 and then ends the walk. By default an
  // early end still counts as success; only GRF_EACH_STOPFAILS turns it into GRF_E_STOPPED.
  WALK walk = {archive, {}, 2, 0};
  EXPECT_TRUE(GrfForEachEntry(archive, callback, &walk, 0));
  EXPECT_EQ(walk.offsets.size(), 2u);
  walk = {archive, {}, 2, 0};
  EXPECT_FALSE(GrfForEachEntry(archive, callback, &walk, GRF_EACH_STOPFAILS));
  EXPECT_EQ(GrfResult(archive), GRF_E_STOPPED);
  // Afterwards changes work again.
  EXPECT_TRUE(GrfAddData(archive, "new.txt", "x", 1));
  GrfClose(&archive);
}

TEST(GrfRead, DeferredLoadReadsTheTableOnlyWhenAsked) {
  std::vector<FIXTUREENTRY> entries = SampleEntries(false);
  std::string bytes = BuildModernArchive(entries, 0x201);  // refused only when the table is read
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY | GRF_DEFERLOAD, &result);
  ASSERT_NE(archive, nullptr);
  // Before the table is loaded a lookup finds nothing and does not load it on its own. The
  // unsupported version therefore stays unnoticed until GrfLoadDirectory.
  EXPECT_EQ(GrfFindEntry(archive, "data\\tiny.txt"), nullptr);
  EXPECT_FALSE(GrfLoadDirectory(archive));
  EXPECT_EQ(GrfResult(archive), GRF_E_VERSION);
  GrfClose(&archive);

  // The string may be reassigned only now, after the close, because the first archive's stream
  // read from its memory.
  bytes = BuildModernArchive(entries, 0x200);
  archive = OpenBytes(&bytes, GRF_READONLY | GRF_DEFERLOAD, &result);
  ASSERT_NE(archive, nullptr);
  EXPECT_TRUE(GrfLoadDirectory(archive));
  EXPECT_TRUE(GrfLoadDirectory(archive));  // once is enough
  ExpectEntries(archive, entries, "deferred");
  GrfClose(&archive);
}

TEST(GrfRead, ClosingWithOtherReferencesOnlyDropsOne) {
  std::string bytes = BuildModernArchive(SampleEntries(false), 0x200);
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result);
  ASSERT_NE(archive, nullptr);
  GRFARCHIVE* second = nullptr;
  GrfAddRef(archive, &second);
  // The first close only gives up one reference and says so with GRF_S_REFERENCED, yet it clears
  // the pointer passed in. The archive stays usable through the second pointer until its close
  // returns GRF_OK.
  EXPECT_EQ(GrfClose(&archive), GRF_S_REFERENCED);
  EXPECT_EQ(archive, nullptr);
  EXPECT_NE(GrfFindEntry(second, "data\\tiny.txt"), nullptr);
  EXPECT_EQ(GrfClose(&second), GRF_OK);
}

}  // namespace

namespace {

// memcpy is used because the offsets patched here, such as 30, need not be aligned for a 32-bit
// access. The value is stored in the machine's byte order, little-endian on Windows like the file
// format.
void Put32At(std::string* s, size_t at, uint32_t v) { memcpy(&(*s)[at], &v, 4); }

uint32_t At32(const std::string& s, size_t at) {
  uint32_t v;
  memcpy(&v, s.data() + at, 4);
  return v;
}

// A one-entry version-0x200 patch whose table record is changed by edit (the record
// starts with the name "a.txt" and its terminator).
std::string WithEditedRecord(void (*edit)(std::string* raw)) {
  // The records are compressed in the file, so a field cannot be changed in place. The table is
  // split off and inflated, edited, and joined back onto the same image.
  std::string image = BuildModernArchive({FIXTUREENTRY{"a.txt", "some bytes of the entry"}}, 0x200);
  size_t tableAt = 0, headerSize = 0;
  std::string raw;
  EXPECT_TRUE(SplitModernTable(image, &tableAt, &headerSize, &raw));
  edit(&raw);
  return JoinModernTable(image, tableAt, headerSize, raw);
}

// Opens the bytes as a patch and merges them, deferred, into a small main archive;
// the result of the first step that failed, or GRF_OK.
RESULT OpenAndMerge(std::string* bytes) {
  RESULT result = 0;
  GRFARCHIVE* patch = OpenBytes(bytes, GRF_READONLY, &result);
  if (!patch) return result;
  std::string mainImage;
  GRFARCHIVE* main = OpenImage(&mainImage, GRF_REUSESPACE);
  // The chain stops at the first step that fails, so GrfResult afterwards still describes that
  // step and no later call has replaced it.
  bool ok = main && GrfBeginDeferredMerge(main) && GrfMerge(main, patch) && GrfFlushPending(main, nullptr, nullptr);
  result = ok ? GRF_OK : GrfResult(main);
  if (!ok) {
    EXPECT_EQ(GrfFailedSource(main), patch);  // the patch is to blame, not the main archive
  }
  // After a failure the main archive still names the patch as its failed source, so it is closed
  // before the patch.
  GrfClose(&main);
  GrfClose(&patch);
  return result;
}

}  // namespace

// A size the file cannot hold, or a real size its stored bytes cannot decode to, is a
// damaged archive, found before anything of that size is allocated: what the whole
// attempt allocates stays within the fixed cost of an archive object and its chains.
TEST(GrfRead, ClaimedSizesBeyondTheFileAreDamageFoundBeforeAllocating) {
  struct CASE {
    const char* what;
    std::string bytes;
  };
  std::vector<CASE> cases;
  std::string table = BuildModernArchive({FIXTUREENTRY{"a.txt", "x"}}, 0x200);
  // The table begins 46 bytes plus the offset stored at byte 30 into the file. Its second 32-bit
  // field is the inflated size, here set to 16 bytes short of 4 GiB.
  Put32At(&table, 46 + At32(table, 30) + 4, 0xFFFFFFF0);  // the table's inflated size
  cases.push_back({"table inflating to 4 GiB", table});
  // The name a.txt and its terminator take 6 bytes; the compressed, aligned and real sizes follow
  // at 6, 10 and 14. This case changes the aligned size, the next one the real size.
  cases.push_back({"entry aligned to 4 GiB", WithEditedRecord([](std::string* raw) { Put32At(raw, 6 + 4, 0xFFFFFFF0); })});
  cases.push_back({"entry decoding to 4 GiB", WithEditedRecord([](std::string* raw) { Put32At(raw, 6 + 8, 0xFFFFFFF0); })});
  std::string trailer = BuildTrailerArchive({FIXTUREENTRY{"a.txt", "x"}});
  // The table's offset is stored 9 bytes before the end of a trailer archive, and the real size
  // lies 10 bytes into the first record.
  Put32At(&trailer, At32(trailer, trailer.size() - 9) + 10, 0xFFFFFFF0);  // the LZSS entry's real size
  cases.push_back({"version 0x12 entry decoding to 4 GiB", trailer});
  std::string old = BuildOldArchive({FIXTUREENTRY{"data\\a.txt", "x"}}, 0x103);
  // A version 0x103 table has no size header in front, so its first record, starting with the
  // length of the name field, lies directly at the table offset.
  const size_t field = 46 + At32(old, 30);
  Put32At(&old, field, At32(old, field) - 1);  // a name field of no whole number of blocks
  cases.push_back({"version 0x103 name field", old});

  for (CASE& c : cases) {
    MEMSTATS before, after;
    GetAllocatorStatistics(&before);
    const RESULT result = OpenAndMerge(&c.bytes);
    GetAllocatorStatistics(&after);
    EXPECT_EQ(result, GRF_E_DAMAGED) << c.what << " (" << c.bytes.size() << " bytes): " << std::hex << result;
    // Everything allocated on the way, the main archive of the merge included: a
    // bound on the peak whatever earlier tests left in the statistics.
    const uint64_t allocated = after.totalBytes - before.totalBytes;
    // The bound is 32 KiB. The difference of running totals also counts memory already freed, so a
    // huge buffer that was allocated and released at once would still be caught.
    EXPECT_LE(allocated, 32u << 10) << c.what << ": " << allocated << " bytes allocated";
  }
}

// Large tables are walked while they inflate: every record arrives, and a table that
// does not inflate to its stated size fails as damaged however far the walk got.
TEST(GrfRead, LargeTablesAreWalkedAsTheyInflateAndRefusedWhenDamaged) {
  std::vector<FIXTUREENTRY> entries;
  for (int i = 0; i < 40000; ++i) {
    char name[96];
    wsprintfA(name, "data\\texture\\some long folder name\\d%03d\\entry%06d.bmp", i % 300, i);
    // Only every thousandth entry has data, 100 to 139 bytes, so the table makes up nearly all of
    // the archive.
    entries.push_back(FIXTUREENTRY{name, i % 1000 == 0 ? PatternBytes(100 + i / 1000, i) : ""});
  }
  const std::string good = BuildModernArchive(entries, 0x200);
  size_t tableAt = 0, headerSize = 0;
  std::string raw;
  ASSERT_TRUE(SplitModernTable(good, &tableAt, &headerSize, &raw));
  // Each name takes 56 bytes with its terminator, so 40000 of them alone come to 2240000 bytes,
  // above the 2097152 required here.
  ASSERT_GT(raw.size(), 2u << 20);  // large enough to be inflated aside
  std::string bytes = good;
  RESULT result = 0;
  GRFARCHIVE* archive = OpenBytes(&bytes, GRF_READONLY, &result);
  ASSERT_NE(archive, nullptr) << std::hex << result;
  EXPECT_EQ(GrfIndexCount(archive), 40000u);
  // Samples the first record, one with data well inside the table, and the very last one, which is
  // empty and is reached only if the walk ran to the end.
  ExpectEntries(archive, {entries[0], entries[1000], entries[39999]}, "large");
  GrfClose(&archive);

  struct CASE {
    const char* what;
    std::string bytes;
    uint32_t detail;
  };
  std::vector<CASE> cases;
  std::string flipped = good;
  flipped[flipped.size() - 40] ^= 0x20;  // near the end of the compressed records
  cases.push_back({"a damaged stream", flipped, GRFD_TABLE_INFLATE});
  std::string longer = good;
  // The inflated size is the last field of the table header, hence headerSize - 4. It is changed
  // by 100 in either direction while the stream stays valid, so the detail must be the length
  // error and not the inflate error.
  Put32At(&longer, tableAt + headerSize - 4, static_cast<uint32_t>(raw.size() + 100));
  cases.push_back({"a stated size beyond the records", longer, GRFD_TABLE_LENGTH});
  std::string shorter = good;
  Put32At(&shorter, tableAt + headerSize - 4, static_cast<uint32_t>(raw.size() - 100));
  cases.push_back({"a stated size short of the records", shorter, GRFD_TABLE_LENGTH});
  for (CASE& c : cases) {
    uint32_t detail = 0;
    EXPECT_EQ(OpenBytes(&c.bytes, GRF_READONLY, &result, &detail), nullptr) << c.what;
    EXPECT_EQ(result, GRF_E_DAMAGED) << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
  }
}
