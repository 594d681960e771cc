#pragma once
// The launcher window's side of the patch events: the status line, the progress bar
// and the taskbar progress, the finished sections, and the reaction to failures.
//
// The PATCHEVENTS callbacks run on the worker thread: they store their arguments and
// send WM_PATCH_STATUS or WM_PATCH_PROGRESS synchronously, so the window thread reads
// them while the worker waits. A Status equal to the last one is dropped unless
// SetText or SetValue came in between. Everything else runs on the window thread.
// There is one display per process.
#include <windows.h>
#include <stdint.h>

#include "patcher/patch_events.h"

struct PATCHRUN;
struct TaskbarProgress;

// Clears the event state: no status yet, nothing pending, no section finished.
void ResetPatchDisplay();
// The callbacks with window as their context.
PATCHEVENTS LauncherPatchEvents(HWND window);

// Shows a status text in the status line. While the last status is Downloading the
// line changes at most once per 200 ms (timer 2) and shows the newest text.
void SetStatusText(HWND window, const char* text);
void SetStatusTextId(HWND window, UINT id);
void SetStatusTextFormat(HWND window, UINT id, ...);
// Timer 2: the pending text, or the timer stops when none came.
void FlushPendingStatusText(HWND window);

// WM_PATCH_STATUS: the text of the last status, failures marked on the bar and the
// taskbar, finished sections counted (a finished section shows nothing), the queued
// jobs dropped after PatchAborted.
void ShowPatchStatus(HWND window, const PATCHRUN& run, TaskbarProgress* taskbar);
// WM_PATCH_RUN_END (a notice after the sections and their follow-ups, so the worker is
// idle): when every section finished, "Patch process complete." (with the last
// section's index in developer mode), and by "ProgressValueMode" the bar and the taskbar
// full (0 and 1) or the taskbar back to plain (other modes).
void ShowPatchRunEnd(HWND window, const PATCHRUN& run, TaskbarProgress* taskbar);
// The window stopped the run (a close while a job runs): from now on the cancelled
// job's failures are not shown: no text, no failure marks, no box.
void CancelPatchDisplay();
// WM_PATCH_PROGRESS: the bar and the taskbar by "ProgressValueMode", and the
// download's progress text.
void ShowPatchProgress(HWND window, TaskbarProgress* taskbar);

// The last status received with its text and number arguments (for a failure: the
// name that failed and its code). Window thread.
PatchStatus LastPatchStatus(const char** name, uint32_t* value);

// SectionComplete and SectionPassed events received (read by the client start).
uint32_t FinishedSections();
