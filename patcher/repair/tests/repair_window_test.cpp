// The repair as a player meets it: the real launcher on the test display with a
// repair button, the start switch, and the offer of a repair when a GRF patch or the
// client start finds the game archive damaged. Texts and the bar are read from
// outside; boxes are answered as a player answers them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/repair/tests/repair_fixture.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_fixture.h"

namespace {

constexpr int kRepairButton = 300;
constexpr int kStartButton = 1;

bool Saw(const std::vector<std::string>& seen, const std::string& text) {
  return std::find(seen.begin(), seen.end(), text) != seen.end();
}

void FlipEntry(const std::string& archive, const std::string& name) {
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  uint64_t offset = 0;
  if (GrfOpenFile(archive.c_str(), GRF_READONLY, &result, &a)) {
    if (const GRFENTRY* e = GrfFindEntry(a, name.c_str())) offset = e->offset + e->compressedSize / 2;
    GrfClose(&a);
  }
  std::string bytes;
  ReadWholeFile(archive, &bytes);
  if (offset) bytes[static_cast<size_t>(offset)] ^= 0x33;
  WriteWholeFile(archive, bytes);
}

std::string Buttons() {
  return "[Loriat.Buttons.REPAIR#300]\r\nX=10\r\nY=40\r\nW=80\r\nH=24\r\nActionType=16\r\nDisplayName=#1123\r\n"
         "[Loriat.Buttons.START#1]\r\nX=100\r\nY=40\r\nW=80\r\nH=24\r\nActionType=4\r\nDisplayName=#1005\r\n"
         "ActionData=client.exe\r\n";
}

class RepairWindow : public LauncherFixture {
 protected:
  RepairWindow() : LauncherFixture("repair_window") {}

  // Serves the reference, writes the game folder and the player's file; patches is
  // the patch list the section finds.
  void Prepare(const char* name, const std::string& patches = "", size_t bigFile = 0) {
    name_ = name;
    reference_ = MakeReference(120, 2000);
    // A large file keeps each step on the status line long enough to be read from outside.
    if (bigFile) reference_.files["movie/intro.bin"] = std::string(bigFile, 'v') + "end";
    std::string output;
    ASSERT_FALSE(ServeReference(name, reference_, &output).empty()) << output;
    ASSERT_TRUE(WriteServedFile("repair/" + name_ + "/patches/list.txt", patches));
    ASSERT_TRUE(WriteInstallation(game_.Path(), reference_));
  }
  // The configuration as the player's file (the plain launcher has none built in).
  bool WriteConfig() {
    std::string text = RepairConfigText(TestServerHost(TestServer::Http), name_, "");
    // RepairConfigText begins with [Loriat] and ConfigIsReady, which the fixture writes.
    std::string keys = text.substr(text.find("RepairSite"), text.find("[Loriat.Patchers") - text.find("RepairSite"));
    std::string sections = text.substr(text.find("[Loriat.Patchers"));
    return WriteUserFile(keys, sections + Buttons());
  }
  // A byte in the middle of the movie changed; the damaged bytes.
  std::string DamageMovie() {
    std::string movie;
    ReadWholeFile(game_.File("movie\\intro.bin"), &movie);
    movie[movie.size() / 2] = 'x';
    WriteWholeFile(game_.File("movie\\intro.bin"), movie);
    return movie;
  }
  // The archive's header overwritten, so that it cannot be opened; the damaged bytes.
  std::string DamageArchiveHeader() {
    std::string bytes;
    ReadWholeFile(game_.File("data.grf"), &bytes);
    for (size_t i = 0; i < 16; ++i) bytes[i] = 'x';
    WriteWholeFile(game_.File("data.grf"), bytes);
    return bytes;
  }
  // The launcher with the configuration, started and shown.
  void StartShown(HWND* window) {
    ASSERT_TRUE(WriteConfig());
    ASSERT_TRUE(StartLauncher());
    *window = launcher_.WaitForWindow(kTimeout);
    ASSERT_NE(*window, nullptr);
  }
  // The same, once its patch run completed.
  void StartPatched(HWND* window) {
    ASSERT_NO_FATAL_FAILURE(StartShown(window));
    ASSERT_TRUE(WaitForStatusText(*window, "Patch process complete.", kTimeout));
  }
  void ExpectRepaired() {
    std::string bytes;
    for (const auto& f : reference_.files) {
      EXPECT_TRUE(ReadWholeFile(game_.File(f.first.c_str()), &bytes) && bytes == f.second) << f.first;
    }
    std::map<std::string, std::string> entries = ArchiveContents(game_.File("data.grf"));
    std::map<std::string, std::string> expected;
    for (const auto& e : reference_.grf.entries) expected[e.first] = e.second;
    EXPECT_TRUE(entries == expected);
  }

