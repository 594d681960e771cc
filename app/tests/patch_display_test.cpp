// The launcher window in this process, on a thread of its own, fed with patch events
// exactly as the worker thread feeds it: each callback stores its arguments and sends
// its message synchronously. What the window shows is read back through the window
// system: the status line's text, the progress bar's position and style, the
// taskbar display's state, the message boxes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher_controls.h"
#include "app/patch_display.h"
#include "app/vorn_app.h"
#include "config/config_init.h"
#include "config/config_keys.h"
#include "launch/client_wait.h"
#include "patcher/worker_mgr.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"
#include "ui/taskbar_progress.h"
#include "ui/window_corner.h"

namespace {

using std::string;

// Start writes a private configuration, runs the launcher on a second thread and returns once the
// window's first show is over, so that the test thread can then play the patch worker. A check
// made right after an event sees its effect, except for the download text, which waits for a timer
// tick. Both threads share the launcher object and the configuration, so the end has a fixed
// order: the window closes, Run returns, the thread is joined, and then the configuration is
// released.
constexpr DWORD kTimeout = 20000;
// A command number of the test's own, which CTestLauncher turns into a WaitForClient call on the
// window's thread.
constexpr int kWaitForClientCommand = 900;

// Records the texts put into a window (its WM_SETTEXT messages).
class CTextRecorder {
 public:
  // The property is set before the procedure is replaced, because Proc looks the recorder up there
  // from its first message on. Property and procedure stay in place, so the recorder has to
  // outlive the window.
  void Attach(HWND window) {
    window_ = window;
    SetPropA(window, "TextRecorder", this);
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
  }
  // Gives a copy made under the lock, since Proc appends on the window's thread while a test
  // reads.
  std::vector<string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.clear();
  }

 private:
  // Runs on the window's thread. A text is noted before the control handles it, so setting the
  // same text twice gives two entries. The message then goes on to the previous procedure, which
  // keeps the control working.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CTextRecorder* self = static_cast<CTextRecorder*>(GetPropA(window, "TextRecorder"));
    if (message == WM_SETTEXT && lParam) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // The text is copied into a string here, as the sender's pointer need not stay good after
      // the message.
      self->texts_.push_back(reinterpret_cast<const char*>(lParam));
    }
    return CallWindowProcA(self->previous_, window, message, wParam, lParam);
  }
  HWND window_ = nullptr;
  WNDPROC previous_ = nullptr;
  std::mutex mutex_;
  std::vector<string> texts_;
};

// The launcher with two hooks for the tests: it signals the end of its first show, and it lets a
// posted command start the wait for a client.
class CTestLauncher : public CVornApp {
 public:
  CTestLauncher() : CVornApp(GetModuleHandleA(nullptr)) {}
  // Manual reset, so it stays signalled once the first show is over.
  HANDLE shown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Set by the test before it posts kWaitForClientCommand; the test closes it as well.
  HANDLE client = nullptr;
  HWND window = nullptr;
  ~CTestLauncher() override { CloseHandle(shown); }

  // The base handler runs first and window is stored before the event is set. Whoever has waited
  // on shown therefore finds the first-show work done and the handle filled in.
  void OnFirstShow(HWND w, DWORD tick) override {
    CVornApp::OnFirstShow(w, tick);
    window = w;
    SetEvent(shown);
  }
  void OnCommand(HWND w, int id, HWND control, UINT code) override {
    if (id == kWaitForClientCommand)
      WaitForClient(w, client);
    else
      CVornApp::OnCommand(w, id, control, code);
  }
};

