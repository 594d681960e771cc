// A patch run from nginx delivers the launcher built with the next version number as
// "tovanel.new"; the running launcher (the stand-in, running the real patch process
// and update check) swaps it in, asks the player, and the new launcher starts with the
// same arguments, removes the old file once the old process has ended, and runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "launch/tests/probe_folder.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/message_box.h"

namespace {

const char kNextLauncherVersion[] = "2.19.0.493";

bool CompileConfiguration(const CProbeFolder& game, const std::string& ini) {
  if (!WriteWholeFile(game.File("tovanel-source.ini"), ini)) return false;
  std::string output;
  int code = RunProcess("\"" + BinaryPath("app/tovanel-tool.exe") + "\" bini compile \"" +
                            game.File("tovanel-source.ini") + "\" \"" + game.File("tovanel.bini") + "\"",
                        game.Path().c_str(), 30000, &output);
  EXPECT_EQ(code, 0) << output;
  return code == 0;
}

// True once no process holds the file any more (the launcher running from it ended).
bool WaitUntilNotRunning(const std::string& path, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    Sleep(100);
  }
  return false;
}

TEST(UpdateDelivery, PatchRunDeliversTheNextLauncherWhichReplacesTheRunningOne) {
  ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
  std::string next;
  ASSERT_TRUE(ReadWholeFile(BinaryPath("launch/tovanel-next.exe"), &next));
  ServedFolder("self_update");
  ASSERT_TRUE(WriteServedFile("self_update/list.txt", "1 tovanel.new\n"));
  ASSERT_TRUE(WriteServedFile("self_update/tovanel.new", next));

  CProbeFolder game("update_delivery");
  ASSERT_TRUE(game.Install(ProbeBuild(1), "tovanel.exe"));
  ASSERT_TRUE(WriteWholeFile(game.File("main.inf"), std::string(4, '\0')));
  ASSERT_TRUE(CompileConfiguration(game,
                                   "[Loriat]\r\nConfigIsReady=1\r\n"
                                   "[Loriat.Patchers.Main]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\n"
                                   "WebList=list.txt\r\nWebPath=/self_update/\r\nWebSite=" +
                                       TestServerHost(TestServer::Http) + "\r\nWebProt=http\r\n"));

  // The new launcher gets the same arguments: without a window it starts up and ends.
  HANDLE process = nullptr;
  DWORD processId = 0;
  ASSERT_TRUE(StartProcess("\"" + game.File("tovanel.exe") + "\" patch -tovanel:noui",
                           game.Path().c_str(), &process, &processId));
  MESSAGEBOXSEEN box;
  bool asked = WaitForMessageBox(processId, nullptr, kProbeTimeoutMs, &box);
  // Under Wine the box may show before its text is set.
  for (int i = 0; asked && box.text.empty() && i < 50; ++i) {
    Sleep(100);
    asked = WaitForMessageBox(processId, nullptr, 1000, &box);
  }
  // While the old launcher waits for the player, the new one is already in its place.
  std::string versionWhileAsking = game.Version("tovanel.exe");
  if (asked) PressMessageBoxButton(box.window, IDOK);
  DWORD code = 0xDEAD;
  bool ended = WaitExitCode(process, kProbeTimeoutMs, &code);
  CloseHandle(process);
  ASSERT_TRUE(asked);
  EXPECT_EQ(box.text, "Patcher has been updated and will be restarted.");
  EXPECT_EQ(versionWhileAsking, kNextLauncherVersion);
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, 0u);

  std::vector<LOGLINE> log = game.Log();
  const LOGLINE* patched = game.Find(log, kOldProbe, "patched");
  ASSERT_NE(patched, nullptr);
  EXPECT_EQ(patched->detail, "1");  // the section completed before the update check
  std::string state;
  ASSERT_TRUE(ReadWholeFile(game.File("main.inf"), &state));
  EXPECT_EQ(state, std::string("\x01\0\0\0", 4));

  // The new launcher removes the old one's file as soon as the old process is gone.
  for (int i = 0; i < 300 && Exists(game.File("tovanel.new")); ++i) Sleep(100);
  EXPECT_FALSE(Exists(game.File("tovanel.new")));
  EXPECT_TRUE(WaitUntilNotRunning(game.File("tovanel.exe"), kProbeTimeoutMs));
  EXPECT_EQ(game.Version("tovanel.exe"), kNextLauncherVersion);
  EXPECT_FALSE(Exists(game.File("tovanel.exe.tmp")));

  // And it keeps working: a plain start of the new launcher.
  EXPECT_EQ(game.Run("tovanel.exe", "-tovanel:noui"), 0u);
}

}  // namespace
