// The manifest on its own: names kept byte for byte through writing and reading, the
// exclude patterns, and what the maker of a folder's manifest leaves out.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/repair/manifest_writer.h"
#include "patcher/repair/repair_manifest.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Tests the repair manifest from its small parts up to a whole folder: hashes and name escaping, a
// manifest built in memory and read back from its file, and manifests made from real folders.
// HashOf gives the hash of literal text, so the hashes found can be checked against content the
// test knows. For the big archive, MakeManyEntryArchive writes generated entries,
// MakeExpectedManifest hashes them one at a time through AddExpectedEntry, and WrittenManifest
// turns both results into bytes to compare. OverwriteAt opens its file without sharing, so the
// archive must be closed before it is called.
CONTENTHASH HashOf(const std::string& text) {
  CSha256 hash;
  CONTENTHASH out = {};
  EXPECT_TRUE(hash.Of(text.data(), text.size(), out.bytes));
  return out;
}

// The content of entry i of the many-entry archive below: mostly small, some of every
// kind of size around the 8 MiB the entries are read in, compressible text or bytes
// that do not compress.
std::string ContentOf(size_t i) {
  // The sizes repeat every ten entries unless one of the overrides below applies: entry 23 takes
  // index 3 and is 8 bytes long, entry 20 is empty.
  static const size_t kSizes[] = {0, 1, 7, 8, 9, 100, 4095, 4096, 65539, 30011};
  size_t size = kSizes[i % (sizeof(kSizes) / sizeof(kSizes[0]))];
  // With 3000 entries this picks 350, 1050, 1750 and 2450; entry 350 has 8388608 + 4550 = 8393158
  // bytes.
  if (i % 700 == 350) size = (static_cast<size_t>(8) << 20) + 13 * i;       // beyond a batch, random
  // Picks 351, 1051, 1751 and 2451. The first and last are multiples of three and get random
  // bytes, the other two get text, so the exact size is met with both kinds of content.
  if (i % 700 == 351) size = static_cast<size_t>(8) << 20;                   // exactly a batch
  if (i % 1000 == 999) size = (static_cast<size_t>(20) << 20) + i;          // beyond a batch, compressible
  std::string text(size, '\0');
  // The seed depends on the index alone, so a second call gives the same content. The + 1 keeps
  // entry 0 from starting at zero, a value the xorshift below would never leave.
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1;
  const bool random = i % 3 == 0 || i % 700 == 350;
  for (size_t k = 0; k < size; ++k) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // Text moves on one letter every seven bytes from a start chosen by i: entry 4 begins with
    // seven times 'e', then seven times 'f'. These runs are what makes it compress well.
    text[k] = random ? static_cast<char>(x) : static_cast<char>('a' + (k / 7 + i) % 26);
  }
  return text;
}

// The index is part of the name, so names stay unique although only 37 folders are used: entry 40
// becomes data\Folder3\entry40.bin.
std::string EntryName(size_t i) { return "data\\Folder" + std::to_string(i % 37) + "\\entry" + std::to_string(i) + ".bin"; }

// An archive of count entries made by the GRF update path, in their name order.
void MakeManyEntryArchive(const std::string& path, size_t count) {
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  // A failing ASSERT leaves only this helper, not the test that called it; the caller finds out
  // through its own check of the entry count.
  ASSERT_TRUE(GrfOpenFile(path.c_str(), GRF_REUSESPACE, &result, &a));
  for (size_t i = 0; i < count; ++i) {
    std::string content = ContentOf(i);
    ASSERT_TRUE(GrfAddData(a, EntryName(i).c_str(), content.data(), content.size())) << i;
  }
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
}

// What AddExpectedEntry needs, handed through the void pointer of GrfForEachEntry. The manifest
// and the archive are borrowed and not freed here; the buffer grows to the largest entry met and
// is used again for the next one.
struct EXPECTED {
  CRepairManifest* manifest;
  GRFARCHIVE* archive;
  std::vector<uint8_t> buffer;
};