// A launcher window with a configuration of its own, running on its own thread.
class LauncherDisplay : public ::testing::Test {
 protected:
  // ini is appended directly after the ready flag, so its lines fall into the same section and
  // each needs its own line end. An empty string leaves the launcher without a patcher section.
  void Start(const string& ini) {
    ASSERT_TRUE(WriteWholeFile(folder_.File("launcher.ini"), "[Loriat]\r\nConfigIsReady=1\r\n" + ini));
    string user = folder_.File("launcher.ini");
    CONFIGPLACES places = {GetModuleHandleA(nullptr), nullptr, user.c_str()};
    ASSERT_TRUE(ConfigInitFrom(places));
    // Set only after success, so that TearDown does not release a configuration that was never set
    // up.
    configured_ = true;
    thread_ = std::thread([this] {
      // COM is initialised per thread, so it is opened and closed around Run on the thread that
      // owns the window and its taskbar object.
      CoInitialize(nullptr);
      exitCode_ = launcher_.Run();
      CoUninitialize();
    });
    // Run returns only after the window is gone, so the start is awaited through the event.
    // launcher_.window may be read only after this.
    ASSERT_EQ(WaitForSingleObject(launcher_.shown, kTimeout), WAIT_OBJECT_0);
    window_ = launcher_.window;
    events_ = LauncherPatchEvents(window_);
    // Attached after the first show, so the texts set during the start are not among the recorded
    // ones.
    statusTexts_.Attach(GetDlgItem(window_, IDC_STATUSBAR));
  }
  // Copes with each way a test can end: after Close or a join in the test there is nothing to wait
  // for, an open window is asked to close, and a thread whose window is already gone is just
  // joined. The configuration goes last, since the window's thread may use it until the join.
  void TearDown() override {
    if (thread_.joinable()) {
      if (IsWindow(window_)) RequestClose(window_);
      thread_.join();
    }
    if (configured_) ConfigRelease();
  }
  // Ends the window as a close request does and gives Run's result.
  int Close() {
    // The join leaves thread_ no longer joinable, so TearDown does not close again, and it makes
    // exitCode_ readable here.
    RequestClose(window_);
    thread_.join();
    return exitCode_;
  }

  // The worker's side of the events.
  void Status(PatchStatus status) { events_.Status(status, events_.context); }
  void Text(const char* text) { events_.SetText(text, events_.context); }
  void Value(uint32_t value) { events_.SetValue(value, events_.context); }
  void File(uint32_t done, uint32_t total) { events_.FileProgress(done, total, events_.context); }
  void Total(uint32_t done, uint32_t total) { events_.TotalProgress(done, total, events_.context); }
  // The worker's notice after the sections and their follow-ups.
  void RunEnd() { SendMessageA(window_, WM_PATCH_RUN_END, 0, 0); }

  string StatusLine() { return ControlText(window_, IDC_STATUSBAR); }
  int Bar() { return ProgressPosition(window_); }
  // The indeterminate bar is a style bit of the control and not a position, so it is read from the
  // window style.
  bool BarMarquee() {
    return (GetWindowLongPtrA(GetDlgItem(window_, IDC_PROGRESSBAR), GWL_STYLE) & PBS_MARQUEE) != 0;
  }
  TaskbarProgress* Taskbar() { return launcher_.Taskbar(); }
  // Puts the bar (and the taskbar) at a percentage with "ProgressValueMode" 1.
  void ShowPercent(uint32_t percent) {
    // In mode 1 the total alone drives both displays, so percent of 100 gives exactly percent. The
    // mode is changed in the live configuration and has to take effect with the next event.
    GlobalConfig()->Set(kConfigSection, "ProgressValueMode", "1");
    Total(percent, 100);
  }

  CTestFolder folder_{"launcher-display"};
  CTestLauncher launcher_;
  std::thread thread_;
  // Stays -1 until Run has returned, so an unfinished run cannot pass for an exit with 0.
  int exitCode_ = -1;
  bool configured_ = false;
  HWND window_ = nullptr;
  PATCHEVENTS events_ = {};
  CTextRecorder statusTexts_;
};

