// watch-launcher PROGRAM FOLDER SHOT.bmp [SECONDS]
//
// Starts the launcher PROGRAM in FOLDER and watches it as a player would: prints every
// status text its window shows, and once the patch run is over ("Patch process
// complete.", or a failure text that stays) saves the window's pixels to SHOT.bmp,
// closes the window with a close request and waits for the process. The exit code is
// the launcher's; 2 when it shows no window, 3 when the run does not end in SECONDS
// (default 120) or ends with a failure.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/helpers/launcher_window.h"

namespace {

const char kComplete[] = "Patch process complete.";
constexpr DWORD kFailureSettleMs = 2000;

bool IsFailure(const std::string& text) { return text.compare(0, 7, "Failed ") == 0; }

// Prints the texts as they change; true when the run completed.
bool WatchStatus(HWND window, DWORD timeoutMs, bool* finished) {
  std::string last;
  DWORD started = GetTickCount();
  DWORD changed = started;
  *finished = false;
  while (IsWindow(window)) {
    std::string text = ControlText(window, IDC_STATUSBAR);
    if (text != last) {
      last = text;
      changed = GetTickCount();
      if (!text.empty()) {
        printf("  status: %s\n", text.c_str());
        fflush(stdout);
      }
    }
    if (text == kComplete) {
      *finished = true;
      return true;
    }
    if (IsFailure(text) && GetTickCount() - changed >= kFailureSettleMs) {
      *finished = true;
      return false;
    }
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(2);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  static char buffer[1 << 14];
  setvbuf(stdout, buffer, _IOFBF, sizeof(buffer));
  if (argc < 4) {
    fprintf(stderr, "usage: watch-launcher PROGRAM FOLDER SHOT.bmp [SECONDS]\n");
    return 2;
  }
  DWORD timeoutMs = (argc > 4 ? static_cast<DWORD>(atoi(argv[4])) : 120) * 1000;
  CLauncherProcess launcher;
  if (!launcher.Start(argv[1], "", argv[2])) {
    fprintf(stderr, "watch-launcher: cannot start %s\n", argv[1]);
    return 2;
  }
  HWND window = launcher.WaitForWindow(30000);
  if (!window) {
    fprintf(stderr, "watch-launcher: the launcher shows no window\n");
    return 2;
  }
  printf("  window: \"%s\"\n", ControlText(window).c_str());
  bool finished = false;
  bool complete = WatchStatus(window, timeoutMs, &finished);
  // Let the last text and the bar be painted before the picture.
  Sleep(300);
  CScreenPixels pixels(ScreenRect(window));
  if (pixels.SaveBitmap(argv[3])) printf("  screenshot: %s\n", argv[3]);
  printf("  closing the window (a close request, as its close box sends)\n");
  fflush(stdout);
  RequestClose(window);
  DWORD code = 0;
  if (!launcher.WaitForExit(60000, &code)) {
    fprintf(stderr, "watch-launcher: the launcher did not end\n");
    return 3;
  }
  printf("  launcher exit code: %lu\n", static_cast<unsigned long>(code));
  fflush(stdout);
  if (!finished || !complete) return 3;
  return static_cast<int>(code);
}
