// The self-update between real processes: two builds of the launcher stand-in (with
// versions 1.0.0.1 and 2.0.0.2) swap, install and clean up in a folder of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/helpers/test_env.h"

namespace {

const char kOld[] = "1.0.0.1";
const char kNew[] = "2.0.0.2";
constexpr DWORD kProcessTimeoutMs = 30000;

std::string ProbeBuild(int version) {
  return BinaryPath(version == 1 ? "launch/update_probe_v1.exe" : "launch/update_probe_v2.exe");
}

std::string FileVersion(const std::string& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "";
  std::string block(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoA(path.c_str(), 0, size, &block[0]) ||
      !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &fixedSize))
    return "";
  char text[64];
  wsprintfA(text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  return text;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct LOGLINE {
  std::string version, event, detail;
};

std::vector<LOGLINE> ReadLog(const CTestFolder& folder) {
  std::string text;
  std::vector<LOGLINE> lines;
  if (!ReadWholeFile(folder.File("probe.log"), &text)) return lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 2;
    size_t a = line.find('|');
    size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    lines.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return lines;
}

const LOGLINE* FindLine(const std::vector<LOGLINE>& lines, const char* version, const char* event) {
  for (const LOGLINE& line : lines)
    if (line.version == version && line.event == event) return &line;
  return nullptr;
}

// Processes the probes started themselves are not ours to wait for: their log is.
bool WaitForLine(const CTestFolder& folder, const char* version, const char* event,
                 DWORD timeoutMs = kProcessTimeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (FindLine(ReadLog(folder), version, event)) return true;
    Sleep(50);
  }
  return false;
}

// A probe that logged its exit may still be ending; the folder is removed only once
// no program file in it is held any more.
void WaitUntilReleased(const CTestFolder& folder) {
  const char* names[] = {"tovanel.exe", "tovanel.new", "tovanel.exe.tmp"};
  for (const char* name : names) {
    for (int i = 0; i < 100; ++i) {
      HANDLE file = CreateFileA(folder.File(name).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        break;
      }
      if (GetLastError() != ERROR_SHARING_VIOLATION) break;
      Sleep(50);
    }
  }
}

class SelfUpdate : public ::testing::Test {
 protected:
  SelfUpdate() : folder_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  ~SelfUpdate() override { WaitUntilReleased(folder_); }

  void Install(int version, const char* name) {
    ASSERT_TRUE(CopyFileA(ProbeBuild(version).c_str(), folder_.File(name).c_str(), FALSE));
  }
  // The file the next "prepare" run receives as "tovanel.new", as a patch run would.
  std::string Delivery() {
    CreateDirectoryA(folder_.File("delivery").c_str(), nullptr);
    return folder_.File("delivery\\tovanel.new");
  }
  void Deliver(int version) {
    ASSERT_TRUE(CopyFileA(ProbeBuild(version).c_str(), Delivery().c_str(), FALSE));
  }
  // Runs the launcher in the folder with the given arguments; its exit code.
  DWORD Run(const char* program, const std::string& arguments) {
    HANDLE process = nullptr;
    std::string line = "\"" + folder_.File(program) + "\"";
    if (!arguments.empty()) line += " " + arguments;
    if (!StartProcess(line, folder_.Path().c_str(), &process, nullptr)) return 0xDEAD;
    DWORD code = 0xDEAD;
    if (!WaitExitCode(process, kProcessTimeoutMs, &code)) code = 0xBEEF;
    CloseHandle(process);
    return code;
  }
  std::string Version(const char* name) { return FileVersion(folder_.File(name)); }

  CTestFolder folder_;
};

TEST_F(SelfUpdate, SwapStartsTheNewVersionWithTheSameArgumentsAndRemovesTheOld) {
  Install(1, "tovanel.exe");
  Deliver(2);
  const std::string arguments = "prepare -tovanel:x \"a b\" --";
  ASSERT_EQ(Run("tovanel.exe", arguments), 0u);

  ASSERT_TRUE(WaitForLine(folder_, kNew, "exit"));
  std::vector<LOGLINE> log = ReadLog(folder_);
  const LOGLINE* prepared = FindLine(log, kOld, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "1");
  const LOGLINE* restarted = FindLine(log, kNew, "start");
  ASSERT_NE(restarted, nullptr);
  EXPECT_EQ(restarted->detail, arguments);
  // The new version reached its start only after the old one had ended and its
  // file, then named "tovanel.new", could be deleted.
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
  EXPECT_FALSE(Exists(folder_.File("tovanel.exe.tmp")));
  EXPECT_EQ(Version("tovanel.exe"), kNew);
  // Started with the same arguments, the new version finds nothing to update.
  const LOGLINE* again = FindLine(log, kNew, "prepared");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->detail, "0");
}

