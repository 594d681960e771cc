// Downloads as an operator's players meet them, through the operator tool's headless
// run ("tovanel-tool patch") under Wine against real servers: nginx as an origin and as
// a caching proxy, and the fault server for answers no honest server gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "patcher/download_store.h"
#include "patcher/patch_download.h"
#include "patcher/transfer.h"
#include "support/crc32.h"
#include "patcher/tests/test_servers.h"
#include "support/file_stream.h"
#include "support/text.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

bool Contains(const string& text, const string& part) { return text.find(part) != string::npos; }

// The lines of text that start with prefix (after the tool's indent).
std::vector<string> LinesStartingWith(const string& text, const string& prefix) {
  std::vector<string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == string::npos) end = text.size();
    string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(' ');
    if (first != string::npos && line.compare(first, prefix.size(), prefix) == 0) lines.push_back(line.substr(first));
  }
  return lines;
}


class DownloadRun : public ::testing::Test {
 protected:
  // One patcher section "MAIN" of the game folder: list.txt below path on site.
  void Configure(const string& site, const string& path, const string& extra = string(),
                 const string& webList = "list.txt") {
    string ini = "[Loriat.Patchers.MAIN]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\nWebList=" +
                 webList + "\r\nWebPath=" + path + "\r\nWebSite=" + site +
                 "\r\nWebProt=http\r\nWebListVer=1\r\n" + extra;
    ASSERT_TRUE(WriteWholeFile(game_.File("main.ini"), ini));
    SetState(0);
  }
  void SetState(uint32_t state) {
    ASSERT_TRUE(WriteWholeFile(game_.File("main.inf"), string(reinterpret_cast<char*>(&state), 4)));
  }
  uint32_t State() const {
    string bytes;
    uint32_t value = 0xFFFFFFFF;
    if (ReadWholeFile(game_.File("main.inf"), &bytes) && bytes.size() == 4) memcpy(&value, bytes.data(), 4);
    return value;
  }
  string CommandLine() const {
    return "\"" + BinaryPath("app/tovanel-tool.exe") + "\" patch \"" + game_.File("main.ini") +
           "\" \"" + game_.Path() + "\"";
  }
  // The tool's exit code; its output in output_.
  int Patch(DWORD timeoutMs = 120000) {
    output_.clear();
    return RunProcess(CommandLine(), nullptr, timeoutMs, &output_);
  }
  string GameFile(const char* name) const {
    string bytes;
    return ReadWholeFile(game_.File(name), &bytes) ? bytes : string("<missing>");
  }

