// The self-update between real processes: two builds of the launcher stand-in (with
// versions 1.0.0.1 and 2.0.0.2) swap, install and clean up in a folder of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "launch/tests/probe_folder.h"

namespace {

class SelfUpdate : public ::testing::Test {
 protected:
  SelfUpdate() : folder_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  CProbeFolder folder_;
};

TEST_F(SelfUpdate, SwapStartsTheNewVersionWithTheSameArgumentsAndRemovesTheOld) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(folder_.Deliver(ProbeBuild(2)));
  const std::string arguments = "prepare -tovanel:x \"a b\" --";
  ASSERT_EQ(folder_.Run("tovanel.exe", arguments), 0u);

  ASSERT_TRUE(folder_.WaitFor(kNewProbe, "exit"));
  std::vector<LOGLINE> log = folder_.Log();
  const LOGLINE* prepared = folder_.Find(log, kOldProbe, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "1");
  const LOGLINE* restarted = folder_.Find(log, kNewProbe, "start");
  ASSERT_NE(restarted, nullptr);
  EXPECT_EQ(restarted->detail, arguments);
  // The new version reached its start only after the old one had ended and its
  // file, then named "tovanel.new", could be deleted.
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
  EXPECT_FALSE(Exists(folder_.File("tovanel.exe.tmp")));
  EXPECT_EQ(folder_.Version("tovanel.exe"), kNewProbe);
  // Started with the same arguments, the new version finds nothing to update.
  const LOGLINE* again = folder_.Find(log, kNewProbe, "prepared");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->detail, "0");
}

