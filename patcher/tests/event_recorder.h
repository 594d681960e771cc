#pragma once
// Records the patch events of a run as text lines, the way a window would receive them.
#include <windows.h>

#include <string>
#include <vector>

#include "patcher/patch_events.h"

class CEventRecorder {
 public:
  CEventRecorder();
  // The table to hand to a patch job; its context is this recorder.
  const PATCHEVENTS& Events() const { return events_; }

  // Every call: "text:NAME", "value:N", "status:NAME", "file:D/T", "total:D/T".
  const std::vector<std::string>& Calls() const { return calls_; }
  // The statuses only, each with the text and value in force ("GetFailed(x.txt)").
  std::vector<std::string> Statuses() const;
  // The statuses joined by blanks.
  std::string StatusLine() const;
  // The sections a display counts: SectionComplete and SectionPassed, where a status
  // that repeats the one before without SetText or SetValue between is dropped.
  uint32_t FinishedSections() const;
  void Clear() { calls_.clear(); }
  // Signals event once a download has delivered at least bytes (a cancel mid-body).
  void CancelAt(HANDLE event, uint32_t bytes) {
    cancelEvent_ = event;
    cancelBytes_ = bytes;
  }

 private:
  static void SetText(const char* text, void* context);
  static void SetValue(uint32_t value, void* context);
  static void Status(PatchStatus status, void* context);
  static void FileProgress(uint32_t done, uint32_t total, void* context);
  static void TotalProgress(uint32_t done, uint32_t total, void* context);

  PATCHEVENTS events_;
  std::vector<std::string> calls_;
  HANDLE cancelEvent_ = nullptr;
  uint32_t cancelBytes_ = 0;
};

const char* PatchStatusName(PatchStatus status);