  std::string name_;
  REFERENCE reference_;
};

TEST_F(RepairWindow, TheRepairButtonShowsItsStepsAndTheResultOnTheStatusLineAndTheBar) {
  Prepare("window-button", "", 48 << 20);
  DamageMovie();
  FlipEntry(game_.File("data.grf"), reference_.grf.entries[4].first);
  FlipEntry(game_.File("data.grf"), reference_.grf.entries[70].first);
  WriteWholeFile(game_.File("readme.txt"), "damaged");
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartPatched(&window));
  CONTROLSTATE button;
  ASSERT_TRUE(ReadControl(window, kRepairButton, &button));
  EXPECT_EQ(button.text, "Repair");
  std::vector<std::string> seen;
  Click(button.handle);
  ASSERT_TRUE(WaitForStatusText(window, "4 files repaired.", kTimeout, &seen)) << ControlText(window, IDC_STATUSBAR);
  EXPECT_TRUE(Saw(seen, "Checking...")) << seen.size();
  EXPECT_TRUE(Saw(seen, "Repairing...")) << seen.size();
  EXPECT_EQ(ProgressPosition(window), 100);
  RECT place;
  GetWindowRect(window, &place);
  // For a look at the result as the player sees it.
  CScreenPixels(place).SaveBitmap(BinaryPath("repair-window.bmp"));
  ExpectRepaired();
  // A second check finds nothing more to do.
  seen.clear();
  Click(button.handle);
  ASSERT_TRUE(WaitForStatusText(window, "All files are intact.", kTimeout, &seen)) << ControlText(window, IDC_STATUSBAR);
  EXPECT_EQ(ProgressPosition(window), 100);
  LARGE_INTEGER closed;
  QueryPerformanceCounter(&closed);
  EXPECT_EQ(CloseAndWait(window), 0);
  printf("an idle launcher closed %.3f s after the close request\n", SecondsSince(closed));
}

// The repair runs first: it sets the state to the manifest's number, and the patch
// section then applies the patch above it.
TEST_F(RepairWindow, TheStartSwitchRepairsBeforePatching) {
  Prepare("window-switch", "50 extra.txt\r\n");
  ASSERT_TRUE(WriteServedFile("repair/window-switch/patches/extra.txt", "patched"));
  DeleteFileA(game_.File("bgm\\01.bin").c_str());
  ASSERT_TRUE(WriteConfig());
  ASSERT_TRUE(launcher_.Start(program_, "-tovanel:repair", game_.Path()));
  HWND window = launcher_.WaitForWindow(kTimeout);
  ASSERT_NE(window, nullptr);
  std::vector<std::string> seen;
  ASSERT_TRUE(WaitForStatusText(window, "Patch process complete.", kTimeout, &seen)) << ControlText(window, IDC_STATUSBAR);
  ExpectRepaired();
  std::string state, extra;
  ASSERT_TRUE(ReadWholeFile(game_.File("state.inf"), &state));
  EXPECT_EQ(static_cast<uint8_t>(state[0]), 50);
  EXPECT_TRUE(ReadWholeFile(game_.File("extra.txt"), &extra) && extra == "patched");
  EXPECT_EQ(CloseAndWait(window), 0);
}