TEST_F(SelfUpdate, ReadOnlyLauncherAndUpdateFilesAreSwapped) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(folder_.Deliver(ProbeBuild(2)));
  ASSERT_TRUE(SetFileAttributesA(folder_.File("tovanel.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA(folder_.Delivery().c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(folder_.Run("tovanel.exe", "prepare"), 0u);
  ASSERT_TRUE(folder_.WaitFor(kNewProbe, "exit"));
  EXPECT_EQ(folder_.Version("tovanel.exe"), kNewProbe);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

TEST_F(SelfUpdate, NextStartRemovesALeftoverUpdateFile) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(WriteWholeFile(folder_.File("tovanel.new"), "left over"));
  ASSERT_TRUE(SetFileAttributesA(folder_.File("tovanel.new").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(folder_.Run("tovanel.exe", ""), 0u);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
  EXPECT_NE(folder_.Find(folder_.Log(), kOldProbe, "start"), nullptr);
}

// A move that fails sends the update down the installer path: the update file,
// started with "/UPDATE:", waits for the old launcher, copies itself over it and
// starts it without arguments.
TEST_F(SelfUpdate, FirstMoveFailingEndsWithTheNewVersionThroughTheInstaller) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(folder_.Deliver(ProbeBuild(2)));
  // A folder that is not empty cannot be deleted or replaced by the parking move.
  ASSERT_TRUE(CreateDirectoryA(folder_.File("tovanel.exe.tmp").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(folder_.File("tovanel.exe.tmp\\keep"), "x"));
  ASSERT_EQ(folder_.Run("tovanel.exe", "prepare"), 0u);

  ASSERT_TRUE(folder_.WaitFor(kNewProbe, "exit"));
  std::vector<LOGLINE> log = folder_.Log();
  const LOGLINE* prepared = folder_.Find(log, kOldProbe, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "1");
  const LOGLINE* started = folder_.Find(log, kNewProbe, "start");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->detail, "");  // the installer starts the launcher without arguments
  // old: start, instance, delivered, prepared, exit; new: start, instance, exit
  EXPECT_EQ(log.size(), 8u);
  EXPECT_EQ(folder_.Version("tovanel.exe"), kNewProbe);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

TEST_F(SelfUpdate, SecondMoveFailingLeavesTheParkedFileAndInstallsTheNewVersion) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(folder_.Deliver(ProbeBuild(2)));
  char gateName[64];
  wsprintfA(gateName, "tovanel-probe-gate-%lu", GetCurrentProcessId());
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, gateName);
  ASSERT_NE(gate, nullptr);
  HANDLE process = nullptr;
  ASSERT_TRUE(StartProcess("\"" + folder_.File("tovanel.exe") + "\" prepare gate=" + gateName,
                           folder_.Path().c_str(), &process, nullptr));
  bool delivered = folder_.WaitFor(kOldProbe, "delivered");
  // Held open without delete sharing: the update file can be run and read but not
  // renamed.
  HANDLE held = CreateFileA(folder_.File("tovanel.new").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  SetEvent(gate);
  DWORD code = 0xDEAD;
  bool ended = WaitExitCode(process, kProbeTimeoutMs, &code);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  CloseHandle(process);
  CloseHandle(gate);
  ASSERT_TRUE(delivered);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ended);
  ASSERT_EQ(code, 0u);

  ASSERT_TRUE(folder_.WaitFor(kNewProbe, "exit"));
  std::vector<LOGLINE> log = folder_.Log();
  const LOGLINE* prepared = folder_.Find(log, kOldProbe, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "1");
  const LOGLINE* started = folder_.Find(log, kNewProbe, "start");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->detail, "");
  EXPECT_EQ(folder_.Version("tovanel.exe"), kNewProbe);
  EXPECT_EQ(folder_.Version("tovanel.exe.tmp"), kOldProbe);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

// The launcher's waits for held files shortened for one test; the probes it starts
// (installer and restarted versions) inherit the setting.
class CShortFileWaits {
 public:
  CShortFileWaits() { SetEnvironmentVariableA("TOVANEL_PROBE_HELD_WAIT_MS", "1000"); }
  ~CShortFileWaits() { SetEnvironmentVariableA("TOVANEL_PROBE_HELD_WAIT_MS", nullptr); }
};

// An event the test sets when the "will be restarted" box would be closed.
class CGate {
 public:
  explicit CGate(const char* what) {
    wsprintfA(name_, "tovanel-probe-%s-%lu", what, GetCurrentProcessId());
    event_ = CreateEventA(nullptr, TRUE, FALSE, name_);
  }
  ~CGate() {
    if (event_) CloseHandle(event_);
  }
  CGate(const CGate&) = delete;
  CGate& operator=(const CGate&) = delete;
  const char* name() const { return name_; }
  bool valid() const { return event_ != nullptr; }
  void Open() { SetEvent(event_); }

 private:
  char name_[64];
  HANDLE event_ = nullptr;
};

// Lets a held probe end, as the player closing its box would; true when it ended in time.
bool LetEnd(CGate* box, HANDLE process) {
  box->Open();
  DWORD code = 0xDEAD;
  bool ended = WaitExitCode(process, kProbeTimeoutMs, &code);
  CloseHandle(process);
  return ended;
}

// The new version started, took the launcher's single-instance mutex and removed the
// update file.
void ExpectNewVersionRanAlone(const CProbeFolder& folder) {
  std::vector<LOGLINE> log = folder.Log();
  const LOGLINE* instance = folder.Find(log, kNewProbe, "instance");
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->detail, "1") << "the new version met the old one's mutex";
  EXPECT_EQ(folder.Version("tovanel.exe"), kNewProbe);
  EXPECT_FALSE(Exists(folder.File("tovanel.new")));
}

// The second move fails (the update file held without delete sharing), so the old
// launcher runs on from the parking name while the installer works. The new version
// takes the launcher's name at once, but starts only when the old launcher has ended,
// however long its "will be restarted" box stays open (here longer than any file
// wait): so it never meets the old launcher's single-instance mutex.
TEST_F(SelfUpdate, InstallerStartsTheNewVersionOnlyAfterTheOldLauncherHasEnded) {
  CShortFileWaits shortWaits;
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(folder_.Deliver(ProbeBuild(2)));
  CGate delivered("gate"), box("hold");
  ASSERT_TRUE(delivered.valid() && box.valid());
  HANDLE process = nullptr;
  ASSERT_TRUE(StartProcess("\"" + folder_.File("tovanel.exe") + "\" prepare gate=" + delivered.name() +
                               " hold=" + box.name(),
                           folder_.Path().c_str(), &process, nullptr));
  bool arrived = folder_.WaitFor(kOldProbe, "delivered");
  HANDLE held = CreateFileA(folder_.File("tovanel.new").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  delivered.Open();
  bool prepared = folder_.WaitFor(kOldProbe, "prepared");
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  Sleep(3000);
  std::vector<LOGLINE> log = folder_.Log();
  std::string placed = folder_.Version("tovanel.exe");
  bool ended = LetEnd(&box, process);
  ASSERT_TRUE(arrived);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(folder_.Find(log, kNewProbe, "start"), nullptr) << "started while the old launcher ran";
  EXPECT_EQ(placed, kNewProbe) << "the new version is in place while the box is open";

  ASSERT_TRUE(folder_.WaitFor(kNewProbe, "exit"));
  ExpectNewVersionRanAlone(folder_);
}

// An installer that cannot tell which process is the old launcher (here it was not
// started by it) waits only as long as the file waits allow. When it gives up, the
// old launcher still running, it starts nothing, and the update is in place for the
// next start instead of being removed by it.
TEST_F(SelfUpdate, InstallerThatGivesUpLeavesTheUpdateForTheNextStart) {
  CShortFileWaits shortWaits;
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  CGate box("hold");
  ASSERT_TRUE(box.valid());
  HANDLE process = nullptr;
  ASSERT_TRUE(StartProcess("\"" + folder_.File("tovanel.exe") + "\" hold=" + box.name(), folder_.Path().c_str(),
                           &process, nullptr));
  bool running = folder_.WaitFor(kOldProbe, "instance");
  ASSERT_TRUE(folder_.Install(ProbeBuild(2), "tovanel.new"));
  DWORD installer = folder_.Run("tovanel.new", "/UPDATE:\x01" + folder_.File("tovanel.exe") + "\x01");
  std::vector<LOGLINE> log = folder_.Log();
  std::string placed = folder_.Version("tovanel.exe");
  bool ended = LetEnd(&box, process);
  ASSERT_TRUE(running);
  ASSERT_TRUE(ended);
  EXPECT_EQ(installer, 0u);
  EXPECT_EQ(folder_.Find(log, kNewProbe, "start"), nullptr) << "started while the old launcher ran";
  EXPECT_EQ(placed, kNewProbe);
  EXPECT_EQ(folder_.Version("tovanel.exe.tmp"), kOldProbe);

  // The player's next start runs the new version.
  DeleteFileA(folder_.File("probe.log").c_str());
  ASSERT_EQ(folder_.Run("tovanel.exe", ""), 0u);
  ExpectNewVersionRanAlone(folder_);
}

TEST_F(SelfUpdate, TruncatedUpdateIsRefusedAndTheLauncherKeepsWorking) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  std::string next;
  ASSERT_TRUE(ReadWholeFile(ProbeBuild(2), &next));
  ASSERT_TRUE(WriteWholeFile(folder_.Delivery(), next.substr(0, next.size() * 3 / 5)));
  std::string before;
  ASSERT_TRUE(ReadWholeFile(folder_.File("tovanel.exe"), &before));

  ASSERT_EQ(folder_.Run("tovanel.exe", "prepare"), 0u);
  std::vector<LOGLINE> log = folder_.Log();
  const LOGLINE* prepared = folder_.Find(log, kOldProbe, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "0");
  EXPECT_NE(folder_.Find(log, kOldProbe, "exit"), nullptr);
  EXPECT_EQ(folder_.Find(log, kNewProbe, "start"), nullptr);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder_.File("tovanel.exe"), &after));
  EXPECT_TRUE(after == before);
  EXPECT_FALSE(Exists(folder_.File("tovanel.exe.tmp")));
  EXPECT_TRUE(Exists(folder_.File("tovanel.new")));

  // The next start removes the refused file and runs as before.
  ASSERT_EQ(folder_.Run("tovanel.exe", ""), 0u);
  EXPECT_FALSE(Exists(folder_.File("tovanel.new")));
}

