#include "app/patch_display.h"

#include <stdarg.h>
#include <stdio.h>

#include <atomic>

#include "app/critical_section.h"
#include "app/download_text.h"
#include "app/launcher_controls.h"
#include "support/message.h"
#include "config/config_keys.h"
#include "patcher/worker_mgr.h"
#include "resources/resource_ids.h"
#include "support/system.h"
#include "support/text.h"
#include "ui/progress_operations.h"
#include "ui/status_line.h"

namespace {

struct EVENTSTATE {
  // Written by the worker right before its synchronous send.
  char statusName[128];
  uint32_t statusValue;
  uint32_t fileDone, fileTotal;
  uint32_t totalDone, totalTotal;
  // Also read by SetStatusText at any time on the window thread.
  std::atomic<int> lastStatus;
  // Window thread only.
  uint32_t finishedSections;
  uint32_t lastCompleteValue;  // the value of the last SectionComplete
  bool cancelled;              // the window stopped the run (CancelPatchDisplay)
  DOWNLOADMETER meter;  // of the current download
  // Guarded by LauncherLock().
  char pending[512];
  bool pendingFlag;
};

EVENTSTATE g_events;

constexpr int kDownloading = static_cast<int>(PatchStatus::Downloading);

HINSTANCE StringsOf(HWND window) {
  return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
}

void LoadText(HWND window, UINT id, char* buffer, int size) {
  if (LoadStringA(StringsOf(window), id, buffer, size) <= 0) buffer[0] = '\0';
}

void SetStatusTextV(HWND window, const char* format, va_list args) {
  char text[1024];
  vsnprintf(text, sizeof(text), format, args);
  text[sizeof(text) - 1] = '\0';
  SetStatusText(window, text);
}

void ShowStatusText(HWND window, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetStatusTextV(window, format, args);
  va_end(args);
}

// Clearing lastStatus makes the next status count as new. Without it, two files in a row that both
// report Getting would send only one message, and the second name would not be shown.
void OnSetText(const char* text, void*) {
  CopyTruncate(g_events.statusName, text, sizeof(g_events.statusName));
  g_events.lastStatus = 0;
}

void OnSetValue(uint32_t value, void*) {
  g_events.statusValue = value;
  g_events.lastStatus = 0;
}

void OnStatus(PatchStatus status, void* context) {
  int code = static_cast<int>(status);
  // A repeated code is dropped before the send, so the worker does not wait on the window for
  // nothing.
  if (code == g_events.lastStatus) return;
  g_events.lastStatus = code;
  SendMessageA(static_cast<HWND>(context), WM_PATCH_STATUS, 0, 0);
}

void OnFileProgress(uint32_t done, uint32_t total, void* context) {
  g_events.fileDone = done;
  g_events.fileTotal = total;
  SendMessageA(static_cast<HWND>(context), WM_PATCH_PROGRESS, 0, 0);
}

void OnTotalProgress(uint32_t done, uint32_t total, void* context) {
  g_events.totalDone = done;
  g_events.totalTotal = total;
  // A new entry starts its file part at zero. The nonzero total stands in until the next
  // OnFileProgress, so the bar shows 0 percent instead of running without a value.
  g_events.fileDone = 0;
  g_events.fileTotal = total;
  SendMessageA(static_cast<HWND>(context), WM_PATCH_PROGRESS, 0, 0);
}

// The text of a status, 0 for none. Every text takes the name, then the value.
UINT StatusTextId(PatchStatus status, uint32_t value, bool* failure) {
  *failure = false;
  switch (status) {
    case PatchStatus::Getting: return IDS_PATCH_GETTING;
    case PatchStatus::Creating: return IDS_PATCH_CREATING;
    case PatchStatus::Writing: return IDS_PATCH_WRITING;
    case PatchStatus::Unpacking: return IDS_PATCH_UNPACKING;
    case PatchStatus::Processing: return IDS_PATCH_PROCESSING;
    case PatchStatus::Opening: return IDS_PATCH_OPENING;
    case PatchStatus::Committing: return IDS_PATCH_COMMITTING;
    case PatchStatus::Deleting: return IDS_PATCH_DELETING;
    case PatchStatus::HandleFailed: return IDS_PATCH_HANDLE_FAILED;
    case PatchStatus::Retrying: return IDS_PATCH_RETRYING;
    default: break;
  }
  *failure = true;
  switch (status) {
    case PatchStatus::GetFailed: return IDS_PATCH_GET_FAILED;
    case PatchStatus::StateWriteFailed: return IDS_PATCH_WRITE_FAILED;
    case PatchStatus::StateOpenFailed: return IDS_PATCH_OPEN_FAILED;
    case PatchStatus::ListParseFailed: return IDS_PATCH_PARSE_FAILED;
    case PatchStatus::NoHandler: return IDS_PATCH_NO_HANDLER;
    case PatchStatus::CreateFailed: return IDS_PATCH_CREATE_FAILED;
    case PatchStatus::WriteFailed: return IDS_PATCH_WRITE_FAILED;
    case PatchStatus::UnpackFailed: return IDS_PATCH_UNPACK_FAILED;
    case PatchStatus::ProcessFailed:
      return value ? IDS_PATCH_PROCESS_FAILED_CODE : IDS_PATCH_PROCESS_FAILED;
    case PatchStatus::OpenFailed: return IDS_PATCH_OPEN_FAILED;
    case PatchStatus::CommitFailed: return IDS_PATCH_COMMIT_FAILED;
    case PatchStatus::NotSigned: return IDS_PATCH_NOT_SIGNED;
    case PatchStatus::GotWebPage: return IDS_PATCH_GOT_WEB_PAGE;
    default: break;
  }
  *failure = false;
  return 0;
}

// A failure text: the failures, and a handler's failure that the run survives (its
// text names a failure, but the bar and the taskbar are not marked).
bool ReportsFailure(PatchStatus status, bool failure) { return failure || status == PatchStatus::HandleFailed; }

// With "AutoEnter" 2 a failure is shown in a box, and the launcher closes.
void OnPatchFailure(HWND window) {
  // The caller has just set the failure text. As the status is no longer Downloading, that text
  // went straight to the status line, so the full text read below is the current one.
  if (GetAutoEnter() != 2) return;
  // The whole text: the status line may show it shortened.
  ShowErrorFormat(window, "%s", StatusLineFullText());
  PostMessageA(window, WM_CLOSE_REQUEST, 0, 0);
}

// The end of the whole run: "Patch process complete." (with the last section's index in
// developer mode), the bar and the taskbar full, whatever the last entry reported.
void ShowPatchRunComplete(HWND window, TaskbarProgress* taskbar, bool atValue) {
  if (atValue)
    SetStatusTextFormat(window, IDS_PATCH_COMPLETE_AT, static_cast<unsigned long>(g_events.lastCompleteValue));
  else
    SetStatusTextId(window, IDS_PATCH_COMPLETE);
  switch (GetProgressValueMode()) {
    case 0:
    case 1:
      ProgressSetValue(GetDlgItem(window, IDC_PROGRESSBAR), taskbar, 100, 100);
      break;
    default:
      ProgressReset(nullptr, taskbar);
      break;
  }
}

}  // namespace