  // Starts the tool and ends it (as a kill, a crash or a power cut would) once a part
  // in the store has at least bytes; false when that did not happen in time.
  bool PatchKilledAt(uint32_t bytes) {
    HANDLE process = nullptr;
    DWORD id = 0;
    if (!StartProcess(CommandLine(), nullptr, &process, &id)) return false;
    bool reached = false;
    for (DWORD start = GetTickCount(); !reached && GetTickCount() - start < 60000;) {
      WIN32_FIND_DATAA found;
      HANDLE find = FindFirstFileA(game_.File("tovanel.parts\\*.part").c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) {
        do reached = reached || found.nFileSizeLow >= bytes; while (FindNextFileA(find, &found));
        FindClose(find);
      }
      if (!reached) {
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) break;
      }
    }
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    return reached;
  }
  // Leaves in the store what an earlier run would have left of url: the first have
  // bytes of content, vouched for by the sidecar, under the server's validator.
  void StoreItem(const string& url, const string& content, uint32_t have, const char* validator) {
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof(previous), previous);
    ASSERT_TRUE(SetCurrentDirectoryA(game_.Path().c_str()));
    DOWNLOADITEM item = {};
    CopyTruncate(item.url, url.c_str(), sizeof(item.url));
    CopyTruncate(item.validator, validator, sizeof(item.validator));
    item.length = static_cast<uint32_t>(content.size());
    item.have = have;
    item.crc = Crc32(content.data(), have);
    CHandle part;
    ASSERT_TRUE(OpenDownloadPart(url.c_str(), &part));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(part.get(), content.data(), have, &written, nullptr));
    ASSERT_TRUE(SaveDownloadItem(item, part.get()));
    part.Close();
    SetCurrentDirectoryA(previous);
  }
  string StorePath(const string& url, const char* extension) const {
    char relative[MAX_PATH];
    DownloadItemPath(url.c_str(), extension, relative, sizeof(relative));
    return game_.File(relative);
  }
  bool StoreExists() const {
    return GetFileAttributesA(game_.File(kDownloadStoreFolder).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  CTestFolder game_{"download_run"};
  string output_;
};

// The fault server's count of requests whose path held key.
int FaultHits(const string& key) {
  CInternetHandle session(OpenInternetSession());
  struct BODY {
    string text;
  } body;
  unsigned char buffer[4096];
  TRANSFERINFO info = {};
  info.callback = [](HINTERNET, TransferEvent event, uint32_t, uint32_t, const void* data,
                     uint32_t length, void* context) -> int {
    if (event == TransferEvent::Data) static_cast<BODY*>(context)->text.append(static_cast<const char*>(data), length);
    return 1;
  };
  info.context = &body;
  info.openFlags = TRANSFER_OPEN_FLAGS;
  info.buffer = buffer;
  info.bufferSize = sizeof(buffer);
  string url = "http://" + TestServerHost(TestServer::Fault) + "/hits/" + key;
  if (!TransferUrl(session.get(), url.c_str(), kTransferHeaders, &info)) return -1;
  return atoi(body.text.c_str());
}

string Fault() { return TestServerHost(TestServer::Fault); }
string Nginx() { return TestServerHost(TestServer::Http); }
string Origin() { return TestServerHost(TestServer::Origin); }

// A patch list of exactly size bytes: one entry, then comment lines.
string ListOfSize(size_t size) {
  string list = "1 a.txt\n";
  while (list.size() < size) {
    string line = "// " + string(std::min<size_t>(size - list.size(), 200), 'x');
    if (line.size() > size - list.size()) line.resize(size - list.size());
    if (line.size() < 3) line = string(line.size(), '\n');
    else line.back() = '\n';
    list += line;
  }
  return list;
}

// A list larger than the cap is a failed list download: refused by its declared length
// before a byte of it is read (a 4 GB answer fails at once), or, without a length, as
// soon as the cap is passed; nothing of it is applied and the state stays.
TEST_F(DownloadRun, PatchListsAreBounded) {
  ServedFolder("bounded");
  ASSERT_TRUE(WriteServedFile("bounded/at-cap/list.txt", ListOfSize(kMaxPatchListBytes)));
  ASSERT_TRUE(WriteServedFile("bounded/at-cap/a.txt", "A"));
  ASSERT_TRUE(WriteServedFile("bounded/over-cap/list.txt", ListOfSize(kMaxPatchListBytes + 1)));
  ASSERT_TRUE(WriteServedFile("bounded/over-cap/a.txt", "A"));
  struct CASE {
    const char* name;
    string site, path, webList, extra;
    int code;
    const char* expected;
  } cases[] = {
      {"exactly the cap", Nginx(), "/bounded/at-cap/", "list.txt", "", 0, "Patch process complete."},
      {"one byte more", Nginx(), "/bounded/over-cap/", "list.txt", "", 1,
       "Failed to get list.txt (error 223"},
      {"4 GB declared", Fault(), "/bounded/", "stall/4000000000", "", 1,
       "Failed to get stall/4000000000 (error 223"},
      {"no length, endless", Fault(), "/bounded/", "nolength/6000000", "WebFlag=1\r\n", 1,
       "Failed to get nolength/6000000 (error 223"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(game_.File("a.txt").c_str());
    Configure(c.site, c.path, c.extra, c.webList);
    DWORD started = GetTickCount();
    EXPECT_EQ(c.code, Patch()) << output_;
    EXPECT_LT(GetTickCount() - started, 20000u) << "no time-out was waited for";
    EXPECT_TRUE(Contains(output_, c.expected)) << output_;
    EXPECT_EQ(c.code == 0, IsExistingFile(game_.File("a.txt").c_str()));
    EXPECT_EQ(c.code == 0 ? 1u : 0u, State());
  }
}

// A web page is not a patch: a captive portal (nginx answering every path with its
// sign-in page, status 200) in place of the patch server fails the download with its
// own message, and the player's game archive and state stay as they were. A file that
// is a page by its name is taken as it comes.
TEST_F(DownloadRun, WebPagesAreNoPatches) {
  OriginFolder("pages");
  ASSERT_TRUE(WriteOriginFile("pages/list.txt", "1 portal/data.grf\n"));
  ASSERT_TRUE(WriteOriginFile("pages/news.txt", "1 portal/news.html\n"));
  ASSERT_TRUE(WriteWholeFile(game_.File("data.grf"), "the player's archive"));
  struct CASE {
    const char* name;
    const char* path;
    const char* webList;
    int code;
    const char* expected;
  } cases[] = {
      {"the archive", "/", "pages/list.txt", 1, "Received a web page instead of portal/data.grf"},
      {"the list itself", "/portal/", "list.txt", 1, "Received a web page instead of list.txt"},
      {"a page by name", "/", "pages/news.txt", 0, "Patch process complete."},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(Origin(), c.path, "", c.webList);
    EXPECT_EQ(c.code, Patch()) << output_;
    EXPECT_TRUE(Contains(output_, c.expected)) << output_;
    EXPECT_FALSE(Contains(output_, "Failed to get")) << output_;
    EXPECT_EQ("the player's archive", GameFile("data.grf"));
    EXPECT_EQ(c.code == 0 ? 1u : 0u, State());
  }
  EXPECT_TRUE(Contains(GameFile("news.html"), "Please sign in")) << GameFile("news.html");
}

// The copy handler replaces the section's "PakFile" only with a file that opens as a
// GRF archive: an error text served as a plain file of that name (the content type says
// nothing) is refused, a real archive made by the tool replaces it.
TEST_F(DownloadRun, OnlyAnArchiveReplacesTheGameArchive) {
  string folder = ServedFolder("pakfile");
  ASSERT_TRUE(WriteServedFile("pakfile/list.txt", "1 bad/data.grf\n2 good/data.grf\n"));
  ASSERT_TRUE(WriteServedFile("pakfile/bad/data.grf", "502 Bad Gateway\n"));
  CreateFolderPath(game_.File("content").c_str());
  ASSERT_TRUE(WriteWholeFile(game_.File("content/readme.txt"), "inside"));
  string packed = folder + "\\good\\data.grf";
  CreateFolderPath((folder + "\\good").c_str());
  string pack = "\"" + BinaryPath("app/tovanel-tool.exe") + "\" grf pack \"" + game_.File("content") +
                "\" \"" + packed + "\"";
  string packOutput;
  ASSERT_EQ(0, RunProcess(pack, nullptr, 60000, &packOutput)) << packOutput;
  string archive;
  ASSERT_TRUE(ReadWholeFile(packed, &archive));
  ASSERT_TRUE(WriteWholeFile(game_.File("data.grf"), "the player's archive"));

  Configure(Nginx(), "/pakfile/");
  EXPECT_EQ(1, Patch()) << output_;
  EXPECT_TRUE(Contains(output_, "Failed to process data.grf (")) << output_;
  EXPECT_EQ("the player's archive", GameFile("data.grf"));
  EXPECT_EQ(0u, State());

  SetState(1);  // past the bad one: the archive replaces the old file
  EXPECT_EQ(0, Patch()) << output_;
  EXPECT_TRUE(GameFile("data.grf") == archive);
  EXPECT_EQ(2u, State());
}

// Downloads that go on across runs: the tool is killed midway through a file served at
// 256 KB/s and started again. The second request asks for the rest with a range
// (nginx logs 206 and the bytes of the rest), unless the server cannot give it or the
// file changed, when the file starts over (200, all of it). Never a mixture: the file
// at the end is the served one.
TEST_F(DownloadRun, KilledDownloadsGoOnInTheNextRun) {
  const uint32_t kSize = 2000000;
  struct CASE {
    const char* name;
    TestServer server;
    const char* first;   // the path of the first, killed run
    const char* second;  // of the second run (the same file)
    bool change;         // the file changes on the server between the runs
    int status;          // of the second run's request
  } cases[] = {
      {"ETag", TestServer::Origin, "/slow/resume/etag/", "/slow/resume/etag/", false, 206},
      {"Last-Modified only", TestServer::Origin, "/lm/resume/lm/", "/lm/resume/lm/", false, 206},
      {"file changed", TestServer::Origin, "/slow/resume/changed/", "/slow/resume/changed/", true, 200},
      {"no ranges", TestServer::Origin, "/norange/resume/norange/", "/norange/resume/norange/", false, 200},
      {"caching proxy", TestServer::Proxy, "/slow/resume/proxy/", "/slow/resume/proxy/", false, 206},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    string folder = string(c.first).substr(string(c.first).find("/resume/") + 1);
    folder.pop_back();
    OriginFolder(folder.c_str());
    string bytes = PatternBytes(kSize);
    bytes[12345] = 'x';
    ASSERT_TRUE(WriteOriginFile(folder + "/list.txt", "1 big.bin\n"));
    ASSERT_TRUE(WriteOriginFile(folder + "/big.bin", bytes));
    Configure(TestServerHost(c.server), c.first);
    // Past the store's first checkpoints (once a second): what the sidecar vouches for.
    ASSERT_TRUE(PatchKilledAt(700000));
    if (c.change) {
      bytes = PatternBytes(kSize + 7);
      std::reverse(bytes.begin(), bytes.end());
      Sleep(1100);  // a Last-Modified of another second
      ASSERT_TRUE(WriteOriginFile(folder + "/big.bin", bytes));
    }
    EXPECT_EQ(0, Patch()) << output_;
    EXPECT_TRUE(GameFile("big.bin") == bytes) << "the served file, whole";
    std::vector<string> lines = LinesStartingWith(output_, "big.bin - ");
    ASSERT_FALSE(lines.empty()) << output_;
    EXPECT_EQ(c.status == 206, Contains(lines.front(), " MB (resumed)")) << lines.front();
    std::vector<DOWNLOADREQUEST> requests = DownloadRequests(string(c.second) + "big.bin");
    ASSERT_GE(requests.size(), 2u);
    const DOWNLOADREQUEST& last = requests.back();
    EXPECT_EQ(c.status, last.status) << last.range;
    if (c.status == 206) {
      long long from = atoll(last.range.c_str() + 6);  // "bytes=N-"
      EXPECT_GT(from, 0) << last.range;
      EXPECT_EQ(static_cast<long long>(bytes.size()) - from, last.bytes);
    } else {
      EXPECT_EQ(static_cast<long long>(bytes.size()), last.bytes);
    }
    EXPECT_FALSE(StoreExists()) << "the state was written: the store is gone";
    DeleteFileA(game_.File("big.bin").c_str());
  }
}

// The tool prints a download as the window's status line shows it, sizes, rate and
// time left, or the plain bytes with "PlainDownloadText"; a line when the file starts,
// one every few seconds and one at its end, so a log file of a long download stays
// readable. A file of 2.6 MB at 256 KB/s takes about 10 s.
TEST_F(DownloadRun, ToolPrintsTheDownloadTextAsTheWindowShowsIt) {
  OriginFolder("text");
  ASSERT_TRUE(WriteOriginFile("text/list.txt", "1 big.bin\n"));
  // About 10 s at 256 KB/s: the line in between stays even when a loaded machine holds
  // the reader back for a few seconds (it then takes what waited at once).
  ASSERT_TRUE(WriteOriginFile("text/big.bin", PatternBytes(2600000)));
  struct CASE {
    const char* name;
    const char* extra;
    const char* first;
    const char* during;  // a pattern of a line between the first and the last
    const char* last;
  } cases[] = {
      {"readable", "", "big.bin - 0.0 of 2.5 MB",
       "big\\.bin - [0-2]\\.[0-9] of 2\\.5 MB, [0-9]+\\.[0-9] KB/s, [0-9]+ s left", "big.bin - 2.5 of 2.5 MB"},
      {"plain", "[Loriat]\r\nPlainDownloadText=1\r\n", "big.bin - 0/2600000", "big\\.bin - [0-9]+/2600000",
       "big.bin - 2600000/2600000"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(game_.File("big.bin").c_str());
    Configure(Origin(), "/slow/text/", c.extra);
    EXPECT_EQ(0, Patch()) << output_;
    std::vector<string> lines = LinesStartingWith(output_, "big.bin - ");
    ASSERT_GE(lines.size(), 3u) << output_;
    EXPECT_LE(lines.size(), 4u) << "no flood of lines: " << output_;
    EXPECT_EQ(c.first, lines.front());
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(c.during))) << lines[1];
    EXPECT_EQ(c.last, lines.back());
  }
}

// A run killed after some files of a section were complete does not fetch them again:
// they wait in the store until the section's state is written.
TEST_F(DownloadRun, CompletedFilesOfAKilledRunAreNotFetchedAgain) {
  OriginFolder("kept");
  ASSERT_TRUE(WriteOriginFile("kept/list.txt", "1 kept/a.bin\n2 kept/b.bin\n3 slow/kept/big.bin\n"));
  ASSERT_TRUE(WriteOriginFile("kept/a.bin", PatternBytes(100000)));
  ASSERT_TRUE(WriteOriginFile("kept/b.bin", PatternBytes(200000)));
  ASSERT_TRUE(WriteOriginFile("kept/big.bin", PatternBytes(2000000)));
  Configure(Origin(), "/", "", "kept/list.txt");
  ASSERT_TRUE(PatchKilledAt(300000));
  EXPECT_EQ(0u, State());
  EXPECT_EQ(0, Patch()) << output_;
  EXPECT_EQ(1u, DownloadRequests("/kept/a.bin").size());
  EXPECT_EQ(1u, DownloadRequests("/kept/b.bin").size());
  EXPECT_EQ(2u, DownloadRequests("/slow/kept/big.bin").size());
  EXPECT_TRUE(GameFile("a.bin") == PatternBytes(100000));
  EXPECT_TRUE(GameFile("big.bin") == PatternBytes(2000000));
  EXPECT_EQ(3u, State());
  EXPECT_FALSE(StoreExists());
}

// A sidecar that cannot be written (here a folder takes the name its new copy is
// written under) never vouches for bytes: the download completes and is handed on all
// the same, and a run killed midway leaves nothing to go on from, so the next run asks
// for the whole file again rather than trusting a part nothing vouches for.
TEST_F(DownloadRun, UnwritableSidecarsVouchForNothing) {
  OriginFolder("nosidecar");
  string bytes = PatternBytes(2000000);
  ASSERT_TRUE(WriteOriginFile("nosidecar/list.txt", "1 big.bin\n"));
  ASSERT_TRUE(WriteOriginFile("nosidecar/big.bin", bytes));
  string webPath = "/slow/nosidecar/";
  char url[kMaxUrlLength + 1];
  ASSERT_TRUE(ComposeUrl(url, sizeof(url), "http", Origin().c_str(), webPath.c_str(), "big.bin"));
  CreateFolderPath(StorePath(url, "new").c_str());
  Configure(Origin(), webPath);
  ASSERT_TRUE(PatchKilledAt(700000));
  EXPECT_FALSE(IsExistingFile(StorePath(url, "info").c_str())) << "no sidecar was written";
  EXPECT_EQ(0, Patch()) << output_;
  EXPECT_TRUE(GameFile("big.bin") == bytes) << "the served file, whole";
  std::vector<DOWNLOADREQUEST> requests = DownloadRequests(webPath + "big.bin");
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(200, requests[1].status) << requests[1].range;
  EXPECT_EQ("-", requests[1].range) << "no range: nothing vouched for the bytes on disk";
  EXPECT_EQ(static_cast<long long>(bytes.size()), requests[1].bytes);
  EXPECT_EQ(1u, State());
  EXPECT_FALSE(IsExistingFile(StorePath(url, "part").c_str())) << "the state was written";
}

// The store holds this program's files only: a section that starts downloading, and
// one whose state was written, remove the items of other downloads, and never a file
// someone else put there.
TEST_F(DownloadRun, TheStoreRemovesOnlyItsOwnFiles) {
  OriginFolder("own");
  ASSERT_TRUE(WriteOriginFile("own/list.txt", "1 a.bin\n"));
  ASSERT_TRUE(WriteOriginFile("own/a.bin", PatternBytes(1000)));
  CreateFolderPath(game_.File(kDownloadStoreFolder).c_str());
  const char* const kForeign[] = {"notes.txt", "0123456789ABCDEF.part", "0123456789abcdeg.info",
                                  "0123456789abcdef.part.bak"};
  for (const char* name : kForeign)
    ASSERT_TRUE(WriteWholeFile(game_.File((string(kDownloadStoreFolder) + "\\" + name).c_str()), name));
  // An item of another download, which goes.
  StoreItem("http://elsewhere.example/other.bin", PatternBytes(5000), 4000, "\"other\"");
  Configure(Origin(), "/own/");
  EXPECT_EQ(0, Patch()) << output_;
  EXPECT_TRUE(GameFile("a.bin") == PatternBytes(1000));
  EXPECT_FALSE(IsExistingFile(StorePath("http://elsewhere.example/other.bin", "part").c_str()));
  EXPECT_FALSE(IsExistingFile(StorePath("http://elsewhere.example/other.bin", "info").c_str()));
  for (const char* name : kForeign)
    EXPECT_EQ(name, GameFile((string(kDownloadStoreFolder) + "\\" + name).c_str())) << name;
}

// What an earlier run left, and answers that lie: each a clean restart of that file or
// a clear failure, never a wrong file handed on, never a lost file of the game folder.
TEST_F(DownloadRun, BadPartsAndLyingServersStartOverOrFail) {
  const uint32_t kSize = 300000;
  string served = PatternBytes(kSize);
  struct CASE {
    const char* name;
    const char* route;        // below /bad/ on the fault server; KEY is made unique
    uint32_t have;            // bytes an earlier run left (0: none)
    const char* tamper;       // "", "part", "sidecar", "longer"
    int code;
    const char* expected;     // in the output
    int requests;             // of the file at the fault server
  } cases[] = {
      {"resumed", "ranged/300000/KEY", 100000, "", 0, "Patch process complete.", 1},
      {"part changed", "ranged/300000/KEY", 100000, "part", 0, "Patch process complete.", 1},
      {"sidecar damaged", "ranged/300000/KEY", 100000, "sidecar", 0, "Patch process complete.", 1},
      {"part longer than said", "ranged/300000/KEY", 100000, "longer", 0, "Patch process complete.", 1},
      {"200 to a range", "norange/300000/KEY", 100000, "", 0, "Patch process complete.", 1},
      {"range beyond the file", "ranged/300000/KEY", 350000, "shrank", 0, "Patch process complete.", 2},
      {"wrong start", "badrange/start/300000/KEY", 100000, "", 0, "Patch process complete.", 2},
      {"wrong total", "badrange/total/300000/KEY", 100000, "", 0, "Patch process complete.", 2},
      {"dropped once", "dropfirst/300000/120000/KEY", 0, "", 0,
       "Connection lost, trying big.bin again (1)...", 2},
      // Each retry goes on from where the last one stopped; the rest waits for next run.
      {"dropped always", "dropalways/300000/50000/KEY", 0, "", 1, "Failed to get", 4},
      // WinINet ends a body at its declared length: what comes after it is never read.
      {"more than declared", "overlong/300000/300500", 0, "", 0, "Patch process complete.", 1},
  };
  ASSERT_TRUE(WriteWholeFile(game_.File("keep.txt"), "a file of the installation"));
  int serial = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    string key = "k" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(++serial);
    string route = c.route;
    if (route.find("KEY") != string::npos) route.replace(route.find("KEY"), 3, key);
    string listFolder = "bad" + std::to_string(serial);
    ServedFolder(listFolder.c_str());
    ASSERT_TRUE(WriteServedFile(listFolder + "/list.txt", "1 " + route + "/big.bin\n"));
    // The list from nginx, the file from the fault server (the only mirror).
    Configure(Nginx() + ";" + Fault(), "/" + listFolder + "/");
    char url[kMaxUrlLength + 1];
    ASSERT_TRUE(ComposeUrl(url, sizeof(url), "http", Fault().c_str(), ("/" + listFolder + "/").c_str(),
                           (route + "/big.bin").c_str()));
    if (c.have) {
      string etag = "\"" + key + "-" + std::to_string(kSize) + "\"";
      string tamper = c.tamper;
      // "shrank": the server's file is shorter now than the part an earlier run kept.
      StoreItem(url, tamper == "shrank" ? PatternBytes(400000) : served, c.have, etag.c_str());
      if (tamper == "part") {
        string part;
        ASSERT_TRUE(ReadWholeFile(StorePath(url, "part"), &part));
        part[500] ^= 0x55;
        ASSERT_TRUE(WriteWholeFile(StorePath(url, "part"), part));
      } else if (tamper == "sidecar") {
        string info;
        ASSERT_TRUE(ReadWholeFile(StorePath(url, "info"), &info));
        info.replace(info.find("have=100000"), 11, "have=100001");
        ASSERT_TRUE(WriteWholeFile(StorePath(url, "info"), info));
      } else if (tamper == "longer") {
        ASSERT_TRUE(WriteWholeFile(StorePath(url, "part"), served.substr(0, c.have) + string(kSize, 'z')));
      }
    }
    int code = Patch();
    EXPECT_EQ(c.code, code) << output_;
    EXPECT_TRUE(Contains(output_, c.expected)) << output_;
    if (c.code == 0) {
      EXPECT_TRUE(GameFile("big.bin") == served) << "the served file";
    } else {
      EXPECT_EQ("<missing>", GameFile("big.bin").substr(0, 9));
    }
    EXPECT_EQ("a file of the installation", GameFile("keep.txt"));
    // A file that failed keeps what it got, vouched for, to go on from next run.
    EXPECT_EQ(c.code != 0, StoreExists());
    RemoveTree(game_.File(kDownloadStoreFolder));
    EXPECT_EQ(c.requests, FaultHits("/" + listFolder + "/"));
    DeleteFileA(game_.File("big.bin").c_str());
  }
}

}  // namespace
