// Downloads as an operator's players meet them, through the operator tool's headless
// run ("tovanel-tool patch") under Wine against real servers: nginx as an origin and as
// a caching proxy, and the fault server for answers no honest server gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/patch_download.h"
#include "patcher/tests/test_servers.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

bool Contains(const string& text, const string& part) { return text.find(part) != string::npos; }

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

  CTestFolder game_{"download_run"};
  string output_;
};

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

}  // namespace
