#pragma once
// Pieces shared by the login and client-start tests: a parent window holding the login
// controls as the launcher creates them, a configuration read from a user file, and
// a watcher that reads and answers the message boxes of this process.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

// A visible top-level window with the user-name edit (101), the password edit (102)
// and the check box (103), created with the launcher's styles. The top-level window is
// the same for every object of the program; each object makes the controls anew.
class CLoginWindow {
 public:
  CLoginWindow();
  ~CLoginWindow();
  CLoginWindow(const CLoginWindow&) = delete;
  CLoginWindow& operator=(const CLoginWindow&) = delete;
  HWND get() const { return window_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  std::string Text(int id) const;
  void SetText(int id, const std::string& text) const;
  // The user name and password fields at once.
  void SetLogin(const std::string& userName, const std::string& password) const;
  void SetChecked(bool checked) const;
  bool Checked() const;

 private:
  HWND window_ = nullptr;
};

// The global configuration from one user file in a folder of its own; the setters
// write that file back.
class CTestConfig {
 public:
  CTestConfig(const char* folderName, const std::string& loriatKeys);
  ~CTestConfig();
  CTestConfig(const CTestConfig&) = delete;
  CTestConfig& operator=(const CTestConfig&) = delete;
  bool ok() const { return ok_; }
  bool Set(const char* key, const char* value);
  // The user file as it is on disk now.
  std::string UserFile() const;
  const CTestFolder& Folder() const { return folder_; }

 private:
  CTestFolder folder_;
  std::string userPath_;
  bool ok_ = false;
};

// Reads every message box of this process that appears while it runs, in order, and
// answers each with the next of the given buttons (IDOK once they run out).
class CBoxWatcher {
 public:
  explicit CBoxWatcher(std::vector<int> answers = {});
  ~CBoxWatcher();
  CBoxWatcher(const CBoxWatcher&) = delete;
  CBoxWatcher& operator=(const CBoxWatcher&) = delete;
  // Stops watching (waiting for a box being answered) and returns what was seen.
  const std::vector<MESSAGEBOXSEEN>& Stop();

 private:
  void Watch();
  std::vector<int> answers_;
  std::vector<MESSAGEBOXSEEN> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The probe client's settings (see probe_client.cpp) in this process's environment,
// which the shell start passes on; cleared again when the object goes away.
class CProbeEnvironment {
 public:
  explicit CProbeEnvironment(const std::string& log);
  ~CProbeEnvironment();
  CProbeEnvironment(const CProbeEnvironment&) = delete;
  CProbeEnvironment& operator=(const CProbeEnvironment&) = delete;
};

// The text of a string-table entry of this executable.
std::string StringEntry(UINT id);
