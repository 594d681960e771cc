// A whole patch run as the launcher queues it: patcher sections read from the
// configuration, one worker thread, the rename list after the sections; and the
// operator tool's headless run of the same.
#include <gtest/gtest.h>

#include <string>

#include "config/config_init.h"
#include "config/profile_backend.h"
#include "patcher/patch_process.h"
#include "patcher/tests/event_recorder.h"
#include "patcher/tests/test_servers.h"
#include "patcher/worker_mgr.h"
#include "support/file_stream.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

namespace {

// Holds bare pointers, so the strings behind them must stay alive until Configure has passed them
// on.
struct KEY {
  const char* section;
  const char* key;
  const char* value;
};

// Gives each test a fresh game folder as the current directory and an initialised global
// configuration. Sections added through AddPatcher land in that configuration, where
// ReadPatcherSections and ValidatePatcherSection look for them.
class PatchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current directory belongs to the whole process, so the old one is kept for TearDown.
    // Windows does not delete a directory that is still some process's current one, and TearDown
    // runs before game_ is destroyed.
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    ASSERT_TRUE(SetCurrentDirectoryA(game_.Path().c_str()));
    GlobalConfig()->Init(&g_profileBackend);
  }
  void TearDown() override {
    ConfigRelease();
    SetCurrentDirectoryA(previous_);
  }
  void Configure(std::initializer_list<KEY> keys) {
    // A failed ASSERT_TRUE leaves only this function; the calling test carries on with the failure
    // recorded.
    for (const KEY& k : keys) ASSERT_TRUE(GlobalConfig()->Set(k.section, k.key, k.value));
  }
  // A patcher section served from /run/<name>/ on nginx.
  void AddPatcher(const char* name, const char* list, bool tryNext) {
    std::string section = std::string("Loriat.Patchers.") + name;
    std::string folder = std::string("run/") + name;
    ServedFolder(folder.c_str());
    // A null list writes no list file, but the section is configured all the same.
    if (list) {
      ASSERT_TRUE(WriteServedFile(folder + "/list.txt", list));
    }
    // The texts go into the vectors before Configure takes their c_str(), because a later
    // push_back could move the strings. AddPatcher("FIRST", ...) yields the path "/run/FIRST/" and
    // the state file "FIRST.inf".
    hosts_.push_back(TestServerHost(TestServer::Http));
    paths_.push_back("/" + folder + "/");
    infs_.push_back(std::string(name) + ".inf");
    // Four zero bytes are patch state 0, so list entries numbered from 1 up are still to be
    // applied.
    ASSERT_TRUE(WriteWholeFile(game_.File(infs_.back().c_str()), std::string(4, '\0')));
    Configure({{section.c_str(), "InfFile", infs_.back().c_str()},
               {section.c_str(), "PakFile", "data.grf"},
               {section.c_str(), "WebList", "list.txt"},
               {section.c_str(), "WebPath", paths_.back().c_str()},
               {section.c_str(), "WebSite", hosts_.back().c_str()},
               {section.c_str(), "WebProt", "http"},
               {section.c_str(), "TryNext", tryNext ? "1" : "0"}});
  }

  // "tovanel-tool patch CONFIG GAMEDIR" for a configuration file of the game folder.
  std::string ToolPatch(const char* config) const {
    // Both paths are quoted, so a space in a folder name does not split an argument.
    return "\"" + BinaryPath("app/tovanel-tool.exe") + "\" patch \"" + game_.File(config) +
           "\" \"" + game_.Path() + "\"";
  }

  CTestFolder game_{"patch_run"};
  char previous_[MAX_PATH] = {};
  // One entry per AddPatcher call, alive as long as the fixture.
  std::vector<std::string> hosts_, paths_, infs_;
};

