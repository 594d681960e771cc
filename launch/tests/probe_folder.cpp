/*
 * Runs launcher builds in a test folder and reads back what they logged. A test copies a build in
 * with Install or Deliver, starts it with Run, and then uses WaitFor, Log and Find on "probe.log",
 * the only trace of processes that the probes start themselves. The log is read afresh on each
 * call, so no state is kept between calls. The destructor waits for such processes to let go of
 * their files before the folder is removed.
 */
#include "launch/tests/probe_folder.h"

const char kOldProbe[] = "1.0.0.1";
const char kNewProbe[] = "2.0.0.2";

std::string ProbeBuild(int version) {
  return BinaryPath(version == 1 ? "launch/update_probe_v1.exe" : "launch/update_probe_v2.exe");
}

std::string FileVersion(const std::string& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "";
  // The fixed version data read below points into this block, so the block must live until the
  // text is formatted.
  std::string block(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoA(path.c_str(), 0, size, &block[0]) ||
      !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &fixedSize))
    return "";
  char text[64];
  wsprintfA(text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  return text;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

CProbeFolder::~CProbeFolder() {
  const char* names[] = {"tovanel.exe", "tovanel.new", "tovanel.exe.tmp"};
  for (const char* name : names) {
    // Windows refuses write access to a running program's file with a sharing violation, so this
    // retries for about five seconds per name. Another error, such as a missing file, ends the
    // wait at once.
    for (int i = 0; i < 100; ++i) {
      HANDLE file = CreateFileA(File(name).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        break;
      }
      if (GetLastError() != ERROR_SHARING_VIOLATION) break;
      Sleep(50);
    }
  }
}

bool CProbeFolder::Install(const std::string& build, const char* name) {
  return CopyFileA(build.c_str(), File(name).c_str(), FALSE) != FALSE;
}

std::string CProbeFolder::Delivery() {
  // A repeated call finds the folder already there, so the result does not matter.
  CreateDirectoryA(File("delivery").c_str(), nullptr);
  return File("delivery\\tovanel.new");
}

bool CProbeFolder::Deliver(const std::string& build) {
  return CopyFileA(build.c_str(), Delivery().c_str(), FALSE) != FALSE;
}

DWORD CProbeFolder::Run(const char* program, const std::string& arguments) {
  HANDLE process = nullptr;
  std::string line = "\"" + File(program) + "\"";
  if (!arguments.empty()) line += " " + arguments;
  // 0xDEAD stands for a program that did not start, 0xBEEF for one without an exit code in time.
  if (!StartProcess(line, Path().c_str(), &process, nullptr)) return 0xDEAD;
  DWORD code = 0xDEAD;
  if (!WaitExitCode(process, kProbeTimeoutMs, &code)) code = 0xBEEF;
  CloseHandle(process);
  return code;
}

std::vector<LOGLINE> CProbeFolder::Log() const {
  std::string text;
  std::vector<LOGLINE> lines;
  if (!ReadWholeFile(File("probe.log"), &text)) return lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    // A last line without its line end may still be in the middle of being written, so it is left
    // for a later read.
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 2;
    size_t a = line.find('|');
    size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    // Only the first two bars split, so the detail may contain more of them.
    lines.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return lines;
}

const LOGLINE* CProbeFolder::Find(const std::vector<LOGLINE>& log, const char* version,
                                  const char* event) const {
  // The result points into the caller's vector and is valid only as long as that is.
  for (const LOGLINE& line : log)
    if (line.version == version && line.event == event) return &line;
  return nullptr;
}

bool CProbeFolder::WaitFor(const char* version, const char* event, DWORD timeoutMs) const {
  // Only the sleeps are counted, so reading the log makes the real wait somewhat longer.
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    std::vector<LOGLINE> log = Log();
    if (Find(log, version, event)) return true;
    Sleep(50);
  }
  return false;
}