// One status with the name and value sent ahead of it, and what the window must show afterwards.
struct STATUSCASE {
  PatchStatus status;
  const char* name;
  uint32_t value;
  const char* text;  // null: the line keeps what it showed
  // Whether the taskbar must turn to its error state. This does not follow from the text:
  // HandleFailed shows a failure and still leaves the taskbar normal.
  bool failure;
};

TEST_F(LauncherDisplay, EveryStatusShowsItsTextAndFailuresMarkTheDisplays) {
  Start("");
  const STATUSCASE cases[] = {
      {PatchStatus::Getting, "list.txt", 0, "Getting list.txt...", false},
      {PatchStatus::Downloading, "list.txt", 0, nullptr, false},
      {PatchStatus::GetFailed, "data/a.txt", 0, "Failed to get data/a.txt", true},
      {PatchStatus::StateWriteFailed, "main.inf", 0, "Failed to write main.inf", true},
      {PatchStatus::StateOpenFailed, "main.inf", 0, "Failed to open main.inf", true},
      {PatchStatus::ListParseFailed, "list.txt", 17, "Failed to parse list.txt on line 17", true},
      {PatchStatus::NoHandler, "a.xyz", 0, "No handler for a.xyz", true},
      {PatchStatus::Creating, "a.txt", 0, "Creating a.txt...", false},
      {PatchStatus::CreateFailed, "a.txt", 0, "Failed to create a.txt", true},
      {PatchStatus::Writing, "a.txt", 0, "Writing a.txt...", false},
      {PatchStatus::WriteFailed, "a.txt", 0, "Failed to write a.txt", true},
      {PatchStatus::Unpacking, "maps.zip", 0, "Unpacking maps.zip...", false},
      {PatchStatus::UnpackFailed, "maps.zip", 0, "Failed to unpack maps.zip", true},
      {PatchStatus::Processing, "sky.gpf", 0, "Processing sky.gpf...", false},
      {PatchStatus::ProcessFailed, "sky.gpf", 0, "Failed to process sky.gpf", true},
      {PatchStatus::ProcessFailed, "sky.gpf", 0xA0000042, "Failed to process sky.gpf (A0000042)", true},
      {PatchStatus::Opening, "data.grf", 0, "Opening data.grf...", false},
      {PatchStatus::OpenFailed, "data.grf", 0, "Failed to open data.grf", true},
      {PatchStatus::Committing, "data.grf", 0, "Committing data.grf...", false},
      {PatchStatus::CommitFailed, "data.grf", 0, "Failed to commit data.grf", true},
      {PatchStatus::Deleting, "old.txt", 0, "Deleting old.txt...", false},
      {PatchStatus::HandleFailed, "b.rgz", 0xA0000007, "Failed to handle b.rgz (A0000007)", false},
  };
  for (const STATUSCASE& c : cases) {
    ShowPercent(40);
    ASSERT_EQ(Taskbar()->state, TBPF_NORMAL);
    string before = StatusLine();
    Text(c.name);
    Value(c.value);
    Status(c.status);
    SCOPED_TRACE(c.text ? c.text : "(no text)");
    EXPECT_EQ(StatusLine(), c.text ? c.text : before);
    EXPECT_EQ(Bar(), 40) << "the bar keeps its position";
    if (c.failure)
      EXPECT_EQ(Taskbar()->state, TBPF_ERROR);
    else
      EXPECT_EQ(Taskbar()->state, TBPF_NORMAL);
  }
  EXPECT_EQ(FinishedSections(), 0u);
}

struct ENDCASE {
  const char* mode;
  int bar;            // the bar at the end
  TBPFLAG taskbar;    // the taskbar's state at the end
  ULONGLONG value;    // and its value when normal
};