// The rows also fix the limits of the checks: WebList may name a subfolder ("sub/list.txt") but
// not start with a slash, while a folder in InfFile or PakFile is refused. The protocol is
// case-sensitive, so "HTTP" fails.
TEST_F(PatchRun, CheckPatcherConfigNamesTheFirstProblem) {
  struct CASE {
    const char* inf;
    const char* pak;
    const char* list;
    const char* path;
    const char* protocol;
    // Null means the configuration is accepted.
    const char* message;
  } cases[] = {
      {"a.inf", "data.grf", "list.txt", "/p/", "http", nullptr},
      {"a.inf", "data.grf", "sub/list.txt", "/", "https", nullptr},
      {"x/a.inf", "data.grf", "list.txt", "/p/", "http", "Invalid file name in patcher InfFile/PakFile/WebList."},
      {"a.inf", "..\\data.grf", "list.txt", "/p/", "http", "Invalid file name in patcher InfFile/PakFile/WebList."},
      {"a.inf", "data.grf", "/list.txt", "/p/", "http", "Invalid file name in patcher InfFile/PakFile/WebList."},
      {"a.inf", "data.grf", "list.txt", "/p", "http", "Patcher WebPath must end in slash (/)."},
      {"a.inf", "data.grf", "list.txt", "", "ftp", "Patcher WebPath must end in slash (/)."},
      {"a.inf", "data.grf", "list.txt", "/p/", "HTTP", "Unsupported patcher WebProt."},
  };
  for (const CASE& c : cases) {
    // The row with an empty path and "ftp" has two problems and expects the path message, so the
    // path must be checked before the protocol.
    PATCHERCONFIG config = {c.inf, c.pak, c.list, c.path, "h", c.protocol, 0, 0, 0, 0, false};
    const char* message = CheckPatcherConfig(config);
    // EXPECT_STREQ compares null pointers too: two nulls are equal, and null against a text fails.
    // The accepted rows therefore need no branch of their own.
    EXPECT_STREQ(c.message, message) << c.inf << " " << c.pak << " " << c.list << " " << c.path;
  }
}

TEST_F(PatchRun, InvalidSectionStopsAllPatching) {
  AddPatcher("GOOD", "1 a.txt\n", false);
  // Only the path and the protocol are set. The unset file names do not produce the file name
  // message, so the path is what gets reported.
  Configure({{"Loriat.Patchers.BAD", "WebPath", "/nope"}, {"Loriat.Patchers.BAD", "WebProt", "http"}});
  CPatcherList sections;
  const char* name = nullptr;
  const char* message = nullptr;
  EXPECT_FALSE(ReadPatcherSections(&sections, &name, &message));
  EXPECT_STREQ("BAD", name);
  EXPECT_STREQ("Patcher WebPath must end in slash (/).", message);
  // GOOD is valid by itself, yet it must not remain in the list: a caller that ignored the result
  // would otherwise patch with half a configuration.
  EXPECT_EQ(0u, sections.Count());
}

TEST_F(PatchRun, InvalidSectionShowsItsMessageCaptionedWithThePatcherName) {
  AddPatcher("GOOD", "1 a.txt\n", false);
  Configure({{"Loriat.Patchers.WRONG", "WebPath", "/p/"}, {"Loriat.Patchers.WRONG", "WebProt", "ftp"}});
  // Shared with the thread below. The result starts as true, so the final EXPECT_FALSE can only
  // pass if the thread really stored a refusal.
  struct CALL {
    CPatcherList sections;
    bool result = true;
  } call;
  // Puts one valid section in the list first, so that the count of 0 at the end proves the refusal
  // emptied it.
  ASSERT_TRUE(ValidatePatcherSection("GOOD", nullptr, &call.sections));
  ASSERT_EQ(1u, call.sections.Count());
  // A message box blocks the thread that shows it until it is answered. The check therefore runs
  // on its own thread, leaving this one free to find the box and press OK.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* data) -> DWORD {
        CALL* c = static_cast<CALL*>(data);
        c->result = ValidatePatcherSection("WRONG", nullptr, &c->sections);
        return 0;
      },
      &call, 0, nullptr);
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(GetCurrentProcessId(), "WRONG", 20000, &box));
  EXPECT_EQ("Unsupported patcher WebProt.", box.text);
  EXPECT_EQ("error", box.icon);
  EXPECT_TRUE(PressMessageBoxButton(box.window, IDOK));
  // The thread writes to call, which lives on this stack, so it has to end before the results are
  // read.
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 20000));
  CloseHandle(thread);
  EXPECT_FALSE(call.result);
  EXPECT_EQ(0u, call.sections.Count());  // the launcher then patches nothing
}

