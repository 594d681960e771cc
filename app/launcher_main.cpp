// The launcher process from its first instruction to its exit code.
#include "app/launcher_main.h"

#include <windows.h>
#include <objbase.h>
#include <string.h>

#include "app/first_run.h"
#include "app/repair_window.h"
#include "support/message.h"
#include "app/single_instance.h"
#include "app/vorn_app.h"
#include "config/config_init.h"
#include "config/config_keys.h"
#include "launch/self_update.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/command_line.h"
#include "support/system.h"
#include "support/temp_sweep.h"

namespace {

struct LAUNCHSWITCHES {
  bool firstRun;
  bool noWindow;
};

const char kHelpCaption[] = "Tovanel - Command Line Help";
const char kHelpText[] =
    "Tovanel: Universal Game Updater and Launcher\r\n"
    "\r\n"
    "Usage:\r\n"
    "\ttovanel [arguments]\r\n"
    "\r\n"
    "Arguments:\r\n"
    "\t-tovanel:noui\tSilent processing, does not show UI.\r\n"
    "\t-tovanel:firstrun\tInitializes missing components to defaults.\r\n"
    "\t-tovanel:repair\tChecks the game's files and repairs what is damaged.\r\n"
    "\t-help\tThis help text, implies `-tovanel:noui'.\r\n"
    "\r\n"
    "Other arguments may be provided for forwarding purposes.";

// Switches are whole arguments, compared with letter case; "--" ends them, and the
// help switch ends the examination. The program's own name is never a switch.
void ReadSwitches(int count, char** args, LAUNCHSWITCHES* out) {
  for (int i = 1; i < count; ++i) {
    const char* a = args[i];
    if (strcmp(a, "--") == 0) return;
    if (strcmp(a, "-tovanel:firstrun") == 0) {
      out->firstRun = true;
    } else if (strcmp(a, "-tovanel:repair") == 0) {
      RequestRepairAtStart();
    } else if (strcmp(a, "-tovanel:noui") == 0) {
      out->noWindow = true;
    } else if (strcmp(a, "-help") == 0 || strcmp(a, "-?") == 0) {
      MessageBoxA(nullptr, kHelpText, kHelpCaption, MB_ICONINFORMATION);
      out->noWindow = true;
      return;
    }
  }
}

// Configuration, single instance, first run and window; COM is initialised.
int RunConfigured(HINSTANCE instance, const LAUNCHSWITCHES& switches) {
  if (!ConfigInit()) {
    ShowMessage(nullptr, MessageId(IDS_CONFIG_INIT_FAILED), MB_ICONERROR);
    return 1;
  }
  int result = 1;
  HANDLE mutex = nullptr;
  if (!GetConfigIsReady()) {
    ShowMessage(nullptr, MessageId(IDS_CONFIG_NOT_READY), MB_ICONINFORMATION);
  } else if (EnsureSingleInstance(&mutex)) {
    if (switches.firstRun) InitializeMissingStateFiles();
    // What an ended launcher left in the temporary folder goes before the window makes
    // its own (the clip's copy, the fonts).
    if (!switches.noWindow) SweepStaleTempFiles();
    result = switches.noWindow ? 0 : RunLauncherWindow(instance);
    ReleaseSingleInstance(&mutex);
  }
  ConfigRelease();
  return result;
}

// False only when the command line cannot be split.
bool RunLauncher(HINSTANCE instance, int* result) {
  *result = 1;
  int count = 0;
  char** args = nullptr;
  if (!SplitCommandLine(GetCommandLineA(), &count, &args)) return false;
  LAUNCHSWITCHES switches = {};
  ReadSwitches(count, args, &switches);
  if (args) Free(args);

  if (FAILED(CoInitialize(nullptr))) {
    ShowMessage(nullptr, MessageId(IDS_COM_INIT_FAILED), MB_ICONERROR);
    return true;
  }
  *result = RunConfigured(instance, switches);
  CoUninitialize();
  return true;
}

}  // namespace

int LauncherMain() {
  SetAllocatorOptions(MEMOPT_LAUNCHER);
  SetFailureHandler(OnOutOfMemory, nullptr);
  // In installer mode this ends the process with exit code 0.
  FinishLauncherUpdate(kLauncherUpdateFile);

  int result = 1;
  // A command line that could not be split ends at once, without the memory report.
  if (!RunLauncher(GetModuleHandleA(nullptr), &result)) return 1;
  // A document opened with the shell just before the end (the developer dump) still
  // holds its copy of the request; give it a moment so it is not counted as a leak.
  WaitForShellOpens(3000);
  if (HasLeaks() || HasErrors()) ShowMemoryReport();
  return result;
}
