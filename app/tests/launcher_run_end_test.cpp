// How a patch run ends, with the real launcher as a player meets it, against nginx and
// the scripted slow server, while a second program reads the status line every few
// milliseconds (as a watcher or a screen reader does): "Patch process complete." only
// at the end of the whole run, with the bar and the taskbar full; "AutoEnter" 2
// closing after the failure box, every time; "AutoEnter" 1 starting the client every
// time, never refused as still patching; and a player's close during a download
// ending the launcher at once, without a failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher_controls.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/taskbar_record.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/wait_until.h"

namespace {

using std::string;

constexpr DWORD kTimeout = 30000;
const char kComplete[] = "Patch process complete.";
const char kPleaseWait[] = "Please wait until the patch process finishes.";

// Reads the status line from this process every 2 ms and keeps every text it saw
// (repeats folded), until it is stopped or the window goes.
class CStatusReader {
 public:
  explicit CStatusReader(HWND window)
      : thread_([this, window] {
          while (!stop_ && IsWindow(window)) {
            string text = ControlText(window, IDC_STATUSBAR);
            {
              std::lock_guard<std::mutex> lock(mutex_);
              if (seen_.empty() || seen_.back() != text) seen_.push_back(text);
            }
            Sleep(2);
          }
        }) {}
  ~CStatusReader() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<string> seen_;
  std::thread thread_;
};

// Milliseconds from started until the window is hidden or gone (what the player sees
// of a close; Wine then waits up to 2 s for the X server before the process ends),
// or timeoutMs + 1 when it stays.
DWORD HiddenAfter(HWND window, DWORD started, DWORD timeoutMs) {
  while (IsWindowVisible(window)) {
    if (GetTickCount() - started > timeoutMs) return timeoutMs + 1;
    Sleep(1);
  }
  return GetTickCount() - started;
}

string Joined(const std::vector<string>& texts) {
  string all;
  for (const string& text : texts) all += "[" + text + "] ";
  return all;
}

class LauncherRunEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
    ASSERT_NE(TestServerPort(TestServer::Fault), 0u) << "fault server fixture not running";
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), game_.File("tovanel.exe").c_str(), FALSE));
  }
  // The served folder of this test (and part): a patch list and its files.
  string Serve(const string& list, const std::vector<std::pair<string, string>>& files = {},
               const char* part = "") {
    string folder = string("run-end/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + part;
    ServedFolder(folder.c_str());
    EXPECT_TRUE(WriteServedFile(folder + "/list.txt", list));
    for (const auto& file : files) EXPECT_TRUE(WriteServedFile(folder + "/" + file.first, file.second));
    return "/" + folder + "/";
  }
  // A patcher section with its own state file (reset to 0); files come from the slow
  // server when slowFiles.
  string Section(const char* name, const string& webPath, bool slowFiles = false) {
    string inf = string(name) + ".inf";
    EXPECT_TRUE(WriteWholeFile(game_.File(inf.c_str()), string(4, '\0')));
    string site = TestServerHost(TestServer::Http);
    if (slowFiles) site += ";" + TestServerHost(TestServer::Fault);
    return "[Loriat.Patchers." + string(name) + "]\r\nInfFile=" + inf + "\r\nPakFile=data.grf\r\nWebList=list.txt\r\n"
           "WebPath=" + webPath + "\r\nWebSite=" + site + "\r\nWebProt=http\r\nWebListVer=1\r\n";
  }
  HWND Start(const string& loriat, const string& sections) {
    EXPECT_TRUE(WriteWholeFile(game_.File("tovanel.ini"), "[Loriat]\r\nConfigIsReady=1\r\n" + loriat + sections));
    CLauncherProcess* launcher = NewLauncher();
    if (!launcher->Start(game_.File("tovanel.exe"), "", game_.Path())) return nullptr;
    return launcher->WaitForWindow(kTimeout);
  }
  // A fresh process object for each run of a loop; the last one is launcher().
  CLauncherProcess* NewLauncher() {
    launcher_.reset(new CLauncherProcess());
    return launcher_.get();
  }
  CLauncherProcess& launcher() { return *launcher_; }
  uint32_t State(const char* inf) {
    string bytes;
    if (!ReadWholeFile(game_.File(inf), &bytes) || bytes.size() != 4) return 0xFFFFFFFF;
    return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
           static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
  }
  bool InGame(const char* name) { return GetFileAttributesA(game_.File(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

  CTestFolder game_{"launcher-run-end"};
  std::unique_ptr<CLauncherProcess> launcher_{new CLauncherProcess()};
};

struct ENDCASE {
  const char* name;
  const char* mode;       // "ProgressValueMode"
  int sections;           // each: a short slow file, then a plain file
  bool obliterate;        // the first section's last entry: the rest is skipped
};

TEST_F(LauncherRunEnd, CompleteShowsOnceAtTheEndOfTheWholeRunWithTheBarAndTheTaskbarFull) {
  const ENDCASE cases[] = {
      {"one section, mode 0", "0", 1, false},
      {"one section, mode 1", "1", 1, false},
      {"three sections, mode 0", "0", 3, false},
      {"three sections, mode 1", "1", 3, false},
      {"an obliterate entry leaves the run short", "1", 2, true},
  };
  int index = 0;
  for (const ENDCASE& c : cases) {
    SCOPED_TRACE(c.name);
    CTaskbarRecord taskbar(game_.Path());
    ASSERT_TRUE(taskbar.Registered());
    string sections;
    for (int i = 0; i < c.sections; ++i) {
      string part = "-" + std::to_string(index) + "-" + std::to_string(i);
      string last = (c.obliterate && i == 0) ? " obliterate" : "";
      // A second of download first, so the taskbar is announced before anything ends.
      string path = Serve("1 slow/20000\n2 status/200" + last + "\n", {}, part.c_str());
      sections += Section(("Main" + std::to_string(i)).c_str(), path, true);
    }
    HWND window = Start(string("ProgressValueMode=") + c.mode + "\r\n", sections);
    ASSERT_NE(window, nullptr);
    CStatusReader reader(window);
    CTaskbarRecord::AnnounceButton(window);
    string lastState = "Main" + std::to_string(c.sections - 1) + ".inf";
    if (c.obliterate) {
      ASSERT_TRUE(WaitUntil([&] { return State("Main0.inf") == 2; })) << "the first section completed";
      // The run has nothing more to do; what it shows settles.
      Sleep(1500);
      std::vector<string> seen = reader.Seen();
      EXPECT_EQ(std::count(seen.begin(), seen.end(), kComplete), 0) << Joined(seen);
      EXPECT_EQ(State("Main1.inf"), 0u) << "skipped";
    } else {
      ASSERT_TRUE(WaitForStatusText(window, kComplete, kTimeout)) << Joined(reader.Seen());
      EXPECT_EQ(State(lastState.c_str()), 2u);
      Sleep(300);
      std::vector<string> seen = reader.Seen();
      EXPECT_EQ(std::count(seen.begin(), seen.end(), kComplete), 1) << "only at the end: " << Joined(seen);
      EXPECT_EQ(seen.back(), kComplete);
      EXPECT_EQ(ProgressPosition(window), 100) << "the bar ends full";
      string calls = taskbar.Take();
      EXPECT_EQ(calls.find("state 0"), string::npos) << "the taskbar is not reset in the middle: " << calls;
      const string full = "value 100/100";
      EXPECT_TRUE(calls.size() >= full.size() && calls.compare(calls.size() - full.size(), full.size(), full) == 0)
          << "the taskbar ends full: " << calls;
    }
    reader.Stop();
    RequestClose(window);
    DWORD code = 1;
    EXPECT_TRUE(launcher().WaitForExit(kTimeout, &code));
    EXPECT_EQ(code, 0u);
    ++index;
  }
}

TEST_F(LauncherRunEnd, AutoEnterTwoClosesAfterTheFailureBoxEveryTime) {
  string path = Serve("1 missing.txt\n");
  string sections = Section("Main", path);
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    HWND window = Start("AutoEnter=2\r\n", sections);
    ASSERT_NE(window, nullptr);
    CStatusReader reader(window);
    MESSAGEBOXSEEN box;
    ASSERT_TRUE(WaitForMessageBox(launcher().Id(), "Tovanel", kTimeout, &box));
    EXPECT_EQ(box.text, "Failed to get missing.txt");
    DWORD pressed = GetTickCount();
    PressMessageBoxButton(box.window, IDOK);
    // Under Wine the box itself takes 2 s to go (no window manager answers).
    DWORD took = HiddenAfter(window, pressed, kTimeout);
    EXPECT_LT(took, 3000u) << "the launcher stayed " << took << " ms after OK";
    DWORD code = 1;
    ASSERT_TRUE(launcher().WaitForExit(kTimeout, &code)) << "closes by itself";
    EXPECT_EQ(code, 0u);
  }
}

TEST_F(LauncherRunEnd, AutoEnterOneStartsTheClientEveryTimeWithoutBeingRefused) {
  ASSERT_TRUE(CopyFileA(BinaryPath("launch\\probe_client.exe").c_str(), game_.File("client.exe").c_str(), FALSE));
  string path = Serve("1 readme.txt\n", {{"readme.txt", "hello\r\n"}});
  // The default button starts the client and closes the launcher.
  const string loriat = "AutoEnter=1\r\nPolicyNoCredentials=1\r\n";
  const string button = "[Loriat.Buttons.START#1]\r\nX=8\r\nY=140\r\nW=80\r\nH=24\r\nActionType=6\r\n"
                        "ActionData=client.exe\r\nDisplayName=Start\r\n";
  string log = game_.File("client.exe.log");
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    DeleteFileA(log.c_str());
    HWND window = Start(loriat, button + Section("Main", path));
    ASSERT_NE(window, nullptr);
    CStatusReader reader(window);
    // Until the launcher ends: any box it shows is a refusal.
    DWORD started = GetTickCount();
    DWORD code = 1;
    bool ended = false;
    while (!(ended = launcher().WaitForExit(20, &code)) && GetTickCount() - started < kTimeout) {
      MESSAGEBOXSEEN box;
      if (WaitForMessageBox(launcher().Id(), nullptr, 0, &box)) {
        ADD_FAILURE() << "a box: " << box.text << (box.text == kPleaseWait ? " (refused as still patching)" : "");
        PressMessageBoxButton(box.window, IDOK);
      }
    }
    ASSERT_TRUE(ended) << "the start closes the launcher";
    EXPECT_EQ(code, 0u);
    // The client runs on after the launcher closed; its log comes when it gets to it.
    string started_with;
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(log, &started_with); })) << "the client started";
    EXPECT_EQ(State("Main.inf"), 1u);
  }
}

