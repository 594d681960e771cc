/*
 * Runs the repair of the game folder as a job on the launcher's worker and shows its progress and
 * result in the window. MakeRepairJob copies the settings and file names on the window thread.
 * RunRepairJob hands them to RunRepair on the worker and reports back through synchronous sends
 * that ShowRepairEvent displays. g_queued spans a job's life from queueing to its end or discard,
 * so a second one is not started meanwhile. A repair starts from the start switch, from a button,
 * or from an offer made when an archive turns out damaged.
 */
#include "app/repair_window.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "app/launcher_controls.h"
#include "app/patch_display.h"
#include "config/config_keys.h"
#include "patcher/grf/grf_archive.h"
#include "patcher/patch_signature.h"
#include "patcher/repair/repair_run.h"
#include "patcher/repair/repair_settings.h"
#include "patcher/worker_mgr.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/message.h"
#include "support/text.h"
#include "ui/button_registry.h"
#include "ui/progress_operations.h"

namespace {

bool g_repairAtStart = false;
// Atomic because the window thread sets and tests it while the worker clears it when the job ends.
std::atomic<bool> g_queued{false};

enum class WindowEvent { Phase, Progress, Done };

// Lives on the worker's stack and is valid just while the window handles the message; kind tells
// which other fields count. A Progress event carries Checking merely to fill phase, and report is
// set for Done alone.
struct REPAIRWINDOWEVENT {
  WindowEvent kind;
  RepairPhase phase;
  uint32_t percent;
  const REPAIRREPORT* report;
  const char* archive;  // the archive the closing note names, or null
};

// What the job needs, copied on the window thread: the job outlives nothing of the
// window's but the window handle, which stays valid while the worker runs.
struct REPAIRJOB {
  HWND window;
  char folder[MAX_PATH];
  char site[4][512];
  char names[32][MAX_PATH];  // skipped files, then the state files
  // Both lists share names: the state files start at names[skipCount], so every skipped file has
  // to be added before the first state file.
  size_t skipCount, stateCount;
  PATCHSIGNATUREKEY signature;  // the manifest must be signed with it when required
  uint32_t lastPercent;
};

// Must equal the first dimension of REPAIRJOB's names, since AddName checks against it before
// writing there.
constexpr size_t kMaxNames = 32;

void Send(REPAIRJOB* job, const REPAIRWINDOWEVENT& event) {
  // The send returns after the window has handled the event, which lets events and the report be
  // passed by pointer. A window thread that blocked waiting for the worker would deadlock here.
  SendMessageA(job->window, WM_REPAIR_EVENT, 0, reinterpret_cast<LPARAM>(&event));
}

void OnPhase(RepairPhase phase, void* context) {
  REPAIRJOB* job = static_cast<REPAIRJOB*>(context);
  // Each phase counts from 0 again. The window sets the bar to 0 on the Phase event itself, so a
  // first progress of 0 percent needs no send.
  job->lastPercent = 0;
  Send(job, {WindowEvent::Phase, phase, 0, nullptr, nullptr});
}

void OnProgress(uint64_t done, uint64_t total, void* context) {
  REPAIRJOB* job = static_cast<REPAIRJOB*>(context);
  // Rounds down: 1 of 3 gives 33. A total of 0 counts as 0 percent instead of dividing by zero.
  uint32_t percent = total ? static_cast<uint32_t>(done * 100 / total) : 0;
  if (percent > 100) percent = 100;
  if (percent == job->lastPercent) return;  // the window hears of each step once
  job->lastPercent = percent;
  Send(job, {WindowEvent::Progress, RepairPhase::Checking, percent, nullptr, nullptr});
}

bool AddName(REPAIRJOB* job, size_t* count, const char* name) {
  // An empty name or a full table is refused and leaves the count as it was.
  if (job->skipCount + job->stateCount >= kMaxNames || !name[0]) return false;
  CopyTruncate(job->names[job->skipCount + job->stateCount], name, MAX_PATH);
  ++*count;
  return true;
}

void RunRepairJob(HANDLE cancelEvent, void* data) {
  REPAIRJOB* job = static_cast<REPAIRJOB*>(data);
  const char* names[kMaxNames];
  // The request takes an array of pointers, and these point into the job, so the job must stay
  // allocated until RunRepair returns.
  for (size_t i = 0; i < kMaxNames; ++i) names[i] = job->names[i];
  REPAIRREQUEST request = {};
  request.site = {job->site[0], job->site[1], job->site[2], job->site[3]};
  request.folder = job->folder;
  request.cancelEvent = cancelEvent;
  request.events = {OnPhase, OnProgress, nullptr, job};
  request.repair = true;
  // The state files are never repaired as files: they get their numbers at the end.
  request.skip = names;
  // Covers both lists. With 4 skipped and 2 state files, skip sees all 6 names while stateFiles
  // starts at names[4] and sees 2.
  request.skipCount = job->skipCount + job->stateCount;
  request.stateFiles = names + job->skipCount;
  request.stateCount = job->stateCount;
  request.signature = job->signature;
  REPAIRREPORT* report = static_cast<REPAIRREPORT*>(Allocate(sizeof(REPAIRREPORT)));
  if (report) {
    RunRepair(request, report);
    Send(job, {WindowEvent::Done, RepairPhase::Committing, 100, report, nullptr});
    // The window has finished reading the report by now, because the Done send waited for it.
    Free(report);
  }
  Free(job);
  g_queued = false;
}

void DiscardRepairJob(void* data) {
  Free(data);
  g_queued = false;
}

// The launcher's own files below the game folder, by their names there.
void AddLauncherFiles(REPAIRJOB* job) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (!length || length >= sizeof(path)) return;
  size_t folder = strlen(job->folder);
  // The separator test keeps a sibling folder from matching: with the folder C:\Game,
  // C:\Game2\Run.exe has the same prefix but a 2 where the backslash must be.
  if (_strnicmp(path, job->folder, folder) != 0 || path[folder] != '\\') return;
  char* relative = path + folder + 1;
  AddName(job, &job->skipCount, relative);
  char* dot = strrchr(relative, '.');
  if (!dot) return;
  // For bin\Run.exe the stem is bin\Run, which gives bin\Run.ini and bin\Run.bini.
  size_t stem = static_cast<size_t>(dot - relative);
  char other[MAX_PATH];
  _snprintf(other, sizeof(other), "%.*s.ini", static_cast<int>(stem), relative);
  // _snprintf writes no terminator when the text fills the buffer.
  other[sizeof(other) - 1] = 0;
  AddName(job, &job->skipCount, other);
  _snprintf(other, sizeof(other), "%.*s.bini", static_cast<int>(stem), relative);
  other[sizeof(other) - 1] = 0;
  AddName(job, &job->skipCount, other);
  AddName(job, &job->skipCount, "tovanel.new");
}