TEST_F(PatchRun, WorkerRunsSectionsThenTheRenameList) {
  AddPatcher("FIRST", "1 a.txt\n", true);  // its fallback is SECOND
  // b.txt is listed but never put on the server, so running this section by mistake would show up
  // as a failed download.
  AddPatcher("SECOND", "1 b.txt\n", false);
  // The entries are deliberately out of numeric order, 2 before 1; both files must still arrive.
  AddPatcher("THIRD", "2 c.txt\n1 old.txt\n", false);
  ASSERT_TRUE(WriteServedFile("run/FIRST/a.txt", "A"));
  ASSERT_TRUE(WriteServedFile("run/THIRD/c.txt", "C"));
  ASSERT_TRUE(WriteServedFile("run/THIRD/old.txt", "OLD"));
  Configure({{"Loriat.PatchRenameList", "old.txt", "new.txt"},
             {"Loriat.PatchRenameList", "a.txt", "..\\escaped.txt"}});

  CPatcherList sections;
  const char* name = nullptr;
  const char* message = nullptr;
  ASSERT_TRUE(ReadPatcherSections(&sections, &name, &message));
  ASSERT_EQ(3u, sections.Count());

  // Declared before run, and so destroyed after it: the run reports its events to this recorder.
  CEventRecorder recorder;
  PATCHRUN run = {};
  run.events = recorder.Events();
  run.followUps = PATCHFOLLOW_RENAME | PATCHFOLLOW_AUTO_ENTER;
  ASSERT_EQ(PatchRegisterResult::Ok, RegisterPatchJobs(&run, sections.Items(), sections.Count()));
  // The fallback section counts as well, although it will be passed over.
  EXPECT_EQ(3u, run.sectionCount);
  EXPECT_EQ(PatchStartResult::Started, StartPatchRun(&run));
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), run.workers->WaitIdle(30000));
  // Jobs keep a pointer to run, so the workers go before it leaves scope. The recorder is read
  // only afterwards, when no worker can add to it.
  CWorkerMgr::Destroy(&run.workers);

  std::string line = recorder.StatusLine();
  // "SectionComplete" is 15 characters long, so the comparison ignores what follows, such as
  // "(1)". FIRST and THIRD make 2; SECOND reports SectionPassed and is not counted.
  EXPECT_EQ(2, [&] {
    int count = 0;
    for (const std::string& s : recorder.Statuses()) count += s.compare(0, 15, "SectionComplete") == 0;
    return count;
  }()) << line;
  // Fixes the order: FIRST completes, SECOND is passed over, and the next list fetched is THIRD's.
  EXPECT_NE(std::string::npos, line.find("SectionComplete(1) SectionPassed Getting(list.txt)")) << line;
  EXPECT_EQ(std::string::npos, line.find("b.txt")) << line;  // the fallback was not needed
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(game_.File("new.txt"), &bytes));
  EXPECT_EQ("OLD", bytes);
  EXPECT_FALSE(IsExistingFile(game_.File("old.txt").c_str()));
  // The second rename pair points above the game folder, so a.txt has to keep its old name.
  EXPECT_TRUE(IsExistingFile(game_.File("a.txt").c_str()));  // a climbing target is skipped
}

