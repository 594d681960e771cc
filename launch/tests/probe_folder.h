#pragma once
// A folder where builds of the launcher stand-in run, and what they logged there.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/helpers/test_env.h"

extern const char kOldProbe[];  // version of update_probe_v1
extern const char kNewProbe[];  // version of update_probe_v2
constexpr DWORD kProbeTimeoutMs = 30000;

std::string ProbeBuild(int version);
std::string FileVersion(const std::string& path);
bool Exists(const std::string& path);

struct LOGLINE {
  std::string version, event, detail;
};

class CProbeFolder {
 public:
  explicit CProbeFolder(const char* name) : folder_(name) {}
  // The probes started themselves; the folder goes once none of them holds a file.
  ~CProbeFolder();
  CProbeFolder(const CProbeFolder&) = delete;
  CProbeFolder& operator=(const CProbeFolder&) = delete;

  const std::string& Path() const { return folder_.Path(); }
  std::string File(const char* name) const { return folder_.File(name); }
  bool Install(const std::string& build, const char* name);
  // The file the next "prepare" run receives as "tovanel.new", as a patch run would.
  std::string Delivery();
  bool Deliver(const std::string& build);
  // Runs a program of the folder there with the given arguments; its exit code.
  DWORD Run(const char* program, const std::string& arguments);
  std::string Version(const char* name) const { return FileVersion(File(name)); }

  std::vector<LOGLINE> Log() const;
  // The first line of that version and event, or null.
  const LOGLINE* Find(const std::vector<LOGLINE>& log, const char* version, const char* event) const;
  // Processes the probes started themselves are not ours to wait for: their log is.
  bool WaitFor(const char* version, const char* event, DWORD timeoutMs = kProbeTimeoutMs) const;

 private:
  CTestFolder folder_;
};
