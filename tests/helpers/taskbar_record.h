#pragma once
// The taskbar progress of a real launcher, seen from its test. Under Wine the
// system's taskbar list answers every call and shows nothing, so while this object
// lives the system's class is treated as the recording taskbar list
// (taskbar_recorder.dll), and launchers started meanwhile write their progress calls
// to a file of the test ("state N", "value D/T"; TBPFLAG values as numbers).
#include <windows.h>
#include <string>

class CTaskbarRecord {
 public:
  // The record goes into a file of folder.
  explicit CTaskbarRecord(const std::string& folder);
  ~CTaskbarRecord();
  CTaskbarRecord(const CTaskbarRecord&) = delete;
  CTaskbarRecord& operator=(const CTaskbarRecord&) = delete;

  bool Registered() const { return registered_; }
  // The calls recorded since the last Take, joined with ", ".
  std::string Take();
  // What the shell sends once the window's taskbar button exists (never under Wine):
  // until then the launcher makes no taskbar call.
  static void AnnounceButton(HWND launcher);

 private:
  std::string file_;
  size_t taken_ = 0;
  bool registered_ = false;
};