TEST_F(PatchRun, NoSectionsQueueNothing) {
  CEventRecorder recorder;
  PATCHRUN run = {};
  run.events = recorder.Events();
  run.followUps = PATCHFOLLOW_LAUNCHER;
  // A null array is fine with a count of 0. Registration still succeeds, and starting such a run
  // reports Complete rather than an error.
  ASSERT_EQ(PatchRegisterResult::Ok, RegisterPatchJobs(&run, nullptr, 0));
  EXPECT_EQ(0u, run.sectionCount);
  EXPECT_EQ(PatchStartResult::Complete, StartPatchRun(&run));
  CWorkerMgr::Destroy(&run.workers);
  // A run that was never registered has a null workers pointer, which StartPatchRun tells apart
  // from a registered run with nothing to do.
  PATCHRUN none = {};
  EXPECT_EQ(PatchStartResult::NoWorkers, StartPatchRun(&none));
}

// The operator tool, as an operator runs it.
TEST_F(PatchRun, ToolPatchesAGameFolderAndReportsFailure) {
  ServedFolder("tool");
  // Entry 1 is fetched from data/ but lands as readme.txt directly in the game folder; entry 2
  // fetches nothing and deletes a local file.
  ASSERT_TRUE(WriteServedFile("tool/list.txt", "1 data/readme.txt\n2 obsolete.txt delete\n"));
  ASSERT_TRUE(WriteServedFile("tool/data/readme.txt", "hello"));
  std::string ini =
      "[Loriat.Patchers.MAIN]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\nWebList=list.txt\r\n"
      "WebPath=/tool/\r\nWebSite=" + TestServerHost(TestServer::Http) +
      "\r\nWebProt=http\r\nWebListVer=1\r\n";
  ASSERT_TRUE(WriteWholeFile(game_.File("good.ini"), ini));
  ASSERT_TRUE(WriteWholeFile(game_.File("main.inf"), std::string(4, '\0')));
  ASSERT_TRUE(WriteWholeFile(game_.File("obsolete.txt"), "x"));
  std::string tool = "\"" + BinaryPath("app/tovanel-tool.exe") + "\" patch ";
  std::string output;
  int code = RunProcess(tool + "\"" + game_.File("good.ini") + "\" \"" + game_.Path() + "\"",
                        nullptr, 60000, &output);
  EXPECT_EQ(0, code) << output;
  EXPECT_NE(std::string::npos, output.find("Getting readme.txt...")) << output;
  // "hello" is 5 bytes long, hence 5 of 5.
  EXPECT_NE(std::string::npos, output.find("readme.txt - 5 of 5 B")) << output;
  EXPECT_NE(std::string::npos, output.find("Deleting obsolete.txt...")) << output;
  EXPECT_NE(std::string::npos, output.find("Patch process complete.")) << output;
  EXPECT_TRUE(IsExistingFile(game_.File("readme.txt").c_str()));
  EXPECT_FALSE(IsExistingFile(game_.File("obsolete.txt").c_str()));
  std::string state;
  ASSERT_TRUE(ReadWholeFile(game_.File("main.inf"), &state));
  // The state is the number of the last entry applied, 2, with the low byte first. The explicit
  // length is needed because a string built from a plain literal would stop at the first zero
  // byte.
  EXPECT_EQ(std::string("\2\0\0\0", 4), state);

  std::string broken = ini;
  // The first "list.txt" in the text is the WebList value, and nothing by the new name is served.
  broken.replace(broken.find("list.txt"), 8, "none.txt");
  ASSERT_TRUE(WriteWholeFile(game_.File("broken.ini"), broken));
  code = RunProcess(tool + "\"" + game_.File("broken.ini") + "\" \"" + game_.Path() + "\"",
                    nullptr, 60000, &output);
  EXPECT_EQ(1, code) << output;
  EXPECT_NE(std::string::npos, output.find("Failed to get none.txt")) << output;
  EXPECT_NE(std::string::npos, output.find("0 of 1 patcher sections completed.")) << output;
  // Exit code 2 marks wrong arguments, as distinct from 1 for a patch run that failed.
  EXPECT_EQ(2, RunProcess(tool + "only-one-argument", nullptr, 60000, &output));
}

