#pragma once
// Paths and processes for tests running under Wine.
#include <windows.h>
#include <string>

// The source tree and build tree as Windows paths (from TOVANEL_SOURCE_DIR and
// TOVANEL_BINARY_DIR, which ctest sets as Unix paths).
std::string SourcePath(const char* relative);
std::string BinaryPath(const char* relative);
// A Unix path as Wine sees it ("Z:\...").
std::string WinePath(const std::string& unixPath);

// A fresh empty folder below the temporary folder, removed with its contents when
// the object goes away.
class CTestFolder {
 public:
  explicit CTestFolder(const char* name);
  ~CTestFolder();
  CTestFolder(const CTestFolder&) = delete;
  CTestFolder& operator=(const CTestFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const char* relative) const { return path_ + "\\" + relative; }

 private:
  std::string path_;
};

// Makes a fresh folder this process's temporary folder (TMP and TEMP) while the object
// lives, so that files another process leaves in the shared one are not taken for this
// process's own.
class CPrivateTempFolder {
 public:
  CPrivateTempFolder();
  ~CPrivateTempFolder();
  CPrivateTempFolder(const CPrivateTempFolder&) = delete;
  CPrivateTempFolder& operator=(const CPrivateTempFolder&) = delete;

 private:
  std::string savedTmp_, savedTemp_;
  bool hadTmp_, hadTemp_;
  CTestFolder folder_;
};

bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool ReadWholeFile(const std::string& path, std::string* bytes);
bool RemoveTree(const std::string& path);

// Starts a program; the process handle is returned in *process (caller closes).
bool StartProcess(const std::string& commandLine, const char* folder, HANDLE* process,
                  DWORD* processId);
// Waits for the exit code; false on time-out (the process is then killed).
bool WaitExitCode(HANDLE process, DWORD timeoutMs, DWORD* exitCode);
// Runs a program to its end and returns its exit code (or -1 on failure/time-out),
// capturing standard output and error together when output is given.
int RunProcess(const std::string& commandLine, const char* folder, DWORD timeoutMs,
               std::string* output = nullptr);

// Waits up to timeoutMs for every process this one started, and every process those
// started, to end; false if one still runs. A test that had the shell open a program
// waits for it, so that the program's window cannot take the next test's focus.
bool WaitForChildProcesses(DWORD timeoutMs);

// Seconds from a QueryPerformanceCounter reading until now (benchmarks).
double SecondsSince(const LARGE_INTEGER& start);
// The performance counter in seconds: the difference of two readings is the time
// between them (benchmarks).
double NowSeconds();
