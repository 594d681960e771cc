// A stand-in for an operator's switch program (a two-state button's external program).
// It appends one line with its parameters to "<its own path>.log" and exits with the
// number in "<its own path>.code" when that file exists, else with its last parameter
// (0 without parameters).
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/helpers/command_line_parameters.h"

namespace {

std::string ReadSmallFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char buffer[64] = "";
  DWORD got = 0;
  ReadFile(file, buffer, sizeof(buffer) - 1, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

void AppendLine(const std::string& path, const std::string& line) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int main() {
  char own[MAX_PATH];
  GetModuleFileNameA(nullptr, own, sizeof(own));
  std::string parameters = CommandLineParameters(GetCommandLineA());
  AppendLine(std::string(own) + ".log", parameters + "\n");
  std::string code = ReadSmallFile(std::string(own) + ".code");
  if (!code.empty()) return atoi(code.c_str());
  size_t last = parameters.find_last_of(' ');
  return atoi(parameters.c_str() + (last == std::string::npos ? 0 : last + 1));
}
