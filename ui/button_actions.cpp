/*
 * Turns a click on a launcher button into its action, one action at a time. RunButtonAction finds
 * the record by control ID, plays the click sound, then goes through fixed stages: a start or
 * message, the posted close, state changes, group handling and last the shortcut. Shell starts and
 * switch programs share the same splitting of the action data and the same filling of the shell
 * structure. Toggles and groups take their direction from the button's check state, and a counter
 * used on the window thread turns away clicks that arrive while an action still runs.
 */
#include "ui/button_actions.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "support/message.h"
#include "config/config_keys.h"
#include "config/config_records.h"
#include "launch/client_launch.h"
#include "launch/desktop_shortcut.h"
#include "launch/escape_decode.h"
#include "media/background_media.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/text.h"
#include "ui/action_data.h"
#include "ui/button_registry.h"
#include "ui/button_sounds.h"

namespace {

constexpr size_t kClassSize = 256;
constexpr int kMediaForegroundWaitForClick = 1;

// Window thread only: the actions running now (a client start pumps messages while
// the client runs, so clicks can arrive meanwhile).
int g_running = 0;

// Counts one running action for the length of a scope, so that each way out of RunButtonAction
// takes it back. Copying is barred because a copy would count down twice for one count up.
class CActionGuard {
 public:
  CActionGuard() { ++g_running; }
  ~CActionGuard() { --g_running; }
  CActionGuard(const CActionGuard&) = delete;
  CActionGuard& operator=(const CActionGuard&) = delete;
};

// The file class of a handler: for ".ext" the class registered for it, when it can be
// read; otherwise the handler text itself.
void HandlerClass(const char* handler, char* buffer, size_t size) {
  // The call takes the buffer's size here and writes back the text's length, so it gets a copy and
  // size stays good for the fallback. An extension with no readable class, or an empty one, ends
  // in that fallback.
  LONG length = static_cast<LONG>(size);
  if (handler[0] == '.' && RegQueryValueA(HKEY_CLASSES_ROOT, handler, buffer, &length) == ERROR_SUCCESS &&
      buffer[0])
    return;
  CopyTruncate(buffer, handler, size);
}

// Stores borrowed pointers: file, parameters and classBuffer (kClassSize bytes) must live until
// ShellExecuteExA has returned. The structure is cleared here, so callers set the show command and
// further mask bits afterwards.
void PrepareShellStart(HWND launcher, const char* file, const char* parameters, const char* handler,
                       char* classBuffer, SHELLEXECUTEINFOA* info) {
  *info = SHELLEXECUTEINFOA{};
  info->cbSize = sizeof(*info);
  info->fMask = SEE_MASK_FLAG_NO_UI | (IsNetworkPath(file) ? SEE_MASK_CONNECTNETDRV : 0);
  info->hwnd = launcher;
  info->lpFile = file;
  info->lpParameters = parameters;
  if (handler[0]) {
    HandlerClass(handler, classBuffer, kClassSize);
    // Without this bit the shell ignores lpClass and chooses the class by the file itself.
    info->fMask |= SEE_MASK_CLASSNAME;
    info->lpClass = classBuffer;
  }
}

bool OpenThroughShell(HWND launcher, const BUTTONRECORD& record) {
  CAllocPtr file;
  const char* parameters = nullptr;
  if (!SplitActionData(record.actionData, &file, &parameters)) return false;
  char classBuffer[kClassSize];
  SHELLEXECUTEINFOA info;
  PrepareShellStart(launcher, file.as<char>(), parameters, record.actionHandler, classBuffer, &info);
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExA(&info) != FALSE;
}

bool StartClientFrom(const BUTTONRECORD& record, const CLIENTSTARTCONTEXT& start) {
  CAllocPtr file;
  const char* parameters = nullptr;
  if (!SplitActionData(record.actionData, &file, &parameters)) return false;
  return StartClient(start, record.actionType == BUTTON_START_AND_CLOSE, file.as<char>(), parameters);
}

void ShowActionMessage(HWND launcher, const char* data) {
  size_t size = strlen(data) + 1;
  CAllocPtr text(Allocate(size));
  size_t length = 0, errorAt = 0;
  if (!text || !DecodeEscapes(data, text.as<char>(), size, &length, &errorAt)) return;
  ShowMessage(launcher, text.as<char>(), MB_OK);
}

bool IsChecked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Check(HWND button, bool on) { SendMessageA(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// The new state is shown before the program runs and passed to it as "1" or "0"; the exit code
// then has the last word. An unchecked button is checked and passes "1": exit code 0 unchecks it
// again, 1 keeps it checked, a cancelled start brings back the unchecked state, and any other
// outcome leaves it checked.
void RunSwitch(HWND launcher, HWND button, const BUTTONRECORD& record) {
  bool previous = IsChecked(button);
  bool next = !previous;
  Check(button, next);
  switch (RunAndWait(launcher, record.actionData, record.actionHandler, next ? "1" : "0")) {
    case 0: Check(button, false); break;
    case 1: Check(button, true); break;
    case -2: Check(button, previous); break;
    default: break;  // the new state stays
  }
}

// Works from the configuration, so a group is hidden even when its own button has no window.
// Returning true for sections of other types too lets the enumeration reach the later groups.
bool CollapseProc(uint32_t, const char*, const char* name, void* launcher) {
  BUTTONCONFIG config;
  GetButton(name, &config);
  if (config.actionType != BUTTON_GROUP) return true;
  HWND window = static_cast<HWND>(launcher);
  ShowButtonGroup(window, config.actionData, false);
  HWND button = FindButtonByName(window, name);
  if (button) Check(button, false);
  return true;
}

}  // namespace

bool IsButtonActionRunning() { return g_running > 0; }

bool RunButtonAction(HWND launcher, int controlId, const CLIENTSTARTCONTEXT& start) {
  // A click delivered by the message loop of a running client start ends here, before any sound or
  // state change.
  if (g_running > 0) return false;
  HWND button = GetDlgItem(launcher, controlId);
  const BUTTONRECORD* found = button ? FindButtonRecord(controlId) : nullptr;
  if (!found) return false;
  CActionGuard guard;
  // Records live until the window's final destruction, after every action returned.
  const BUTTONRECORD& record = *found;
  const int type = record.actionType;

  const bool closes = type == BUTTON_OPEN_AND_CLOSE || type == BUTTON_CLOSE || type == BUTTON_START_AND_CLOSE;
  PlayButtonSound(SOUND_CLICK, closes && (GetMediaForegroundFlags() & kMediaForegroundWaitForClick));
  // Stays true for a plain close, which starts nothing and must still close; a failed start leaves
  // the launcher open.
  bool started = true;
  switch (type) {
    case BUTTON_OPEN:
    case BUTTON_OPEN_AND_CLOSE:
      started = OpenThroughShell(launcher, record);
      break;
    case BUTTON_START:
    case BUTTON_START_AND_CLOSE:
      started = StartClientFrom(record, start);
      break;
    case BUTTON_MESSAGE:
      ShowActionMessage(launcher, record.actionData);
      break;
    default:
      break;
  }
  // Posted, not sent: the window and the record are still used below, before the close is handled.
  if (closes && started) PostMessageA(launcher, WM_CLOSE, 0, 0);

  switch (type) {
    case BUTTON_MINIMIZE: ShowWindow(launcher, SW_MINIMIZE); break;
    case BUTTON_MEDIA_PLAY: MediaPlay(); break;
    case BUTTON_MEDIA_PAUSE: MediaPause(); break;
    case BUTTON_MEDIA_TOGGLE:
      if (IsChecked(button))
        MediaPause();
      else
        MediaPlay();
      // Flipped after the call above, which had to see the old state: checked means playing.
      Check(button, !IsChecked(button));
      break;
    case BUTTON_SOUNDS_TOGGLE:
      // Checked means the sounds are on.
      SetSoundsMuted(IsChecked(button));
      Check(button, !IsChecked(button));
      break;
    case BUTTON_SWITCH: RunSwitch(launcher, button, record); break;
    case BUTTON_REPAIR: PostMessageA(launcher, WM_BUTTON_REPAIR, 0, 0); break;
    default: break;
  }
  // A group button flips its own group and leaves the others as they are. Any other type closes
  // all groups, so an open menu folds up once one of its entries is used.
  if (type == BUTTON_GROUP) {
    bool show = !IsChecked(button);
    Check(button, show);
    ShowButtonGroup(launcher, record.actionData, show);
  } else {
    CollapseButtonGroups(launcher);
  }
  if (type == BUTTON_SHORTCUT) CreateDesktopShortcut(launcher, record.actionData);
  return true;
}

int RunAndWait(HWND launcher, const char* command, const char* handler, const char* extra) {
  CAllocPtr file;
  const char* commandParameters = nullptr;
  if (!SplitActionData(command, &file, &commandParameters)) return -1;
  CAllocPtr joined;
  // With the command "tool.exe /a" and extra "1" the program gets "/a 1"; with "tool.exe" alone it
  // gets "1".
  const char* parameters = commandParameters ? commandParameters : extra;
  if (commandParameters && extra) {
    joined.reset(Concatenate(commandParameters, strlen(commandParameters), " ", 1, extra, strlen(extra) + 1));
    if (!joined) return -1;
    parameters = joined.as<char>();
  }
  char classBuffer[kClassSize];
  SHELLEXECUTEINFOA info;
  PrepareShellStart(launcher, file.as<char>(), parameters, handler, classBuffer, &info);
  info.fMask |= SEE_MASK_NOCLOSEPROCESS;
  info.nShow = SW_SHOWMINNOACTIVE;
  if (!ShellExecuteExA(&info)) return GetLastError() == ERROR_CANCELLED ? -2 : -1;
  // The shell can succeed without giving a process, for example when a running program takes over
  // the document; there is then nothing to wait for.
  if (!info.hProcess) return -1;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  bool read = GetExitCodeProcess(info.hProcess, &code) != FALSE;
  CloseHandle(info.hProcess);
  // code is unsigned, so a program that exits with -2 has a very large value here and gives -1; it
  // cannot pass for a cancelled start.
  if (!read || code > 1) return -1;
  return static_cast<int>(code);
}

void ShowButtonGroup(HWND launcher, const char* list, bool show) {
  const char* name = list;
  while (*name) {
    const char* end = strchr(name, ';');
    size_t length = end ? static_cast<size_t>(end - name) : strlen(name);
    char buttonName[64];
    // Skips empty names, as in "A;;B", and names of 64 characters or more, which do not fit with
    // their terminator.
    if (length > 0 && length < sizeof(buttonName)) {
      memcpy(buttonName, name, length);
      buttonName[length] = '\0';
      HWND button = FindButtonByName(launcher, buttonName);
      if (button) ShowWindow(button, show ? SW_SHOW : SW_HIDE);
    }
    if (!end) break;
    name = end + 1;
  }
}

void CollapseButtonGroups(HWND launcher) { EnumerateButtons(CollapseProc, launcher); }
