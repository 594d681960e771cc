// tovanel-tool patch CONFIG GAMEDIR: a configuration's whole patch process in a game
// folder, without a window. Every status is printed as the launcher window shows it.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "app/download_text.h"
#include "app/tool/tool_commands.h"
#include "app/tool/tool_config.h"
#include "app/tool/tool_files.h"
#include "config/config_init.h"
#include "config/config_keys.h"
#include "patcher/handlers/archive_handler.h"
#include "patcher/handlers/vorn_han.h"
#include "patcher/patch_process.h"
#include "patcher/patch_signature.h"
#include "patcher/worker_mgr.h"
#include "support/file_stream.h"
#include "support/text.h"

namespace {

const char kUsage[] =
    "usage: tovanel-tool patch CONFIG GAMEDIR\n"
    "  Runs the patch process of CONFIG (an INI or BIni file with the launcher's\n"
    "  sections) in the game folder GAMEDIR against the configured servers.\n"
    "  Every failure is printed with what the system says about its cause.\n"
    "  Exit code 0 when every patcher section completed, 1 otherwise.\n";

// The window's texts for each status: null shows nothing. "%s" is the status name,
// a second argument the status value.
const char* StatusFormat(PatchStatus status, uint32_t value, bool developer) {
  switch (status) {
    case PatchStatus::Getting: return "Getting %s...";
    case PatchStatus::GetFailed: return "Failed to get %s";
    case PatchStatus::StateWriteFailed: return "Failed to write %s";
    case PatchStatus::StateOpenFailed: return "Failed to open %s";
    case PatchStatus::ListParseFailed: return "Failed to parse %s on line %u";
    case PatchStatus::NoHandler: return "No handler for %s";
    case PatchStatus::SectionComplete:
      return developer ? "Patch process complete at %lu." : "Patch process complete.";
    case PatchStatus::Creating: return "Creating %s...";
    case PatchStatus::CreateFailed: return "Failed to create %s";
    case PatchStatus::Writing: return "Writing %s...";
    case PatchStatus::WriteFailed: return "Failed to write %s";
    case PatchStatus::Unpacking: return "Unpacking %s...";
    case PatchStatus::UnpackFailed: return "Failed to unpack %s";
    case PatchStatus::Processing: return "Processing %s...";
    case PatchStatus::ProcessFailed:
      return value ? "Failed to process %s (%X)" : "Failed to process %s";
    case PatchStatus::Opening: return "Opening %s...";
    case PatchStatus::OpenFailed: return "Failed to open %s";
    case PatchStatus::Committing: return "Committing %s...";
    case PatchStatus::CommitFailed: return "Failed to commit %s";
    case PatchStatus::Deleting: return "Deleting %s...";
    case PatchStatus::HandleFailed: return "Failed to handle %s (%X)";
    case PatchStatus::NotSigned: return "%s is not signed by the operator";
    case PatchStatus::GotWebPage: return "Received a web page instead of %s";
    case PatchStatus::Retrying: return "Connection lost, trying %s again (%u)...";
    default: return nullptr;
  }
}

// Whether the status reports a failure whose value is an error code (the window
// shows none of them; the tool prints their text).
bool CarriesErrorCode(PatchStatus status) {
  // ListParseFailed is left out because its value is a line number, which must not be looked up as
  // an error.
  switch (status) {
    case PatchStatus::GetFailed:
    case PatchStatus::StateWriteFailed:
    case PatchStatus::StateOpenFailed:
    case PatchStatus::CreateFailed:
    case PatchStatus::WriteFailed:
    case PatchStatus::UnpackFailed:
    case PatchStatus::ProcessFailed:
    case PatchStatus::OpenFailed:
    case PatchStatus::CommitFailed:
    case PatchStatus::HandleFailed: return true;
    default: return false;
  }
}

// The system's message for code (Windows errors, WinINet's own, and the HTTP status
// codes), without its line end; empty when the system has none.
void SystemErrorText(uint32_t code, char* text, size_t size) {
  // No arguments are passed, so inserts such as "%1" in a message have to be left as they are. The
  // width mask replaces the message's own line breaks, which keeps the output on one line.
  const DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  DWORD length = FormatMessageA(flags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text,
                                static_cast<DWORD>(size), nullptr);
  // Finds WinINet only if the process has it loaded already. The handle adds no reference, so
  // there is nothing to free.
  HMODULE wininet = GetModuleHandleA("wininet.dll");
  if (!length && wininet)
    length = FormatMessageA(flags | FORMAT_MESSAGE_FROM_HMODULE, wininet, code, 0, text,
                            static_cast<DWORD>(size), nullptr);
  // A failed FormatMessageA does not promise a terminated buffer, and TrimRight needs a string.
  if (!length) text[0] = 0;
  TrimRight(text);
}

// Whose code a failure carries. The in-house codes have the customer bit (the patch
// family's 0xA0xxxxxx); the handlers' own small codes come with the process and
// handle failures only; the rest are the system's (Windows, WinINet, HTTP status).
bool IsSystemErrorCode(PatchStatus status, uint32_t code) {
  if (code & 0x20000000u) return false;
  bool handlerCode = status == PatchStatus::ProcessFailed || status == PatchStatus::HandleFailed;
  return !(handlerCode && code <= 0xFFFF);
}

// The handlers' own codes in words.
const char* HandlerCodeText(uint32_t code) {
  switch (code) {
    case HANCODE_BADFLAGS: return "the patch list gives the entry flags the handler does not know";
    case HANCODE_BADTARGET: return "the section's \"PakFile\" cannot be used as the archive to patch";
    case HANCODE_UNSAFENAME: return "an entry's name would leave the game folder, so it was refused";
    case HANCODE_NOMEMORY: return "out of memory";
    default: return "";
  }
}

// " (error 112: There is not enough space on the disk.)", " (HTTP status 404)" or
// " (A0000007)": what the system says about a failure's code. When the status text
// shows the code already, only ": " and the text, if there is one. Codes that are not
// the system's get no system text: the system would explain another number.
void DescribeErrorCode(PatchStatus status, uint32_t code, bool codeShown, char* out, size_t size) {
  char text[512] = "";
  if (IsSystemErrorCode(status, code)) SystemErrorText(code, text, sizeof(text));
  else if (!(code & 0x20000000u)) CopyTruncate(text, HandlerCodeText(code), sizeof(text));
  if (codeShown) {
    _snprintf(out, size, text[0] ? ": %s" : "", text);
    out[size - 1] = 0;
    return;
  }
  char number[40];
  if ((code & 0xFFFF0000u) == 0x80190000u)
    _snprintf(number, sizeof(number), "HTTP status %u", code & 0xFFFF);
  else if (code <= 0xFFFF)
    _snprintf(number, sizeof(number), "error %u", code);
  else
    _snprintf(number, sizeof(number), "%08X", code);
  number[sizeof(number) - 1] = 0;
  _snprintf(out, size, text[0] ? " (%s: %s)" : " (%s)", number, text);
  out[size - 1] = 0;
}

// What the window keeps between events; written by the worker thread only.
struct TOOLDISPLAY {
  char name[128];
  uint32_t value;
  bool valueFresh;  // SetValue came after the last status
  int lastStatus;
  uint32_t finished;  // SectionComplete and SectionPassed
  bool developer;
  bool failed;
  bool plainDownloadText;
  DOWNLOADMETER meter;  // of the current download
  bool progressShown;   // a line of the current download was printed
  DWORD lastProgressTick;
  uint32_t lastProgressDone, lastProgressTotal;
  // Set by OnTotalProgress and printed as the "[done/total]" in front of each status line.
  uint32_t sectionDone, sectionTotal;
  PATCHRUN* run;
};

TOOLDISPLAY g_display;
// Global because the console handler receives no context pointer and still has to reach the
// workers.
PATCHRUN g_run;

void OnSetText(const char* text, void* context) {
  TOOLDISPLAY* display = static_cast<TOOLDISPLAY*>(context);
  CopyTruncate(display->name, text, sizeof(display->name));
  display->lastStatus = 0;
}

void OnSetValue(uint32_t value, void* context) {
  TOOLDISPLAY* display = static_cast<TOOLDISPLAY*>(context);
  display->value = value;
  display->valueFresh = true;
  display->lastStatus = 0;
}

void OnStatus(PatchStatus status, void* context) {
  TOOLDISPLAY* display = static_cast<TOOLDISPLAY*>(context);
  if (static_cast<int>(status) == display->lastStatus) return;
  display->lastStatus = static_cast<int>(status);
  bool valueFresh = display->valueFresh;
  display->valueFresh = false;
  switch (status) {
    case PatchStatus::Downloading:
      ResetDownloadMeter(&display->meter);
      display->progressShown = false;
      break;
    case PatchStatus::SectionComplete:
    case PatchStatus::SectionPassed: ++display->finished; break;
    case PatchStatus::PatchAborted:
      // The window drops the rest of the run.
      display->failed = true;
      display->run->workers->DropPending();
      printf("Patch process aborted.\n");
      return;
    case PatchStatus::GetFailed:
    case PatchStatus::StateWriteFailed:
    case PatchStatus::StateOpenFailed:
    case PatchStatus::ListParseFailed:
    case PatchStatus::NoHandler:
    case PatchStatus::CreateFailed:
    case PatchStatus::WriteFailed:
    case PatchStatus::UnpackFailed:
    case PatchStatus::ProcessFailed:
    case PatchStatus::OpenFailed:
    case PatchStatus::CommitFailed:
    case PatchStatus::NotSigned:
    case PatchStatus::GotWebPage: display->failed = true; break;
    default: break;
  }
  const char* format = StatusFormat(status, display->value, display->developer);
  if (!format) return;
  char text[1024];
  if (status == PatchStatus::SectionComplete)
    _snprintf(text, sizeof(text), format, static_cast<unsigned long>(display->value));
  else
    _snprintf(text, sizeof(text), format, display->name, display->value);
  text[sizeof(text) - 1] = 0;
  char reason[640] = "";
  if (status == PatchStatus::NotSigned) {
    _snprintf(reason, sizeof(reason), " (%s)", SignatureFailureText(display->value));
    reason[sizeof(reason) - 1] = 0;
  } else if (valueFresh && display->value && CarriesErrorCode(status))
    DescribeErrorCode(status, display->value,
                      status == PatchStatus::ProcessFailed || status == PatchStatus::HandleFailed,
                      reason, sizeof(reason));
  printf("[%u/%u] %s%s\n", display->sectionDone, display->sectionTotal, text, reason);
  fflush(stdout);
}

// A terminal and a log file read best with few lines: one when a file starts (with
// the bytes it goes on from), one every kProgressLineMs while it downloads, and the
// last when it is complete.
constexpr DWORD kProgressLineMs = 5000;

void OnFileProgress(uint32_t done, uint32_t total, void* context) {
  TOOLDISPLAY* display = static_cast<TOOLDISPLAY*>(context);
  if (display->lastStatus != static_cast<int>(PatchStatus::Downloading)) return;
  DWORD now = GetTickCount();
  SampleDownloadMeter(&display->meter, done, total, now);
  bool last = total && done == total;
  if (display->progressShown && !last && now - display->lastProgressTick < kProgressLineMs) return;
  if (display->progressShown && done == display->lastProgressDone && total == display->lastProgressTotal)
    return;
  display->progressShown = true;
  display->lastProgressTick = now;
  display->lastProgressDone = done;
  display->lastProgressTotal = total;
  // As the window's status line shows it.
  char text[512];
  if (display->plainDownloadText)
    _snprintf(text, sizeof(text), "%s - %lu/%lu", display->name, static_cast<unsigned long>(done),
              static_cast<unsigned long>(total));
  else
    FormatDownloadText(nullptr, display->name, display->meter, done, total, text, sizeof(text));
  text[sizeof(text) - 1] = 0;
  printf("        %s\n", text);
  fflush(stdout);
}

void OnTotalProgress(uint32_t done, uint32_t total, void* context) {
  TOOLDISPLAY* display = static_cast<TOOLDISPLAY*>(context);
  display->sectionDone = done;
  display->sectionTotal = total;
}

// The system calls this on a thread of its own while RunPatch waits for the workers. Returning
// TRUE marks Ctrl+C as handled, so the process is not ended on the spot and RunPatch can clean up
// and print its summary.
BOOL WINAPI OnConsoleBreak(DWORD) {
  printf("Cancelling...\n");
  fflush(stdout);
  if (g_run.workers) g_run.workers->CancelAll();
  return TRUE;
}

int RunPatch(const char* config, const char* gameFolder) {
  if (!LoadToolConfiguration(config, true)) return 1;
  if (!SetCurrentDirectoryA(gameFolder)) {
    fprintf(stderr, "tovanel-tool: cannot enter the game folder %s\n", gameFolder);
    return 1;
  }
  CPatcherList sections;
  const char* badName = nullptr;
  const char* message = nullptr;
  if (!ReadPatcherSections(&sections, &badName, &message)) {
    fprintf(stderr, "tovanel-tool: patcher %s: %s\n", badName, message);
    return 1;
  }
  g_display.developer = IsDevMode();
  g_display.plainDownloadText = GetPlainDownloadText();
  g_display.run = &g_run;
  g_run.events = {OnSetText, OnSetValue, OnStatus, OnFileProgress, OnTotalProgress, &g_display};
  // The launcher's own follow-ups (its update, the client start) belong to the launcher.
  g_run.followUps = PATCHFOLLOW_RENAME;
  switch (RegisterPatchJobs(&g_run, sections.Items(), sections.Count())) {
    case PatchRegisterResult::NoWorkerManager:
      printf("Failed to create worker manager.\n");
      return 1;
    case PatchRegisterResult::NotRegistered:
      printf("Failed to register patch process.\n");
      CWorkerMgr::Destroy(&g_run.workers);
      return 1;
    case PatchRegisterResult::Ok: break;
  }
  SetConsoleCtrlHandler(OnConsoleBreak, TRUE);
  if (g_run.workers->IsQueueEmpty()) {
    printf("Patch process complete.\n");
  } else {
    printf("Starting patch process...\n");
    fflush(stdout);
    StartPatchRun(&g_run);
    // Idle once the worker has run every job (or the rest was dropped).
    g_run.workers->WaitIdle(INFINITE);
  }
  CWorkerMgr::Destroy(&g_run.workers);
  SetConsoleCtrlHandler(OnConsoleBreak, FALSE);
  bool complete = g_display.finished == g_run.sectionCount;
  printf("%u of %u patcher sections completed.\n", g_display.finished, g_run.sectionCount);
  if (IsExistingFile("tovanel.new")) printf("A new launcher arrived as tovanel.new.\n");
  ConfigRelease();
  return complete ? 0 : 1;
}

}  // namespace

int RunPatchCommand(int argc, char** argv) {
  // The count includes argv[0]. Exit code 2 keeps wrong usage apart from a patch that did not
  // complete.
  if (argc != 3) {
    fputs(kUsage, stderr);
    return 2;
  }
  return RunPatch(argv[1], argv[2]);
}
