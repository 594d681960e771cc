// Downloads in the real launcher window, as a player meets them: the launcher on the
// test display against nginx (download_servers.sh: /slow/ serves at 256 KB/s) and the
// fault server, its status line read from this process. A launcher killed midway
// through a file, or closed by the player, goes on in its next start from the bytes on
// disk; the status line shows the download's sizes, rate and time left in the
// player's language, that it went on, and that a dropped connection is tried again.
// The test runs once in English and once in German (LC_ALL, see the CMake file).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "patcher/download_store.h"
#include "patcher/tests/test_servers.h"
#include "patcher/transfer.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

constexpr DWORD kTimeout = 60000;

// What the status line shows in one language. Patterns for std::regex_match.
struct LANGUAGETEXTS {
  LANGID language;
  const char* name;
  const char* complete;
  const char* progress;  // a fresh download once its rate is known
  const char* resumed;   // a download that went on from an earlier run
  const char* retrying;  // the first retry of big.bin
};
const LANGUAGETEXTS kLanguages[] = {
    {0x0409, "English", "Patch process complete.",
     R"(big\.bin - \d\.\d of 3\.8 MB, \d+\.\d KB/s, (\d+ s|\d+ min \d+ s) left)",
     R"(big\.bin - \d\.\d of 3\.8 MB \(resumed\)(, \d+\.\d KB/s, (\d+ s|\d+ min \d+ s) left)?)",
     "Connection lost, trying big.bin again (1)..."},
    // The decimal separator is the user's (","), which a Wine prefix that ran in
    // English before may report as "." for the first moments of a German start.
    {0x0407, "German", "Patchvorgang abgeschlossen.",
     R"(big\.bin - \d[,.]\d von 3[,.]8 MB, \d+[,.]\d KB/s, noch (\d+ s|\d+ min \d+ s))",
     R"(big\.bin - \d[,.]\d von 3[,.]8 MB \(fortgesetzt\)(, \d+[,.]\d KB/s, noch (\d+ s|\d+ min \d+ s))?)",
     "Verbindung unterbrochen, big.bin wird erneut versucht (1)..."},
};

const LANGUAGETEXTS* CurrentLanguage() {
  for (const LANGUAGETEXTS& texts : kLanguages)
    if (texts.language == GetUserDefaultUILanguage()) return &texts;
  return nullptr;
}

string Joined(const std::vector<string>& seen) {
  string all;
  for (const string& text : seen) all += "  " + text + "\n";
  return all;
}


// Waits until the log holds at least count requests for path (nginx writes a line when
// it notices the end of a connection that a killed process left).
std::vector<DOWNLOADREQUEST> WaitForRequests(const string& path, size_t count) {
  std::vector<DOWNLOADREQUEST> requests;
  for (DWORD started = GetTickCount(); GetTickCount() - started < kTimeout; Sleep(20)) {
    requests = DownloadRequests(path);
    if (requests.size() >= count) break;
  }
  return requests;
}

