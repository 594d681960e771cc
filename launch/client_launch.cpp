#include "launch/client_launch.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

#include "support/message.h"
#include "config/config_keys.h"
#include "launch/client_wait.h"
#include "launch/secret_buffer.h"
#include "resources/resource_ids.h"
#include "support/file_stream.h"
#include "support/text.h"

namespace {

// Appends text at *at; false when it and the final NUL do not fit.
bool Append(char* buffer, size_t size, size_t* at, const char* text, size_t length) {
  // *at stays below size, so the subtraction cannot wrap, and the comparison keeps one byte for
  // the NUL. With size 10 and *at 4, five characters fit and six do not.
  if (length >= size - *at) return false;
  memcpy(buffer + *at, text, length);
  *at += length;
  buffer[*at] = '\0';
  return true;
}
bool Append(char* buffer, size_t size, size_t* at, const char* text) {
  return Append(buffer, size, at, text, strlen(text));
}

// Writes as many stars as the secret has characters, so the masked text fits or fails exactly as
// the real one does.
bool AppendMask(char* buffer, size_t size, size_t* at, size_t length) {
  if (length >= size - *at) return false;
  memset(buffer + *at, '*', length);
  *at += length;
  buffer[*at] = '\0';
  return true;
}

HINSTANCE WindowInstance(HWND window) {
  HINSTANCE instance = window ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) : nullptr;
  return instance ? instance : GetModuleHandleA(nullptr);
}

}  // namespace

bool FormatClientParameters(const CLIENTARGUMENTS& a, bool masked, char* parameters) {
  const size_t size = CLIENT_PARAMETERS_SIZE;
  size_t at = 0;
  // Terminated from the start: when a later piece does not fit, the buffer still holds the pieces
  // before it as a valid string.
  parameters[0] = '\0';
  // The same text wvsprintfA makes of the two formats, checked for room instead of cut.
  if (!a.login) return Append(parameters, size, &at, a.forwarded) && Append(parameters, size, &at, a.extra);
  if (!Append(parameters, size, &at, a.forwarded) || !Append(parameters, size, &at, "-t:") ||
      !Append(parameters, size, &at, a.information))
    return false;
  // The secret follows the information without a space. With forwarded "x ", information "i",
  // secret "pw", user "bob" and extra "1" the text is "x -t:ipw bob 1", or "x -t:i** bob 1" when
  // masked.
  bool secret = masked ? AppendMask(parameters, size, &at, strlen(a.secret)) : Append(parameters, size, &at, a.secret);
  return secret && Append(parameters, size, &at, " ") && Append(parameters, size, &at, a.userName) &&
         Append(parameters, size, &at, " ") && Append(parameters, size, &at, a.extra);
}

bool IsNetworkPath(const char* path) {
  if (path[0] != '\\' || path[1] != '\\') return false;
  if (path[2] != '?') return true;
  return path[3] == '\\' && (path[4] | 0x20) == 'u' && (path[5] | 0x20) == 'n' && (path[6] | 0x20) == 'c' &&
         path[7] == '\\';
}

void GetExecutableClass(char* buffer, size_t size) {
  LONG length = static_cast<LONG>(size);
  // length goes in as the buffer size and comes back as the size of the value. An empty value is
  // treated like a missing one.
  if (RegQueryValueA(HKEY_CLASSES_ROOT, ".exe", buffer, &length) == ERROR_SUCCESS && buffer[0]) return;
  CopyTruncate(buffer, "exefile", size);
}

void ShowClientStartFailed(HWND window, const char* clientPath, const char* shownParameters, DWORD error) {
  char reason[1024];
  // Inserts are ignored because system messages may hold placeholders and no arguments are passed
  // for them.
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reason, sizeof(reason), nullptr))
    reason[0] = '\0';
  char format[256];
  if (LoadStringA(WindowInstance(window), IDS_CLIENT_START_FAILED, format, sizeof(format)) <= 0) format[0] = '\0';
  char text[4096];
  // The resource text is the format, so it may use at most these three strings, in this order.
  // Longer results are cut to the buffer.
  snprintf(text, sizeof(text), format, clientPath, shownParameters, reason);
  ShowMessage(window, text, MB_ICONERROR);
}

bool LaunchClient(HWND window, bool closeAfterStart, const char* clientPath,
                  const CLIENTARGUMENTS& arguments, PFNWAITFORCLIENT wait) {
  CSecretBuffer<CLIENT_PARAMETERS_SIZE> parameters;
  if (!FormatClientParameters(arguments, false, parameters.get())) {
    char shown[CLIENT_PARAMETERS_SIZE];
    // This fails for the same lengths, but leaves the part that did fit, and that is what the
    // message shows.
    FormatClientParameters(arguments, true, shown);
    ShowClientStartFailed(window, clientPath, shown, ERROR_INSUFFICIENT_BUFFER);
    return false;
  }

  char executableClass[256];
  GetExecutableClass(executableClass, sizeof(executableClass));
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  if (IsNetworkPath(clientPath)) info.fMask |= SEE_MASK_CONNECTNETDRV;
  info.hwnd = window;
  info.lpFile = clientPath;
  info.lpParameters = parameters.get();
  info.nShow = SW_SHOWNORMAL;
  info.lpClass = executableClass;

  CHandle mutex;
  const char* mutexName = GetLaunchMutex();
  // Created before the client starts, so it already exists when the client runs, and kept in scope
  // through the wait. An empty name means no mutex.
  if (mutexName[0]) mutex.Attach(CreateMutexA(nullptr, FALSE, mutexName));

  if (!ShellExecuteExA(&info)) {
    // Read at once, before another call can replace it.
    DWORD error = GetLastError();
    if (error == ERROR_CANCELLED) return false;
    char shown[CLIENT_PARAMETERS_SIZE];
    FormatClientParameters(arguments, true, shown);
    ShowClientStartFailed(window, clientPath, shown, error);
    return false;
  }
  // Wiped here and not at the end of the function, because the wait below may last long and the
  // shell no longer needs the text.
  parameters.Wipe();
  // The shell can succeed without handing back a process; there is then nothing to wait for, and
  // the launch counts as failed without a message.
  if (!info.hProcess) return false;
  CHandle process(info.hProcess);
  if (!closeAfterStart) (wait ? wait : WaitForClient)(window, process.get());
  return true;
}