// Installer arguments that are not exactly right, or that a process not running
// from the update file receives, give a normal start: the named file is untouched.
TEST_F(SelfUpdate, MalformedOrMisplacedInstallerArgumentIsANormalStart) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(2), "tovanel.new"));
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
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
    EXPECT_EQ(folder_.Run(c.program, c.arguments), 0u) << c.arguments;
    const char* version = c.program[8] == 'n' ? kNewProbe : kOldProbe;
    EXPECT_NE(folder_.Find(folder_.Log(), version, "start"), nullptr) << c.arguments;
    std::string text;
    EXPECT_TRUE(ReadWholeFile(victim, &text) && text == "keep me") << c.arguments;
    if (version == kNewProbe) {
      EXPECT_TRUE(Exists(folder_.File("tovanel.new"))) << c.arguments;
    }
  }
}

TEST_F(SelfUpdate, UpdateFileThatCannotBeDeletedDoesNotHangTheStart) {
  ASSERT_TRUE(folder_.Install(ProbeBuild(1), "tovanel.exe"));
  // A folder of that name is not waited for at all.
  ASSERT_TRUE(CreateDirectoryA(folder_.File("tovanel.new").c_str(), nullptr));
  DWORD started = GetTickCount();
  ASSERT_EQ(folder_.Run("tovanel.exe", "prepare"), 0u);
  EXPECT_LT(GetTickCount() - started, 4000u);
  std::vector<LOGLINE> log = folder_.Log();
  const LOGLINE* prepared = folder_.Find(log, kOldProbe, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "0");
  ASSERT_TRUE(RemoveDirectoryA(folder_.File("tovanel.new").c_str()));

  // A valid new version that some program keeps from being deleted (but not from
  // being written) is given up after a few seconds, and this start never takes the
  // file it could not remove for an update.
  DeleteFileA(folder_.File("probe.log").c_str());
  ASSERT_TRUE(folder_.Install(ProbeBuild(2), "tovanel.new"));
  HANDLE held = CreateFileA(folder_.File("tovanel.new").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  started = GetTickCount();
  DWORD code = folder_.Run("tovanel.exe", "prepare");
  DWORD elapsed = GetTickCount() - started;
  CloseHandle(held);
  ASSERT_EQ(code, 0u);
  EXPECT_GE(elapsed, 4000u);
  EXPECT_LT(elapsed, 20000u);
  log = folder_.Log();
  prepared = folder_.Find(log, kOldProbe, "prepared");
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->detail, "0");
  EXPECT_EQ(folder_.Version("tovanel.exe"), kOldProbe);
}

}  // namespace