// Whether the status line's text is text, whole or shortened in its middle ("...") as
// the line shows a text that does not fit.
bool ShowsText(const string& shown, const string& text) {
  if (shown == text) return true;
  size_t dots = shown.find("...");
  if (dots == string::npos || dots == 0) return false;
  string head = shown.substr(0, dots), tail = shown.substr(dots + 3);
  return !tail.empty() && head.size() + tail.size() < text.size() && text.compare(0, head.size(), head) == 0 &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The status line's whole text, as its tooltip shows it when the mouse rests on the
// line (the line itself may show it shortened).
string WholeStatusText(HWND window, DWORD processId) {
  RECT line;
  GetWindowRect(GetDlgItem(window, IDC_STATUSBAR), &line);
  HWND tip = HoverForToolTip(processId, {line.left + 20, (line.top + line.bottom) / 2});
  string text = tip ? ControlText(tip) : string("(no tooltip)");
  SetCursorPos(0, 0);
  return text;
}

class LauncherDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = CurrentLanguage();
    ASSERT_NE(language_, nullptr) << "run under LC_ALL=en_US.UTF-8 or de_DE.UTF-8";
    ASSERT_NE(TestServerPort(TestServer::Origin), 0u) << "download servers not running";
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), game_.File("tovanel.exe").c_str(), FALSE));
    ASSERT_TRUE(WriteWholeFile(game_.File("main.inf"), string(4, '\0')));
  }
  HWND Start(const string& site, const string& webPath) {
    string ini = "[Loriat]\r\nConfigIsReady=1\r\n[Loriat.Patchers.Main]\r\nInfFile=main.inf\r\n"
                 "PakFile=data.grf\r\nWebList=list.txt\r\nWebPath=" + webPath + "\r\nWebSite=" + site +
                 "\r\nWebProt=http\r\n";
    EXPECT_TRUE(WriteWholeFile(game_.File("tovanel.ini"), ini));
    launcher_.reset(new CLauncherProcess());
    if (!launcher_->Start(game_.File("tovanel.exe"), "", game_.Path())) return nullptr;
    return launcher_->WaitForWindow(kTimeout);
  }
  // The size of the part of url in the store, -1 without one.
  long long PartSize(const string& url) const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(StorePath(url, "part").c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long long>(data.nFileSizeLow) | static_cast<long long>(data.nFileSizeHigh) << 32;
  }
  // The bytes the sidecar of url vouches for, -1 without one.
  long long SidecarHave(const string& url) const {
    string info;
    if (!ReadWholeFile(StorePath(url, "info"), &info)) return -1;
    size_t at = info.find("\nhave=");
    return at == string::npos ? -1 : atoll(info.c_str() + at + 6);
  }
  string StorePath(const string& url, const char* extension) const {
    char relative[MAX_PATH];
    DownloadItemPath(url.c_str(), extension, relative, sizeof(relative));
    return game_.File(relative);
  }
  bool StoreExists() const {
    return GetFileAttributesA(game_.File(kDownloadStoreFolder).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  uint32_t State() const {
    string bytes;
    uint32_t value = 0xFFFFFFFF;
    if (ReadWholeFile(game_.File("main.inf"), &bytes) && bytes.size() == 4) memcpy(&value, bytes.data(), 4);
    return value;
  }

  const LANGUAGETEXTS* language_ = nullptr;
  CTestFolder game_{"launcher-download"};
  std::unique_ptr<CLauncherProcess> launcher_;
};

// The launcher is ended midway through a 4 MB file served at 256 KB/s: killed (as a
// crash or a power cut ends it), or closed by the player. Started again, it asks for
// the rest from where the first run's bytes on disk end (nginx logs a 206 of exactly
// the rest), says in the status line that it went on, and the file in the game folder
// is the served one. Before the end, the status line showed the download's sizes, rate
// and time left.
TEST_F(LauncherDownload, EndedMidTransferItGoesOnWhereItStoppedInTheNextStart) {
  const uint32_t kSize = 4000000;
  enum class END { Killed, Closed };
  struct CASE {
    const char* name;
    END end;
  } cases[] = {{"killed", END::Killed}, {"closed by the player", END::Closed}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    string folder = string("window-") + (c.end == END::Killed ? "killed-" : "closed-") +
                    std::to_string(language_->language);
    OriginFolder(folder.c_str());
    string served = PatternBytes(kSize);
    served[777777] = 'x';
    ASSERT_TRUE(WriteOriginFile(folder + "/list.txt", "1 big.bin\n"));
    ASSERT_TRUE(WriteOriginFile(folder + "/big.bin", served));
    string webPath = "/slow/" + folder + "/";
    char url[kMaxUrlLength + 1];
    string host = TestServerHost(TestServer::Origin);
    ASSERT_TRUE(ComposeUrl(url, sizeof(url), "http", host.c_str(), webPath.c_str(), "big.bin"));
    ASSERT_TRUE(WriteWholeFile(game_.File("main.inf"), string(4, '\0')));
    DeleteFileA(game_.File("big.bin").c_str());

    HWND window = Start(host, webPath);
    ASSERT_NE(window, nullptr);
    // Past the store's first checkpoints (once a second), while the rate is known.
    std::vector<string> first;
    DWORD started = GetTickCount();
    while (PartSize(url) < 1000000 && GetTickCount() - started < kTimeout && launcher_->IsRunning()) {
      WaitForStatusText(window, "\x01", 20, &first);  // collects what shows meanwhile
    }
    ASSERT_GE(PartSize(url), 1000000) << Joined(first);
    string progress = WholeStatusText(window, launcher_->Id());
    EXPECT_TRUE(std::regex_match(progress, std::regex(language_->progress))) << progress << "\n" << Joined(first);
    if (c.end == END::Killed) {
      ASSERT_TRUE(TerminateProcess(launcher_->Handle(), 9));
      DWORD code = 0;
      ASSERT_TRUE(launcher_->WaitForExit(10000, &code));
    } else {
      DWORD asked = GetTickCount();
      RequestClose(window);
      DWORD code = 0;
      ASSERT_TRUE(launcher_->WaitForExit(kTimeout, &code));
      EXPECT_EQ(0u, code);
      // The rest would take several seconds more.
      EXPECT_LT(GetTickCount() - asked, 5000u) << "the close ended the transfer";
    }
    long long have = SidecarHave(url);
    long long part = PartSize(url);
    ASSERT_GT(have, 0) << "the store vouches for the bytes received";
    // A kill may end the process after bytes the sidecar does not vouch for yet; a
    // close writes the sidecar of every byte on disk.
    if (c.end == END::Killed) EXPECT_LE(have, part);
    else EXPECT_EQ(have, part);
    std::vector<DOWNLOADREQUEST> before = WaitForRequests(webPath + "big.bin", 1);
    ASSERT_EQ(1u, before.size());
    EXPECT_EQ(200, before[0].status);
    EXPECT_GE(before[0].bytes, have) << "nginx sent at least what is on disk";
    EXPECT_EQ(0u, State());

    window = Start(host, webPath);
    ASSERT_NE(window, nullptr);
    std::vector<string> second;
    string shown;
    ASSERT_TRUE(WaitForStatusPrefix(window, "big.bin - ", kTimeout, &shown, &second)) << Joined(second);
    string resumed = WholeStatusText(window, launcher_->Id());
    EXPECT_TRUE(std::regex_match(resumed, std::regex(language_->resumed))) << resumed << "\n" << Joined(second);
    EXPECT_TRUE(WaitForStatusText(window, language_->complete, kTimeout, &second)) << Joined(second);
    std::vector<DOWNLOADREQUEST> after = WaitForRequests(webPath + "big.bin", 2);
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ(206, after[1].status);
    EXPECT_EQ("bytes=" + std::to_string(have) + "-", after[1].range) << "where the first run's bytes end";
    EXPECT_EQ(static_cast<long long>(kSize) - have, after[1].bytes) << "only the rest";
    string got;
    ASSERT_TRUE(ReadWholeFile(game_.File("big.bin"), &got));
    EXPECT_TRUE(got == served) << "the served file, whole";
    EXPECT_EQ(1u, State());
    EXPECT_FALSE(StoreExists()) << "the state was written: the store is gone";
    RequestClose(window);
    DWORD code = 0;
    EXPECT_TRUE(launcher_->WaitForExit(kTimeout, &code));
  }
}

// A connection that drops midway through the body (the fault server closes it after
// 200,000 of 600,000 bytes, once): the status line says that the file is tried again,
// and the run completes with the served file.
TEST_F(LauncherDownload, ADroppedConnectionIsTriedAgainAndTheStatusLineSaysSo) {
  string key = "w" + std::to_string(GetCurrentProcessId()) + "l" + std::to_string(language_->language);
  string folder = "window-retry-" + std::to_string(language_->language);
  ServedFolder(folder.c_str());
  ASSERT_TRUE(WriteServedFile(folder + "/list.txt", "1 dropfirst/600000/200000/" + key + "/big.bin\n"));
  // The list from nginx, the file from the fault server (the only mirror).
  HWND window = Start(TestServerHost(TestServer::Http) + ";" + TestServerHost(TestServer::Fault), "/" + folder + "/");
  ASSERT_NE(window, nullptr);
  std::vector<string> seen;
  EXPECT_TRUE(WaitForStatusText(window, language_->complete, kTimeout, &seen)) << Joined(seen);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const string& shown) {
    return ShowsText(shown, language_->retrying);
  })) << Joined(seen);
  string got;
  ASSERT_TRUE(ReadWholeFile(game_.File("big.bin"), &got));
  EXPECT_TRUE(got == PatternBytes(600000));
  EXPECT_EQ(1u, State());
  RequestClose(window);
  DWORD code = 0;
  EXPECT_TRUE(launcher_->WaitForExit(kTimeout, &code));
}

