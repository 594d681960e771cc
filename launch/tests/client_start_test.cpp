// Client starts as the start button runs them: a parent window holding the login
// controls, the real shell start of the probe client built with the project, and the
// message boxes read and answered as a player would.
#include "launch/client_start.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "config/config_init.h"
#include "config/config_keys.h"
#include "launch/adapter_mac.h"
#include "launch/forwarded_args.h"
#include "launch/login_form.h"
#include "launch/tests/login_fixture.h"
#include "patcher/worker_mgr.h"
#include "support/allocator.h"
#include "support/command_line.h"
#include "support/path.h"

namespace {

using std::string;
using std::vector;

constexpr char kProbe[] = "probe_client.exe";

string Field(const string& log, const char* name) {
  string key = string(name) + "=";
  size_t at = log.find(key);
  if (at == string::npos) return "<none>";
  at += key.size();
  return log.substr(at, log.find('\n', at) - at);
}

// Tries once per 50 ms and counts the sleeps instead of reading a clock, so 20000 ms means 401
// attempts and a little more than 20 seconds. The first attempt comes before any sleep.
bool WaitForFile(const string& path, DWORD timeoutMs, string* bytes) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 50) {
    if (ReadWholeFile(path, bytes)) return true;
    Sleep(50);
  }
  return false;
}

// The launcher's own path as the client receives it when index 0 is forwarded.
string OwnFirstArgument() {
  int count = 0;
  char** args = nullptr;
  if (!SplitCommandLine(GetCommandLineA(), &count, &args) || count == 0) return "<none>";
  // The argument is copied into a string before the array it came from is freed.
  string first = args[0];
  Free(args);
  return first;
}

class ClientStartTest : public ::testing::Test {
 protected:
  // The client is started through the shell, which may pass the work to COM extensions that expect
  // an apartment-threaded caller.
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }

  struct OUTCOME {
    bool started = false;
    string log;  // "" when the client did not run
    vector<MESSAGEBOXSEEN> boxes;
  };

  // One start from window with the configuration as it is; the client's log is read
  // once it ran.
  // The window is not hidden meanwhile: that is tested on its own, and every hiding
  // costs Wine about 2 s.
  static void WaitPlainly(HWND, HANDLE process) { WaitForSingleObject(process, 30000); }

  // Runs StartClient on the calling thread and gathers its result, the message boxes and the
  // client's log. A box would block this thread, so the watcher must exist before the call; it is
  // stopped before the log is read. finished and count describe the patch run: 1 of 1 is a
  // complete one, 0 of 1 a failed one.
  OUTCOME Start(const CLoginWindow& window, const CTestConfig& config, const char* client, const char* extra,
                vector<int> answers = {}, CWorkerMgr* worker = nullptr, uint32_t finished = 1, uint32_t count = 1) {
    string log = config.Folder().File("probe.log");
    // A log left by an earlier start in the same folder would look like a client that ran now.
    DeleteFileA(log.c_str());
    CProbeEnvironment environment(log);
    // WaitPlainly keeps StartClient from returning until the client has ended or 30 seconds have
    // passed, so the log can be read straight afterwards.
    CLIENTSTARTCONTEXT context = {window.get(), worker, finished, count, WaitPlainly};
    OUTCOME outcome;
    CBoxWatcher watcher(answers);
    outcome.started = StartClient(context, false, client, extra);
    outcome.boxes = watcher.Stop();
    ReadWholeFile(log, &outcome.log);
    return outcome;
  }
};

// Ends with a line break so that a test can append further keys directly.
const char kLengths[] = "UserNameMin=4\r\nPassWordMin=4\r\n";

// One row of EdgeCases. params is compared in full, including the blank that stays at the end when
// extra is null or empty. boxIcon is read just for rows with a boxText.
struct STARTCASE {
  const char* name;
  string keys;
  const char* user;
  const char* password;
  const char* client;
  const char* extra;
  uint32_t finished;
  bool started;
  string params;   // the client's parameters, when started
  string boxText;  // the one message box, or "" for none
  const char* boxIcon;
};

