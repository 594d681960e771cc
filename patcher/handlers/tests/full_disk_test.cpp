// The handlers on a nearly full disk: a tmpfs of 4 MB that small_volume.sh mounts
// before these tests (they skip, with its reason, where it could not be mounted). A file
// that does not fit is refused before anything is written; a write that runs out of
// room half-way leaves the file it would have replaced as it was. Every old file is read
// back afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/tests/archive_test_support.h"

namespace {

constexpr uint64_t kPage = 4096;  // what tmpfs gives every file at the least

// One archive of each kind and the one error it must report.
struct KIND {
  const char* fixture;
  IVornHan* (*factory)();
  const char* error;
};

std::string Pattern(size_t length, char seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string state = BinaryPath("patcher\\handlers\\small_disk");
    disk_ = state + "\\mnt";
    std::string reason;
    if (ReadWholeFile(state + "\\reason", &reason)) GTEST_SKIP() << reason;
    ULARGE_INTEGER available, total;
    if (!GetDiskFreeSpaceExA(disk_.c_str(), &available, &total, nullptr) ||
        total.QuadPart > (64u << 20)) {
      GTEST_SKIP() << "no small file system at " << disk_ << " (small_volume.sh did not run)";
    }
    char saved[MAX_PATH] = "";
    GetEnvironmentVariableA("TMP", saved, sizeof(saved));
    savedTmp_ = saved;
    // The game folder lies on the small disk; temporary files stay where they were.
    SetEnvironmentVariableA("TMP", disk_.c_str());
    game_.reset(new CGameFolder("full-disk"));
    RestoreTmp();
  }

  void TearDown() override {
    RestoreTmp();
    game_.reset();
    RemoveTree(disk_ + "\\filler.bin");
  }

  void RestoreTmp() { SetEnvironmentVariableA("TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str()); }

  uint64_t Free() const {
    ULARGE_INTEGER available;
    return GetDiskFreeSpaceExA(disk_.c_str(), &available, nullptr, nullptr) ? available.QuadPart : 0;
  }

  // Fills the disk until exactly bytes (a multiple of a page) are left.
  void LeaveFree(uint64_t bytes) {
    RemoveTree(disk_ + "\\filler.bin");
    uint64_t free = Free();
    ASSERT_GE(free, bytes);
    ASSERT_TRUE(WriteWholeFile(disk_ + "\\filler.bin", std::string(static_cast<size_t>(free - bytes), 'f')));
    ASSERT_EQ(Free(), bytes);
  }

  std::string Content(const char* relative) const {
    std::string bytes;
    if (!ReadWholeFile(game_->Game(relative), &bytes)) return "<missing>";
    return bytes;
  }

  std::string disk_;
  std::string savedTmp_;
  std::unique_ptr<CGameFolder> game_;
};

// 1,000,000 bytes of game.exe and 2 MB left: a new game.exe of 3,137,536 bytes is
// refused before a byte is written, and the old one stays whole.
TEST_F(FullDisk, CopyHandlerRefusesAFileTheDiskCannotHold) {
  std::string old = Pattern(1000000, 'o');
  ASSERT_TRUE(WriteWholeFile(game_->Game("game.exe"), old));
  LeaveFree(2u << 20);
  CRecordingSink sink;
  EXPECT_FALSE(ApplyBytes(CreateCopyHandler, Pattern(3137536, 'n'), "game.exe", 0, &sink));
  EXPECT_EQ(sink.Errors(), std::vector<std::string>{"WriteFailed 70 game.exe"}) << sink.All();
  EXPECT_TRUE(Content("game.exe") == old);
  EXPECT_EQ(game_->List(), std::vector<std::string>{"game.exe"});
  EXPECT_EQ(Free(), 2u << 20);
}

// An entry larger than what is left is refused before its file is made.
TEST_F(FullDisk, ArchiveEntryLargerThanTheFreeSpaceIsRefused) {
  const KIND kinds[] = {
      {"disk/big.zip", CreateZipHandler, "WriteFailed 70 big.bin"},
      {"disk/big.7z", Create7ZipHandler, "WriteFailed 70 big.bin"},
      {"disk/big.rgz", CreateRgzHandler, "WriteFailed 70 big.bin"},
  };
  for (const KIND& kind : kinds) {
    std::string old = Pattern(5000, 'o');
    ASSERT_TRUE(WriteWholeFile(game_->Game("big.bin"), old));
    LeaveFree(1u << 20);
    CRecordingSink sink;
    EXPECT_FALSE(ApplyFixture(kind.factory, kind.fixture, 0, &sink)) << kind.fixture;
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{kind.error}) << kind.fixture << "\n" << sink.All();
    EXPECT_TRUE(Content("big.bin") == old) << kind.fixture;
    EXPECT_EQ(game_->List(), std::vector<std::string>{"big.bin"}) << kind.fixture;
    EXPECT_EQ(Free(), 1u << 20) << kind.fixture;
    game_->Clear();
  }
}

// Ten one-byte files take the last ten pages; the new keep.txt then cannot be written.
// The files before it stay, keep.txt keeps its old content, and nothing is left beside.
TEST_F(FullDisk, WriteThatRunsOutOfRoomKeepsTheFileItWouldReplace) {
  const KIND kinds[] = {
      {"disk/fill.zip", CreateZipHandler, "WriteFailed A0000005 keep.txt"},
      {"disk/fill.7z", Create7ZipHandler, "WriteFailed A0000007 keep.txt"},
      {"disk/fill.rgz", CreateRgzHandler, "WriteFailed A0000008 keep.txt"},
  };
  std::vector<std::string> after;
  for (int i = 0; i < 10; ++i) after.push_back("f0" + std::to_string(i) + ".txt");
  after.push_back("keep.txt");
  for (const KIND& kind : kinds) {
    ASSERT_TRUE(WriteWholeFile(game_->Game("keep.txt"), "old content"));
    LeaveFree(10 * kPage);
    CRecordingSink sink;
    EXPECT_FALSE(ApplyFixture(kind.factory, kind.fixture, 0, &sink)) << kind.fixture;
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{kind.error}) << kind.fixture << "\n" << sink.All();
    EXPECT_EQ(Content("keep.txt"), "old content") << kind.fixture;
    EXPECT_EQ(Content("f09.txt"), "9") << kind.fixture;
    EXPECT_EQ(game_->List(), after) << kind.fixture;
    game_->Clear();
  }
}

// The RGZ's temporary file on the small disk: what follows a bad record is checked
// but never stored, and a record the temporary folder cannot hold is refused as such.
TEST_F(FullDisk, RgzNeverFillsTheTemporaryFolder) {
  CGameFolder game("rgz-temp");  // on the ordinary disk
  SetEnvironmentVariableA("TMP", disk_.c_str());
  CRecordingSink sink;
  EXPECT_FALSE(ApplyFixture(CreateRgzHandler, "disk/bomb.rgz", 0, &sink));
  EXPECT_FALSE(ApplyFixture(CreateRgzHandler, "disk/large.rgz", 0, &sink));
  RestoreTmp();
  EXPECT_EQ(sink.Errors(), (std::vector<std::string>{"ProcessFailed A0000004 bomb.rgz",
                                                     "UnpackFailed 70 large.rgz"}))
      << sink.All();
  EXPECT_EQ(game.List(), std::vector<std::string>{"a.txt"});
  // The temporary file went with the handler.
  std::vector<std::string> left;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((disk_ + "\\~rgz*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do left.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_TRUE(left.empty()) << left[0];
}

}  // namespace