TEST_F(SelfUpdate, ReadOnlyLauncherAndUpdateFilesAreSwapped) {
  Install(1, "tovanel.exe");
  Deliver(2);
  ASSERT_TRUE(SetFileAttributesA(folder_.File("tovanel.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA(Delivery().c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(Run("tovanel.exe", "prepare"), 0u);
  ASSERT_TRUE(WaitForLine(folder_, kNew, "exit"));
  EXPECT_EQ(Version("tovanel.exe"), kNew);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

TEST_F(SelfUpdate, NextStartRemovesALeftoverUpdateFile) {
  Install(1, "tovanel.exe");
  ASSERT_TRUE(WriteWholeFile(folder_.File("tovanel.new"), "left over"));
  ASSERT_TRUE(SetFileAttributesA(folder_.File("tovanel.new").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(Run("tovanel.exe", ""), 0u);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
  EXPECT_NE(FindLine(ReadLog(folder_), kOld, "start"), nullptr);
}

// A move that fails sends the update down the installer path: the update file,
// started with "/UPDATE:", waits for the old launcher, copies itself over it and
// starts it without arguments.
TEST_F(SelfUpdate, FirstMoveFailingEndsWithTheNewVersionThroughTheInstaller) {
  Install(1, "tovanel.exe");
  Deliver(2);
  // A folder that is not empty cannot be deleted or replaced by the parking move.
  ASSERT_TRUE(CreateDirectoryA(folder_.File("tovanel.exe.tmp").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(folder_.File("tovanel.exe.tmp\\keep"), "x"));
  ASSERT_EQ(Run("tovanel.exe", "prepare"), 0u);

  ASSERT_TRUE(WaitForLine(folder_, kNew, "exit"));
  std::vector<LOGLINE> log = ReadLog(folder_);
  const LOGLINE* prepared = FindLine(log, kOld, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "1");
  const LOGLINE* started = FindLine(log, kNew, "start");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->detail, "");  // the installer starts the launcher without arguments
  EXPECT_EQ(log.size(), 6u);  // old: start, delivered, prepared, exit; new: start, exit
  EXPECT_EQ(Version("tovanel.exe"), kNew);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

TEST_F(SelfUpdate, SecondMoveFailingLeavesTheParkedFileAndInstallsTheNewVersion) {
  Install(1, "tovanel.exe");
  Deliver(2);
  char gateName[64];
  wsprintfA(gateName, "tovanel-probe-gate-%lu", GetCurrentProcessId());
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, gateName);
  ASSERT_NE(gate, nullptr);
  HANDLE process = nullptr;
  ASSERT_TRUE(StartProcess("\"" + folder_.File("tovanel.exe") + "\" prepare gate=" + gateName,
                           folder_.Path().c_str(), &process, nullptr));
  bool delivered = WaitForLine(folder_, kOld, "delivered");
  // Held open without delete sharing: the update file can be run and read but not
  // renamed.
  HANDLE held = CreateFileA(folder_.File("tovanel.new").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  SetEvent(gate);
  DWORD code = 0xDEAD;
  bool ended = WaitExitCode(process, kProcessTimeoutMs, &code);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  CloseHandle(process);
  CloseHandle(gate);
  ASSERT_TRUE(delivered);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ended);
  ASSERT_EQ(code, 0u);

  ASSERT_TRUE(WaitForLine(folder_, kNew, "exit"));
  std::vector<LOGLINE> log = ReadLog(folder_);
  const LOGLINE* prepared = FindLine(log, kOld, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "1");
  const LOGLINE* started = FindLine(log, kNew, "start");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->detail, "");
  EXPECT_EQ(Version("tovanel.exe"), kNew);
  EXPECT_EQ(Version("tovanel.exe.tmp"), kOld);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

TEST_F(SelfUpdate, TruncatedUpdateIsRefusedAndTheLauncherKeepsWorking) {
  Install(1, "tovanel.exe");
  std::string next;
  ASSERT_TRUE(ReadWholeFile(ProbeBuild(2), &next));
  ASSERT_TRUE(WriteWholeFile(Delivery(), next.substr(0, next.size() * 3 / 5)));
  std::string before;
  ASSERT_TRUE(ReadWholeFile(folder_.File("tovanel.exe"), &before));

  ASSERT_EQ(Run("tovanel.exe", "prepare"), 0u);
  std::vector<LOGLINE> log = ReadLog(folder_);
  const LOGLINE* prepared = FindLine(log, kOld, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "0");
  EXPECT_NE(FindLine(log, kOld, "exit"), nullptr);
  EXPECT_EQ(FindLine(log, kNew, "start"), nullptr);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder_.File("tovanel.exe"), &after));
  EXPECT_TRUE(after == before);
  EXPECT_FALSE(Exists(folder_.File("tovanel.exe.tmp")));
  EXPECT_TRUE(Exists(folder_.File("tovanel.new")));

  // The next start removes the refused file and runs as before.
  ASSERT_EQ(Run("tovanel.exe", ""), 0u);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

// Installer arguments that are not exactly right, or that a process not running
// from the update file receives, give a normal start: the named file is untouched.
TEST_F(SelfUpdate, MalformedOrMisplacedInstallerArgumentIsANormalStart) {
  Install(2, "tovanel.new");
  Install(1, "tovanel.exe");
  const std::string victim = folder_.File("victim.exe");
  ASSERT_TRUE(WriteWholeFile(victim, "keep me"));
  struct {
    const char* program;
    std::string arguments;
  } cases[] = {
      {"tovanel.new", "/UPDATE:\x01" + victim},
      {"tovanel.new", "/UPDATE:\x01" + victim + "\x01 x"},
      {"tovanel.new", "/UPDATE:\x01\x01"},
      {"tovanel.new", "/UPDATE:" + victim + "\x01"},
      {"tovanel.new", "/update:\x01" + victim + "\x01"},
      {"tovanel.new", "/UPDATE:\x01" + std::string(300, 'v') + "\x01"},
      {"tovanel.new", "/UPDATE:\x01" + folder_.File("tovanel.new") + "\x01"},  // itself
      {"tovanel.exe", "/UPDATE:\x01" + victim + "\x01"},  // not the update file
  };
  for (const auto& c : cases) {
    DeleteFileA(folder_.File("probe.log").c_str());
    EXPECT_EQ(Run(c.program, c.arguments), 0u) << c.arguments;
    const char* version = c.program[8] == 'n' ? kNew : kOld;
    EXPECT_NE(FindLine(ReadLog(folder_), version, "start"), nullptr) << c.arguments;
    std::string text;
    EXPECT_TRUE(ReadWholeFile(victim, &text) && text == "keep me") << c.arguments;
    if (version == kNew) {
      EXPECT_TRUE(Exists(folder_.File("tovanel.new"))) << c.arguments;
    }
  }
}

TEST_F(SelfUpdate, UpdateFileThatCannotBeDeletedDoesNotHangTheStart) {
  Install(1, "tovanel.exe");
  // A folder of that name is not waited for at all.
  ASSERT_TRUE(CreateDirectoryA(folder_.File("tovanel.new").c_str(), nullptr));
  DWORD started = GetTickCount();
  ASSERT_EQ(Run("tovanel.exe", "prepare"), 0u);
  EXPECT_LT(GetTickCount() - started, 4000u);
  const LOGLINE* prepared = FindLine(ReadLog(folder_), kOld, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "0");
  ASSERT_TRUE(RemoveDirectoryA(folder_.File("tovanel.new").c_str()));

  // A valid new version that some program keeps from being deleted (but not from
  // being written) is given up after a few seconds, and this start never takes the
  // file it could not remove for an update.
  DeleteFileA(folder_.File("probe.log").c_str());
  Install(2, "tovanel.new");
  HANDLE held = CreateFileA(folder_.File("tovanel.new").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  started = GetTickCount();
  DWORD code = Run("tovanel.exe", "prepare");
  DWORD elapsed = GetTickCount() - started;
  CloseHandle(held);
  ASSERT_EQ(code, 0u);
  EXPECT_GE(elapsed, 4000u);
  EXPECT_LT(elapsed, 20000u);
  prepared = FindLine(ReadLog(folder_), kOld, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "0");
  EXPECT_EQ(Version("tovanel.exe"), kOld);
}

}  // namespace