void ResetPatchDisplay() {
  CCriticalSectionLock lock(LauncherLock());
  g_events.statusName[0] = '\0';
  g_events.statusValue = 0;
  g_events.fileDone = g_events.fileTotal = 0;
  g_events.totalDone = g_events.totalTotal = 0;
  g_events.lastStatus = 0;
  g_events.finishedSections = 0;
  g_events.lastCompleteValue = 0;
  g_events.cancelled = false;
  g_events.pending[0] = '\0';
  g_events.pendingFlag = false;
}

// The window becomes the context of the callbacks, so it must exist for as long as the worker can
// report.
PATCHEVENTS LauncherPatchEvents(HWND window) {
  return {OnSetText, OnSetValue, OnStatus, OnFileProgress, OnTotalProgress, window};
}

void SetStatusText(HWND window, const char* text) {
  if (g_events.lastStatus == kDownloading) {
    CCriticalSectionLock lock(LauncherLock());
    CopyTruncate(g_events.pending, text, sizeof(g_events.pending));
    // While a text waits, newer ones only replace it. Setting the timer again each time would
    // restart its 200 ms, and a steady stream of texts could put off the drawing without end.
    if (!g_events.pendingFlag) {
      g_events.pendingFlag = true;
      SetTimer(window, kStatusTimer, kStatusTimerMs, nullptr);
    }
  } else {
    {
      CCriticalSectionLock lock(LauncherLock());
      // Drops a download text still waiting; otherwise the next tick would draw it over the newer
      // text set below.
      if (g_events.pendingFlag) {
        g_events.pendingFlag = false;
        KillTimer(window, kStatusTimer);
      }
    }
    SetStatusLineText(window, IDC_STATUSBAR, text);
  }
  DebugTrace("%s\r\n", text);
}

void SetStatusTextId(HWND window, UINT id) {
  char text[1024];
  LoadText(window, id, text, sizeof(text));
  SetStatusText(window, text);
}