bool AddExpectedEntry(uint32_t, uint32_t, const GRFENTRY* e, void* context) {
  EXPECTED* x = static_cast<EXPECTED*>(context);
  // One byte more than the content, so that an empty entry as the first one still gets a buffer
  // with storage behind it.
  if (x->buffer.size() < e->realSize + 1) x->buffer.resize(e->realSize + 1);
  if (!GrfReadEntry(x->archive, e, x->buffer.data(), x->buffer.size())) return false;
  // An entry without stored bytes is recorded at offset 0, whatever the archive says. The maker
  // has to do the same, or the byte comparison of the two manifests fails.
  MANIFESTENTRY entry = {e->name, e->realSize, e->compressedSize, e->alignedSize, e->flags, e->alignedSize ? e->offset : 0, {}};
  CSha256 hash;
  return hash.Of(x->buffer.data(), e->realSize, entry.hash.bytes) && x->manifest->AddEntry(entry);
}

// The manifest of a folder holding only that archive, made entry after entry: each
// entry read whole by the archive's own reader and hashed, in offset order.
void MakeExpectedManifest(const std::string& path, const char* relative, CRepairManifest* m) {
  uint64_t size = 0;
  CONTENTHASH whole;
  ASSERT_TRUE(ComputeFileSha256(path.c_str(), whole.bytes, &size));
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(path.c_str(), GRF_READONLY, &result, &a));
  ASSERT_TRUE(m->AddArchive(relative, size, whole, GrfVersion(a)));
  EXPECTED x = {m, a, {}};
  EXPECT_TRUE(GrfForEachEntry(a, AddExpectedEntry, &x, GRF_EACH_SORTED | GRF_EACH_STOPFAILS));
  GrfClose(&a);
}

// Writes bytes over the file's at offset; the bytes that were there come back.
std::string OverwriteAt(const std::string& path, uint64_t offset, const std::string& bytes) {
  std::string was(bytes.size(), '\0');
  // Share mode 0 makes this open fail while another handle to the file is still open.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  // ASSERT cannot be used in a function that returns a value, so the failure is noted above and
  // the zero-filled string goes back.
  if (file == INVALID_HANDLE_VALUE) return was;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD done = 0;
  EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  // ReadFile also succeeds with fewer bytes at the end of the file, hence the check of the count.
  EXPECT_TRUE(ReadFile(file, &was[0], static_cast<DWORD>(was.size()), &done, nullptr) && done == was.size());
  // The read moved the file pointer on by its length; without going back, the new bytes would land
  // behind the old ones.
  EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size());
  CloseHandle(file);
  return was;
}

std::string WrittenManifest(const CRepairManifest& m, const std::string& path) {
  CStreamRef stream;
  std::string bytes;
  EXPECT_TRUE(CreateWriteStream(path.c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()));
  EXPECT_TRUE(WriteRepairManifest(m, stream.get()));
  // The stream is let go before the file is read back by its path, so that the writer is finished
  // with it.
  stream = CStreamRef();
  EXPECT_TRUE(ReadWholeFile(path, &bytes));
  return bytes;
}

// The digests are fixed text, not the result of a second call, because the other tests rely on
// HashOf. The million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its
// own.
TEST(RepairManifest, HashesAreThoseOfSha256) {
  struct CASE {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const CASE& c : cases) {
    char text[SHA256_HEX_SIZE];
    FormatSha256Hex(HashOf(c.input).bytes, text);
    EXPECT_STREQ(text, c.hex) << c.input.size();
  }
}

// Each name is escaped and then turned back. A space separates the fields of a manifest line and a
// percent sign starts an escape, so neither may appear as itself; bytes of double-byte characters
// pass unchanged.
TEST(RepairManifest, NamesAreEscapedOnlyWhereTheLineNeedsIt) {
  struct CASE {
    const char* name;
    const char* escaped;
  } cases[] = {
      {"data/a.txt", "data/a.txt"},
      {"bgm/02 theme.bin", "bgm/02%20theme.bin"},
      {"100%.txt", "100%25.txt"},
      {"tab\there", "tab%09here"},
      {"data\\\x83\x65\x83\x4C\x83\x58\x83\x5C.bmp", "data\\\x83\x65\x83\x4C\x83\x58\x83\x5C.bmp"},  // double-byte, kept
  };
  for (const CASE& c : cases) {
    char out[kEscapedNameSize];
    ASSERT_TRUE(EscapeManifestName(c.name, out, sizeof(out))) << c.name;
    EXPECT_STREQ(out, c.escaped);
    char back[4097];
    size_t length = 0;
    ASSERT_TRUE(UnescapeManifestName(out, strlen(out), back, sizeof(back), &length));
    EXPECT_STREQ(back, c.name);
  }
  char back[16];
  size_t length = 0;
  // Refused are escapes cut short, digits that are not hexadecimal, and an escaped NUL, which
  // would end the C string early and make the name another one.
  for (const char* bad : {"a%0", "a%zz", "%00", "a%"}) EXPECT_FALSE(UnescapeManifestName(bad, strlen(bad), back, sizeof(back), &length)) << bad;
}

