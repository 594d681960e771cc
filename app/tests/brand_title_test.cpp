// The operator's own title (`brand --title`), as players see it: the caption of the
// launcher's window (and so its taskbar button) and of the message boxes it shows,
// read from outside with the Unicode window functions. Run under a Western locale with
// a Latin title and under a Japanese one (LC_ALL=ja_JP.UTF-8, code page 932) with a
// Japanese title.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/wide_text.h"

namespace {

using std::string;
using std::wstring;

constexpr DWORD kTimeout = 30000;

// The title of the run's locale: one the player's system can show.
wstring LocaleTitle() {
  if (GetACP() == 932) return L"\u30C8\u30F4\u30A1\u30CD\u30EB\u30FB\u30AA\u30F3\u30E9\u30A4\u30F3";  // Japanese
  return L"\u00C6r\u00F8 Quest \u2014 Launcher";  // Latin letters beyond ASCII, an em dash
}

wstring WindowText(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  return text;
}

// tovanel-tool brand with a Unicode command line, as a Unicode shell starts it.
int Brand(const wstring& arguments, const string& folder) {
  wstring line = L"\"" + WideFromAnsi(BinaryPath("app\\tovanel-tool.exe")) + L"\" brand \"" + WideFromAnsi(BinaryPath("app\\tovanel.exe")) +
                 L"\" " + arguments;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, WideFromAnsi(folder).c_str(), &startup, &info))
    return -1;
  CloseHandle(info.hThread);
  DWORD code = 0;
  bool ended = WaitExitCode(info.hProcess, 60000, &code);
  CloseHandle(info.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

TEST(BrandedTitle, IsTheCaptionOfTheWindowAndOfItsMessageBoxes) {
  // The run's registration names the code page it sets up.
  char expected[16] = "";
  if (GetEnvironmentVariableA("TOVANEL_EXPECT_CODEPAGE", expected, sizeof(expected))) {
    ASSERT_EQ(std::to_string(GetACP()), expected) << "the locale of the run (LC_ALL) did not take";
  }
  const wstring title = LocaleTitle();
  SCOPED_TRACE("code page " + std::to_string(GetACP()) + ", title " + Utf8(title));
  CTestFolder work("brand-title");
  ASSERT_TRUE(WriteWholeFile(work.File("operator.ini"), "[Loriat]\r\nConfigIsReady=1\r\n"));
  ASSERT_EQ(Brand(L"operator.ini mygame.exe --title \"" + title + L"\"", work.Path()), 0);

  CTestFolder game("brand-title-game");
  const string exe = game.File("mygame.exe");
  ASSERT_TRUE(CopyFileA(work.File("mygame.exe").c_str(), exe.c_str(), FALSE));
  {
    CLauncherProcess launcher;
    ASSERT_TRUE(launcher.Start(exe, "", game.Path()));
    HWND window = launcher.WaitForWindow(kTimeout);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Utf8(WindowText(window)), Utf8(title)) << "the window's caption and taskbar button";
    RequestClose(window);
    DWORD code = 1;
    EXPECT_TRUE(launcher.WaitForExit(kTimeout, &code));
  }
  // A player's file that unreadies the configuration: the launcher says so in a box.
  ASSERT_TRUE(WriteWholeFile(game.File("mygame.ini"), "[Loriat]\r\nConfigIsReady=0\r\n"));
  CLauncherProcess refused;
  ASSERT_TRUE(refused.Start(exe, "", game.Path()));
  MESSAGEBOXSEEN box;
  ASSERT_TRUE(WaitForMessageBox(refused.Id(), nullptr, kTimeout, &box));
  EXPECT_EQ(Utf8(WindowText(box.window)), Utf8(title)) << "the message box's caption";
  PressMessageBoxButton(box.window, IDOK);
  DWORD code = 0;
  EXPECT_TRUE(refused.WaitForExit(kTimeout, &code));
  EXPECT_EQ(code, 1u);
}

}  // namespace