void SetStatusTextFormat(HWND window, UINT id, ...) {
  char format[1024];
  LoadText(window, id, format, sizeof(format));
  va_list args;
  va_start(args, id);
  SetStatusTextV(window, format, args);
  va_end(args);
}

void FlushPendingStatusText(HWND window) {
  char text[sizeof(g_events.pending)];
  {
    CCriticalSectionLock lock(LauncherLock());
    if (!g_events.pendingFlag) {
      // The timer runs while texts keep coming and stops at the first quiet tick.
      KillTimer(window, kStatusTimer);
      return;
    }
    g_events.pendingFlag = false;
    // Copied out under the lock, so the drawing below works on a text no other thread can change.
    CopyTruncate(text, g_events.pending, sizeof(text));
  }
  SetStatusLineText(window, IDC_STATUSBAR, text);
}

void CancelPatchDisplay() { g_events.cancelled = true; }

void ShowPatchStatus(HWND window, const PATCHRUN& run, TaskbarProgress* taskbar) {
  PatchStatus status = static_cast<PatchStatus>(g_events.lastStatus.load());
  const char* name = g_events.statusName;
  uint32_t value = g_events.statusValue;
  switch (status) {
    case PatchStatus::SectionComplete:
    case PatchStatus::SectionPassed:
      if (status == PatchStatus::SectionComplete) g_events.lastCompleteValue = value;
      // A section finishing shows nothing of its own: "complete" waits for the run's end.
      ++g_events.finishedSections;
      return;
    case PatchStatus::PatchAborted:
      if (run.workers) run.workers->DropPending();
      return;
    case PatchStatus::Downloading:
      ResetDownloadMeter(&g_events.meter);
      return;
    default:
      break;
  }
  bool failure = false;
  UINT id = StatusTextId(status, value, &failure);
  // What the job reports after the window stopped it is the stop, not a failure.
  if (g_events.cancelled && ReportsFailure(status, failure)) return;
  if (id) SetStatusTextFormat(window, id, name, value);
  if (!failure) return;
  ProgressError(GetDlgItem(window, IDC_PROGRESSBAR), taskbar);
  OnPatchFailure(window);
}

void ShowPatchRunEnd(HWND window, const PATCHRUN& run, TaskbarProgress* taskbar) {
  if (g_events.finishedSections < run.sectionCount) return;
  ShowPatchRunComplete(window, taskbar, IsDevMode());
}

void ShowPatchProgress(HWND window, TaskbarProgress* taskbar) {
  HWND bar = GetDlgItem(window, IDC_PROGRESSBAR);
  uint32_t totalTotal = g_events.totalTotal;
  if (totalTotal == 0) {
    ProgressIndeterminate(bar, taskbar);
    return;
  }
  uint8_t total = ProgressPercent(g_events.totalDone, totalTotal);
  switch (GetProgressValueMode()) {
    case 0:
      if (g_events.fileTotal == 0) {
        ProgressIndeterminate(bar, nullptr);
        ProgressSetValue(nullptr, taskbar, total, 100);
      } else {
        // The bar shows the file; the taskbar the section, with the file's share of
        // the current entry added.
        uint8_t file = ProgressPercent(g_events.fileDone, g_events.fileTotal);
        uint8_t share = static_cast<uint8_t>((100u * file / totalTotal) / 100u);
        ProgressSetValue(bar, nullptr, file, 100);
        ProgressSetValue(nullptr, taskbar, static_cast<uint32_t>(total) + share, 100);
      }
      break;
    case 1:
      ProgressSetValue(bar, taskbar, total, 100);
      break;
    default:
      break;
  }
  if (g_events.lastStatus != kDownloading) return;
  if (GetPlainDownloadText()) {
    ShowStatusText(window, "%s - %lu/%lu", g_events.statusName,
                   static_cast<unsigned long>(g_events.fileDone),
                   static_cast<unsigned long>(g_events.fileTotal));
    return;
  }
  SampleDownloadMeter(&g_events.meter, g_events.fileDone, g_events.fileTotal, GetTickCount());
  char text[512];
  FormatDownloadText(StringsOf(window), g_events.statusName, g_events.meter, g_events.fileDone,
                     g_events.fileTotal, text, sizeof(text));
  SetStatusText(window, text);
}

// Counts completed and passed sections since the last ResetPatchDisplay. It is a plain field, so
// call this on the window thread, where ShowPatchStatus raises it.
uint32_t FinishedSections() { return g_events.finishedSections; }

PatchStatus LastPatchStatus(const char** name, uint32_t* value) {
  *name = g_events.statusName;
  *value = g_events.statusValue;
  return static_cast<PatchStatus>(g_events.lastStatus.load());
}
