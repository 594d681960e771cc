// A stand-in game client. It records the parameters it was started with and exits with
// a chosen code; what it does is set through its environment, which the launcher
// passes on:
//   TOVANEL_PROBE_LOG    file to write (default: this program's path and ".log")
//   TOVANEL_PROBE_MUTEX  a mutex name: the log says whether it exists at the start
//   TOVANEL_PROBE_HOLD   an event name: wait for it (at most 60 s) before exiting
//   TOVANEL_PROBE_EXIT   the exit code (default 0)
// The log is written whole under another name and then renamed, so a reader never
// sees half of it:
//   params=<the command line after the program's own name and the blanks after it>
//   mutex=present|absent   (only with TOVANEL_PROBE_MUTEX)
#include <windows.h>
#include <stdlib.h>

#include <string>

#include "tests/helpers/command_line_parameters.h"

namespace {

std::string Environment(const char* name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

bool WriteLog(const std::string& path, const std::string& text) {
  std::string part = path + ".part";
  HANDLE file = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return ok && MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  std::string log = Environment("TOVANEL_PROBE_LOG");
  if (log.empty()) {
    char own[MAX_PATH];
    GetModuleFileNameA(nullptr, own, sizeof(own));
    log = std::string(own) + ".log";
  }
  std::string text = "params=" + std::string(CommandLineParameters(GetCommandLineA())) + "\n";
  std::string mutexName = Environment("TOVANEL_PROBE_MUTEX");
  if (!mutexName.empty()) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
    text += mutex ? "mutex=present\n" : "mutex=absent\n";
    if (mutex) CloseHandle(mutex);
  }
  if (!WriteLog(log, text)) return 100;

  std::string hold = Environment("TOVANEL_PROBE_HOLD");
  if (!hold.empty()) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, hold.c_str());
    if (event) {
      WaitForSingleObject(event, 60000);
      CloseHandle(event);
    }
  }
  std::string code = Environment("TOVANEL_PROBE_EXIT");
  return code.empty() ? 0 : atoi(code.c_str());
}
