/*
 * Sets up a launcher in a folder of its own, runs it and compares what the screen shows with raw
 * strip images. CSkinnedLauncher copies the program in its constructor; AddFile then puts images
 * beside it, and Launch writes the configuration and starts the process, so files must be added
 * before that. WaitForWindow stores the window that Close later needs. The frame functions work on
 * screen coordinates and need the control to be visible and uncovered.
 */
#include "ui/tests/skin_test_support.h"

#include <string.h>

namespace {

// Creates each folder above the last path component, starting after the drive root:
// "C:\t\skin\a.png" makes "C:\t" and "C:\t\skin". Creating a folder that already exists fails
// harmlessly, so those results are ignored; a folder that is really absent shows up when AddFile
// copies into it.
bool MakeFolders(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  return true;
}

}  // namespace

std::string SkinFixture(const char* name) { return BinaryPath((std::string("fixtures\\skin\\") + name).c_str()); }

std::string ReadSkinFixture(const char* name) {
  std::string bytes;
  if (!ReadWholeFile(SkinFixture(name), &bytes)) bytes.clear();
  return bytes;
}

// Three bytes to a pixel without row padding: in a strip 60 wide, pixel (1, 2) starts at (2 * 60 +
// 1) * 3 = 363. The position is not checked, so it must lie inside the strip.
COLORREF STRIPPIXELS::At(int x, int y) const {
  size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return RGB(static_cast<BYTE>(rgb[at]), static_cast<BYTE>(rgb[at + 1]), static_cast<BYTE>(rgb[at + 2]));
}

STRIPPIXELS ReadStrip(const char* name, int width, int height) {
  STRIPPIXELS strip;
  strip.rgb = ReadSkinFixture(name);
  // The file is bare pixel data without a header, so its length is the one check on the size the
  // caller gives. On a mismatch width and height stay 0, and FrameMismatches then answers -1.
  if (strip.rgb.size() == static_cast<size_t>(width) * height * 3) {
    strip.width = width;
    strip.height = height;
  }
  return strip;
}

int FrameMismatches(HWND control, const STRIPPIXELS& strip, int frame) {
  RECT screen = ScreenRect(control);
  int width = screen.right - screen.left;
  int height = screen.bottom - screen.top;
  // A control 10 wide showing frame 5 of a strip 60 wide needs 10 * 6 = 60 columns, which just
  // fits; frame 6 would need 70.
  if (height != strip.height || width * (frame + 1) > strip.width) return -1;
  CScreenPixels pixels(screen);
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels.At(screen.left + x, screen.top + y) != strip.At(frame * width + x, y)) ++mismatches;
  return mismatches;
}

// Only a count of exactly 0 ends the wait, so a control of the wrong size, which gives -1, runs
// into the timeout.
bool WaitForFrame(HWND control, const STRIPPIXELS& strip, int frame, DWORD timeoutMs) {
  return WaitUntil([&] { return FrameMismatches(control, strip, frame) == 0; }, timeoutMs);
}

CSkinnedLauncher::CSkinnedLauncher(const char* name, const char* program) : folder_(name) {
  std::string source = BinaryPath(program);
  size_t slash = source.find_last_of('\\');
  exeName_ = source.substr(slash + 1);
  program_ = folder_.File(exeName_.c_str());
  CopyFileA(source.c_str(), program_.c_str(), FALSE);
}

bool CSkinnedLauncher::AddFile(const char* fixture, const char* relative) {
  std::string target = folder_.File(relative);
  MakeFolders(target);
  return CopyFileA(SkinFixture(fixture).c_str(), target.c_str(), FALSE) != FALSE;
}

HWND CSkinnedLauncher::Start(const std::string& loriat, const std::string& sections) {
  return Launch(loriat, sections) ? WaitForWindow() : nullptr;
}

HWND CSkinnedLauncher::WaitForWindow() {
  window_ = process_.WaitForWindow(kSkinTimeout);
  return window_;
}

bool CSkinnedLauncher::Launch(const std::string& loriat, const std::string& sections) {
  // The user file is named after the program with the four characters of ".exe" replaced, so
  // tovanel.exe reads tovanel.ini.
  std::string userFile = folder_.File((exeName_.substr(0, exeName_.size() - 4) + ".ini").c_str());
  // A profile file keeps the first of two equal keys: the folder is added only when the
  // test names none.
  std::string folder = loriat.find("SkinDirectory=") == std::string::npos ? "SkinDirectory=skin\r\n" : "";
  // The sections have to come last: a key written after another header would no longer belong to
  // [Loriat].
  if (!WriteWholeFile(userFile, "[Loriat]\r\nConfigIsReady=1\r\n" + folder + loriat + sections)) return false;
  return process_.Start(program_, "", folder_.Path());
}

long CSkinnedLauncher::Close() {
  if (window_) RequestClose(window_);
  return WaitForExit();
}

long CSkinnedLauncher::WaitForExit(DWORD timeoutMs) {
  DWORD code = 0;
  return process_.WaitForExit(timeoutMs, &code) ? static_cast<long>(code) : -1;
}

std::string ButtonSection(const char* name, const std::string& keys) {
  return std::string("[Loriat.Buttons.") + name + "]\r\n" + keys;
}

RECT ClientRectOf(HWND launcher, HWND control) {
  RECT rect = ScreenRect(control);
  // Passing two points converts both corners of the rectangle in one call; the null window stands
  // for screen coordinates.
  MapWindowPoints(nullptr, launcher, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

POINT CentreOf(HWND control) {
  RECT rect = ScreenRect(control);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void ParkPointer() { SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1); }
