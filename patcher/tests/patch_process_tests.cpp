// Whole patcher sections against nginx: fallback chains, "stop", "delete",
// "obliterate", the state file, and the events in their order.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "patcher/patch_job.h"
#include "patcher/patch_process.h"
#include "patcher/tests/event_recorder.h"
#include "patcher/tests/test_servers.h"
#include "patcher/worker_mgr.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Runs patcher sections end to end. A SECTION describes one of them, Serve puts its list and files
// on the test server, Run writes the state file and executes the job, and the tests compare the
// recorded statuses, the state files and the game folder with what they expect. The jobs of one
// Run share a PATCHRUNSTATE, which carries the outcome of a section to the next. The game folder
// is the current directory while a test runs. Tests that need exact event order or a worker thread
// build their job themselves.
constexpr int kNoStateFile = -1;

struct SECTION {
  const char* list;    // the patch list text; null: the server has none
  // When set, a failure is not final: no PatchAborted is sent and the next section runs as the
  // fallback. After a success the next section only reports SectionPassed.
  bool tryNext;
  int state;           // initial state, or kNoStateFile
  // With 1 the name ends at the first blank and flags may follow; with 0 the name is the rest of
  // the line.
  int32_t listVersion;
};

struct CASE {
  const char* name;
  std::vector<SECTION> sections;
  std::vector<std::string> events;  // the statuses of each section's job
  std::vector<int> states;          // the state file after the run (kNoStateFile: none)
  // An entry without '=' names a file that must not exist, such as c.txt in "stop_entry".
  std::vector<std::string> files;   // "name=content" in the game folder after the run
};

// A patch file's content on the server: its own name.
std::string ContentOf(const std::string& name) { return "content of " + name; }

class PatchProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    // The jobs name their files without a folder, so the game folder has to be the current
    // directory.
    ASSERT_TRUE(SetCurrentDirectoryA(game_.Path().c_str()));
  }
  // Windows does not remove a directory that is some process's current one, so the test leaves it
  // before game_ is destroyed.
  void TearDown() override { SetCurrentDirectoryA(previous_); }

  static std::string StateFileName(size_t i) { return "state" + std::to_string(i) + ".inf"; }

  // Serves the section's list and every file it names below /process/CASE/S<i>/.
  static void Serve(const std::string& folder, const SECTION& section) {
    // With no list on the server the request for it fails, which is how the chain cases make a
    // section fail.
    if (!section.list) return;
    ASSERT_TRUE(WriteServedFile(folder + "/list.txt", section.list));
    std::string text = section.list;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // For a last line without a line feed, end is the size of the text, so start lands past it
      // and the loop ends.
      start = end + 1;
      size_t blank = line.find(' ');
      // Besides comments this passes over lines without a blank, such as the tab-separated one of
      // "syntax_error", which name nothing to serve.
      if (blank == std::string::npos || line.compare(0, 2, "//") == 0) continue;
      std::string name = line.substr(blank + 1);
      // "2 b.txt stop" leaves "b.txt". Without a flag find returns npos and substr keeps the whole
      // name.
      if (section.listVersion == 1) name = name.substr(0, name.find(' '));  // then flags
      // Missing on purpose, never fetched (deletions), or answered by a server route
      // rather than a file.
      bool served = name.find("missing") == std::string::npos &&
                    line.find(" delete") == std::string::npos;
      for (const char* route : {"virtual/", "answer/", "goto/", "hang/"})
        served = served && name.compare(0, strlen(route), route) != 0;
      if (!served) continue;
      // In a name without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole name
      // is the base.
      std::string base = name.substr(name.rfind('/') + 1);
      ASSERT_TRUE(WriteServedFile(folder + "/" + name, ContentOf(base)));
    }
  }

  // Runs one job per section as the worker would, each job's statuses recorded apart
  // (and all of them in whole, when given).
  std::vector<std::string> Run(const CASE& c, HANDLE cancel = nullptr,
                               const std::string& host = std::string(),
                               const char* protocol = "http", CEventRecorder* whole = nullptr) {
    std::string root = std::string("process/") + c.name;
    ServedFolder(root.c_str());
    // One state for all sections of the run. A fresh one per section would lose what fallback
    // chains and "obliterate" depend on.
    PATCHRUNSTATE run = {};
    std::vector<std::string> lines;
    for (size_t i = 0; i < c.sections.size(); ++i) {
      const SECTION& section = c.sections[i];
      std::string folder = root + "/S" + std::to_string(i);
      Serve(folder, section);
      if (section.state != kNoStateFile) {
        uint32_t value = static_cast<uint32_t>(section.state);
        // The state file starts with the index of the last applied entry as four bytes, lowest
        // first: 7 is 07 00 00 00. The "tail" after it lets StateOf notice a write that cuts or
        // overruns those four bytes.
        std::string bytes(reinterpret_cast<const char*>(&value), 4);
        EXPECT_TRUE(WriteWholeFile(game_.File(StateFileName(i).c_str()), bytes + "tail"));
      }
      std::string path = "/" + folder + "/";
      std::string site = host.empty() ? TestServerHost(TestServer::Http) : host;
      std::string state = StateFileName(i);
      PATCHJOBTEXTS texts = {state.c_str(), "data.grf", "list.txt",
                             path.c_str(), site.c_str(), protocol};
      // Filled by position: the third number is the list version and the last is the TryNext flag.
      PATCHJOBNUMBERS numbers = {0, 0, section.listVersion, 0, section.tryNext};
      CEventRecorder own;
      CEventRecorder& recorder = whole ? *whole : own;
      // A shared recorder already holds the statuses of earlier sections. Starting from here keeps
      // them out of this section's line.
      size_t first = recorder.Statuses().size();
      if (cancelAt_) recorder.CancelAt(cancel, cancelAt_);
      PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, recorder.Events(), &run);
      // Runs on the calling thread and returns when the section is over, so the statuses are
      // complete below. The job is handed over and not touched again here.
      RunPatchSection(cancel, job);
      std::vector<std::string> statuses = recorder.Statuses();
      std::string line;
      for (size_t k = first; k < statuses.size(); ++k) line += (line.empty() ? "" : " ") + statuses[k];
      lines.push_back(line);
    }
    return lines;
  }

  // Gives kNoStateFile when the file cannot be read, so a case can expect the file to be absent in
  // the same way as it expects a number.
  int StateOf(size_t i) {
    std::string bytes;
    if (!ReadWholeFile(game_.File(StateFileName(i).c_str()), &bytes)) return kNoStateFile;
    EXPECT_EQ(8u, bytes.size());
    EXPECT_EQ("tail", bytes.substr(4));  // bytes after the first four are never touched
    uint32_t value = 0;
    memcpy(&value, bytes.data(), 4);
    return static_cast<int>(value);
  }

  CTestFolder game_{"patch_process"};
  uint32_t cancelAt_ = 0;  // Run cancels once a download delivered this many bytes
  char previous_[MAX_PATH] = {};
};

const char kOk[] = "1 a.txt\n";
// This and kApplyA end in a blank so that the next status can be appended directly.
const char kGetList[] = "Getting(list.txt) Downloading ";
const char kApplyA[] = "Getting(a.txt) Downloading Creating(a.txt) Writing(a.txt) ";

