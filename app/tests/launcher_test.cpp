// The launcher from start to exit code, as real processes under Wine: switches, the
// help box, the start-up messages, the single-instance rule and the first run.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

// Runs copies of the launcher executable in test folders and judges them by exit code, message
// boxes and the files they leave behind. A test writes the configuration beside the copy first,
// then starts the process, because the settings have to be in place at start. CLauncher owns one
// process, and Run and RunWithBox wrap it, giving negative numbers for trouble in the harness so
// that it cannot pass for the launcher's own 0 or 1. Tests that need the real window use
// CLauncherProcess instead.
const char kHelpText[] =
    "Tovanel: Universal Game Updater and Launcher\r\n\r\nUsage:\r\n\ttovanel [arguments]\r\n\r\n"
    "Arguments:\r\n\t-tovanel:noui\tSilent processing, does not show UI.\r\n"
    "\t-tovanel:firstrun\tInitializes missing components to defaults.\r\n"
    "\t-tovanel:repair\tChecks the game's files and repairs what is damaged.\r\n"
    "\t-help\tThis help text, implies `-tovanel:noui'.\r\n\r\n"
    "Other arguments may be provided for forwarding purposes.";
const char kReady[] = "[Loriat]\r\nConfigIsReady=1\r\n";
// Milliseconds for one wait. RunWithBox waits twice, for the box and then for the exit, so it can
// take up to 40 seconds.
constexpr DWORD kTimeout = 20000;