// Each row checks the whole parameter string or the one message box. The string is built as "-t:",
// the secret, a blank, the user name, a blank and extra, so "hunter22", "player" and "-x 1" give
// "-t:hunter22 player -x 1". With PolicyNoCredentials only extra is left, and a forwarded argument
// goes in front of everything else.
TEST_F(ClientStartTest, EdgeCases) {
  // The letters A to W, the first 23 of the 30 characters typed in the two rows about long input.
  const string long23 = "ABCDEFGHIJKLMNOPQRSTUVW";
  // The backslashes are doubled for C++, so the configuration holds escapes such as \x41, the
  // letter A. \400 is octal for 256, one more than a byte can hold, and is refused like a
  // backslash with nothing after it. A refused salt stops the start; the password is not sent
  // unsalted instead.
  const STARTCASE cases[] = {
      {"typed password", kLengths, "player", "hunter22", kProbe, "-x 1", 1, true, "-t:hunter22 player -x 1", "", ""},
      {"MD5 without salt", string(kLengths) + "HashMD5=1\r\n", "player", "hunter22", kProbe, nullptr, 1, true,
       "-t:cb95015a436fe976eb38e45455372032 player ", "", ""},
      {"MD5 of a hexadecimal escape and the password", string(kLengths) + "HashMD5=1\r\nHashMD5Salt=\\x41{password}\r\n",
       "player", "hunter22", kProbe, "", 1, true, "-t:a72d1e1081866dd22b4cbe992b2c8586 player ", "", ""},
      {"MD5 of two passwords around an octal NUL",
       string(kLengths) + "HashMD5=1\r\nHashMD5Salt={password}\\0{password}\r\n", "player", "hunter22", kProbe, "", 1,
       true, "-t:f78f322eeecfb836c71fd8bbf7df9b35 player ", "", ""},
      {"salt without the placeholder", string(kLengths) + "HashMD5=1\r\nHashMD5Salt=pepper\r\n", "player", "hunter22",
       kProbe, "", 1, false, "",
       "Configuration specifies a salt, but the password position is not specified. Cannot log-in.", "error"},
      {"salt with an octal escape above 255", string(kLengths) + "HashMD5=1\r\nHashMD5Salt=\\400{password}\r\n",
       "player", "hunter22", kProbe, "", 1, false, "",
       "Configuration specifies a salt, but the escape sequences are erroneous. Cannot log-in.", "error"},
      {"salt ending in a backslash", string(kLengths) + "HashMD5=1\r\nHashMD5Salt={password}\\\r\n", "player",
       "hunter22", kProbe, "", 1, false, "",
       "Configuration specifies a salt, but the escape sequences are erroneous. Cannot log-in.", "error"},
      {"empty user name", kLengths, "", "hunter22", kProbe, "", 1, false, "",
       "Please enter a user name. User name must be at least 4 characters long.", "information"},
      {"short user name", kLengths, "abc", "hunter22", kProbe, "", 1, false, "",
       "User name must be at least 4 characters long. Please try again.", "information"},
      {"empty password", kLengths, "player", "", kProbe, "", 1, false, "",
       "Please enter a password. Password must be at least 4 characters long.", "information"},
      {"short password", kLengths, "player", "abc", kProbe, "", 1, false, "",
       "Password must be at least 4 characters long. Please try again.", "information"},
      {"30 characters cut to 23", kLengths, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", kProbe,
       "", 1, true, "-t:" + long23 + " " + long23 + " ", "", ""},
      {"30 characters hashed after the cut", string(kLengths) + "HashMD5=1\r\n", "player",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", kProbe, "", 1, true, "-t:518142f4e57f65a4722971d630c089a0 player ", "", ""},
      {"a failed patch run", kLengths, "player", "hunter22", kProbe, "", 0, false, "",
       "Patch process did not complete successfully. Please restart or try again later.", "error"},
      {"a failed patch run in developer mode", string(kLengths) + "DevMode=1730526148\r\n", "player", "hunter22",
       kProbe, "", 0, false, "", "Patch process has failed and may be in undefined state. Please try again later.",
       "error"},
      {"a failed patch run allowed", string(kLengths) + "PolicyNoCheckPatchRotten=1\r\n", "player", "hunter22", kProbe,
       "", 0, true, "-t:hunter22 player ", "", ""},
      {"no login fields", "PolicyNoCredentials=1\r\n", "ignored", "ignored", kProbe, "-x 1", 1, true, "-x 1", "", ""},
      {"no login fields, own path forwarded", "PolicyNoCredentials=1\r\nExternalArgs=0\r\n", "", "", kProbe, "-x", 1,
       true, OwnFirstArgument() + " -x", "", ""},
      {"own path forwarded before the login", string(kLengths) + "ExternalArgs=0\r\n", "player", "hunter22", kProbe,
       "", 1, true, OwnFirstArgument() + " -t:hunter22 player ", "", ""},
  };
  // One window serves all rows; SetLogin writes both fields for each row, so no text is carried
  // over from the row before.
  CLoginWindow window;
  for (const STARTCASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A configuration per row keeps the keys of one row from acting on the next.
    CTestConfig config("client-start", c.keys);
    ASSERT_TRUE(config.ok());
    window.SetLogin(c.user, c.password);
    OUTCOME outcome = Start(window, config, c.client, c.extra, {}, nullptr, c.finished, 1);
    EXPECT_EQ(outcome.started, c.started);
    // Also catches a client that ran although StartClient reported false, because its log would
    // then hold parameters.
    EXPECT_EQ(Field(outcome.log, "params"), c.started ? c.params : "<none>");
    if (c.boxText.empty()) {
      // The streamed text is evaluated only when the check fails, and then there is a first box to
      // index.
      EXPECT_TRUE(outcome.boxes.empty()) << outcome.boxes[0].text;
      continue;
    }
    // ASSERT leaves the test here, since the lines below index the first box; the remaining rows
    // are then not run.
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].caption, "Tovanel");
    EXPECT_EQ(outcome.boxes[0].text, c.boxText);
    EXPECT_EQ(outcome.boxes[0].icon, c.boxIcon);
  }
}