TEST(RepairManifest, WhatIsWrittenReadsBackTheSame) {
  CRepairManifest m;
  ASSERT_TRUE(m.AddState("state.inf", 1234567));
  ASSERT_TRUE(m.AddFile("bgm/02 theme.bin", 5000, HashOf("a")));
  ASSERT_TRUE(m.AddFile("empty.txt", 0, HashOf("")));
  // AddEntry takes no archive: the entries added next belong to this one, as the entry count of 2
  // shows further down.
  ASSERT_TRUE(m.AddArchive("data.grf", 100000, HashOf("grf"), 0x200));
  // The three sizes and the offset all differ, so two fields swapped in writing or reading would
  // show. The name has a double-byte character, a space and a percent sign at once.
  MANIFESTENTRY e = {"data\\\x83\x65 x%.bmp", 70, 30, 32, GRF_ENTRY_FILE, 46, HashOf("entry")};
  ASSERT_TRUE(m.AddEntry(e));
  MANIFESTENTRY empty = {"data\\empty.txt", 0, 0, 0, 0, 0, HashOf("")};
  ASSERT_TRUE(m.AddEntry(empty));
  CTestFolder folder("repair_manifest_io");
  CStreamRef stream;
  ASSERT_TRUE(CreateWriteStream(folder.File("m.gz").c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()));
  ASSERT_TRUE(WriteRepairManifest(m, stream.get()));
  stream = CStreamRef();
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder.File("m.gz"), &bytes));
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x1F);  // gzip
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x8B);
  ASSERT_TRUE(OpenReadStream(folder.File("m.gz").c_str(), FILE_ATTRIBUTE_NORMAL, nullptr, stream.put()));
  CRepairManifest r;
  MANIFESTERROR error;
  ASSERT_TRUE(r.Read(stream.get(), &error)) << error.line << ": " << error.reason;
  ASSERT_EQ(r.StateCount(), 1u);
  EXPECT_STREQ(r.State(0).path, "state.inf");
  EXPECT_EQ(r.State(0).number, 1234567u);
  ASSERT_EQ(r.FileCount(), 2u);
  EXPECT_STREQ(r.File(0).path, "bgm/02 theme.bin");
  EXPECT_EQ(r.File(0).size, 5000u);
  EXPECT_TRUE(SameHash(r.File(0).hash, HashOf("a")));
  ASSERT_EQ(r.ArchiveCount(), 1u);
  EXPECT_EQ(r.Archive(0).version, 0x200u);
  ASSERT_EQ(r.Archive(0).entryCount, 2u);
  const MANIFESTENTRY* entries = r.Entries(r.Archive(0));
  EXPECT_STREQ(entries[0].name, e.name);
  EXPECT_EQ(entries[0].realSize, 70u);
  EXPECT_EQ(entries[0].offset, 46u);
  EXPECT_EQ(entries[0].compressedSize, 30u);
  EXPECT_EQ(entries[0].alignedSize, 32u);
  EXPECT_EQ(entries[0].flags, GRF_ENTRY_FILE);
  EXPECT_TRUE(SameHash(entries[0].hash, HashOf("entry")));
  EXPECT_STREQ(entries[1].name, "data\\empty.txt");
}