// A player's close during the pause before a retry ends it: every answer of the fault
// server stops after 100,000 bytes, so the launcher pauses 1, 2 and then 4 s before it
// asks again; closed in the last pause, the window goes at once.
TEST_F(LauncherDownload, ClosingDuringARetryPauseEndsIt) {
  string key = "c" + std::to_string(GetCurrentProcessId()) + "l" + std::to_string(language_->language);
  string folder = "window-pause-" + std::to_string(language_->language);
  ServedFolder(folder.c_str());
  ASSERT_TRUE(WriteServedFile(folder + "/list.txt", "1 dropalways/900000/100000/" + key + "/big.bin\n"));
  HWND window = Start(TestServerHost(TestServer::Http) + ";" + TestServerHost(TestServer::Fault), "/" + folder + "/");
  ASSERT_NE(window, nullptr);
  string third = language_->retrying;
  third.replace(third.find("(1)"), 3, "(3)");
  std::vector<string> seen;
  DWORD started = GetTickCount();
  bool pausing = false;
  while (!pausing && GetTickCount() - started < kTimeout && launcher_->IsRunning()) {
    WaitForStatusText(window, "\x01", 20, &seen);
    pausing = !seen.empty() && ShowsText(seen.back(), third);
  }
  ASSERT_TRUE(pausing) << Joined(seen);
  DWORD asked = GetTickCount();
  RequestClose(window);
  DWORD code = 0;
  ASSERT_TRUE(launcher_->WaitForExit(kTimeout, &code));
  EXPECT_LT(GetTickCount() - asked, 2500u) << "the 4 s pause was cut short";
  EXPECT_EQ(0u, code);
  EXPECT_EQ(0u, State());
  EXPECT_FALSE(IsExistingFile(game_.File("big.bin").c_str()));
}