// Null when memory runs out or the current directory does not fit. The caller owns the job until
// it is queued; after that RunRepairJob or DiscardRepairJob frees it. The zeroed memory supplies
// the starting counts and lastPercent.
REPAIRJOB* MakeRepairJob(HWND window, const CPatcherList& patchers) {
  REPAIRJOB* job = static_cast<REPAIRJOB*>(AllocateZeroed(sizeof(REPAIRJOB)));
  if (!job) return nullptr;
  job->window = window;
  DWORD length = GetCurrentDirectoryA(sizeof(job->folder), job->folder);
  if (!length || length >= sizeof(job->folder)) {
    Free(job);
    return nullptr;
  }
  // The current directory ends in a backslash when it is a drive's root; AddLauncherFiles expects
  // the folder without one.
  if (job->folder[length - 1] == '\\') job->folder[length - 1] = 0;
  REPAIRSITE site = ReadRepairSite();
  CopyTruncate(job->site[0], site.protocol, sizeof(job->site[0]));
  CopyTruncate(job->site[1], site.hosts, sizeof(job->site[1]));
  CopyTruncate(job->site[2], site.manifestPath, sizeof(job->site[2]));
  CopyTruncate(job->site[3], site.folderPath, sizeof(job->site[3]));
  ReadPatchSignatureKey(&job->signature);
  AddLauncherFiles(job);
  for (size_t i = 0; i < patchers.Count(); ++i) AddName(job, &job->stateCount, patchers[i].infFile);
  return job;
}

bool SubmitRepair(HWND window, CWorkerMgr* workers, const CPatcherList& patchers) {
  if (!workers || g_queued) return false;
  REPAIRJOB* job = MakeRepairJob(window, patchers);
  if (!job) return false;
  // Set before Submit: a job that finished quickly would otherwise clear the flag first, and it
  // would then stay set with nothing queued.
  g_queued = true;
  if (!workers->Submit(RunRepairJob, DiscardRepairJob, job)) {
    DiscardRepairJob(job);
    return false;
  }
  // The worker manager of a run that has finished has its thread still; one that
  // never started (nothing to patch) gets it now.
  if (workers->ThreadCount() == 0) workers->SetThreadCount(1);
  return true;
}

bool IsWorkerBusy(CWorkerMgr* workers) {
  // An empty queue is not enough, as the last job may have left it and still be running; the zero
  // wait asks about that without holding the window thread.
  return workers && (!workers->IsQueueEmpty() || workers->WaitIdle(0) == WAIT_TIMEOUT);
}