TEST(RepairManifest, ExcludePatternsMatchPathsWithoutCase) {
  struct CASE {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"*.log", "client.log", true},    {"*.log", "logs/client.log", true},  {"logs", "logs", true},
      {"logs", "logs2", false},         {"Logs/*", "logs/a/b.txt", true},    {"screenshots\\*", "screenshots/a.jpg", true},
      {"?.txt", "a.txt", true},         {"?.txt", "ab.txt", false},          {"data/*.tmp", "data/x.tmp", true},
      {"data/*.tmp", "other/x.tmp", false}, {"*", "anything/at/all", true},  {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  // A pattern must cover the whole path, so "logs" does not match "logs2". A star also runs across
  // folder separators, which is why "*.log" finds logs/client.log, and a back-slash in the pattern
  // counts as a slash.
  for (const CASE& c : cases) EXPECT_EQ(MatchManifestPattern(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

// The maker leaves out the launcher with its user file and configuration, the state
// file (recorded with its number instead), a delivered launcher, hidden files and
// what the operator excludes; archives are listed entry by entry.
TEST(RepairManifest, AFolderManifestLeavesOutTheLauncherTheStateAndTheExcluded) {
  CTestFolder folder("repair_manifest_folder");
  const std::string root = folder.Path();
  ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), folder.File("mygame.exe").c_str(), FALSE));
  WriteWholeFile(folder.File("mygame.bini"), "BIni");
  WriteWholeFile(folder.File("mygame.ini"), "[Loriat]\r\n");
  WriteWholeFile(folder.File("tovanel.new"), "next launcher");
  // The length is given because the text holds zero bytes. Read with the lowest byte first, 2A 00
  // 00 00 is the 42 expected below.
  WriteWholeFile(folder.File("state.inf"), std::string("\x2A\x00\x00\x00", 4));
  WriteWholeFile(folder.File("client.exe"), "the game");
  CreateFolderPath(folder.File("logs").c_str());
  WriteWholeFile(folder.File("logs\\today.log"), "log");
  CreateFolderPath(folder.File("data").c_str());
  WriteWholeFile(folder.File("data\\keep.txt"), "keep");
  WriteWholeFile(folder.File("data\\x.tmp"), "temporary");
  WriteWholeFile(folder.File("data\\hidden.txt"), "hidden");
  SetFileAttributesA(folder.File("data\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(folder.File("data\\pack.gpk").c_str(), GRF_REUSESPACE, &result, &a));
  ASSERT_TRUE(GrfAddData(a, "a.txt", "alpha", 5));
  ASSERT_TRUE(GrfAddData(a, "b.txt", "", 0));
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);
  // "logs" matches the folder's own path and not logs/today.log, yet that file must be missing
  // from the result: excluding a folder excludes what is in it.
  const char* excludes[] = {"logs", "*.tmp"};
  const char* archives[] = {"data\\pack.gpk"};
  const char* states[] = {"state.inf"};
  // The counts stand beside the arrays by hand; a pattern added to excludes has no effect until
  // its 2 is raised too.
  MANIFESTOPTIONS options = {excludes, 2, archives, 1, states, 1, nullptr};
  CRepairManifest m;
  char message[256];
  ASSERT_TRUE(BuildFolderManifest(root.c_str(), options, &m, message, sizeof(message))) << message;
  std::string files;
  for (size_t i = 0; i < m.FileCount(); ++i) files += std::string(m.File(i).path) + ";";
  EXPECT_EQ(files, "client.exe;data/keep.txt;");
  ASSERT_EQ(m.StateCount(), 1u);
  EXPECT_EQ(m.State(0).number, 42u);
  ASSERT_EQ(m.ArchiveCount(), 1u);
  EXPECT_STREQ(m.Archive(0).path, "data/pack.gpk");
  ASSERT_EQ(m.Archive(0).entryCount, 2u);
  // Either position is accepted, so the test does not depend on where the empty b.txt is sorted.
  EXPECT_TRUE(SameHash(m.Entries(m.Archive(0))[0].hash, HashOf("alpha")) ||
              SameHash(m.Entries(m.Archive(0))[1].hash, HashOf("alpha")));
}

TEST(RepairManifest, AReferenceArchiveThatCannotBeReadIsAnError) {
  CTestFolder folder("repair_manifest_bad");
  WriteWholeFile(folder.File("data.grf"), "not an archive at all");
  // Even with no archive named in the options, data.grf is taken for one. Listing it as a plain
  // file instead would hide that the reference is broken.
  MANIFESTOPTIONS options = {};
  CRepairManifest m;
  char message[256];
  EXPECT_FALSE(BuildFolderManifest(folder.Path().c_str(), options, &m, message, sizeof(message)));
  EXPECT_NE(strstr(message, "data.grf"), nullptr) << message;
}

// The entries of an archive are hashed on several threads; the manifest must be the
// one reading them one after the other gives, byte for byte, in the same order, and an
// entry that does not decode, wherever it lies, must fail the whole manifest.
TEST(RepairManifest, AManyEntryArchiveGivesTheManifestOfReadingItEntryByEntry) {
  CTestFolder folder("repair_manifest_many");
  // The archive gets a folder of its own because the manifests written later go into the parent;
  // beside the archive they would be listed as files themselves.
  CreateFolderPath(folder.File("game").c_str());
  const std::string archive = folder.File("game\\data.grf");
  const size_t kCount = 3000;
  MakeManyEntryArchive(archive, kCount);
  CRepairManifest expected;
  MakeExpectedManifest(archive, "data.grf", &expected);
  ASSERT_EQ(expected.TotalEntries(), kCount);
  MANIFESTOPTIONS options = {};
  CRepairManifest m;
  char message[256];
  ASSERT_TRUE(BuildFolderManifest(folder.File("game").c_str(), options, &m, message, sizeof(message))) << message;
  ASSERT_EQ(m.TotalEntries(), kCount);
  const MANIFESTENTRY* got = m.Entries(m.Archive(0));
  const MANIFESTENTRY* want = expected.Entries(expected.Archive(0));
  for (size_t i = 0; i < kCount; ++i) {
    EXPECT_STREQ(got[i].name, want[i].name) << i;
    EXPECT_TRUE(SameHash(got[i].hash, want[i].hash)) << want[i].name;
  }
  // The loop above names the entry that differs; this comparison of the written bytes also covers
  // sizes, offsets, flags and order.
  const std::string wanted = WrittenManifest(expected, folder.File("expected.gz"));
  EXPECT_EQ(WrittenManifest(m, folder.File("got.gz")), wanted);

  // One entry that no longer inflates: the first, one in the middle, one beyond a
  // batch, the last in the archive.
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  ASSERT_TRUE(GrfOpenFile(archive.c_str(), GRF_READONLY, &result, &a));
  std::vector<const GRFENTRY*> inOrder;
  ASSERT_TRUE(GrfForEachEntry(a, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
    // Empty entries are passed over, as they have no stored bytes to damage.
    if (e->realSize) static_cast<std::vector<const GRFENTRY*>*>(c)->push_back(e);
    return true;
  }, &inOrder, GRF_EACH_SORTED));
  ASSERT_FALSE(inOrder.empty());
  // The loop does not stop at the first hit, so this becomes the last entry in offset order with
  // more than 8 MiB stored.
  const GRFENTRY* large = nullptr;
  for (const GRFENTRY* e : inOrder)
    if (e->alignedSize > (8u << 20)) large = e;
  ASSERT_NE(large, nullptr);
  struct DAMAGE {
    uint64_t offset;
    uint32_t size;
  };
  // The entry pointers belong to the open archive, so offset and size are copied out before it is
  // closed. It has to be closed for OverwriteAt.
  std::vector<DAMAGE> damages;
  for (const GRFENTRY* e : {inOrder.front(), inOrder[inOrder.size() / 2], large, inOrder.back()})
    damages.push_back({e->offset, e->compressedSize});
  GrfClose(&a);
  for (const DAMAGE& d : damages) {
    std::string was = OverwriteAt(archive, d.offset, std::string(d.size, '\xFF'));
    CRepairManifest bad;
    // A failed build must leave the manifest empty, without the entries that were hashed before
    // the bad one was met.
    EXPECT_FALSE(BuildFolderManifest(folder.File("game").c_str(), options, &bad, message, sizeof(message))) << d.offset;
    EXPECT_STREQ(message, "an entry of data.grf cannot be read or decoded") << d.offset;
    EXPECT_EQ(bad.TotalEntries(), 0u);
    // Putting the old bytes back leaves exactly one bad entry in each round, and an intact archive
    // for the last build.
    OverwriteAt(archive, d.offset, was);
  }
  // Whole again: the same manifest as before.
  CRepairManifest again;
  ASSERT_TRUE(BuildFolderManifest(folder.File("game").c_str(), options, &again, message, sizeof(message))) << message;
  EXPECT_EQ(WrittenManifest(again, folder.File("again.gz")), wanted);
}

}  // namespace
