#pragma once
// The real launcher (tovanel.exe, or the sample launcher) in a test folder of its own,
// with its configuration in the user file and skin images made by ImageMagick in its
// skin folder (see make_skin_fixtures.py), driven on the test display from outside.
#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/wait_until.h"

constexpr DWORD kSkinTimeout = 30000;

// A file of the skin fixtures in the build tree.
std::string SkinFixture(const char* name);
// Its bytes; empty when it cannot be read.
std::string ReadSkinFixture(const char* name);

// An image strip as ImageMagick reads it: width x height pixels, R G B, top row first.
struct STRIPPIXELS {
  int width = 0, height = 0;
  std::string rgb;
  COLORREF At(int x, int y) const;
};
STRIPPIXELS ReadStrip(const char* name, int width, int height);

// The number of pixels of the control on the screen that differ from frame `frame`
// of the strip (frames one control wide, side by side); -1 when sizes differ.
int FrameMismatches(HWND control, const STRIPPIXELS& strip, int frame);
// Polls the screen until the control shows the frame; false after timeoutMs.
bool WaitForFrame(HWND control, const STRIPPIXELS& strip, int frame, DWORD timeoutMs);

class CSkinnedLauncher {
 public:
  explicit CSkinnedLauncher(const char* name, const char* program = "app\\tovanel.exe");
  // Copies a fixture into the launcher's folder under a relative name
  // (e.g. "skin\\bgskin.png"), making the folders on the way.
  bool AddFile(const char* fixture, const char* relative);
  // Writes the user file ("[Loriat]" with ConfigIsReady, SkinDirectory=skin unless the
  // keys name another, the given keys, then the sections), starts the launcher and
  // waits for its window.
  HWND Start(const std::string& loriat, const std::string& sections = std::string());
  // Start in two steps, for launchers that show a box before their window.
  bool Launch(const std::string& loriat, const std::string& sections = std::string());
  HWND WaitForWindow();
  // Closes as a player does and returns the exit code (-1 when it does not end).
  long Close();
  // The exit code once the launcher has ended by itself (-1 when it still runs).
  long WaitForExit(DWORD timeoutMs = kSkinTimeout);

  std::string File(const char* relative) const { return folder_.File(relative); }
  const std::string& Folder() const { return folder_.Path(); }
  CLauncherProcess& Process() { return process_; }
  HWND Window() const { return window_; }

 private:
  CTestFolder folder_;
  std::string program_;
  std::string exeName_;
  CLauncherProcess process_;
  HWND window_ = nullptr;
};

// "[Loriat.Buttons.<name>]" with the keys given as "Key=Value" lines.
std::string ButtonSection(const char* name, const std::string& keys);

// The control of the launcher with that ID, or null.
inline HWND Control(HWND launcher, int id) { return GetDlgItem(launcher, id); }
// A control's rectangle in the launcher's client coordinates.
RECT ClientRectOf(HWND launcher, HWND control);
// Screen coordinates of a control's centre.
POINT CentreOf(HWND control);
// The mouse pointer away from every window the tests use.
void ParkPointer();