struct CLOSECASE {
  const char* name;
  const char* loriat;
};

TEST_F(LauncherRunEnd, APlayersCloseDuringADownloadEndsAtOnceWithoutAFailure) {
  const CLOSECASE cases[] = {
      {"AutoEnter 0", ""},
      {"AutoEnter 2: no box to dismiss", "AutoEnter=2\r\n"},
  };
  for (const CLOSECASE& c : cases) {
    SCOPED_TRACE(c.name);
    CTaskbarRecord taskbar(game_.Path());
    ASSERT_TRUE(taskbar.Registered());
    string path = Serve("1 slow/1000000\n", {}, c.loriat[0] ? "-2" : "-0");
    HWND window = Start(c.loriat, Section("Main", path, true));
    ASSERT_NE(window, nullptr);
    CStatusReader reader(window);
    CTaskbarRecord::AnnounceButton(window);
    ASSERT_TRUE(WaitForStatusPrefix(window, "1000000 - ", kTimeout, nullptr)) << "downloading";
    size_t before = reader.Count();
    taskbar.Take();
    DWORD asked = GetTickCount();
    RequestClose(window);
    DWORD took = HiddenAfter(window, asked, 5000);
    DWORD code = 1;
    bool ended = launcher().WaitForExit(5000, &code);
    MESSAGEBOXSEEN box;
    if (!ended && WaitForMessageBox(launcher().Id(), nullptr, 0, &box)) {
      ADD_FAILURE() << "a box to dismiss: " << box.text;
      PressMessageBoxButton(box.window, IDOK);
      ended = launcher().WaitForExit(kTimeout, &code);
    }
    ASSERT_TRUE(ended);
    EXPECT_LT(took, 1000u) << "the window goes within a second";
    EXPECT_EQ(code, 0u);
    reader.Stop();
    std::vector<string> seen = reader.Seen();
    for (size_t i = before; i < seen.size(); ++i)
      EXPECT_NE(seen[i].compare(0, 7, "Failed "), 0) << "after the close: " << seen[i];
    string calls = taskbar.Take();
    EXPECT_EQ(calls.find("state 4"), string::npos) << "no failure on the taskbar: " << calls;
    EXPECT_EQ(State("Main.inf"), 0u) << "the state is kept";
    EXPECT_FALSE(InGame("1000000"));
  }
}

}  // namespace