// Without patcher sections the window counts no section to wait for: every finished
// section ends the run here.
TEST_F(LauncherDisplay, TheRunsEndSaysCompleteWithTheBarAndTheTaskbarFull) {
  Start("");
  const ENDCASE cases[] = {
      {"0", 100, TBPF_NORMAL, 100},
      {"1", 100, TBPF_NORMAL, 100},
      {"2", 40, TBPF_NOPROGRESS, 0},
  };
  for (PatchStatus last : {PatchStatus::SectionComplete, PatchStatus::SectionPassed}) {
    for (const ENDCASE& c : cases) {
      SCOPED_TRACE(string("mode ") + c.mode + (last == PatchStatus::SectionPassed ? ", passed" : ", complete"));
      ShowPercent(40);
      Text("readme.txt");
      Status(PatchStatus::Getting);
      GlobalConfig()->Set(kConfigSection, "ProgressValueMode", c.mode);
      Value(7);
      uint32_t finished = FinishedSections();
      string before = StatusLine();
      Status(last);
      EXPECT_EQ(FinishedSections(), finished + 1) << "counted for the client start";
      EXPECT_EQ(StatusLine(), before) << "the section's end says nothing of its own";
      RunEnd();
      EXPECT_EQ(StatusLine(), "Patch process complete.");
      EXPECT_EQ(Bar(), c.bar);
      EXPECT_EQ(Taskbar()->state, c.taskbar);
      if (c.taskbar == TBPF_NORMAL) {
        EXPECT_EQ(Taskbar()->value, c.value);
        EXPECT_EQ(Taskbar()->total, 100u);
      }
    }
  }
}

// The discard callback receives the job's own data pointer, here the counter, so each dropped job
// adds one.
void CountDiscard(void* count) { ++*static_cast<int*>(count); }
void NeverRuns(HANDLE, void*) { ADD_FAILURE() << "a dropped job ran"; }

TEST_F(LauncherDisplay, PatchAbortedDropsTheQueuedJobs) {
  Start("");
  // No patcher section: the manager has no thread, so these stay queued.
  ASSERT_NE(launcher_.Workers(), nullptr);
  EXPECT_EQ(launcher_.Workers()->ThreadCount(), 0u);
  int discarded = 0;
  ASSERT_TRUE(launcher_.Workers()->Submit(NeverRuns, CountDiscard, &discarded));
  ASSERT_TRUE(launcher_.Workers()->Submit(NeverRuns, CountDiscard, &discarded));
  string before = StatusLine();
  Status(PatchStatus::PatchAborted);
  // The event is sent synchronously, so both jobs have been discarded by the time Status returns.
  EXPECT_EQ(discarded, 2);
  EXPECT_TRUE(launcher_.Workers()->IsQueueEmpty());
  EXPECT_EQ(StatusLine(), before) << "no text of its own";
  // A worker to run the closing job: the manager has been busy since the submits.
  launcher_.Workers()->SetThreadCount(1);
  EXPECT_EQ(Close(), 0);
}

TEST_F(LauncherDisplay, NoPatcherSectionCompletesAtOnceWithoutAWorkerThread) {
  Start("");
  // Start waits until the first-show handler has finished, and the completion must be on the line
  // by then, with no event sent by the test.
  EXPECT_EQ(StatusLine(), "Patch process complete.");
  EXPECT_EQ(launcher_.Workers()->ThreadCount(), 0u);
  EXPECT_EQ(launcher_.SectionCount(), 0u);
  EXPECT_EQ(Close(), 0);
}

TEST_F(LauncherDisplay, DeveloperModeNamesTheLastIndex) {
  Start("DevMode=1730526148\r\n");
  Value(1234);
  Status(PatchStatus::SectionComplete);
  RunEnd();
  EXPECT_EQ(StatusLine(), "Patch process complete at 1234.");
}