// The target archive of a patcher section ("PakFile" without its options).
void ArchiveName(const PATCHERCONFIG& patcher, char* out, size_t size) {
  // A value of data.grf?x becomes data.grf.
  CopyTruncate(out, patcher.pakFile, size);
  if (char* options = strchr(out, '?')) *options = 0;
}

// Failures with other codes do not count as damage, so they lead to no offer of a repair.
bool IsDamageCode(uint32_t code) {
  return code == static_cast<uint32_t>(GRF_E_DAMAGED) || code == static_cast<uint32_t>(GRF_E_VERSION) ||
         code == static_cast<uint32_t>(GRF_E_NAMEENCODING);
}

// The first archive of the sections that exists and cannot be opened, or -1. Only the
// header and where it puts the table are read (a truncated or overwritten archive, the
// common damage, is found at once); a start does not wait for a large table.
int FindUnreadableArchive(const CPatcherList& patchers) {
  for (size_t i = 0; i < patchers.Count(); ++i) {
    char name[MAX_PATH];
    ArchiveName(patchers[i], name, sizeof(name));
    DWORD attributes = GetFileAttributesA(name);
    // A missing archive is not a damaged one, and a section without an archive name has nothing to
    // test.
    if (!name[0] || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    GRFARCHIVE* archive = nullptr;
    RESULT result = GRF_OK;
    if (GrfOpenFile(name, GRF_READONLY | GRF_DEFERLOAD, &result, &archive)) {
      GrfClose(&archive);
      continue;
    }
    if (IsDamageCode(static_cast<uint32_t>(result))) return static_cast<int>(i);
  }
  return -1;
}

// Index into the patcher list, or -1 for no offer; carries the archive from NoticeDamagedArchive
// to OfferRepair across the posted message.
int g_offeredArchive = -1;

bool AskRepair(HWND window, const CPatcherList& patchers, int index) {
  char name[MAX_PATH];
  ArchiveName(patchers[static_cast<size_t>(index)], name, sizeof(name));
  return ShowMessageFormat(window, MB_YESNO | MB_ICONWARNING, MessageId(IDS_REPAIR_OFFER), name) == IDYES;
}

// ShowResult formats whichever text is chosen here with the report's subject as its argument.
UINT FailureText(RESULT result) {
  switch (result) {
    case REPAIR_E_MANIFEST:
    case REPAIR_E_UNSAFEPATH:
    case REPAIR_E_SIZE:
    case REPAIR_E_DUPLICATE: return IDS_REPAIR_MANIFEST_FAILED;
    case REPAIR_E_FETCH: return IDS_REPAIR_GET_FAILED;
    case REPAIR_E_MISMATCH: return IDS_REPAIR_MISMATCH;
    case REPAIR_E_ARCHIVE:
    case REPAIR_E_PLACE:
    case REPAIR_E_STATE: return IDS_REPAIR_WRITE_FAILED;
    case REPAIR_E_FOLDER: return IDS_REPAIR_FOLDER;
    case REPAIR_E_CANCELLED: return IDS_REPAIR_CANCELLED;
    case REPAIR_E_NOTCONFIGURED: return IDS_REPAIR_NOT_CONFIGURED;
    case REPAIR_E_NOTSIGNED: return IDS_PATCH_NOT_SIGNED;  // the subject is the manifest
    default: return IDS_REPAIR_FAILED;
  }
}

void ShowResult(HWND window, TaskbarProgress* taskbar, const REPAIRREPORT& report) {
  HWND bar = GetDlgItem(window, IDC_PROGRESSBAR);
  const unsigned count = static_cast<unsigned>(report.repaired);
  switch (report.outcome) {
    case RepairOutcome::Intact:
      SetStatusTextId(window, IDS_REPAIR_INTACT);
      ProgressSetValue(bar, taskbar, 100, 100);
      // The null bar leaves the window's bar full while the taskbar goes back to plain.
      ProgressReset(nullptr, taskbar);
      return;
    case RepairOutcome::Repaired:
      // The closing note says how an archive that could not be opened came back.
      if (report.archivesFetchedWhole)
        SetStatusTextFormat(window, IDS_REPAIR_DONE_WHOLE, count, report.archive);
      else if (report.archivesRebuilt)
        SetStatusTextFormat(window, IDS_REPAIR_DONE_REBUILT, count, report.archive);
      else
        SetStatusTextFormat(window, IDS_REPAIR_DONE, count);
      ProgressSetValue(bar, taskbar, 100, 100);
      ProgressReset(nullptr, taskbar);
      return;
    default:
      SetStatusTextFormat(window, FailureText(report.result), report.subject);
      ProgressError(bar, taskbar);
      return;
  }
}

}  // namespace

