#pragma once
// A test of the real launcher: a copy of tovanel.exe in a game folder of its own,
// started with a player's user file that completes the configuration, driven from
// outside and closed as a player closes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

class LauncherFixture : public ::testing::Test {
 protected:
  static constexpr DWORD kTimeout = 30000;

  // The launcher is copied as name.exe and keeps the player's settings in name.ini.
  explicit LauncherFixture(const char* folder, const char* name = "tovanel")
      : game_(folder), program_(game_.File((std::string(name) + ".exe").c_str())),
        userFile_(game_.File((std::string(name) + ".ini").c_str())) {}
  void SetUp() override { ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), program_.c_str(), FALSE)); }
  // Starts the launcher with these keys of [Loriat] (lines ending in "\r\n") and the
  // sections after it; the visible window, or null.
  HWND Start(const std::string& loriat, const std::string& sections = std::string()) {
    if (!WriteUserFile(loriat, sections)) return nullptr;
    if (!StartLauncher()) return nullptr;
    return launcher_.WaitForWindow(kTimeout);
  }
  bool WriteUserFile(const std::string& loriat, const std::string& sections = std::string()) {
    return WriteWholeFile(userFile_, "[Loriat]\r\nConfigIsReady=1\r\n" + loriat + sections);
  }
  // A point of the plain window's own background, right of and below every control,
  // in screen coordinates.
  static POINT BackgroundPoint(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    POINT point = {client.right - 8, client.bottom - 6};
    ClientToScreen(window, &point);
    return point;
  }
  // Starts the launcher without waiting for its window.
  bool StartLauncher() { return launcher_.Start(program_, "", game_.Path()); }
  // Closes as a player does and gives the exit code (-1 when it does not end). A
  // launcher that counted allocator misuse or leaks holds its exit with a report box:
  // that fails the test with the report's text.
  long CloseAndWait(HWND window) {
    RequestClose(window);
    DWORD code = 0;
    if (launcher_.WaitForExit(kTimeout, &code)) return static_cast<long>(code);
    MESSAGEBOXSEEN report;
    if (WaitForMessageBox(launcher_.Id(), "RevEre Memory Report", 0, &report)) {
      ADD_FAILURE() << "memory report at exit:\n" << report.text;
      PressMessageBoxButton(report.window, IDOK);
      if (launcher_.WaitForExit(kTimeout, &code)) return -1;
    }
    return -1;
  }

  CTestFolder game_;
  std::string program_;
  std::string userFile_;
  CLauncherProcess launcher_;
};
