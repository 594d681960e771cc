// The launcher's self-update under a signature key: "tovanel.new" is a patch file like
// any other, so the new launcher arrives only when the operator signed it, whether or
// not the launcher itself carries an Authenticode signature (these test builds do not).
// The site is the signing fixture's: openssl signed the next launcher's sums.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "launch/tests/probe_folder.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"

namespace {

using std::string;

const char kLauncherVersion[] = "2.19.0.492";
const char kNextLauncherVersion[] = "2.19.0.493";

string Fixture(const string& relative) {
  string bytes;
  EXPECT_TRUE(ReadWholeFile(BinaryPath(("fixtures\\signing\\" + relative).c_str()), &bytes)) << relative;
  return bytes;
}

// Serves the signed update site below /signed_update/<name>/, with tovanel.new as given.
void Serve(const char* name, const string& launcher) {
  string folder = string("signed_update/") + name;
  ServedFolder(folder.c_str());
  for (const char* file : {"plist.txt", "plist.txt.sha256", "plist.txt.sha256.sig"})
    EXPECT_TRUE(WriteServedFile(folder + "/" + file, Fixture(string("update\\") + file)));
  EXPECT_TRUE(WriteServedFile(folder + "/tovanel.new", launcher));
}

// The launcher in a game folder with its configuration, key included, as tovanel.bini.
void Install(CProbeFolder& game, const char* name) {
  ASSERT_TRUE(game.Install(BinaryPath("app/tovanel.exe"), "tovanel.exe"));
  ASSERT_TRUE(WriteWholeFile(game.File("main.inf"), string(4, '\0')));
  string ini = "[Loriat]\r\nConfigIsReady=1\r\nPatchSignatureKey=" + Fixture("keys\\a.b64") +
               "\r\n[Loriat.Patchers.Main]\r\nInfFile=main.inf\r\nPakFile=data.grf\r\nWebList=plist.txt\r\n"
               "WebPath=/signed_update/" + name + "/\r\nWebSite=" + TestServerHost(TestServer::Http) +
               "\r\nWebProt=http\r\n";
  ASSERT_TRUE(WriteWholeFile(game.File("source.ini"), ini));
  string output;
  ASSERT_EQ(RunProcess("\"" + BinaryPath("app/tovanel-tool.exe") + "\" bini compile \"" + game.File("source.ini") +
                           "\" \"" + game.File("tovanel.bini") + "\"",
                       game.Path().c_str(), kProbeTimeoutMs, &output),
            0)
      << output;
  DeleteFileA(game.File("source.ini").c_str());
}

TEST(SignedUpdate, ALauncherOtherThanTheSignedOneIsNeverInstalled) {
  ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
  // The running launcher's own bytes, not the next one the operator signed.
  string other;
  ASSERT_TRUE(ReadWholeFile(BinaryPath("app/tovanel.exe"), &other));
  Serve("other", other);
  CProbeFolder game("signed_update_other");
  Install(game, "other");

  CLauncherProcess launcher;
  ASSERT_TRUE(launcher.Start(game.File("tovanel.exe"), "", game.Path()));
  HWND window = launcher.WaitForWindow(kProbeTimeoutMs);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitForStatusText(window, "tovanel.new is not signed by the operator.", kProbeTimeoutMs))
      << ControlText(window, IDC_STATUSBAR);
  // No update was prepared: the window closes at once, as it could not while the
  // update's box waited on its worker.
  RequestClose(window);
  DWORD code = 1;
  EXPECT_TRUE(launcher.WaitForExit(kProbeTimeoutMs, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(Exists(game.File("tovanel.new")));
  EXPECT_FALSE(Exists(game.File("tovanel.exe.tmp")));
  EXPECT_EQ(game.Version("tovanel.exe"), kLauncherVersion);
  string state;
  ASSERT_TRUE(ReadWholeFile(game.File("main.inf"), &state));
  EXPECT_EQ(state, string(4, '\0'));

  // The tool, for the same site, leaves no tovanel.new either.
  string output;
  EXPECT_EQ(RunProcess("\"" + BinaryPath("app/tovanel-tool.exe") + "\" patch \"" + game.File("tovanel.bini") +
                           "\" \"" + game.Path() + "\"",
                       nullptr, kProbeTimeoutMs, &output),
            1);
  EXPECT_NE(output.find("tovanel.new is not signed by the operator (its SHA-256 differs"), string::npos) << output;
  EXPECT_FALSE(Exists(game.File("tovanel.new")));
}

TEST(SignedUpdate, TheSignedLauncherReplacesTheRunningOne) {
  ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
  Serve("signed", Fixture("update\\tovanel.new"));
  CProbeFolder game("signed_update_signed");
  Install(game, "signed");

  CLauncherProcess old;
  ASSERT_TRUE(old.Start(game.File("tovanel.exe"), "", game.Path()));
  HWND window = old.WaitForWindow(kProbeTimeoutMs);
  ASSERT_NE(window, nullptr);
  MESSAGEBOXSEEN box;
  bool asked = WaitForMessageBox(old.Id(), "Tovanel", kProbeTimeoutMs, &box);
  string versionWhileAsking = game.Version("tovanel.exe");
  if (asked) PressMessageBoxButton(box.window, IDOK);
  DWORD code = 1;
  bool ended = old.WaitForExit(kProbeTimeoutMs, &code);
  ASSERT_TRUE(asked) << ControlText(window, IDC_STATUSBAR);
  EXPECT_EQ(box.text, "Patcher has been updated and will be restarted.");
  EXPECT_EQ(versionWhileAsking, kNextLauncherVersion);
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, 0u);

  HANDLE process = nullptr;
  HWND newWindow = WaitForNewLauncher(old.Id(), game.File("tovanel.exe"), kProbeTimeoutMs, &process);
  ASSERT_NE(newWindow, nullptr) << "the new launcher runs";
  EXPECT_TRUE(WaitForStatusText(newWindow, "Patch process complete.", kProbeTimeoutMs));
  RequestClose(newWindow);
  EXPECT_EQ(WaitForSingleObject(process, kProbeTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(process);
  EXPECT_EQ(game.Version("tovanel.exe"), kNextLauncherVersion);
}

}  // namespace