// The tool counts a chain of three or four TryNext sections whose first one succeeds
// as complete, as the launcher's start button must.
TEST_F(PatchRun, ToolCountsEverySectionOfAFallbackChain) {
  ServedFolder("chain");
  ASSERT_TRUE(WriteServedFile("chain/list.txt", "1 a.txt\n"));
  ASSERT_TRUE(WriteServedFile("chain/a.txt", "A"));
  for (int sections : {3, 4}) {
    SCOPED_TRACE(sections);
    std::string ini;
    for (int i = 0; i < sections; ++i) {
      std::string name = "S" + std::to_string(i);
      // Each section but the last falls back to the next. With 3 sections TryNext is 1, 1, 0: S0
      // succeeds, S1 and S2 are passed over, and the tool must still print "3 of 3".
      ini += "[Loriat.Patchers." + name + "]\r\nInfFile=" + name + ".inf\r\nPakFile=data.grf\r\n"
             "WebList=list.txt\r\nWebPath=/chain/\r\nWebSite=" + TestServerHost(TestServer::Http) +
             "\r\nWebProt=http\r\nTryNext=" + (i + 1 < sections ? "1" : "0") + "\r\n";
      // Written anew in each round, since S0.inf was advanced by the round with 3 sections and the
      // one with 4 must start from state 0 again.
      ASSERT_TRUE(WriteWholeFile(game_.File((name + ".inf").c_str()), std::string(4, '\0')));
    }
    ASSERT_TRUE(WriteWholeFile(game_.File("chain.ini"), ini));
    std::string output;
    int code = RunProcess(ToolPatch("chain.ini"), nullptr, 60000, &output);
    EXPECT_EQ(0, code) << output;
    std::string count = std::to_string(sections) + " of " + std::to_string(sections);
    EXPECT_NE(std::string::npos, output.find(count + " patcher sections completed.")) << output;
  }
}

// Every failure the tool prints carries what the system says about it.
TEST_F(PatchRun, ToolPrintsTheSystemsTextBesideEveryFailure) {
  ServedFolder("reasons");
  // gone.txt is listed but not served, which gives the 404 case.
  ASSERT_TRUE(WriteServedFile("reasons/list.txt", "1 gone.txt\n"));
  struct CASE {
    const char* name;
    const char* webSite;  // "nginx" or "fault"
    const char* path;
    // Only the start of the message, up to the code; the system's own wording depends on its
    // language.
    const char* expected;
  } cases[] = {
      {"missing_file", "nginx", "/reasons/", "Failed to get gone.txt (HTTP status 404"},
      {"no_server", "closed", "/reasons/", "Failed to get list.txt (error 12029"},
      {"no_state", "nginx", "/reasons/",
       "Failed to open nostate.inf (error 2: "},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Every name but "nginx" gets a port where no server is expected to listen, so connecting
    // fails with 12029, the Windows code for a connection that could not be made.
    std::string site = std::string(c.webSite) == "nginx" ? TestServerHost(TestServer::Http)
                                                         : std::string("127.0.0.1:1");
    // nostate.inf is never created, so opening it gives error 2, file not found.
    std::string inf = std::string(c.name) == "no_state" ? "nostate.inf" : "reasons.inf";
    ASSERT_TRUE(WriteWholeFile(game_.File("reasons.inf"), std::string(4, '\0')));
    std::string ini = "[Loriat.Patchers.MAIN]\r\nInfFile=" + inf +
                      "\r\nPakFile=data.grf\r\nWebList=list.txt\r\nWebPath=" + c.path +
                      "\r\nWebSite=" + site + "\r\nWebProt=http\r\n";
    ASSERT_TRUE(WriteWholeFile(game_.File("reasons.ini"), ini));
    std::string output;
    EXPECT_EQ(1, RunProcess(ToolPatch("reasons.ini"), nullptr, 60000, &output)) << output;
    EXPECT_NE(std::string::npos, output.find(c.expected)) << output;
  }
}

