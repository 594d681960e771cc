/*
 * Gives tests their paths, temporary folders, whole-file reads and writes, child processes and
 * clock. Source and binary paths come from environment variables and are turned into Wine's drive
 * form. Test folders are emptied and made on construction and removed on destruction, both through
 * the same recursive delete. Processes are either started and left to the caller, or run to their
 * end with their output collected; both kinds can be ended through one timed wait that kills on
 * time-out.
 */
#include "tests/helpers/test_env.h"

#include <stdlib.h>
#include <tlhelp32.h>

#include <vector>

namespace {

// An unset variable makes the path relative to the current folder. With the root /src and "a/b"
// the result is Z:\src\a\b; a null or empty relative part gives the root alone.
std::string FromEnvironment(const char* variable, const char* relative) {
  const char* root = getenv(variable);
  std::string path = WinePath(root ? root : ".");
  if (relative && *relative) {
    path += "\\";
    path += relative;
  }
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

// Only absolute Unix paths change, as Wine maps drive Z: to the Unix root by default: /home/x
// becomes Z:\home\x. Empty and other paths come back as they are, slashes included.
std::string WinePath(const std::string& unixPath) {
  if (unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string SourcePath(const char* relative) { return FromEnvironment("TOVANEL_SOURCE_DIR", relative); }
std::string BinaryPath(const char* relative) { return FromEnvironment("TOVANEL_BINARY_DIR", relative); }

CTestFolder::CTestFolder(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  path_ = std::string(temp) + "tovanel-" + name + "-" + std::to_string(GetCurrentProcessId());
  // A folder left by an earlier process with the same id would otherwise bring its old files
  // along. Two objects with the same name in one process share a path, so the second empties the
  // first one's folder.
  RemoveTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
}

CTestFolder::~CTestFolder() { RemoveTree(path_); }

namespace {

// False also for an empty variable (length 0) and for one that doesn't fit, where the call returns
// the size needed; value is then left alone.
bool ReadVariable(const char* name, std::string* value) {
  char text[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
  if (length == 0 || length >= sizeof(text)) return false;
  value->assign(text, length);
  return true;
}

}  // namespace

CPrivateTempFolder::CPrivateTempFolder()
    : hadTmp_(ReadVariable("TMP", &savedTmp_)), hadTemp_(ReadVariable("TEMP", &savedTemp_)), folder_("temp") {
  // folder_ already exists here, made under the former temp path, because members are built before
  // this body runs.
  SetEnvironmentVariableA("TMP", folder_.Path().c_str());
  SetEnvironmentVariableA("TEMP", folder_.Path().c_str());
}

CPrivateTempFolder::~CPrivateTempFolder() {
  // A null value removes the variable, so one that was not saved is unset again.
  SetEnvironmentVariableA("TMP", hadTmp_ ? savedTmp_.c_str() : nullptr);
  SetEnvironmentVariableA("TEMP", hadTemp_ ? savedTemp_.c_str() : nullptr);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  // The wide sharing flags let a file be read while another process still has it open for writing.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != FALSE) && got > 0) bytes->append(buffer, got);
  CloseHandle(file);
  return ok;
}

// A missing path counts as success. Failures below a folder are not checked one by one: whatever
// stays behind makes the final RemoveDirectoryA fail.
bool RemoveTree(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileA refuses read-only files, so the attribute is cleared first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != FALSE;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      RemoveTree(path + "\\" + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryA(path.c_str()) != FALSE;
}

bool StartProcess(const std::string& commandLine, const char* folder, HANDLE* process,
                  DWORD* processId) {
  // CreateProcessA takes a non-const command line, so it gets a writable, terminated copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  *process = info.hProcess;
  if (processId) *processId = info.dwProcessId;
  return true;
}

// On time-out the process is killed, given up to 5 s to go, and exitCode stays unset. The handle
// remains the caller's to close.
bool WaitExitCode(HANDLE process, DWORD timeoutMs, DWORD* exitCode) {
  if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process, 259);
    WaitForSingleObject(process, 5000);
    return false;
  }
  return GetExitCodeProcess(process, exitCode) != FALSE;
}

// Returns the exit code, or -1 when the pipe or the process could not be made or the wait timed
// out. A null output leaves the child's streams alone.
int RunProcess(const std::string& commandLine, const char* folder, DWORD timeoutMs,
               std::string* output) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (output) {
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    // Only the write end is meant for the child, so the read end is taken out of inheritance.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  }
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
  }
  PROCESS_INFORMATION info = {};
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, output ? TRUE : FALSE, 0, nullptr,
                                folder, &startup, &info);
  // The parent must drop its own write end, or the read loop below would never see the pipe close.
  if (writeEnd) CloseHandle(writeEnd);
  if (!started) {
    if (readEnd) CloseHandle(readEnd);
    return -1;
  }
  CloseHandle(info.hThread);
  // The pipe is drained before the wait; a child that filled it would otherwise block and never
  // exit.
  if (output) {
    output->clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) output->append(buffer, got);
    CloseHandle(readEnd);
  }
  DWORD code = 0;
  bool ended = WaitExitCode(info.hProcess, timeoutMs, &code);
  CloseHandle(info.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

namespace {

// The processes below this one, opened for waiting (the caller closes the handles).
std::vector<HANDLE> OpenDescendants() {
  std::vector<HANDLE> handles;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return handles;
  std::vector<PROCESSENTRY32> all;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) all.push_back(entry);
  CloseHandle(snapshot);
  std::vector<DWORD> parents(1, GetCurrentProcessId());
  // The list grows while it is walked, so children, then their children, are found in turn. It is
  // indexed because push_back may move its storage.
  for (size_t i = 0; i < parents.size(); ++i)
    for (const PROCESSENTRY32& p : all) {
      if (p.th32ParentProcessID != parents[i] || p.th32ProcessID == parents[i]) continue;
      bool known = false;
      // Each id is taken once, which also ends the walk if reused ids form a loop of parents.
      for (DWORD id : parents) known = known || id == p.th32ProcessID;
      if (known) continue;
      parents.push_back(p.th32ProcessID);
      // A process that can't be opened is left out, but its children are still searched for, since
      // its id was added already.
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, p.th32ProcessID);
      if (process) handles.push_back(process);
    }
  return handles;
}

}  // namespace

bool WaitForChildProcesses(DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    std::vector<HANDLE> running = OpenDescendants();
    if (running.empty()) return true;
    DWORD waited = GetTickCount() - started;
    // All rounds share one time limit: with 5000 ms given and 1200 used, 3800 are left. The clamp
    // to 0 keeps the unsigned subtraction from turning into a huge wait.
    DWORD left = waited < timeoutMs ? timeoutMs - waited : 0;
    // One at a time: a process that ends may have started another meanwhile.
    DWORD result = WaitForSingleObject(running.front(), left);
    for (HANDLE h : running) CloseHandle(h);
    if (result != WAIT_OBJECT_0) return false;
  }
}

double NowSeconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// start must be a raw QueryPerformanceCounter value. Subtracting the integers before the
// conversion keeps short spans exact.
double SecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}
