#pragma once
// The user's desktop folder pointed at a test folder while the object lives, so that
// no test writes to the real desktop (under Wine it is the home folder). Programs
// started meanwhile in the same Wine prefix see the test folder too.
#include <windows.h>

#include "tests/helpers/test_env.h"

class CTestDesktop {
 public:
  CTestDesktop();
  ~CTestDesktop();
  CTestDesktop(const CTestDesktop&) = delete;
  CTestDesktop& operator=(const CTestDesktop&) = delete;
  const CTestFolder& Folder() const { return folder_; }

 private:
  CTestFolder folder_;
  HKEY key_ = nullptr;
  char previous_[MAX_PATH] = "";
  DWORD previousType_ = REG_EXPAND_SZ;
  bool hadPrevious_ = false;
};