class CLauncher {
 public:
  CLauncher(const string& folder, const string& arguments, const char* exe = "tovanel.exe") {
    // The path is quoted so that a folder with spaces stays one argument. The arguments go in as
    // they are, so a caller that needs quotes brings its own.
    string command = "\"" + folder + "\\" + exe + "\" " + arguments;
    started_ = StartProcess(command, folder.c_str(), &process_, &id_);
  }
  // A test that leaves early through a failed ASSERT still gets here, and the wait of zero then
  // ends a process that is still running. The handle is closed last because the wait needs it.
  ~CLauncher() {
    if (!process_) return;
    DWORD code = 0;
    WaitExitCode(process_, 0, &code);
    CloseHandle(process_);
  }
  bool started() const { return started_; }
  DWORD id() const { return id_; }
  // The exit code, or -1 when the process did not end in time (it is then killed).
  long ExitCode(DWORD timeout = kTimeout) {
    DWORD code = 0;
    return WaitExitCode(process_, timeout, &code) ? static_cast<long>(code) : -1;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  bool started_ = false;
};

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest() : folder_("launcher") {}
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without its
    // executable.
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), Exe().c_str(), FALSE));
  }
  string Exe() const { return folder_.File("tovanel.exe"); }
  // The ASSERT leaves this helper, not the calling test, which goes on with the failure recorded.
  void WriteUser(const string& text) { ASSERT_TRUE(WriteWholeFile(folder_.File("tovanel.ini"), text)); }
  bool Exists(const char* name) const {
    return GetFileAttributesA(folder_.File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Runs to the end; a message box would keep it from ending.
  long Run(const string& arguments) {
    // Gives -2 when the process did not start and -1 when it did not end in time.
    CLauncher launcher(folder_.Path(), arguments);
    if (!launcher.started()) return -2;
    return launcher.ExitCode();
  }
  // Expects one box, presses its button and gives the exit code.
  long RunWithBox(const string& arguments, const char* caption, MESSAGEBOXSEEN* box, int button = IDOK) {
    CLauncher launcher(folder_.Path(), arguments);
    if (!launcher.started()) return -2;
    // On -3 no button was pressed, so the process may still run; the destructor of the local
    // launcher deals with it.
    if (!WaitForMessageBox(launcher.id(), caption, kTimeout, box)) return -3;
    PressMessageBoxButton(box->window, button);
    return launcher.ExitCode();
  }
  CTestFolder folder_;
};

TEST_F(LauncherTest, NoUiWithAReadyConfigurationEndsWithZero) {
  WriteUser(kReady);
  EXPECT_EQ(Run("-tovanel:noui"), 0);
}

TEST_F(LauncherTest, HelpBoxShowsTheUsage) {
  WriteUser(kReady);
  // The second form shows that the switch is also found behind an argument the launcher does not
  // know.
  for (const char* help : {"-help", "other -?"}) {
    MESSAGEBOXSEEN box;
    EXPECT_EQ(RunWithBox(help, "Tovanel - Command Line Help", &box), 0) << help;
    EXPECT_EQ(box.text, kHelpText) << help;
    EXPECT_EQ(box.icon, "information") << help;
  }
}

TEST_F(LauncherTest, SwitchesAreWholeCaseSensitiveAndEndAtDoubleDash) {
  // None of these is the help switch: the launcher shows its window, not the box.
  WriteUser(kReady);
  // In turn: wrong case twice, no dash, a longer word, a trailing space kept by the quotes, and
  // both switches after the double dash.
  for (const char* arguments : {"-HELP", "-Help", "help", "-help2", "\"-help \"", "-- -help", "-- -?"}) {
    CLauncherProcess launcher;
    ASSERT_TRUE(launcher.Start(Exe(), arguments, folder_.Path()));
    HWND window = launcher.WaitForWindow(kTimeout);
    ASSERT_NE(window, nullptr) << arguments;
    MESSAGEBOXSEEN box;
    // One look without waiting is enough here, since the launcher has already shown its window.
    EXPECT_FALSE(WaitForMessageBox(launcher.Id(), nullptr, 0, &box)) << arguments;
    RequestClose(window);
    // Starts with a value that fails the check below, so a code that was not filled in cannot pass
    // as 0.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(launcher.WaitForExit(kTimeout, &code)) << arguments;
    EXPECT_EQ(code, 0u) << arguments;
  }
}

TEST_F(LauncherTest, FirstRunBeforeHelpStillRuns) {
  WriteUser(string(kReady) + "[Loriat.Patchers.A]\r\nInfFile=first.inf\r\n");
  MESSAGEBOXSEEN box;
  // The order of the switches decides: with help in front first.inf is not made, with help behind
  // it is. The unsuccessful order runs first, as the file would otherwise exist already.
  EXPECT_EQ(RunWithBox("-help -tovanel:firstrun", "Tovanel - Command Line Help", &box), 0);
  EXPECT_FALSE(Exists("first.inf"));
  EXPECT_EQ(RunWithBox("-tovanel:firstrun -help", "Tovanel - Command Line Help", &box), 0);
  string state;
  ASSERT_TRUE(ReadWholeFile(folder_.File("first.inf"), &state));
  EXPECT_EQ(state, string(4, '\0'));
}

TEST_F(LauncherTest, ConfigurationNotReadyEndsWithOneAfterItsMessage) {
  WriteUser("[Loriat]\r\nConfigIsReady=0\r\n");
  MESSAGEBOXSEEN box;
  // The box appears in spite of the silent switch, so the test has to press its button or the
  // process would not end.
  EXPECT_EQ(RunWithBox("-tovanel:noui", "Tovanel", &box), 1);
  EXPECT_EQ(box.text, "Configuration is not ready.\nPlease check documentation and try again.");
  EXPECT_EQ(box.icon, "information");
}

TEST_F(LauncherTest, UnreadableConfigurationEndsWithOneAfterItsMessage) {
  // A ".bini" the launcher cannot open for reading and writing.
  string bini = folder_.File("tovanel.bini");
  ASSERT_TRUE(WriteWholeFile(bini, "BIni"));
  // Share mode 0 makes each later open of the file fail while this handle lives, and so it has to
  // stay open until the launcher has ended.
  HANDLE locked = CreateFileA(bini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  MESSAGEBOXSEEN box;
  EXPECT_EQ(RunWithBox("-tovanel:noui", "Tovanel", &box), 1);
  CloseHandle(locked);
  EXPECT_EQ(box.text, "Failed to initialize configuration.");
  EXPECT_EQ(box.icon, "error");
}

// The instance mutex is named after the executable's path: lower case, "\" as "!".
string InstanceMutexName(const string& exe) {
  // For example, C:\Games\Tovanel.exe becomes c:!games!tovanel.exe. The backslash has to go
  // because Windows reads it in a mutex name as the end of a namespace prefix. Letters outside A
  // to Z stay as they are.
  string name = exe;
  for (char& c : name) {
    if (c == '\\') c = '!';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

TEST_F(LauncherTest, OneLauncherPerPath) {
  WriteUser(kReady);
  // TRUE makes this thread the owner at once, so the test plays the part of a launcher already
  // running.
  HANDLE held = CreateMutexA(nullptr, TRUE, InstanceMutexName(Exe()).c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(Run("-tovanel:noui"), 1) << "ends at once, without a message";

  // A copy in another folder has its own mutex.
  CTestFolder other("launcher-copy");
  ASSERT_TRUE(CopyFileA(Exe().c_str(), other.File("tovanel.exe").c_str(), FALSE));
  ASSERT_TRUE(WriteWholeFile(other.File("tovanel.ini"), kReady));
  CLauncher copy(other.Path(), "-tovanel:noui");
  ASSERT_TRUE(copy.started());
  EXPECT_EQ(copy.ExitCode(), 0);

  // kReady ends inside the [Loriat] section, so the added key belongs to it. The mutex is still
  // held here, and the run gives 0 where it gave 1 before.
  WriteUser(string(kReady) + "SecondInstance=1\r\n");
  EXPECT_EQ(Run("-tovanel:noui"), 0);
  ReleaseMutex(held);
  CloseHandle(held);

  // The launcher gives its mutex back: the test can take it again.
  WriteUser(kReady);
  EXPECT_EQ(Run("-tovanel:noui"), 0);
  HANDLE again = CreateMutexA(nullptr, FALSE, InstanceMutexName(Exe()).c_str());
  ASSERT_NE(again, nullptr);
  // A wait of zero succeeds at once or not at all, so this tells whether the mutex is free without
  // blocking the test.
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ReleaseMutex(again);
  CloseHandle(again);
}

TEST_F(LauncherTest, FirstRunStopsAtTheFirstSectionWithoutANewFile) {
  const string patchers =
      "[Loriat.Patchers.A]\r\nInfFile=a.inf\r\n[Loriat.Patchers.B]\r\nInfFile=b.inf\r\n";
  WriteUser(kReady + patchers);
  // The content differs from a new state file's four zero bytes, so overwriting it would show.
  ASSERT_TRUE(WriteWholeFile(folder_.File("a.inf"), "keep"));
  EXPECT_EQ(Run("-tovanel:noui -tovanel:firstrun"), 0);
  EXPECT_FALSE(Exists("b.inf")) << "the first section's file exists: nothing is created";
  string state;
  ASSERT_TRUE(ReadWholeFile(folder_.File("a.inf"), &state));
  EXPECT_EQ(state, "keep");

  WriteUser(string(kReady) + "[Loriat.Patchers.A]\r\nInfFile=sub\\a.inf\r\n[Loriat.Patchers.B]\r\nInfFile=b.inf\r\n");
  EXPECT_EQ(Run("-tovanel:noui -tovanel:firstrun"), 0);
  EXPECT_FALSE(Exists("b.inf")) << "a name with a folder stops the walk";

  // With a.inf gone and b.inf not yet made, both sections lack their file, and the walk can reach
  // the second one.
  DeleteFileA(folder_.File("a.inf").c_str());
  WriteUser(kReady + patchers);
  EXPECT_EQ(Run("-tovanel:noui"), 0);
  EXPECT_FALSE(Exists("a.inf")) << "only with the switch";
  EXPECT_EQ(Run("-tovanel:noui -tovanel:firstrun"), 0);
  ASSERT_TRUE(ReadWholeFile(folder_.File("a.inf"), &state));
  EXPECT_EQ(state, string(4, '\0'));
  ASSERT_TRUE(ReadWholeFile(folder_.File("b.inf"), &state));
  EXPECT_EQ(state, string(4, '\0'));
}

TEST_F(LauncherTest, SecondLauncherFromTheSameFolderEndsWhileTheFirstShowsItsWindow) {
  WriteUser(kReady);
  CLauncherProcess first;
  ASSERT_TRUE(first.Start(Exe(), "", folder_.Path()));
  HWND window = first.WaitForWindow(kTimeout);
  ASSERT_NE(window, nullptr);
  // A second launcher that opened a window or a box would not end by itself, and Run would give -1
  // after its timeout.
  EXPECT_EQ(Run(""), 1) << "ends at once, without a message";
  EXPECT_TRUE(IsWindow(window));
  RequestClose(window);
  DWORD code = 0xDEAD;
  EXPECT_TRUE(first.WaitForExit(kTimeout, &code));
  EXPECT_EQ(code, 0u);
}

// The sample launcher carries its configuration as "CONFIG+": a ".bini" beside it is
// ignored, and its user file cannot undo the keys the configuration protects.
TEST(SampleLauncher, BuiltInConfigurationComesFirstAndIsProtected) {
  CTestFolder folder("sample");
  string exe = folder.File("tovanel-sample.exe");
  ASSERT_TRUE(CopyFileA(BinaryPath("resources\\sample\\tovanel-sample.exe").c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(WriteWholeFile(folder.File("tovanel-sample.bini"), "BIni but not really"));
  // If this key won, the launcher would stop at its "not ready" box and the exit code would be -1
  // instead of 0.
  ASSERT_TRUE(WriteWholeFile(folder.File("tovanel-sample.ini"), "[Loriat]\r\nConfigIsReady=0\r\n"));
  CLauncher launcher(folder.Path(), "-tovanel:noui -tovanel:firstrun", "tovanel-sample.exe");
  ASSERT_TRUE(launcher.started());
  EXPECT_EQ(launcher.ExitCode(), 0);
  string state;
  // Neither file written above names sample.inf, so it can only come from the built-in
  // configuration.
  ASSERT_TRUE(ReadWholeFile(folder.File("sample.inf"), &state));
  EXPECT_EQ(state, string(4, '\0'));
}

// A launcher whose built-in configuration is INI text ("CONFIG"), added to a copy.
TEST(IniResourceLauncher, ReadsItsBuiltInIniText) {
  CTestFolder folder("ini-resource");
  string exe = folder.File("tovanel.exe");
  ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), exe.c_str(), FALSE));
  string ini = "[Loriat]\r\nConfigIsReady=1\r\n[Loriat.Patchers.X]\r\nInfFile=x.inf\r\n";
  // FALSE keeps the resources the executable already has. No tovanel.ini is written in this test,
  // so the settings come from the added text.
  HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(10), "CONFIG", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                              &ini[0], static_cast<DWORD>(ini.size())));
  // The changes reach the executable only here, so this has to come before the start. FALSE means
  // write them, not discard them.
  ASSERT_TRUE(EndUpdateResourceA(update, FALSE));
  CLauncher launcher(folder.Path(), "-tovanel:noui -tovanel:firstrun");
  ASSERT_TRUE(launcher.started());
  EXPECT_EQ(launcher.ExitCode(), 0);
  EXPECT_NE(GetFileAttributesA(folder.File("x.inf").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