// "abc" has 3 characters where 4 are required. The unchecked box and the typed name both differ
// from the stored CheckSave=1 and UserName=before, so saving either of them would show up in the
// file comparison or in the saved name.
TEST_F(ClientStartTest, TooShortLoginSavesNothing) {
  CTestConfig config("client-start", string(kLengths) + "CheckSave=1\r\nUserName=before\r\n");
  CLoginWindow window;
  window.SetChecked(false);
  window.SetLogin("abc", "hunter22");
  string before = config.UserFile();
  OUTCOME outcome = Start(window, config, kProbe, "");
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(config.UserFile(), before);
  EXPECT_STREQ(GetSavedUserName(), "before");
}

// The probe is copied under a .bin name, which has no program to open it by extension. The start
// therefore has to treat the file as an executable whatever its extension, and still pass the
// parameters on.
TEST_F(ClientStartTest, ClientWithoutExeExtensionStartsAsAnExecutable) {
  string copy = "probe_client_copy.bin";
  char path[MAX_PATH];
  ASSERT_TRUE(ModulePath(nullptr, path, sizeof(path), copy.c_str(), nullptr));
  char probe[MAX_PATH];
  ASSERT_TRUE(ModulePath(nullptr, probe, sizeof(probe), kProbe, nullptr));
  ASSERT_TRUE(CopyFileA(probe, path, FALSE));
  CTestConfig config("client-start", kLengths);
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  OUTCOME outcome = Start(window, config, copy.c_str(), "--from-bin");
  // Start has waited for the client to end; Windows refuses to delete an executable that is still
  // running.
  DeleteFileA(path);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(Field(outcome.log, "params"), "-t:hunter22 player --from-bin");
}

