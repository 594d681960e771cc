#pragma once
// The patch process: one job per patcher section on the worker thread, then the
// follow-up jobs (rename list, launcher update check, automatic client start).
//
// The launcher window's sequence: ValidatePatcherSection for every "Loriat.Patchers."
// section at creation; RegisterPatchJobs with followUps = PATCHFOLLOW_LAUNCHER, plus
// PATCHFOLLOW_AUTO_ENTER when "AutoEnter" is not 0; StartPatchRun when first shown;
// on PatchAborted run.workers->DropPending(); CancelAll and CWorkerMgr::Destroy on
// the way out. The window's PATCHEVENTS receive every event on the worker thread (see
// patch_events.h for how sections are counted). CancelAll ends a running transfer at
// once, even one whose server never answers, so a window that waits for the worker
// to become idle before it closes waits at most about a second.
#include <windows.h>
#include <stdint.h>

#include "patcher/patch_events.h"
#include "patcher/patch_job.h"
#include "config/config_records.h"
#include "patcher/patch_list.h"
#include "support/bvsvec.h"

class CWorkerMgr;

// Messages the patch run posts to the window.
constexpr UINT WM_PATCH_LAUNCHER_UPDATED = WM_APP + 3;  // close; the new launcher runs
constexpr UINT WM_PATCH_AUTO_ENTER = WM_APP + 4;        // start the client (a notice: the
                                                        // worker is idle when it arrives)
constexpr UINT WM_PATCH_RUN_END = WM_APP + 8;           // the sections and follow-ups are done
                                                        // (a notice, before the automatic start)

// Which follow-up jobs RegisterPatchJobs queues after the sections.
constexpr uint32_t PATCHFOLLOW_RENAME = 0x1;
constexpr uint32_t PATCHFOLLOW_UPDATE_CHECK = 0x2;
constexpr uint32_t PATCHFOLLOW_AUTO_ENTER = 0x4;
constexpr uint32_t PATCHFOLLOW_LAUNCHER = PATCHFOLLOW_RENAME | PATCHFOLLOW_UPDATE_CHECK;

// What the owner of a patch run (the launcher window, the operator tool) keeps. It
// must outlive the worker manager.
struct PATCHRUN {
  CWorkerMgr* workers;    // made by RegisterPatchJobs, destroyed by the owner
  PATCHRUNSTATE state;
  PATCHEVENTS events;     // copied into every job
  HWND window;            // receives the posted messages; may be null
  uint32_t sectionCount;  // sections queued (0 when none was)
  uint32_t followUps;     // PATCHFOLLOW_*
  // A job queued before the sections (the repair a start switch asks for), or none;
  // its discard routine frees its data when it is dropped.
  void (*firstJob)(HANDLE cancelEvent, void* data);
  void (*firstJobDiscard)(void* data);
  void* firstJobData;
};

// The valid patcher sections in configuration order; the list grows by one.
class CPatcherList : public BVSVEC<PATCHERCONFIG> {
 public:
  CPatcherList() : BVSVEC<PATCHERCONFIG>(1) {}
};

// The configuration check of a patcher section: null when it is valid, else the
// message that names the problem.
const char* CheckPatcherConfig(const PATCHERCONFIG& config);

// Reads the section "Loriat.Patchers." name and appends it when valid. An invalid
// one shows its message in an error box captioned with the patcher's name (owner
// window), empties the list and answers false: no further section is read.
bool ValidatePatcherSection(const char* name, HWND window, CPatcherList* sections);

// Every patcher section of the configuration, in order, without message boxes: on the
// first invalid section the list is emptied, *badName and *message tell which and why,
// and the result is false.
bool ReadPatcherSections(CPatcherList* sections, const char** badName, const char** message);

enum class PatchRegisterResult {
  Ok,               // the jobs are queued (possibly none)
  NoWorkerManager,  // show 1021 "Failed to create worker manager."
  NotRegistered,    // show 1022 "Failed to register patch process."
};

// Creates the worker manager without threads and queues one job per section and,
// when at least one was queued, the follow-up jobs chosen in run->followUps.
PatchRegisterResult RegisterPatchJobs(PATCHRUN* run, const PATCHERCONFIG* sections,
                                      size_t count);

enum class PatchStartResult {
  NoWorkers,  // nothing happens
  Complete,   // nothing queued: show 1029 "Patch process complete."
  Started,    // show 1023 "Starting patch process..."; one worker runs the jobs
};
PatchStartResult StartPatchRun(PATCHRUN* run);

// The routines of the jobs (worker thread).
void RunPatchSection(HANDLE cancelEvent, void* job);
void DiscardPatchJob(void* job);
void ApplyRenameList(HANDLE cancelEvent, void* run);
void CheckLauncherUpdate(HANDLE cancelEvent, void* run);

// Parses the section's list text of length bytes; a syntax error is reported as
// ListParseFailed with the line number and the WebList value.
bool ParsePatchList(PATCHJOB* job, char* text, size_t length, CPatchList* list);