TEST_F(LauncherDisplay, RepeatedStatusShowsOnceUnlessTextOrValueCameBetween) {
  Start("");
  Text("a.txt");
  Status(PatchStatus::Creating);
  statusTexts_.Clear();
  Status(PatchStatus::Creating);
  EXPECT_TRUE(statusTexts_.Texts().empty()) << "the repeat is dropped";
  Text("b.txt");
  Status(PatchStatus::Creating);
  Value(3);
  Status(PatchStatus::Creating);
  // The first entry comes from the new name, the second from the new value alone. The two are
  // equal because Creating does not print the value, yet the line is set again.
  std::vector<string> expected = {"Creating b.txt...", "Creating b.txt..."};
  EXPECT_EQ(statusTexts_.Texts(), expected);
  // Two passed sections in a row, with nothing between, count as one: the receiver's
  // rule, which the producer must respect.
  uint32_t finished = FinishedSections();
  Status(PatchStatus::SectionPassed);
  Status(PatchStatus::SectionPassed);
  EXPECT_EQ(FinishedSections(), finished + 1);
}

TEST_F(LauncherDisplay, WhileDownloadingOnlyTheNewestTextShowsAtTheNextTick) {
  Start("PlainDownloadText=1\r\n");
  Text("big.grf");
  Status(PatchStatus::Getting);
  Total(0, 1);
  Status(PatchStatus::Downloading);
  statusTexts_.Clear();
  DWORD started = GetTickCount();
  for (uint32_t done = 0; done <= 30000; done += 1000) File(done, 30000);
  DWORD burst = GetTickCount() - started;
  ASSERT_LT(burst, 150u) << "the burst must end before the first tick";
  EXPECT_TRUE(statusTexts_.Texts().empty()) << "nothing shows before the tick";
  EXPECT_EQ(StatusLine(), "Getting big.grf...");
  Sleep(600);
  std::vector<string> expected = {"big.grf - 30000/30000"};
  EXPECT_EQ(statusTexts_.Texts(), expected);
  // A status after the download shows at once and drops what was pending.
  File(0, 30000);
  Text("big.grf");
  Status(PatchStatus::Processing);
  EXPECT_EQ(StatusLine(), "Processing big.grf...");
  Sleep(400);
  EXPECT_EQ(StatusLine(), "Processing big.grf...");
}

// The progress events sent after a start at 20 percent, and what the two displays must make of
// them.
struct MODECASE {
  const char* name;
  const char* mode;
  uint32_t totalDone, totalTotal;
  // A flag of its own is needed because a file event of 0 of 0 is itself a case and differs from
  // sending none.
  bool withFile;
  uint32_t fileDone, fileTotal;
  int bar;              // -1: indeterminate
  int taskbar;          // -1: indeterminate, -2: unchanged
};

TEST_F(LauncherDisplay, ProgressValueModesDriveTheBarAndTheTaskbar) {
  Start("");
  // In mode 0 the bar follows the file and the taskbar the total with the file's share added: 50
  // of 100 puts the bar at 50, and (1 + 0.5) / 4 = 37.5 is cut to 37 for the taskbar. In mode 1
  // both follow the total, so 1 of 3 gives 33 twice.
  const MODECASE cases[] = {
      {"mode 1: one of three", "1", 1, 3, false, 0, 0, 33, 33},
      {"mode 1: large totals", "1", 50000, 100000, false, 0, 0, 50, 50},
      {"mode 0: a quarter and half a file", "0", 1, 4, true, 50, 100, 50, 37},
      {"mode 0: no file yet", "0", 1, 4, true, 0, 0, -1, 25},
      {"no total: both indeterminate", "1", 0, 0, false, 0, 0, -1, -1},
      {"mode 2: nothing changes", "2", 3, 4, true, 10, 100, 20, -2},
  };
  for (const MODECASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the mode back to 1 and both displays to 20, which also ends an indeterminate bar left
    // by the row before. Mode 2 expects to find this 20 untouched.
    ShowPercent(20);
    ULONGLONG taskbarBefore = Taskbar()->value;
    GlobalConfig()->Set(kConfigSection, "ProgressValueMode", c.mode);
    Total(c.totalDone, c.totalTotal);
    if (c.withFile) File(c.fileDone, c.fileTotal);
    if (c.bar < 0) {
      EXPECT_TRUE(BarMarquee());
    } else {
      EXPECT_FALSE(BarMarquee());
      EXPECT_EQ(Bar(), c.bar);
    }
    if (c.taskbar == -1) {
      EXPECT_EQ(Taskbar()->state, TBPF_INDETERMINATE);
    } else if (c.taskbar == -2) {
      EXPECT_EQ(Taskbar()->value, taskbarBefore);
    } else {
      EXPECT_EQ(Taskbar()->state, TBPF_NORMAL);
      EXPECT_EQ(Taskbar()->value, static_cast<ULONGLONG>(c.taskbar));
      // The taskbar is given a percentage, so its total is 100 whatever total the event carried.
      EXPECT_EQ(Taskbar()->total, 100u);
    }
  }
}

