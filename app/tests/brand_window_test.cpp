// The sample launcher as an operator brands it, on the test display beside the same
// launcher made by the resource compiler from the same files: a player sees the same
// window, pixel for pixel.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "patcher/tests/test_servers.h"
#include "tests/helpers/launcher_window.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/test_parent_window.h"

namespace {

using std::string;

constexpr DWORD kTimeout = 30000;
const char kComplete[] = "Patch process complete.";

// Starts program as the sample launcher of a game folder whose user file points its
// patcher at nginx, waits until it has patched, and reads its window once it stands
// still. The window is read inactive: the caret of its focused field blinks. The
// background clip is opened but held at its start ("MediaBackgroundFlags" 1): a
// playing clip never stands still, and two launchers shown side by side are never at
// the same frame of it. What is waited for is the patch run's end and two readings
// 300 ms apart that agree.
std::unique_ptr<CScreenPixels> SettledWindow(const string& program, const char* name, const string& webPath) {
  CTestFolder game(name);
  const string exe = game.File("tovanel-sample.exe");
  EXPECT_TRUE(CopyFileA(program.c_str(), exe.c_str(), FALSE)) << program;
  EXPECT_TRUE(WriteWholeFile(game.File("sample.inf"), string(4, '\0')));
  EXPECT_TRUE(WriteWholeFile(game.File("tovanel-sample.ini"), "[Loriat]\r\nMediaBackgroundFlags=1\r\n"
                                                             "[Loriat.Patchers.MAIN]\r\nWebSite=" +
                                                                 TestServerHost(TestServer::Http) + "\r\nWebPath=" +
                                                                 webPath + "\r\n"));
  CLauncherProcess launcher;
  if (!launcher.Start(exe, "", game.Path())) return nullptr;
  HWND window = launcher.WaitForWindow(kTimeout);
  if (!window) return nullptr;
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout)) << name;
  SetCursorPos(0, 0);
  std::unique_ptr<CScreenPixels> shot;
  {
    CTestParentWindow foreground(0, 0, 4, 4, RGB(0, 0, 0));
    for (int attempt = 0; attempt < 20; ++attempt) {
      PumpMessages(300);
      auto now = std::make_unique<CScreenPixels>(ScreenRect(window));
      bool still = shot && EqualRect(&shot->Rect(), &now->Rect());
      for (LONG y = now->Rect().top; still && y < now->Rect().bottom; ++y)
        for (LONG x = now->Rect().left; still && x < now->Rect().right; ++x) still = shot->At(x, y) == now->At(x, y);
      shot = std::move(now);
      if (still) break;
    }
  }
  // Under Wine a launcher with a browser pane does not end after a close request;
  // what is left running is ended with the launcher object.
  RequestClose(window);
  DWORD code = 0;
  launcher.WaitForExit(5000, &code);
  return shot;
}

TEST(BrandedWindow, MatchesTheResourceCompiledReferencePixelForPixel) {
  ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
  ServedFolder("brand-window");
  ASSERT_TRUE(WriteServedFile("brand-window/patchlist.txt", "1 brand.txt\n"));
  ASSERT_TRUE(WriteServedFile("brand-window/brand.txt", "patched\r\n"));

  CTestFolder work("brand-window");
  string output;
  ASSERT_EQ(RunProcess("\"" + BinaryPath("app\\tovanel-tool.exe") + "\" brand \"" + BinaryPath("app\\tovanel.exe") +
                           "\" \"" + SourcePath("resources\\sample\\sample.ini") + "\" tovanel-sample.exe --skin \"" +
                           BinaryPath("resources\\sample\\skin-folder") + "\"",
                       work.Path().c_str(), kTimeout, &output),
            0)
      << output;

  auto reference = SettledWindow(BinaryPath("resources\\sample\\tovanel-sample-reference.exe"), "brand-reference",
                                 "/brand-window/");
  auto branded = SettledWindow(work.File("tovanel-sample.exe"), "brand-branded", "/brand-window/");
  ASSERT_TRUE(reference && branded);
  reference->SaveBitmap(BinaryPath("brand-window-reference.bmp"));
  branded->SaveBitmap(BinaryPath("brand-window-branded.bmp"));
  ASSERT_TRUE(EqualRect(&reference->Rect(), &branded->Rect())) << "the same size in the same place";
  const RECT& rect = reference->Rect();
  ASSERT_GT(rect.right - rect.left, 100);
  long differing = 0;
  POINT first = {-1, -1};
  for (LONG y = rect.top; y < rect.bottom; ++y) {
    for (LONG x = rect.left; x < rect.right; ++x) {
      if (reference->At(x, y) == branded->At(x, y)) continue;
      if (differing++ == 0) first = {x, y};
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first.x << "," << first.y
                          << " (build/brand-window-reference.bmp and build/brand-window-branded.bmp)";
}

}  // namespace