// The client's file does not exist, so the login passes its checks and the shell start itself
// fails. The box must show the full command line with the secret replaced.
TEST_F(ClientStartTest, FailedStartShowsTheParametersWithTheSecretMasked) {
  CTestConfig config("client-start", string(kLengths) + "HashMD5=1\r\n");
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  OUTCOME outcome = Start(window, config, "missing_client.exe", "-x");
  EXPECT_FALSE(outcome.started);
  ASSERT_EQ(outcome.boxes.size(), 1u);
  const MESSAGEBOXSEEN& box = outcome.boxes[0];
  EXPECT_EQ(box.icon, "error");
  char path[MAX_PATH];
  ModulePath(nullptr, path, sizeof(path), "missing_client.exe", nullptr);
  // The reason is taken from the system at run time, so the comparison holds in whatever language
  // the system reports its errors.
  char reason[1024] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reason, sizeof(reason), nullptr);
  // An MD5 digest is written as 32 hexadecimal digits, and the mask has one asterisk for each.
  string masked(32, '*');
  EXPECT_EQ(box.text, "Failed to start client.\n\nCommand Line:\n\t\"" + string(path) + "\" -t:" + masked +
                          " player -x\n\nLast Error:\n\t" + reason);
  // These are the first eight digits of the digest that EdgeCases expects for "hunter22" without
  // salt, so a leaked digest is reported by a check of its own.
  EXPECT_EQ(box.text.find("cb95015a"), string::npos);
}

// The password has to be read before its field is cleared: the client still receives it while the
// field ends up empty. The user name stays in its field.
TEST_F(ClientStartTest, SessionPasswordIsClearedButStillUsed) {
  CTestConfig config("client-start", string(kLengths) + "PolicyNoSessionPassword=1\r\n");
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  OUTCOME outcome = Start(window, config, kProbe, "");
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(Field(outcome.log, "params"), "-t:hunter22 player ");
  EXPECT_EQ(window.Text(IDC_PASSWORD), "");
  EXPECT_EQ(window.Text(IDC_USERNAME), "player");
}

// The job that keeps the worker busy. It gives up after 30 seconds, so a test that stops early
// does not leave the thread blocked for good.
void BlockUntilSet(HANDLE, void* event) { WaitForSingleObject(static_cast<HANDLE>(event), 30000); }
// The test itself owns the event handed to the job, so there is nothing to release here.
void DiscardNothing(void*) {}