TEST_F(LauncherDisplay, DownloadProgressShowsNameAndBytes) {
  Start("ProgressValueMode=0\r\nPlainDownloadText=1\r\n");
  Text("maps.zip");
  Status(PatchStatus::Getting);
  Status(PatchStatus::Downloading);
  Total(0, 2);
  File(4096, 8192);
  Sleep(500);
  EXPECT_EQ(StatusLine(), "maps.zip - 4096/8192");
  EXPECT_EQ(Bar(), 50);
  // Back to 0 for the next file, though the bar answers no query of its own.
  File(0, 8192);
  EXPECT_EQ(Bar(), 0);
}

// The tooltip is a popup owned by the launcher window and not its child, so the search runs over
// the windows of that thread and compares class and owner. Gives null if none matches.
HWND FindToolTip(HWND window) {
  struct SEARCH {
    HWND owner;
    HWND found;
  } search = {window, nullptr};
  EnumThreadWindows(
      GetWindowThreadProcessId(window, nullptr),
      [](HWND candidate, LPARAM parameter) -> BOOL {
        SEARCH* s = reinterpret_cast<SEARCH*>(parameter);
        char className[64];
        if (GetClassNameA(candidate, className, sizeof(className)) &&
            lstrcmpiA(className, TOOLTIPS_CLASSA) == 0 && GetWindow(candidate, GW_OWNER) == s->owner) {
          s->found = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sends the request that the tooltip itself sends when it needs a text. The window may fill info
// from its own thread because both threads share one process.
string ToolTipText(HWND window, HWND tooltip, int controlId) {
  NMTTDISPINFOA info = {};
  info.hdr.hwndFrom = tooltip;
  info.hdr.idFrom = reinterpret_cast<UINT_PTR>(GetDlgItem(window, controlId));
  info.hdr.code = TTN_GETDISPINFOA;
  // With this flag idFrom is read as the control's window handle and not as a number.
  info.uFlags = TTF_IDISHWND;
  SendMessageA(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  // A missing text is made "(none)" so that it cannot be mistaken for an empty one.
  return info.lpszText ? info.lpszText : "(none)";
}

// Without "PlainDownloadText" a download shows its sizes in readable units, then, once
// a rate was measured, the rate and the time left; a download that goes on from bytes
// of an earlier one says so. The rate is smoothed: a burst does not change it at once.
TEST_F(LauncherDisplay, DownloadProgressShowsSizesRateAndTimeLeft) {
  Start("ProgressValueMode=0\r\n");
  struct CASE {
    const char* name;
    uint32_t first;  // the first progress (bytes from before)
    uint32_t total;
    const char* started;
    const char* timedPrefix;
  } cases[] = {
      {"maps.zip", 0, 503316480, "maps.zip - 0.0 of 480.0 MB", "maps.zip - 1.0 of 480.0 MB, "},
      {"maps.zip", 12897484, 503316480, "maps.zip - 12.3 of 480.0 MB (resumed)",
       "maps.zip - 13.3 of 480.0 MB (resumed), "},
      {"small.txt", 0, 8192, "small.txt - 0.0 of 8.0 KB", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.started);
    Text(c.name);
    Status(PatchStatus::Getting);
    Total(0, 2);
    Status(PatchStatus::Downloading);
    File(c.first, c.total);
    Sleep(400);
    EXPECT_EQ(StatusLine(), c.started);
    if (!c.timedPrefix) continue;
    // One MiB in about 0.6 s: near 1.7 MB/s, so about 280 s left.
    Sleep(200);
    File(c.first + (1u << 20), c.total);
    Sleep(400);
    // The whole text, as the status line's tooltip shows it (the line may shorten it).
    string line = ToolTipText(window_, FindToolTip(window_), IDC_STATUSBAR);
    EXPECT_EQ(0u, line.find(c.timedPrefix)) << line;
    EXPECT_NE(string::npos, line.find(" MB/s, ")) << line;
    EXPECT_NE(string::npos, line.find(" min ")) << line;
    EXPECT_NE(string::npos, line.find(" s left")) << line;
  }
}


TEST_F(LauncherDisplay, TooltipsShowTheControlTextAndTheWholeStatus) {
  Start("IDC_CHECKSAVE.DisplayName=Remember me\r\n");
  HWND tooltip = FindToolTip(window_);
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(ToolTipText(window_, tooltip, IDC_CHECKSAVE), "Remember me");
  EXPECT_EQ(ToolTipText(window_, tooltip, IDC_PROGRESSBAR), "") << "no text and no string 106";
  string name = "a/very/long/folder/name/of/a/patch/file/that/does/not/fit/the/line/at/all.grf";
  Text(name.c_str());
  Status(PatchStatus::GetFailed);
  string shown = StatusLine();
  EXPECT_NE(shown, "Failed to get " + name) << "the line shortens it";
  EXPECT_NE(shown.find("..."), string::npos);
  EXPECT_EQ(ToolTipText(window_, tooltip, IDC_STATUSBAR), "Failed to get " + name);
  // A notification that is not from the window's tooltip is left to the default.
  NMHDR other = {window_, 5, TTN_GETDISPINFOA};
  // The code is the tooltip's, but the sender is the launcher window itself, so the sender alone
  // must decide.
  EXPECT_EQ(SendMessageA(window_, WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&other)), 0);
}

// Plays a job that sees the cancel but is slow to end. events[0] tells the test about the cancel
// and events[1] is the test's leave to return; both waits have a limit, so a failing test does not
// hang here.
void BlockUntilReleased(HANDLE cancel, void* data) {
  HANDLE* events = static_cast<HANDLE*>(data);
  // Reports the cancel, then goes on until the test lets it return.
  WaitForSingleObject(cancel, kTimeout);
  SetEvent(events[0]);
  WaitForSingleObject(events[1], kTimeout);
}
void NoDiscard(void*) {}

TEST_F(LauncherDisplay, CloseRequestCancelsTheJobAndClosesOnlyOnceTheWorkerIsIdle) {
  Start("");
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  launcher_.Workers()->SetThreadCount(1);
  ASSERT_TRUE(launcher_.Workers()->Submit(BlockUntilReleased, NoDiscard, events));
  Sleep(100);
  RequestClose(window_);
  EXPECT_EQ(WaitForSingleObject(events[0], kTimeout), WAIT_OBJECT_0) << "the job sees the cancel";
  Sleep(500);
  EXPECT_TRUE(IsWindow(window_)) << "the window waits for the job";
  // Events of the cancelled job still reach the window meanwhile; what fails because
  // of the cancel is not shown as a failure.
  Text("a.txt");
  Status(PatchStatus::Creating);
  EXPECT_EQ(StatusLine(), "Creating a.txt...");
  Text("a.txt");
  Status(PatchStatus::GetFailed);
  EXPECT_EQ(StatusLine(), "Creating a.txt...");
  EXPECT_NE(Taskbar()->state, TBPF_ERROR);
  SetEvent(events[1]);
  thread_.join();
  EXPECT_EQ(exitCode_, 0);
  EXPECT_FALSE(IsWindow(window_));
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST_F(LauncherDisplay, WaitForClientHidesTheWindowAndKeepsHandlingEvents) {
  Start("");
  HANDLE client = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // An event as the client's handle lets the test choose the moment at which the client ends.
  launcher_.client = client;
  // Posted so that the test thread goes on at once. With a sent message it could be held inside
  // WaitForClient and never come to set the client event.
  PostMessageA(window_, WM_COMMAND, kWaitForClientCommand, 0);
  // Under Wine adding and removing the notification icon take a while each.
  for (int i = 0; i < 500 && GetPriorityClass(GetCurrentProcess()) != IDLE_PRIORITY_CLASS; ++i) Sleep(20);
  // The loop above allows about 10 seconds, 500 polls of 20 ms, and uses the priority class as the
  // sign that the wait has begun.
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
  EXPECT_FALSE(IsWindowVisible(window_));
  EXPECT_NE(FindWindowA("__winex11_standalone_tray", nullptr), nullptr) << "the notification icon (Wine's tray)";
  Text("late.txt");
  Status(PatchStatus::Creating);
  EXPECT_EQ(StatusLine(), "Creating late.txt...") << "events are handled while the client runs";
  SetEvent(client);
  for (int i = 0; i < 500 && !IsWindowVisible(window_); ++i) Sleep(20);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_FALSE(IsIconic(window_)) << "restored";
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
  // Closed only after the window is back, as the window's thread waits on it until then.
  CloseHandle(client);
}

TEST_F(LauncherDisplay, CheckBoxClickToggles) {
  Start("");
  HWND box = GetDlgItem(window_, IDC_CHECKSAVE);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Only the notification is sent and the button itself gets no click, so the change of state must
  // come from the window's handler.
  SendMessageA(window_, WM_COMMAND, MAKEWPARAM(IDC_CHECKSAVE, BN_CLICKED), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageA(window_, WM_COMMAND, MAKEWPARAM(IDC_CHECKSAVE, BN_CLICKED), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Other notification codes are not clicks.
  SendMessageA(window_, WM_COMMAND, MAKEWPARAM(IDC_CHECKSAVE, BN_SETFOCUS), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(LauncherDisplay, TaskbarAnnouncementShowsTheKeptState) {
  Start("ProgressValueMode=1\r\n");
  TaskbarProgress* taskbar = Taskbar();
  ASSERT_NE(taskbar, nullptr) << "the system's taskbar list object";
  // This progress comes before the announcement, so it can only be kept: 1 of 2 is the 50 expected
  // once the taskbar is ready.
  Total(1, 2);
  EXPECT_FALSE(taskbar->ready) << "no call before the announcement (never sent under Wine)";
  // Registering the same name gives the same message number throughout the session, so this is the
  // message the launcher listens for.
  SendMessageA(window_, RegisterWindowMessageA("TaskbarButtonCreated"), 0, 0);
  EXPECT_TRUE(taskbar->ready) << "the calls succeed";
  EXPECT_EQ(taskbar->state, TBPF_NORMAL);
  EXPECT_EQ(taskbar->value, 50u);
  Text("x");
  Status(PatchStatus::GetFailed);
  EXPECT_EQ(taskbar->state, TBPF_ERROR);
  EXPECT_TRUE(taskbar->ready);
}

TEST_F(LauncherDisplay, CornerPreferenceReachesTheWindowManager) {
  // Under Wine the window manager's attribute is accepted and shows no effect.
  Start("WindowCornerStyle=1\r\n");
  // The start with the setting gives no result to look at, so the call is made once more directly
  // on the live window.
  EXPECT_EQ(SetWindowCornerPreference(window_, 1), S_OK);
}

}  // namespace
