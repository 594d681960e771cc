// A stand-in for the launcher in self-update tests: it runs the same start-up step
// as the launcher, takes its single-instance mutex and, when asked, its patch run
// with the update check ("patch") or the update step alone ("prepare"), and writes
// what it did to "probe.log" in the current folder. Built twice with different
// version resources, so a test can tell the old and the new version apart.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/single_instance.h"
#include "config/config_init.h"
#include "launch/self_update.h"
#include "patcher/patch_process.h"
#include "patcher/worker_mgr.h"

namespace {

std::string OwnVersion() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "?";
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return "?";
  std::string block(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoA(path, 0, size, &block[0]) ||
      !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed)
    return "?";
  char text[64];
  wsprintfA(text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  return text;
}

// The command line without the program: what a restart must hand on unchanged.
const char* Arguments() {
  const char* line = GetCommandLineA();
  if (*line == '"') {
    const char* end = strchr(line + 1, '"');
    line = end ? end + 1 : line + strlen(line);
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

// One line per event, appended with one write so two probes can share the log.
void Log(const std::string& version, const char* event, const char* detail) {
  std::string line = version + "|" + event + "|" + detail + "\r\n";
  HANDLE file = CreateFileA("probe.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// "gate=NAME" (or "hold=NAME"): wait until the test sets the event NAME, so that it
// can act between the delivery and the update (or while the "will be restarted" box
// would be open). False without such an argument.
bool WaitAtGate(const char* arguments, const char* word) {
  const char* gate = strstr(arguments, word);
  if (!gate) return false;
  gate += strlen(word);
  size_t length = strcspn(gate, " \t");
  std::string name(gate, length);
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (!event) return false;
  WaitForSingleObject(event, 60000);
  CloseHandle(event);
  return true;
}

// The test may shorten the launcher's waits for held files; the setting reaches the
// installer and the restarted versions through the environment.
void TakeWaitLimit() {
  char text[16];
  DWORD length = GetEnvironmentVariableA("TOVANEL_PROBE_HELD_WAIT_MS", text, sizeof(text));
  if (length && length < sizeof(text)) SetHeldFileWaitLimit(static_cast<DWORD>(atoi(text)));
}

void IgnoreText(const char*, void*) {}
void IgnoreValue(uint32_t, void*) {}
void CountStatus(PatchStatus status, void* context) {
  if (status == PatchStatus::SectionComplete) ++*static_cast<unsigned*>(context);
}
void IgnoreProgress(uint32_t, uint32_t, void*) {}

// "patch": the launcher's patch run without its window, from the configuration
// beside the program, with the launcher update check after the sections (which asks
// the player with a message box when it has put a new version in place).
void RunPatch(const std::string& version) {
  if (!ConfigInit()) {
    Log(version, "patched", "no configuration");
    return;
  }
  CPatcherList sections;
  const char* badName = nullptr;
  const char* message = nullptr;
  unsigned completed = 0;
  PATCHRUN run = {};
  run.events = {IgnoreText, IgnoreValue, CountStatus, IgnoreProgress, IgnoreProgress, &completed};
  run.followUps = PATCHFOLLOW_UPDATE_CHECK;
  if (ReadPatcherSections(&sections, &badName, &message) &&
      RegisterPatchJobs(&run, sections.Items(), sections.Count()) == PatchRegisterResult::Ok) {
    if (StartPatchRun(&run) == PatchStartResult::Started) run.workers->WaitIdle(INFINITE);
  }
  if (run.workers) CWorkerMgr::Destroy(&run.workers);
  ConfigRelease();
  char detail[32];
  wsprintfA(detail, "%u", completed);
  Log(version, "patched", detail);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TakeWaitLimit();
  FinishLauncherUpdate(kLauncherUpdateFile);
  std::string version = OwnVersion();
  const char* arguments = Arguments();
  Log(version, "start", arguments);
  // The launcher's single instance, taken where the launcher takes it.
  HANDLE instance = nullptr;
  Log(version, "instance", EnsureSingleInstance(&instance) ? "1" : "0");
  if (strstr(arguments, "patch")) RunPatch(version);
  bool prepared = false;
  if (strstr(arguments, "prepare")) {
    // What the patch run does: the new version arrives as the update file. Moved,
    // not copied, so that the restarted version finds nothing new.
    if (MoveFileA("delivery\\tovanel.new", kLauncherUpdateFile)) {
      Log(version, "delivered", "");
      WaitAtGate(arguments, "gate=");
    }
    prepared = PrepareLauncherUpdate(kLauncherUpdateFile);
    Log(version, "prepared", prepared ? "1" : "0");
  }
  // The launcher keeps running while the player reads its "will be restarted" box,
  // or as long as the test holds it.
  if (!WaitAtGate(arguments, "hold=") && prepared) Sleep(800);
  ReleaseSingleInstance(&instance);
  Log(version, "exit", "");
  return 0;
}