// A volume that fills up during a download (the game folder's, where patch files are
// downloaded to, and the temporary folder, where the list goes) is reported as the
// disk's failure, not as the network's, and leaves neither a file, nor a part of it,
// nor a state behind.
TEST_F(PatchRun, ToolReportsAFullDownloadVolume) {
  std::string reason;
  // The small volume is prepared outside this test. Without its marker file the test is skipped,
  // showing the recorded reason.
  if (!IsExistingFile(BinaryPath("test-servers/small/mounted").c_str())) {
    ReadWholeFile(BinaryPath("test-servers/small/reason"), &reason);
    GTEST_SKIP() << "no small volume for the temporary folder: " << reason;
  }
  std::string temp = BinaryPath("test-servers/small/mnt");
  std::string game = temp + "\\fullgame";
  // The volume outlives a test run, so leftovers of an aborted one are cleared before they take up
  // its space.
  RemoveTree(game);
  CreateFolderPath(game.c_str());
  ServedFolder("fulltemp");
  ASSERT_TRUE(WriteServedFile("fulltemp/list.txt", "1 big.bin\n"));
  // The list is small enough to be fetched, while these 2,000,000 bytes must exceed the volume's
  // free space; a larger volume would let the download succeed.
  ASSERT_TRUE(WriteServedFile("fulltemp/big.bin", PatternBytes(2000000)));
  ASSERT_TRUE(WriteWholeFile(game + "\\full.inf", std::string(4, '\0')));
  ASSERT_TRUE(WriteWholeFile(game + "\\keep.txt", "a file of the installation"));
  std::string ini = "[Loriat.Patchers.MAIN]\r\nInfFile=full.inf\r\nPakFile=data.grf\r\n"
                    "WebList=list.txt\r\nWebPath=/fulltemp/\r\nWebSite=" +
                    TestServerHost(TestServer::Http) + "\r\nWebProt=http\r\n";
  ASSERT_TRUE(WriteWholeFile(game_.File("full.ini"), ini));
  char previousTmp[MAX_PATH] = {};
  char previousTemp[MAX_PATH] = {};
  // When a variable is unset the buffer stays empty, which the restoring code below takes to mean
  // unset.
  GetEnvironmentVariableA("TMP", previousTmp, sizeof(previousTmp));
  GetEnvironmentVariableA("TEMP", previousTemp, sizeof(previousTemp));
  // The tool inherits this process's environment, so the change has to be made before it starts.
  SetEnvironmentVariableA("TMP", temp.c_str());
  SetEnvironmentVariableA("TEMP", temp.c_str());
  std::string output;
  std::string tool = "\"" + BinaryPath("app/tovanel-tool.exe") + "\" patch \"" +
                     game_.File("full.ini") + "\" \"" + game + "\"";
  int code = RunProcess(tool, nullptr, 60000, &output);
  // Restored before the first check on the result, so later tests see the old values whatever
  // happens here. Passing null removes a variable that did not exist before.
  SetEnvironmentVariableA("TMP", previousTmp[0] ? previousTmp : nullptr);
  SetEnvironmentVariableA("TEMP", previousTemp[0] ? previousTemp : nullptr);
  EXPECT_EQ(1, code) << output;
  // 112 is the Windows code for a full disk.
  EXPECT_NE(std::string::npos, output.find("Failed to get big.bin (error 112: ")) << output;
  EXPECT_FALSE(IsExistingFile((game + "\\big.bin").c_str()));
  // This attribute query fails for a folder as well as a file only when the name does not exist,
  // so no download store may remain either.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((game + "\\tovanel.parts").c_str()));
  std::string state;
  ASSERT_TRUE(ReadWholeFile(game + "\\full.inf", &state));
  // Still state 0, so the next run will try the entry again.
  EXPECT_EQ(std::string(4, '\0'), state);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(game + "\\keep.txt", &kept));
  EXPECT_EQ("a file of the installation", kept);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((temp + "\\~vor*").c_str(), &found);
  // The file name is printed only if this check fails, which is when the search found something
  // and filled in the structure.
  EXPECT_EQ(INVALID_HANDLE_VALUE, find) << found.cFileName;
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  RemoveTree(game);
}

}  // namespace