// Closing the window while the repair downloads cancels it: the window goes, and the
// installation is as it was before the repair.
TEST_F(RepairWindow, ClosingTheWindowDuringARepairStopsItAndChangesNothing) {
  Prepare("window-close", "", 256 << 20);
  const std::string movie = DamageMovie();
  FlipEntry(game_.File("data.grf"), reference_.grf.entries[9].first);
  std::map<std::string, std::string> entries = ArchiveContents(game_.File("data.grf"));
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartPatched(&window));
  CONTROLSTATE button;
  ASSERT_TRUE(ReadControl(window, kRepairButton, &button));
  Click(button.handle);
  ASSERT_TRUE(WaitForStatusText(window, "Repairing...", kTimeout)) << ControlText(window, IDC_STATUSBAR);
  LARGE_INTEGER closed;
  QueryPerformanceCounter(&closed);
  RequestClose(window);
  DWORD code = 0;
  ASSERT_TRUE(launcher_.WaitForExit(kTimeout, &code));
  printf("the launcher closed %.3f s after the close request\n", SecondsSince(closed));
  EXPECT_EQ(code, 0u);
  std::string after;
  EXPECT_TRUE(ReadWholeFile(game_.File("movie\\intro.bin"), &after) && after == movie);
  EXPECT_TRUE(ArchiveContents(game_.File("data.grf")) == entries);
  // No new file is left beside the one it would have replaced.
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(game_.File("movie\\~new*").c_str(), &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// A GRF patch that finds the main archive damaged ends in a box that offers the
// repair; Yes brings the archive back whole from the server's copy.
TEST_F(RepairWindow, AGrfPatchOnADamagedArchiveOffersTheRepair) {
  Prepare("window-offer", "50 fix.gpf\r\n");
  {
    std::string patch = BinaryPath("test-servers/nginx/www/repair/window-offer/patches/fix.gpf");
    DeleteFileA(patch.c_str());
    GRFARCHIVE* a = nullptr;
    RESULT result = 0;
    ASSERT_TRUE(GrfOpenFile(patch.c_str(), GRF_REUSESPACE, &result, &a));
    ASSERT_TRUE(GrfAddData(a, "data\\fix.txt", "fixed", 5));
    ASSERT_TRUE(GrfCommit(a));
    GrfClose(&a);
  }
  DamageArchiveHeader();
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShown(&window));
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(launcher_.Id(), "Tovanel", kTimeout, &box)) << ControlText(window, IDC_STATUSBAR);
  EXPECT_NE(box.text.find("The game archive data.grf is damaged."), std::string::npos) << box.text;
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), "Failed to open data.grf");
  ASSERT_TRUE(PressMessageBoxButton(box.window, IDYES));
  std::vector<std::string> seen;
  ASSERT_TRUE(WaitForStatusPrefix(window, std::to_string(reference_.grf.entries.size()) + " files repaired;", kTimeout,
                                  &box.text, &seen))
      << ControlText(window, IDC_STATUSBAR);
  // The closing note names how the archive came back (the line may shorten its middle).
  EXPECT_NE(box.text.find("data.grf"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("from the server's copy."), std::string::npos) << box.text;
  ExpectRepaired();
  EXPECT_EQ(CloseAndWait(window), 0);
}

// The client start finds the archive damaged: the box offers the repair instead of
// starting; No leaves everything as it was and starts nothing.
TEST_F(RepairWindow, TheClientStartOnADamagedArchiveOffersTheRepair) {
  Prepare("window-start");
  const std::string bytes = DamageArchiveHeader();
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartPatched(&window));
  CONTROLSTATE start;
  ASSERT_TRUE(ReadControl(window, kStartButton, &start));
  Click(start.handle);
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(launcher_.Id(), "Tovanel", kTimeout, &box));
  EXPECT_NE(box.text.find("The game archive data.grf is damaged."), std::string::npos) << box.text;
  ASSERT_TRUE(PressMessageBoxButton(box.window, IDNO));
  std::string after;
  ReadWholeFile(game_.File("data.grf"), &after);
  EXPECT_TRUE(after == bytes);
  EXPECT_EQ(ControlText(window, IDC_STATUSBAR), "Patch process complete.");
  EXPECT_EQ(CloseAndWait(window), 0);
}

}  // namespace
