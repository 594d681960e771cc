// What a process that is ended without warning (killed, crashed, power lost) leaves
// of its files: a replacement in the game folder leaves nothing, and the launcher's
// temporary copies are swept by the next start, but never while a running process
// holds them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/temp_sweep.h"
#include "tests/helpers/test_env.h"

namespace {

constexpr DWORD kTimeout = 20000;

std::string Probe() { return "\"" + BinaryPath("support\\stale_file_probe.exe") + "\""; }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> FilesIn(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string TempFolder() {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof(folder), folder);
  return std::string(folder, length);
}

// A probe that holds a file until it is ended; its marker names the file.
class CProbe {
 public:
  ~CProbe() { Kill(); }
  bool Start(const std::string& arguments, const std::string& marker) {
    marker_ = marker;
    return StartProcess(Probe() + " " + arguments + " \"" + marker + "\"", nullptr, &process_, nullptr);
  }
  // The marker's text once the probe wrote it; "" when the probe ended or time ran out.
  std::string WaitReady() {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kTimeout;) {
      std::string text;
      if (ReadWholeFile(marker_, &text) && !text.empty()) return text;
      if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return std::string();
    }
    return std::string();
  }
  // Ended as a crash or a kill ends it: no code of its own runs.
  void Kill() {
    if (!process_) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, kTimeout);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
  std::string marker_;
};

TEST(StaleFiles, AReplacementEndedWhileWritingLeavesNeitherItsFileNorAHalfWrittenTarget) {
  struct CASE {
    const char* what;
    bool targetExists;  // then the new file is "~newNNNN.tmp" beside it, else the target itself
  } cases[] = {{"existing target", true}, {"new target", false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    CTestFolder game("stale-replace");
    const std::string target = game.File("data.txt");
    if (c.targetExists) {
      ASSERT_TRUE(WriteWholeFile(target, "the old content"));
    }
    CProbe probe;
    ASSERT_TRUE(probe.Start("replace \"" + target + "\"", game.File("ready.txt")));
    ASSERT_FALSE(probe.WaitReady().empty());
    EXPECT_EQ(FilesIn(game.Path(), "~new*").size(), c.targetExists ? 1u : 0u) << "while it writes";
    probe.Kill();
    EXPECT_TRUE(FilesIn(game.Path(), "~new*").empty());
    std::string content;
    if (c.targetExists) {
      ASSERT_TRUE(ReadWholeFile(target, &content));
      EXPECT_EQ(content, "the old content");
    } else {
      EXPECT_FALSE(Exists(target)) << "a half-written file is no game file";
    }
  }
}

TEST(StaleFiles, TheSweepTakesOnlyTheLaunchersOwnNamesThatNoOneHolds) {
  CPrivateTempFolder temp;
  const std::string folder = TempFolder();
  struct CASE {
    const char* name;
    bool swept;
  } cases[] = {
      {"~mpv0A1F.mp4", true},         {"~MPV00ff.WMV", true},        {"~afr12AB.ttf", true},
      {"~afrFFFF.fot", true},         {"~mpv0001.tmp", true},        {"~vor0001.tmp", false},
      {"~mpv1.mp4", false},           {"~mpvGHIJ.mp4", false},       {"~mpv0001.averylongone", false},
      {"~mpv0002", false},            {"x~mpv0003.mp4", false},      {"~afr0004.t-f", false},
      {"~mpv00050.mp4", false},       {"~lrt0006.tmp", false},       {"~dev0007.ini", false},
  };
  unsigned expected = 0;
  for (const CASE& c : cases) {
    ASSERT_TRUE(WriteWholeFile(folder + c.name, "x")) << c.name;
    if (c.swept) ++expected;
  }
  // As the launcher leaves them: hidden temporary files.
  ASSERT_TRUE(SetFileAttributesA((folder + "~mpv0A1F.mp4").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY));
  ASSERT_TRUE(CreateDirectoryA((folder + "~mpv0008.dir").c_str(), nullptr));
  // One in use: held for reading, as a launcher holds its copy.
  ASSERT_TRUE(WriteWholeFile(folder + "~mpv0009.mp4", "x"));
  HANDLE held = CreateFileA((folder + "~mpv0009.mp4").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EXPECT_EQ(SweepStaleTempFiles(), expected);
  for (const CASE& c : cases) EXPECT_EQ(Exists(folder + c.name), !c.swept) << c.name;
  EXPECT_TRUE(Exists(folder + "~mpv0008.dir")) << "a folder is left alone";
  EXPECT_TRUE(Exists(folder + "~mpv0009.mp4")) << "a file in use stays";
  CloseHandle(held);
  EXPECT_EQ(SweepStaleTempFiles(), 1u);
  EXPECT_FALSE(Exists(folder + "~mpv0009.mp4"));
}

// The clip's copy of a running launcher is held from its first byte: a sweep by
// another launcher passes it over, and takes it once that launcher was killed.
TEST(StaleFiles, AClipCopyIsSweptOnlyOnceItsProcessHasEnded) {
  CPrivateTempFolder temp;
  CTestFolder markers("stale-media");
  CProbe probe;
  ASSERT_TRUE(probe.Start("media", markers.File("ready.txt")));
  const std::string copy = probe.WaitReady();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(copy.rfind(TempFolder() + "~mpv", 0), 0u) << copy;
  EXPECT_EQ(SweepStaleTempFiles(), 0u);
  EXPECT_TRUE(Exists(copy));
  // The players open it as they open any clip: reading, sharing reads.
  HANDLE player = CreateFileA(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(player, INVALID_HANDLE_VALUE);
  if (player != INVALID_HANDLE_VALUE) CloseHandle(player);
  probe.Kill();
  EXPECT_TRUE(Exists(copy)) << "a kill leaves it";
  EXPECT_EQ(SweepStaleTempFiles(), 1u);
  EXPECT_FALSE(Exists(copy));
}

}  // namespace
