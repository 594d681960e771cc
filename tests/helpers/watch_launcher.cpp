// watch-launcher PROGRAM FOLDER SHOT.bmp [SECONDS] [--login NAME PASSWORD]
// watch-launcher --attach PROGRAM SHOT.bmp [SECONDS]
//
// Starts the launcher PROGRAM in FOLDER, or with --attach waits for the window of a
// launcher that something else started from PROGRAM (a full path), and watches it as
// a player would: prints every status text its window shows, and once the patch run
// is over ("Patch process complete.", or a failure text that stays) saves the
// window's pixels to SHOT.bmp, closes the window with a close request and waits for
// the process. With --login it first logs in as a player: types NAME and PASSWORD
// into the fields and ticks the check box (the picture shows them), then presses
// ENTER, which starts the client, and waits for the window to hide and to come back.
// The exit code is the launcher's; 2 when it shows no window, 3 when the run does
// not end in SECONDS (default 120) or ends with a failure, 4 when the login does not
// start the client.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/helpers/launcher_window.h"
#include "tests/helpers/wait_until.h"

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

// Close to what a player sees: every 2 ms.
constexpr DWORD kWatchPollMs = 2;

// Types into a field as a player does: a click gives it the focus.
bool TypeInto(HWND window, int id, const char* text) {
  HWND field = GetDlgItem(window, id);
  if (!field) return false;
  Click(field);
  return WaitUntil([&] { return FocusedControl(window) == field; }, 5000, kWatchPollMs) && TypeText(window, text);
}

bool FillLogin(HWND window, const char* name, const char* password) {
  if (!TypeInto(window, IDC_USERNAME, name) || !TypeInto(window, IDC_PASSWORD, password)) return false;
  HWND box = GetDlgItem(window, IDC_CHECKSAVE);
  if (!box) return false;
  Click(box);
  if (!WaitUntil([&] { return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000, kWatchPollMs)) return false;
  printf("  login: typed \"%s\" and a password, ticked the check box\n", name);
  return WaitUntil([&] { return ControlText(window, IDC_PASSWORD).size() == strlen(password); }, 5000, kWatchPollMs);
}

// ENTER in the password field runs the default button: the client starts, the
// launcher hides while it runs and comes back once it has ended.
bool StartClient(HWND window) {
  if (!PressKey(window, VK_RETURN)) return false;
  printf("  login: pressed ENTER\n");
  if (!WaitUntil([&] { return !IsWindowVisible(window) || IsIconic(window); }, 30000, kWatchPollMs)) return false;
  printf("  the launcher stepped aside while the client ran\n");
  if (!WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }, 60000, kWatchPollMs)) return false;
  printf("  the client ended; the launcher is back\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static char buffer[1 << 14];
  setvbuf(stdout, buffer, _IOFBF, sizeof(buffer));
  // The attached form has no folder: its arguments line up with the other form's.
  const bool attach = argc > 1 && strcmp(argv[1], "--attach") == 0;
  if (attach) {
    --argc;
    ++argv;
  }
  if (argc < (attach ? 3 : 4)) {
    fprintf(stderr, "usage: watch-launcher PROGRAM FOLDER SHOT.bmp [SECONDS] [--login NAME PASSWORD]\n"
                    "       watch-launcher --attach PROGRAM SHOT.bmp [SECONDS]\n");
    return 2;
  }
  const char* shot = argv[attach ? 2 : 3];
  const int seconds = attach ? 3 : 4;
  DWORD timeoutMs =
      (argc > seconds && argv[seconds][0] != '-' ? static_cast<DWORD>(atoi(argv[seconds])) : 120) * 1000;
  const char* loginName = nullptr;
  const char* loginPassword = nullptr;
  for (int i = 4; i + 2 < argc; ++i)
    if (strcmp(argv[i], "--login") == 0) {
      loginName = argv[i + 1];
      loginPassword = argv[i + 2];
    }
  CLauncherProcess launcher;
  if (attach ? !launcher.Attach(argv[1], 60000) : !launcher.Start(argv[1], "", argv[2])) {
    fprintf(stderr, attach ? "watch-launcher: no launcher window of %s\n" : "watch-launcher: cannot start %s\n",
            argv[1]);
    return 2;
  }
  HWND window = attach ? launcher.Window() : launcher.WaitForWindow(30000);
  if (!window) {
    fprintf(stderr, "watch-launcher: the launcher shows no window\n");
    return 2;
  }
  printf("  window: \"%s\"\n", ControlText(window).c_str());
  bool finished = false;
  bool complete = WatchStatus(window, timeoutMs, &finished);
  bool loggedIn = !loginName || (complete && FillLogin(window, loginName, loginPassword));
  // Let the last text and the bar be painted before the picture.
  Sleep(300);
  CScreenPixels pixels(ScreenRect(window));
  if (pixels.SaveBitmap(shot)) printf("  screenshot: %s\n", shot);
  if (loginName && loggedIn) loggedIn = StartClient(window);
  if (!loggedIn) fprintf(stderr, "watch-launcher: the login did not start the client\n");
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
  if (!loggedIn) return 4;
  return static_cast<int>(code);
}
