// A patch run from nginx delivers the launcher built with the next version number as
// "tovanel.new". The real launcher, patching in its window, swaps it in, asks the
// player and closes; the new launcher starts with the same arguments, removes the old
// file once the old process has ended, and shows its own window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "launch/tests/probe_folder.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"

namespace {

const char kLauncherVersion[] = "2.19.0.492";
const char kNextLauncherVersion[] = "2.19.0.493";
const char kComplete[] = "Patch process complete.";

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
  ASSERT_TRUE(game.Install(BinaryPath("app/tovanel.exe"), "tovanel.exe"));
  ASSERT_EQ(game.Version("tovanel.exe"), kLauncherVersion);
  ASSERT_TRUE(WriteWholeFile(game.File("main.inf"), std::string(4, '\0')));
  ASSERT_TRUE(CompileConfiguration(game,
                                   "[Loriat]\r\nConfigIsReady=1\r\n"
                                   "[Loriat.Patchers.Main]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\n"
                                   "WebList=list.txt\r\nWebPath=/self_update/\r\nWebSite=" +
                                       TestServerHost(TestServer::Http) + "\r\nWebProt=http\r\n"));

  CLauncherProcess old;
  ASSERT_TRUE(old.Start(game.File("tovanel.exe"), "forwarded", game.Path()));
  HWND window = old.WaitForWindow(kProbeTimeoutMs);
  ASSERT_NE(window, nullptr);
  MESSAGEBOXSEEN box;
  bool asked = WaitForMessageBox(old.Id(), "Tovanel", kProbeTimeoutMs, &box);
  // While the old launcher waits for the player, the new one is already in its place,
  // and the section that brought it is complete.
  std::string versionWhileAsking = game.Version("tovanel.exe");
  std::string statusWhileAsking = ControlText(window, IDC_STATUSBAR);
  if (asked) PressMessageBoxButton(box.window, IDOK);
  DWORD code = 0xDEAD;
  bool ended = old.WaitForExit(kProbeTimeoutMs, &code);
  ASSERT_TRUE(asked);
  EXPECT_EQ(box.text, "Patcher has been updated and will be restarted.");
  EXPECT_EQ(box.icon, "information");
  EXPECT_EQ(versionWhileAsking, kNextLauncherVersion);
  EXPECT_EQ(statusWhileAsking, kComplete);
  ASSERT_TRUE(ended) << "the old launcher closes after the box";
  EXPECT_EQ(code, 0u);
  std::string state;
  ASSERT_TRUE(ReadWholeFile(game.File("main.inf"), &state));
  EXPECT_EQ(state, std::string("\x01\0\0\0", 4));

  // The new launcher shows its window, finds nothing new to patch, and removes the
  // old one's file as soon as the old process is gone.
  HANDLE process = nullptr;
  HWND newWindow = WaitForNewLauncher(old.Id(), game.File("tovanel.exe"), kProbeTimeoutMs, &process);
  ASSERT_NE(newWindow, nullptr) << "the new launcher runs";
  EXPECT_TRUE(WaitForStatusText(newWindow, kComplete, kProbeTimeoutMs));
  for (int i = 0; i < 300 && Exists(game.File("tovanel.new")); ++i) Sleep(100);
  EXPECT_FALSE(Exists(game.File("tovanel.new")));
  EXPECT_EQ(game.Version("tovanel.exe"), kNextLauncherVersion);
  EXPECT_FALSE(Exists(game.File("tovanel.exe.tmp")));
  RequestClose(newWindow);
  DWORD newCode = 0xDEAD;
  EXPECT_EQ(WaitForSingleObject(process, kProbeTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
  GetExitCodeProcess(process, &newCode);
  CloseHandle(process);
  EXPECT_EQ(newCode, 0u);
  EXPECT_TRUE(WaitUntilNotRunning(game.File("tovanel.exe"), kProbeTimeoutMs));

  // And it keeps working: a plain start of the new launcher.
  EXPECT_EQ(game.Run("tovanel.exe", "-tovanel:noui"), 0u);
}

}  // namespace