void RequestRepairAtStart() { g_repairAtStart = true; }

void QueueRepairAtStart(PATCHRUN* run, HWND window, const CPatcherList& patchers) {
  if (!g_repairAtStart || !IsRepairAvailable()) return;
  REPAIRJOB* job = MakeRepairJob(window, patchers);
  if (!job) return;
  // No Submit happens here: the job travels in run, and whichever of the two functions is called
  // with it frees it and clears the flag.
  g_queued = true;
  run->firstJob = RunRepairJob;
  run->firstJobDiscard = DiscardRepairJob;
  run->firstJobData = job;
}

void OnRepairButton(HWND window, CWorkerMgr* workers, const CPatcherList& patchers) {
  if (!IsRepairAvailable()) {
    SetStatusTextId(window, IDS_REPAIR_NOT_CONFIGURED);
    return;
  }
  if (g_queued) return;  // the one queued or running answers this click too
  if (IsWorkerBusy(workers)) {
    ShowMessage(window, MessageId(IDS_PATCH_WAIT), MB_ICONINFORMATION);
    return;
  }
  if (!SubmitRepair(window, workers, patchers)) SetStatusTextId(window, IDS_REPAIR_FAILED);
}

void ShowRepairEvent(HWND window, TaskbarProgress* taskbar, LPARAM lParam) {
  const REPAIRWINDOWEVENT* event = reinterpret_cast<const REPAIRWINDOWEVENT*>(lParam);
  HWND bar = GetDlgItem(window, IDC_PROGRESSBAR);
  switch (event->kind) {
    case WindowEvent::Phase:
      // Committing has no text of its own, so the previous text and the bar stay until the result
      // arrives.
      if (event->phase == RepairPhase::Committing) return;
      SetStatusTextId(window, event->phase == RepairPhase::Repairing ? IDS_REPAIR_REPAIRING : IDS_REPAIR_CHECKING);
      ProgressSetValue(bar, taskbar, 0, 100);
      return;
    case WindowEvent::Progress:
      ProgressSetValue(bar, taskbar, event->percent, 100);
      return;
    case WindowEvent::Done:
      ShowResult(window, taskbar, *event->report);
      return;
  }
}

void NoticeDamagedArchive(HWND window, const CPatcherList& patchers) {
  if (!IsRepairAvailable()) return;
  const char* name = nullptr;
  uint32_t value = 0;
  PatchStatus status = LastPatchStatus(&name, &value);
  // These are the failures whose value is checked for an archive's damage code and whose name is
  // compared with the sections' archives below.
  if (status != PatchStatus::OpenFailed && status != PatchStatus::ProcessFailed && status != PatchStatus::CommitFailed)
    return;
  if (!IsDamageCode(value)) return;
  for (size_t i = 0; i < patchers.Count(); ++i) {
    char archive[MAX_PATH];
    ArchiveName(patchers[i], archive, sizeof(archive));
    if (lstrcmpiA(archive, name) != 0) continue;
    g_offeredArchive = static_cast<int>(i);
    // Shown once the worker's event has returned: a box inside it would hold the worker.
    PostMessageA(window, WM_REPAIR_OFFER, 0, 0);
    return;
  }
}

void OfferRepair(HWND window, CWorkerMgr* workers, const CPatcherList& patchers) {
  int index = g_offeredArchive;
  // Taken before the box opens, because the box dispatches messages and another WM_REPAIR_OFFER
  // arriving meanwhile must not offer the same archive again.
  g_offeredArchive = -1;
  if (index < 0 || static_cast<size_t>(index) >= patchers.Count() || g_queued) return;
  // The failed run dropped what was queued; the repair follows the job that failed.
  if (AskRepair(window, patchers, index)) SubmitRepair(window, workers, patchers);
}

bool OfferRepairBeforeStart(HWND window, int controlId, CWorkerMgr* workers, const CPatcherList& patchers) {
  const BUTTONRECORD* record = FindButtonRecord(controlId);
  // Other buttons are let through at once, before any archive is opened.
  if (!record || (record->actionType != BUTTON_START && record->actionType != BUTTON_START_AND_CLOSE)) return false;
  if (!IsRepairAvailable() || g_queued || IsWorkerBusy(workers)) return false;
  int index = FindUnreadableArchive(patchers);
  if (index < 0) return false;
  if (AskRepair(window, patchers, index)) SubmitRepair(window, workers, patchers);
  // True after a No as well: the client is not started with an archive that cannot be opened.
  return true;
}