// SectionPassed comes first in a section that follows a TryNext section. If that one succeeded, it
// is the only status; if it failed, the section's own statuses come after it. PatchAborted is sent
// only by a failing section without TryNext, and a section after that one still runs, as the third
// of "chain_all_fail" shows.
TEST_F(PatchProcess, SectionsChainsAndFlags) {
  const std::string list = kGetList;
  const std::string a = kApplyA;
  // Entries are applied in ascending order, so "stop_entry" takes 1 and 2, stops there and leaves
  // 3 unfetched with state 2. Files and deletions use only the last part of the name:
  // "sub/gone.txt" removes gone.txt from the game folder. A failed section keeps its old state
  // even when some files were already written, so in "entry_download_fails" entry 1 counts as new
  // again on the next run. Without a state file not even the list is requested.
  CASE cases[] = {
      {"single",
       {{kOk, false, 0, 0}},
       {list + a + "SectionComplete(1)"},
       {1},
       {"a.txt=" + ContentOf("a.txt")}},
      {"nothing_new",
       {{"// none new\n1 a.txt\n", false, 7, 0}},
       {list + "SectionComplete(7)"},
       {7},
       {}},
      {"chain_first_wins",
       {{kOk, true, 0, 0}, {kOk, false, 0, 0}},
       {list + a + "SectionComplete(1)", "SectionPassed"},
       {1, 0},
       {}},
      {"chain_fallback_runs",
       {{nullptr, true, 0, 0}, {kOk, false, 0, 0}},
       {"Getting(list.txt) GetFailed(list.txt)", "SectionPassed " + list + a + "SectionComplete(1)"},
       {0, 1},
       {}},
      {"chain_all_fail",
       {{nullptr, true, 3, 0}, {nullptr, false, 4, 0}, {kOk, false, 0, 0}},
       {"Getting(list.txt) GetFailed(list.txt)",
        "SectionPassed Getting(list.txt) GetFailed(list.txt) PatchAborted",
        list + a + "SectionComplete(1)"},
       {3, 4, 1},
       {}},
      {"last_of_chain_fails_quietly",
       {{nullptr, true, 3, 0}},
       {"Getting(list.txt) GetFailed(list.txt)"},
       {3},
       {}},
      {"fallback_after_plain_success",
       {{kOk, false, 0, 0}, {nullptr, true, 0, 0}, {kOk, false, 0, 0}},
       {list + a + "SectionComplete(1)", "Getting(list.txt) GetFailed(list.txt)",
        "SectionPassed " + list + a + "SectionComplete(1)"},
       {1, 0, 1},
       {}},
      {"stop_entry",
       {{"3 c.txt\n1 a.txt\n2 b.txt stop\n", false, 0, 1}},
       {list + a + "Getting(b.txt) Downloading Creating(b.txt) Writing(b.txt) SectionComplete(2)"},
       {2},
       {"a.txt=" + ContentOf("a.txt"), "b.txt=" + ContentOf("b.txt"), "c.txt"}},
      {"obliterate_skips_later_sections",
       {{"1 a.txt obliterate\n", false, 0, 1}, {kOk, false, 0, 0}, {kOk, true, 0, 0}},
       {list + a + "SectionComplete(1)", "", ""},
       {1, 0, 0},
       {}},
      {"delete_entry",
       {{"5 sub/gone.txt delete\n", false, 4, 1}},
       {list + "Deleting(gone.txt) SectionComplete(5)"},
       {5},
       {"gone.txt"}},
      {"folders_on_the_server_land_in_the_game_folder",
       {{"1 data/readme.txt\n", false, 0, 0}},
       {list + "Getting(readme.txt) Downloading Creating(readme.txt) Writing(readme.txt) "
               "SectionComplete(1)"},
       {1},
       {"readme.txt=" + ContentOf("readme.txt")}},
      {"names_with_spaces",
       {{"1 sub dir/a b.txt\n", false, 0, 0}},
       {list + "Getting(a b.txt) Downloading Creating(a b.txt) Writing(a b.txt) SectionComplete(1)"},
       {1},
       {"a b.txt=" + ContentOf("a b.txt")}},
      {"no_state_file",
       {{kOk, false, kNoStateFile, 0}},
       {"StateOpenFailed(state0.inf) PatchAborted"},
       {kNoStateFile},
       {"a.txt"}},
      {"syntax_error",
       {{"1 a.txt\n// fine\n2\tb.txt\n", false, 0, 0}},
       {list + "ListParseFailed(list.txt,3) PatchAborted"},
       {0},
       {"a.txt"}},
      {"entry_download_fails",
       {{"1 a.txt\n2 missing.txt\n", false, 0, 0}},
       {list + a + "Getting(missing.txt) GetFailed(missing.txt) PatchAborted"},
       {0},
       {"a.txt=" + ContentOf("a.txt")}},
      {"delete_of_a_name_that_is_no_file_is_skipped",
       {{"5 CON delete\n6 a.txt\n", false, 4, 1}},
       {list + "Deleting(CON) " + a + "SectionComplete(6)"},
       {6},
       {"a.txt=" + ContentOf("a.txt")}},
      {"handler_refuses",
       {{"1 a.txt\n2 virtual/con.txt\n", false, 0, 0}},
       {list + a + "Getting(con.txt) Downloading ProcessFailed(con.txt,0) PatchAborted"},
       {0},
       {}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the game folder between cases. An a.txt left by one case would break those that
    // expect it to be absent.
    RemoveTree(game_.Path());
    CreateFolderPath(game_.Path().c_str());
    // The file has to exist first, or its absence after the run would prove nothing about the
    // deletion.
    if (std::string(c.name) == "delete_entry") {
      ASSERT_TRUE(WriteWholeFile(game_.File("gone.txt"), "old"));
    }
    std::vector<std::string> lines = Run(c);
    // Checked before the loop, which indexes c.events with the positions of lines.
    ASSERT_EQ(c.events.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(c.events[i], lines[i]) << "section " << i;
    for (size_t i = 0; i < c.states.size(); ++i) EXPECT_EQ(c.states[i], StateOf(i)) << "section " << i;
    for (const std::string& file : c.files) {
      size_t equals = file.find('=');
      std::string bytes;
      // Without '=' equals is npos and substr yields the whole entry, which is then the bare file
      // name.
      bool exists = ReadWholeFile(game_.File(file.substr(0, equals).c_str()), &bytes);
      if (equals == std::string::npos) {
        EXPECT_FALSE(exists) << file;
      } else {
        EXPECT_TRUE(exists) << file;
        EXPECT_EQ(file.substr(equals + 1), bytes);
      }
    }
  }
}

TEST_F(PatchProcess, CancelDuringDownloadLeavesStateUnchanged) {
  // The list comes from nginx, the patch file from the only mirror: the slow server.
  std::string host = TestServerHost(TestServer::Http) + ";" + TestServerHost(TestServer::Fault);
  CASE c = {"cancel", {{"9 slow/1000000\n", false, 3, 0}}, {}, {}, {}};
  // A manual-reset event stays signaled once set, so each later check in the download and the
  // section sees the cancel, not just the first.
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  cancelAt_ = 8192;  // bytes of the slow file: the list is far shorter
  std::vector<std::string> lines = Run(c, cancel, host);
  CloseHandle(cancel);
  // A cancelled section ends with GetFailed and sends no PatchAborted, although TryNext is off.
  // Getting shows the last part of the name, GetFailed the full one.
  EXPECT_EQ(std::string(kGetList) +
                "Getting(1000000) Downloading GetFailed(slow/1000000)",
            lines[0]);
  // Entry 9 was new but not completed, so the state stays at the 3 it began with.
  EXPECT_EQ(3, StateOf(0));
}

TEST_F(PatchProcess, EveryEventInItsOrder) {
  ServedFolder("process/order");
  ASSERT_TRUE(WriteServedFile("process/order/list.txt", kOk));
  ASSERT_TRUE(WriteServedFile("process/order/a.txt", ContentOf("a.txt")));
  // Four zero bytes are state 0, which makes entry 1 new.
  ASSERT_TRUE(WriteWholeFile(game_.File("order.inf"), std::string(4, '\0')));
  std::string site = TestServerHost(TestServer::Http);
  PATCHJOBTEXTS texts = {"order.inf", "data.grf", "list.txt", "/process/order/", site.c_str(),
                         "http"};
  PATCHJOBNUMBERS numbers = {0, 0, 0, 0, false};
  CEventRecorder recorder;
  PATCHRUNSTATE run = {};
  RunPatchSection(nullptr, CreatePatchJobFromTexts(texts, numbers, recorder.Events(), &run));
  // The sizes are those of the served texts: the list "1 a.txt\n" has 8 bytes and "content of
  // a.txt" has 16. The total is 0/1 for the list, and starts again at 0/1 for the single entry
  // found in it. The value sent before SectionComplete is the new state.
  std::vector<std::string> expected = {
      "total:0/1",
      "text:list.txt", "status:Getting", "file:0/0", "status:Downloading", "file:0/8",
      "file:8/8", "file:8/8",
      "text:", "total:0/1",
      "text:a.txt", "status:Getting", "file:0/0", "status:Downloading", "file:0/16",
      "file:16/16", "file:16/16",
      "text:a.txt", "status:Creating", "text:a.txt", "status:Writing",
      "value:1", "status:SectionComplete",
  };
  EXPECT_EQ(expected, recorder.Calls());
  // These two fields are what the section leaves behind for the next one in the run.
  EXPECT_TRUE(run.previousSucceeded);
  EXPECT_FALSE(run.previousTryNext);
}

TEST_F(PatchProcess, HttpsSourceWithTrustedAndUntrustedCertificate) {
  CASE c = {"https", {{kOk, false, 0, 0}}, {}, {}, {}};
  std::vector<std::string> lines = Run(c, nullptr, TestServerHost(TestServer::Https), "https");
  EXPECT_EQ(std::string(kGetList) + kApplyA + "SectionComplete(1)", lines[0]);
  EXPECT_EQ(1, StateOf(0));
  // The same section against a server whose certificate is not trusted: it has to fail at the
  // list, before a file is written or the state moves.
  CASE untrusted = {"https_untrusted", {{kOk, false, 0, 0}}, {}, {}, {}};
  lines = Run(untrusted, nullptr, TestServerHost(TestServer::UntrustedHttps), "https");
  EXPECT_EQ("Getting(list.txt) GetFailed(list.txt) PatchAborted", lines[0]);
  EXPECT_EQ(0, StateOf(0));
}

// A chain whose first section succeeds counts every one of its sections once, for a
// display that drops a status repeating the one before.
TEST_F(PatchProcess, EverySectionOfASuccessfulChainIsCountedOnce) {
  // In "second_of_three_wins" the count has to be 4: the failed first section, the one that
  // succeeds and the two passed over after it.
  CASE cases[] = {
      {"chain_of_three", {{kOk, true, 0, 0}, {kOk, true, 0, 0}, {kOk, false, 0, 0}}, {}, {}, {}},
      {"chain_of_four",
       {{kOk, true, 0, 0}, {kOk, true, 0, 0}, {kOk, true, 0, 0}, {kOk, false, 0, 0}}, {}, {}, {}},
      {"second_of_three_wins",
       {{nullptr, true, 0, 0}, {kOk, true, 0, 0}, {kOk, true, 0, 0}, {kOk, false, 0, 0}}, {}, {}, {}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // One recorder for the whole chain, so that the count runs across its sections. Run still
    // returns each section's own line.
    CEventRecorder whole;
    std::vector<std::string> lines = Run(c, nullptr, std::string(), "http", &whole);
    EXPECT_EQ(c.sections.size(), whole.FinishedSections()) << whole.StatusLine();
    // The last section has a successful one before it in the chain, so it must do nothing but
    // report that it was passed.
    EXPECT_EQ("SectionPassed", lines.back());
  }
}

// Empty entries of "WebSite" name no mirror: the files come from the hosts there are.
TEST_F(PatchProcess, TrailingSeparatorInWebSiteAddsNoMirror) {
  // Two entries, so a host is picked twice. An empty mirror name in the choice would make a
  // download fail.
  CASE c = {"trailing_separator", {{"1 a.txt\n2 b.txt\n", false, 0, 0}}, {}, {}, {}};
  std::vector<std::string> lines = Run(c, nullptr, TestServerHost(TestServer::Http) + ";;");
  EXPECT_EQ(std::string(kGetList) + kApplyA +
                "Getting(b.txt) Downloading Creating(b.txt) Writing(b.txt) SectionComplete(2)",
            lines[0]);
  EXPECT_EQ(2, StateOf(0));
}

// Only a real answer replaces a file: a redirect without a place, a redirect to a local
// file, "no content" or "not modified" fail the download and leave the file alone.
TEST_F(PatchProcess, OnlyRealAnswersReplaceFiles) {
  // The list comes from nginx, the file from the only mirror: the fault server.
  std::string host = TestServerHost(TestServer::Http) + ";" + TestServerHost(TestServer::Fault);
  for (const char* name : {"answer/302/client.cfg", "answer/204/client.cfg",
                           "answer/304/client.cfg", "goto/file:///C:/windows/win.ini"}) {
    SCOPED_TRACE(name);
    // Both possible targets exist beforehand, so an answer wrongly taken as content would show up
    // as a changed file.
    ASSERT_TRUE(WriteWholeFile(game_.File("client.cfg"), "good"));
    ASSERT_TRUE(WriteWholeFile(game_.File("win.ini"), "good"));
    std::string list = std::string("3 ") + name + "\n";
    CASE c = {"real_answers", {{list.c_str(), false, 2, 1}}, {}, {}, {}};
    std::vector<std::string> lines = Run(c, nullptr, host);
    // The part after the last slash is the name in the game folder: the redirect to a local file
    // yields "win.ini".
    std::string base = std::string(name).substr(std::string(name).rfind('/') + 1);
    // No Downloading status is expected: the answer is refused before any content counts as
    // received.
    EXPECT_EQ(std::string(kGetList) + "Getting(" + base + ") GetFailed(" + name + ") PatchAborted",
              lines[0]);
    EXPECT_EQ(2, StateOf(0));
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(game_.File(base.c_str()), &bytes));
    EXPECT_EQ("good", bytes);
  }
}

// The worker manager's cancel ends a section at once while its download waits on a
// server that never answers; the window can then close.
TEST_F(PatchProcess, CancelAllEndsASectionBlockedOnTheServer) {
  std::string host = TestServerHost(TestServer::Http) + ";" + TestServerHost(TestServer::Fault);
  ServedFolder("process/blocked");
  ASSERT_TRUE(WriteServedFile("process/blocked/list.txt", "4 hang/x.txt\n"));
  // State 3, so entry 4 of the list is new and its request goes to the fault server, the only
  // mirror.
  ASSERT_TRUE(WriteWholeFile(game_.File("blocked.inf"), std::string("\3\0\0\0", 4)));
  PATCHJOBTEXTS texts = {"blocked.inf", "data.grf", "list.txt", "/process/blocked/", host.c_str(),
                         "http"};
  PATCHJOBNUMBERS numbers = {0, 0, 0, 0, false};
  CEventRecorder recorder;
  PATCHRUNSTATE run = {};
  CWorkerMgr* workers = nullptr;
  ASSERT_TRUE(CWorkerMgr::Create(1, 0, &workers));
  PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, recorder.Events(), &run);
  ASSERT_TRUE(workers->Submit(RunPatchSection, DiscardPatchJob, job));
  Sleep(1500);  // the list is in, the file's request waits
  // Proves that the section is still busy. Had it ended on its own, the cancel below would test
  // nothing.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), workers->WaitIdle(0));
  DWORD started = GetTickCount();
  workers->CancelAll();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), workers->WaitIdle(10000));
  // The wait above allows 10 seconds, so a slow cancel fails on this limit with its time shown.
  // The unsigned difference stays right when the tick count wraps.
  EXPECT_LT(GetTickCount() - started, 5000u);
  // Ends the worker before recorder and run, which its job used, go out of scope.
  CWorkerMgr::Destroy(&workers);
  // Downloading is missing because the server sent no answer, and PatchAborted because the section
  // was cancelled.
  EXPECT_EQ(std::string(kGetList) + "Getting(x.txt) GetFailed(hang/x.txt)", recorder.StatusLine());
  std::string state;
  ASSERT_TRUE(ReadWholeFile(game_.File("blocked.inf"), &state));
  EXPECT_EQ(std::string("\3\0\0\0", 4), state);
}

TEST_F(PatchProcess, CancelBeforeTheFirstEntryAppliesNothing) {
  CASE c = {"cancel_early", {{kOk, false, 0, 0}}, {}, {}, {}};
  // Created already signaled, so the cancel is in place before the section starts.
  HANDLE cancel = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  std::vector<std::string> lines = Run(c, cancel);
  CloseHandle(cancel);
  // Cancelled at the first poll of the list download: no PatchAborted.
  EXPECT_EQ("GetFailed(list.txt)", lines[0]);
  EXPECT_EQ(0, StateOf(0));
  EXPECT_FALSE(IsExistingFile(game_.File("a.txt").c_str()));
}

}  // namespace