// A player's close during a download at the full speed of the link (nginx on this
// machine, a file of 400 MB) ends it at once, and does not wait for the rest of the
// body to be read away on close, as Wine's WinINet does to keep the connection.
TEST_F(LauncherDownload, ClosingDuringAFastDownloadEndsItAtOnce) {
  string folder = OriginFolder(("window-fast-" + std::to_string(language_->language)).c_str());
  ASSERT_TRUE(WriteWholeFile(folder + "\\list.txt", "1 huge.bin\n"));
  {
    // Zeros without writing them: the file's length is set.
    CHandle file(CreateFileA((folder + "\\huge.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.IsValid());
    LARGE_INTEGER size;
    size.QuadPart = 400000000;
    ASSERT_TRUE(SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
  }
  string webPath = "/" + folder.substr(folder.rfind('\\') + 1) + "/";
  string host = TestServerHost(TestServer::Origin);
  char url[kMaxUrlLength + 1];
  ASSERT_TRUE(ComposeUrl(url, sizeof(url), "http", host.c_str(), webPath.c_str(), "huge.bin"));
  HWND window = Start(host, webPath);
  ASSERT_NE(window, nullptr);
  DWORD started = GetTickCount();
  while (PartSize(url) < 40000000 && GetTickCount() - started < kTimeout && launcher_->IsRunning()) Sleep(1);
  ASSERT_GE(PartSize(url), 40000000);
  DWORD asked = GetTickCount();
  RequestClose(window);
  DWORD code = 0;
  ASSERT_TRUE(launcher_->WaitForExit(kTimeout, &code));
  DWORD took = GetTickCount() - asked;
  long long part = PartSize(url);
  if (part >= 400000000) GTEST_SKIP() << "the download ended before the close came";
  EXPECT_LT(took, 3000u) << "the close ended the transfer";
  EXPECT_EQ(0u, code);
  EXPECT_EQ(SidecarHave(url), part) << "what arrived stays for the next start";
  EXPECT_EQ(0u, State());
  DeleteFileA((folder + "\\huge.bin").c_str());
}

}  // namespace
