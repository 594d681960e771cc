#pragma once
// A test of the real launcher: a copy of tovanel.exe in a game folder of its own,
// started with a player's user file that completes the configuration, driven from
// outside and closed as a player closes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/test_env.h"

class LauncherFixture : public ::testing::Test {
 protected:
  static constexpr DWORD kTimeout = 30000;

  explicit LauncherFixture(const char* folder) : game_(folder) {}
  void SetUp() override {
    ASSERT_TRUE(CopyFileA(BinaryPath("app\\tovanel.exe").c_str(), game_.File("tovanel.exe").c_str(), FALSE));
  }
  // Starts the launcher with these keys of [Loriat] (lines ending in "\r\n") and the
  // sections after it; the visible window, or null.
  HWND Start(const std::string& loriat, const std::string& sections = std::string()) {
    if (!WriteUserFile(loriat, sections)) return nullptr;
    if (!launcher_.Start(game_.File("tovanel.exe"), "", game_.Path())) return nullptr;
    return launcher_.WaitForWindow(kTimeout);
  }
  bool WriteUserFile(const std::string& loriat, const std::string& sections = std::string()) {
    return WriteWholeFile(game_.File("tovanel.ini"), "[Loriat]\r\nConfigIsReady=1\r\n" + loriat + sections);
  }
  // Closes as a player does and gives the exit code (-1 when it does not end).
  long CloseAndWait(HWND window) {
    RequestClose(window);
    DWORD code = 0;
    return launcher_.WaitForExit(kTimeout, &code) ? static_cast<long>(code) : -1;
  }

  CTestFolder game_;
  CLauncherProcess launcher_;
};
