// Figures of the launcher window (not a test), one run each:
//   launcher_benchmark launcher PROGRAM FOLDER [LABEL]
//     the launcher started in FOLDER: milliseconds from the start to its first shown
//     window, to its first painted skinned window (its start button, control 1, shows
//     the normal frame of the program's built-in "START" strip on the screen; -1 for a
//     program without one), to its background clip's video on the screen (the video
//     window in the media window; -1 without one) and to "Patch process complete." in
//     its status line, and its peak working set then; the window is closed afterwards.
//   launcher_benchmark tool TOOL CONFIG FOLDER
//     "TOOL patch CONFIG FOLDER": milliseconds to its first line of output and to its
//     "Patch process complete." line, and its peak working set.
// Each prints one line for run_launcher_benchmark.sh, which runs both on the sample
// patch set: "LABEL shown painted clip complete peak" (LABEL "launcher" unless given)
// and "tool first complete peak" (ms, ms, ms, ms, bytes).
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "media/background_media.h"
#include "tests/helpers/launcher_window.h"
#include "ui/png_bitmap.h"

namespace {

const char kComplete[] = "Patch process complete.";

double Milliseconds(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

size_t PeakOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  return GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

// The normal frame of a start button strip: its colours and which of them are opaque
// (the button is cut to those with "ButtonTransparency").
struct STARTFRAME {
  int width = 0, height = 0;
  std::vector<uint32_t> colours;  // 0x00RRGGBB, top row first
  std::vector<bool> opaque;
};

std::vector<uint32_t> TopDownPixels(HBITMAP bitmap, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  if (GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
    pixels.clear();
  ReleaseDC(nullptr, screen);
  for (uint32_t& p : pixels) p &= 0x00FFFFFF;
  return pixels;
}

// Frame 0 of the program's built-in "START" strip (5 frames, as hot tracking has them).
STARTFRAME LoadStartFrame(const char* program) {
  STARTFRAME frame;
  HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return frame;
  HBITMAP alpha = nullptr;
  HBITMAP colour = LoadPngBitmap(module, "START", 0, &alpha);
  BITMAP size = {};
  if (colour && alpha && GetObjectA(colour, sizeof(size), &size)) {
    std::vector<uint32_t> colours = TopDownPixels(colour, size.bmWidth, size.bmHeight);
    std::vector<uint32_t> alphas = TopDownPixels(alpha, size.bmWidth, size.bmHeight);
    if (!colours.empty() && !alphas.empty()) {
      frame.width = size.bmWidth / 5;
      frame.height = size.bmHeight;
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
          frame.colours.push_back(colours[static_cast<size_t>(y) * size.bmWidth + x]);
          frame.opaque.push_back((alphas[static_cast<size_t>(y) * size.bmWidth + x] & 0xFF) == 0xFF);
        }
    }
  }
  if (colour) DeleteObject(colour);
  if (alpha) DeleteObject(alpha);
  FreeLibrary(module);
  return frame;
}

// The start button shows the frame on the screen.
bool StartButtonPainted(HWND window, const STARTFRAME& frame) {
  HWND button = GetDlgItem(window, IDOK);
  RECT rect;
  if (!button || !GetWindowRect(button, &rect) || rect.right - rect.left != frame.width ||
      rect.bottom - rect.top != frame.height)
    return false;
  CScreenPixels pixels(rect);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      size_t at = static_cast<size_t>(y) * frame.width + x;
      if (!frame.opaque[at]) continue;
      COLORREF shown = pixels.At(rect.left + x, rect.top + y);
      uint32_t rgb = (static_cast<uint32_t>(GetRValue(shown)) << 16) | (GetGValue(shown) << 8) | GetBValue(shown);
      if (rgb != frame.colours[at]) return false;
    }
  return true;
}

// The clip's video window (the media window's child) is on the screen.
bool ClipShown(HWND window) {
  HWND media = GetDlgItem(window, kBackgroundMediaId);
  HWND video = media ? GetWindow(media, GW_CHILD) : nullptr;
  return video && IsWindowVisible(video);
}

int MeasureLauncher(const char* program, const char* folder, const char* label) {
  STARTFRAME frame = LoadStartFrame(program);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  CLauncherProcess launcher;
  if (!launcher.Start(program, "", folder)) {
    fprintf(stderr, "cannot start %s\n", program);
    return 1;
  }
  HWND window = launcher.WaitForWindow(60000);
  double shown = Milliseconds(start);
  if (!window) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  double painted = -1;
  if (frame.width > 0) {
    while (!StartButtonPainted(window, frame) && Milliseconds(start) < 60000) Sleep(1);
    painted = Milliseconds(start);
  }
  // Only a launcher with a clip has a media window, from its creation on.
  double clip = -1;
  if (GetDlgItem(window, kBackgroundMediaId)) {
    while (GetDlgItem(window, kBackgroundMediaId) && !ClipShown(window) && Milliseconds(start) < 60000) Sleep(1);
    if (ClipShown(window)) clip = Milliseconds(start);
  }
  if (!WaitForStatusText(window, kComplete, 120000)) {
    fprintf(stderr, "the patch run did not complete: %s\n", ControlText(window, IDC_STATUSBAR).c_str());
    return 1;
  }
  double complete = Milliseconds(start);
  size_t peak = launcher.PeakWorkingSet();
  RequestClose(window);
  DWORD code = 0;
  if (!launcher.WaitForExit(60000, &code) || code != 0) {
    fprintf(stderr, "the launcher did not end with 0\n");
    return 1;
  }
  printf("%s %.0f %.0f %.0f %.0f %zu\n", label, shown, painted, clip, complete, peak);
  return 0;
}

int MeasureTool(const char* tool, const char* config, const char* folder) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string line = "\"" + std::string(tool) + "\" patch \"" + config + "\" \"" + folder + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION info = {};
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    fprintf(stderr, "cannot start %s\n", tool);
    return 1;
  }
  CloseHandle(writeEnd);
  CloseHandle(info.hThread);
  // The output is read on a thread; the peak is sampled here while the tool runs
  // (it reads as 0 once the process has ended).
  std::atomic<double> first(-1), complete(-1);
  std::thread reader([&] {
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      if (first < 0) first = Milliseconds(start);
      output.append(buffer, got);
      if (complete < 0 && output.find(kComplete) != std::string::npos) complete = Milliseconds(start);
    }
  });
  size_t peak = 0;
  while (WaitForSingleObject(info.hProcess, 5) == WAIT_TIMEOUT) {
    size_t now = PeakOf(info.hProcess);
    if (now > peak) peak = now;
  }
  reader.join();
  CloseHandle(readEnd);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  if (code != 0 || complete < 0) {
    fprintf(stderr, "the tool's patch run did not complete (exit code %lu)\n", static_cast<unsigned long>(code));
    return 1;
  }
  printf("tool %.0f %.0f %zu\n", first.load(), complete.load(), peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "launcher") == 0)
    return MeasureLauncher(argv[2], argv[3], argc == 5 ? argv[4] : "launcher");
  if (argc == 5 && strcmp(argv[1], "tool") == 0) return MeasureTool(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: launcher_benchmark launcher PROGRAM FOLDER [LABEL] | tool TOOL CONFIG FOLDER\n");
  return 2;
}
