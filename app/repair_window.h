#pragma once
// The launcher window's side of the repair: a repair button's click, the start switch
// "-tovanel:repair", the offer of a repair when a GRF patch or the client start finds
// the game archive damaged, and the repair's progress and result on the status line
// and the bar. The repair runs as a job on the window's worker, so nothing else runs
// meanwhile and the client start waits for it as it waits for patching.
#include <windows.h>

#include "patcher/patch_process.h"

class CWorkerMgr;
struct TaskbarProgress;

// Sent by the repair job to the window (wParam 0, lParam a REPAIRWINDOWEVENT).
constexpr UINT WM_REPAIR_EVENT = WM_APP + 5;
// Posted to the window: offer the repair of the archive named by the last failure.
constexpr UINT WM_REPAIR_OFFER = WM_APP + 7;

// The start switch: the repair runs before the patch sections.
void RequestRepairAtStart();

// Makes run's first job the repair when the switch asked for it and the repair is
// configured.
void QueueRepairAtStart(PATCHRUN* run, HWND window, const CPatcherList& patchers);

// A repair button was clicked: the repair is queued on the worker, unless it is not
// configured (the status line says so) or a job runs (the box of 1042, as for a start).
void OnRepairButton(HWND window, CWorkerMgr* workers, const CPatcherList& patchers);

// WM_REPAIR_EVENT: "Checking..." and "Repairing..." with the bar, then the result.
void ShowRepairEvent(HWND window, TaskbarProgress* taskbar, LPARAM event);

// After the window showed a patch status: a GRF patch that failed on a damaged main
// archive posts WM_REPAIR_OFFER (when the repair is configured).
void NoticeDamagedArchive(HWND window, const CPatcherList& patchers);
// WM_REPAIR_OFFER: the box; Yes queues the repair.
void OfferRepair(HWND window, CWorkerMgr* workers, const CPatcherList& patchers);

// Before a client start (control ID of a start button): when the repair is configured,
// the worker is idle and an archive of the patcher sections cannot be opened, the box
// offers the repair instead of the start. True when the start must not go on.
bool OfferRepairBeforeStart(HWND window, int controlId, CWorkerMgr* workers, const CPatcherList& patchers);
