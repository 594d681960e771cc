#pragma once
// Waits on a thread of its own for a message box of this process while the test's
// thread sits in it (a modal box blocks its caller), then presses OK.
#include <windows.h>
#include <atomic>
#include <thread>

#include "tests/helpers/message_box.h"

class CBoxWatcher {
 public:
  explicit CBoxWatcher(DWORD timeoutMs)
      : thread_([this, timeoutMs] {
          // In short looks, so that Stop ends the watch at once.
          DWORD started = GetTickCount();
          while (!stop_) {
            if (WaitForMessageBox(GetCurrentProcessId(), nullptr, 20, &box_)) {
              seen_ = true;
              break;
            }
            if (GetTickCount() - started >= timeoutMs) return;
          }
          if (!seen_) return;
          owner_ = GetWindow(box_.window, GW_OWNER);
          PressMessageBoxButton(box_.window, IDOK);
        }) {}
  ~CBoxWatcher() { Join(); }
  CBoxWatcher(const CBoxWatcher&) = delete;
  CBoxWatcher& operator=(const CBoxWatcher&) = delete;

  // Ends the watch once the code that would show the box has returned: a modal box
  // holds its caller until the watch has pressed it, so none can come after.
  void Stop() {
    stop_ = true;
    Join();
  }
  // Each waits for the watch to end.
  bool Seen() {
    Join();
    return seen_;
  }
  const MESSAGEBOXSEEN& Box() {
    Join();
    return box_;
  }
  HWND Owner() {
    Join();
    return owner_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  MESSAGEBOXSEEN box_;
  HWND owner_ = nullptr;
  bool seen_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once the fields above exist
};
