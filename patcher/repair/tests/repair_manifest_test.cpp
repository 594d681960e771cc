// The manifest on its own: names kept byte for byte through writing and reading, the
// exclude patterns, and what the maker of a folder's manifest leaves out.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/repair/manifest_writer.h"
#include "patcher/repair/repair_manifest.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

CONTENTHASH HashOf(const std::string& text) {
  CSha256 hash;
  CONTENTHASH out = {};
  EXPECT_TRUE(hash.Of(text.data(), text.size(), out.bytes));
  return out;
}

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
  for (const char* bad : {"a%0", "a%zz", "%00", "a%"}) EXPECT_FALSE(UnescapeManifestName(bad, strlen(bad), back, sizeof(back), &length)) << bad;
}

TEST(RepairManifest, WhatIsWrittenReadsBackTheSame) {
  CRepairManifest m;
  ASSERT_TRUE(m.AddState("state.inf", 1234567));
  ASSERT_TRUE(m.AddFile("bgm/02 theme.bin", 5000, HashOf("a")));
  ASSERT_TRUE(m.AddFile("empty.txt", 0, HashOf("")));
  ASSERT_TRUE(m.AddArchive("data.grf", 100000, HashOf("grf"), 0x200));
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
  const char* excludes[] = {"logs", "*.tmp"};
  const char* archives[] = {"data\\pack.gpk"};
  const char* states[] = {"state.inf"};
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
  EXPECT_TRUE(SameHash(m.Entries(m.Archive(0))[0].hash, HashOf("alpha")) ||
              SameHash(m.Entries(m.Archive(0))[1].hash, HashOf("alpha")));
}

TEST(RepairManifest, AReferenceArchiveThatCannotBeReadIsAnError) {
  CTestFolder folder("repair_manifest_bad");
  WriteWholeFile(folder.File("data.grf"), "not an archive at all");
  MANIFESTOPTIONS options = {};
  CRepairManifest m;
  char message[256];
  EXPECT_FALSE(BuildFolderManifest(folder.Path().c_str(), options, &m, message, sizeof(message)));
  EXPECT_NE(strstr(message, "data.grf"), nullptr) << message;
}

}  // namespace