TEST_F(ClientStartTest, RefusedWhilePatching) {
  CTestConfig config("client-start", kLengths);
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  CWorkerMgr* worker = nullptr;
  ASSERT_TRUE(CWorkerMgr::Create(1, 0, &worker));
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Submitting does not mean that the worker is busy yet. The loop below goes on until WaitIdle(0)
  // times out, and only then is a refusal expected.
  ASSERT_TRUE(worker->Submit(BlockUntilSet, DiscardNothing, release));
  while (worker->WaitIdle(0) != WAIT_TIMEOUT) Sleep(10);

  OUTCOME busy = Start(window, config, kProbe, "", {}, worker);
  EXPECT_FALSE(busy.started);
  ASSERT_EQ(busy.boxes.size(), 1u);
  EXPECT_EQ(busy.boxes[0].text, "Please wait until the patch process finishes.");
  EXPECT_EQ(busy.boxes[0].icon, "information");

  SetEvent(release);
  // The second start must find the worker idle, so the job's end is awaited first; otherwise that
  // start could be refused as well.
  EXPECT_EQ(worker->WaitIdle(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  OUTCOME idle = Start(window, config, kProbe, "", {}, worker);
  EXPECT_TRUE(idle.started);
  EXPECT_TRUE(idle.boxes.empty());
  // The worker goes before the event, because its job waits on that handle.
  CWorkerMgr::Destroy(&worker);
  CloseHandle(release);
}

// Follows the mask through four starts. Mask 1 asks, and "Yes" stores 1; the same mask starts
// silently; mask 2 asks, and "No" leaves 1 stored; so mask 2 asks once more, and "Yes" stores 2.
// The address is sent with mask 1 and left out with mask 2.
TEST_F(ClientStartTest, ConsentIsAskedOnceUntilMiscInfoChanges) {
  CTestConfig config("client-start", string(kLengths) + "MiscInfo=1\r\n");
  CLoginWindow window;
  window.SetLogin("player", "hunter22");

  OUTCOME first = Start(window, config, kProbe, "", {IDYES});
  EXPECT_TRUE(first.started);
  ASSERT_EQ(first.boxes.size(), 1u);
  EXPECT_EQ(first.boxes[0].icon, "question");
  string intro = StringEntry(1014), item = StringEntry(1016), question = StringEntry(1015);
  EXPECT_NE(first.boxes[0].text.find(intro), string::npos);
  EXPECT_NE(first.boxes[0].text.find("\t- " + item), string::npos);
  EXPECT_NE(first.boxes[0].text.find(question), string::npos);
  EXPECT_NE(config.UserFile().find("_MiscInfoLastAgreed=1"), string::npos);
  string params = Field(first.log, "params");
  // The address differs between machines, so its 12 digits are checked by length alone: 7
  // characters before it, 12 for it and 21 after it make 40. The text after it therefore begins at
  // index 19.
  ASSERT_EQ(params.size(), strlen("-t:mac=") + 12 + strlen("&key=hunter22 player "));
  EXPECT_EQ(params.substr(0, 7), "-t:mac=");
  EXPECT_EQ(params.substr(19), "&key=hunter22 player ");

  // No answer is supplied, as no box is expected with an agreement equal to the mask.
  OUTCOME again = Start(window, config, kProbe, "");
  EXPECT_TRUE(again.started);
  EXPECT_TRUE(again.boxes.empty());

  // A changed mask asks again; "No" starts nothing and keeps the old agreement.
  ASSERT_TRUE(config.Set("MiscInfo", "2"));
  OUTCOME refused = Start(window, config, kProbe, "", {IDNO});
  EXPECT_FALSE(refused.started);
  ASSERT_EQ(refused.boxes.size(), 1u);
  EXPECT_EQ(refused.boxes[0].text.find(item), string::npos) << "bit 1 lists nothing";
  // Were the refused mask stored, the next start would go ahead without asking.
  EXPECT_EQ(GetMiscInfoLastAgreed(), 1u);

  OUTCOME agreed = Start(window, config, kProbe, "", {IDYES});
  EXPECT_TRUE(agreed.started);
  EXPECT_EQ(Field(agreed.log, "params"), "-t:key=hunter22 player ");
  EXPECT_NE(config.UserFile().find("_MiscInfoLastAgreed=2"), string::npos);
}

// The interface that carries the default route, read from the Linux side of Wine.
string DefaultRouteMac() {
  string routes;
  if (!ReadWholeFile("Z:\\proc\\net\\route", &routes)) return "";
  // The table's first line holds the column headings, so reading begins after the first line
  // break.
  size_t line = routes.find('\n');
  while (line != string::npos) {
    size_t next = routes.find('\n', line + 1);
    string entry = routes.substr(line + 1, next == string::npos ? string::npos : next - line - 1);
    char iface[64] = "", destination[16] = "";
    if (sscanf(entry.c_str(), "%63s %15s", iface, destination) == 2 && strcmp(destination, "00000000") == 0) {
      string address;
      if (!ReadWholeFile(string("Z:\\sys\\class\\net\\") + iface + "\\address", &address)) return "";
      string hex;
      // Drops the colons and the line break and raises the letters: "02:42:ac:11:00:02" becomes
      // "0242AC110002", the form the client receives.
      for (char c : address)
        if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(toupper(c));
      return hex;
    }
    line = next;
  }
  return "";
}

TEST_F(ClientStartTest, MacAddressIsThePrimaryAdapters) {
  string expected = DefaultRouteMac();
  // Six bytes make 12 digits. An unreadable file or a missing default route gives an empty string,
  // and the test is skipped instead of failing.
  if (expected.size() != 12) GTEST_SKIP() << "this machine has no default route to compare with";
  uint8_t mac[MAC_ADDRESS_SIZE];
  GetPrimaryAdapterMac(mac);
  char hex[13];
  snprintf(hex, sizeof(hex), "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  EXPECT_EQ(hex, expected);

  // The stored agreement equals the mask, so no consent box gets in the way.
  CTestConfig config("client-start", string(kLengths) + "MiscInfo=1\r\n_MiscInfoLastAgreed=1\r\n");
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  OUTCOME outcome = Start(window, config, kProbe, "");
  EXPECT_TRUE(outcome.boxes.empty());
  EXPECT_EQ(Field(outcome.log, "params"), "-t:mac=" + expected + "&key=hunter22 player ");
}

// What a helper thread sees while the probe client holds.
struct WHILERUNNING {
  // The starting values are the ones the checks reject, so a state that was never observed cannot
  // pass. The exception is trayShown, whose false is the expected result under PolicyNoTrayIcon.
  bool clientRan = false;
  bool windowVisible = true;
  bool windowIconic = false;
  bool trayShown = false;
  bool mutexOpen = false;
};

// The class name belongs to Wine's own tray window; where no such window exists the result is
// false.
bool TrayWindowShown() {
  HWND tray = FindWindowA("__winex11_standalone_tray", nullptr);
  return tray && IsWindowVisible(tray);
}

// StartClient blocks this thread until the client ends, so a second thread looks at the window,
// the tray and the mutex meanwhile. The probe is held by a named event, which the second thread
// sets when it has finished looking. The run is made with and without the notification icon.
TEST_F(ClientStartTest, LaunchMutexAndHiddenWindowExactlyWhileTheClientRuns) {
  // The process id keeps test processes that run at the same time from sharing a mutex or an
  // event.
  string mutexName = "TovanelTestLaunch" + std::to_string(GetCurrentProcessId());
  string holdName = "TovanelTestHold" + std::to_string(GetCurrentProcessId());
  // An icon of another program would be taken for the launcher's own in the checks below.
  ASSERT_FALSE(TrayWindowShown()) << "another program shows a notification icon";
  for (bool trayIcon : {true, false}) {
    SCOPED_TRACE(trayIcon ? "with the notification icon" : "PolicyNoTrayIcon");
    CTestConfig config("client-start", string(kLengths) + "LaunchMutex=" + mutexName + "\r\n" +
                                           (trayIcon ? "" : "PolicyNoTrayIcon=1\r\n"));
    CLoginWindow window;
    window.SetLogin("player", "hunter22");
    string log = config.Folder().File("probe.log");
    CProbeEnvironment environment(log);
    SetEnvironmentVariableA("TOVANEL_PROBE_MUTEX", mutexName.c_str());
    SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", holdName.c_str());
    SetEnvironmentVariableA("TOVANEL_PROBE_EXIT", "7");
    // Created before the start so that the event already exists when the client looks for the name
    // given in its environment.
    HANDLE hold = CreateEventA(nullptr, TRUE, FALSE, holdName.c_str());

    WHILERUNNING seen;
    std::thread inspector([&] {
      string bytes;
      seen.clientRan = WaitForFile(log, 20000, &bytes);
      // The window is minimised, then hidden 200 ms later; the tray shows up a little after.
      for (int i = 0; i < 200 && (seen.windowVisible = IsWindowVisible(window.get()) != FALSE); ++i) Sleep(50);
      seen.windowIconic = IsIconic(window.get()) != FALSE;
      // With PolicyNoTrayIcon all 60 rounds are used, which gives an unwanted icon 3 seconds to
      // appear. All loops of this thread are bounded, so it reaches SetEvent even when nothing it
      // waits for happens.
      for (int i = 0; i < 60 && !(seen.trayShown = TrayWindowShown()); ++i) Sleep(50);
      HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
      seen.mutexOpen = mutex != nullptr;
      // A named mutex exists as long as any handle to it is open; keeping this one would make the
      // check after the client's end fail.
      if (mutex) CloseHandle(mutex);
      SetEvent(hold);
    });
    // The null wait selects StartClient's own waiting, the one that hides the window.
    CLIENTSTARTCONTEXT context = {window.get(), nullptr, 1, 1, nullptr};
    bool started = StartClient(context, false, kProbe, "");
    // Joining comes before seen is read and before hold is closed, because the thread writes the
    // one and uses the other.
    inspector.join();
    CloseHandle(hold);

    // The probe ends with exit code 7, which does not turn the start into a failure.
    EXPECT_TRUE(started);
    ASSERT_TRUE(seen.clientRan);
    string bytes;
    ReadWholeFile(log, &bytes);
    EXPECT_EQ(Field(bytes, "mutex"), "present") << "the client sees the mutex";
    EXPECT_TRUE(seen.mutexOpen);
    EXPECT_FALSE(seen.windowVisible);
    EXPECT_TRUE(seen.windowIconic);
    EXPECT_EQ(seen.trayShown, trayIcon) << "Wine shows notification icons in a tray window of its own";
    // After the client: the window is back, the mutex and the icon are gone.
    EXPECT_TRUE(IsWindowVisible(window.get()));
    EXPECT_FALSE(IsIconic(window.get()));
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str()), nullptr);
    // Tells a mutex that is gone from one that exists but could not be opened. The error must be
    // read before another system call replaces it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    bool trayGone = false;
    for (int i = 0; i < 100 && !(trayGone = !TrayWindowShown()); ++i) Sleep(50);
    EXPECT_TRUE(trayGone);
  }
}

// The second argument, true, asks for a start without waiting. The probe is held by the event, so
// a StartClient that waited for its end would not come back at this point.
TEST_F(ClientStartTest, StartAndCloseReturnsAtOnceAndDropsTheMutex) {
  string mutexName = "TovanelTestLaunchClose" + std::to_string(GetCurrentProcessId());
  string holdName = "TovanelTestHoldClose" + std::to_string(GetCurrentProcessId());
  CTestConfig config("client-start", string(kLengths) + "LaunchMutex=" + mutexName + "\r\n");
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  string log = config.Folder().File("probe.log");
  CProbeEnvironment environment(log);
  SetEnvironmentVariableA("TOVANEL_PROBE_HOLD", holdName.c_str());
  HANDLE hold = CreateEventA(nullptr, TRUE, FALSE, holdName.c_str());

  CLIENTSTARTCONTEXT context = {window.get(), nullptr, 1, 1, nullptr};
  EXPECT_TRUE(StartClient(context, true, kProbe, "-close"));
  // Checked before the event is set: the name is gone although nothing has released the client
  // yet.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str()), nullptr);
  EXPECT_TRUE(IsWindowVisible(window.get()));
  string bytes;
  EXPECT_TRUE(WaitForFile(log, 20000, &bytes)) << "the client runs on";
  EXPECT_EQ(Field(bytes, "params"), "-t:hunter22 player -close");
  // Lets the held client end, so that it does not outlive the test run.
  SetEvent(hold);
  CloseHandle(hold);
}

// A wait function in the context replaces the built-in one, including its hiding of the window:
// the window is still visible afterwards.
TEST_F(ClientStartTest, WaitSuppliedByTheWindowIsUsed) {
  CTestConfig config("client-start", kLengths);
  CLoginWindow window;
  window.SetLogin("player", "hunter22");
  // The wait is a plain function pointer, and a lambda converts to one only without captures, so
  // the results travel through static variables.
  static HANDLE waitedFor = nullptr;
  static DWORD exitCode = 0;
  CLIENTSTARTCONTEXT context = {window.get(), nullptr, 1, 1, [](HWND, HANDLE process) {
                                  waitedFor = process;
                                  WaitForSingleObject(process, 20000);
                                  GetExitCodeProcess(process, &exitCode);
                                }};
  string log = config.Folder().File("probe.log");
  CProbeEnvironment environment(log);
  SetEnvironmentVariableA("TOVANEL_PROBE_EXIT", "42");
  EXPECT_TRUE(StartClient(context, false, kProbe, ""));
  // The value is just compared with null, as the handle may no longer be open once StartClient has
  // returned.
  EXPECT_NE(waitedFor, nullptr);
  EXPECT_EQ(exitCode, 42u);
  EXPECT_TRUE(IsWindowVisible(window.get())) << "the window's own wait decides about hiding";
}

}  // namespace
