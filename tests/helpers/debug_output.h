#pragma once
// Catches the program's own debugger output (OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C, which a vectored handler can read and continue) while alive.
#include <windows.h>
#include <string>

class CDebugOutputCatcher {
 public:
  CDebugOutputCatcher() {
    Caught().clear();
    handler_ = AddVectoredExceptionHandler(1, Catch);
  }
  ~CDebugOutputCatcher() { RemoveVectoredExceptionHandler(handler_); }
  CDebugOutputCatcher(const CDebugOutputCatcher&) = delete;
  CDebugOutputCatcher& operator=(const CDebugOutputCatcher&) = delete;
  // Everything written since the catcher was made (or since the last Take).
  std::string Take() {
    std::string text = Caught();
    Caught().clear();
    return text;
  }

 private:
  static std::string& Caught() {
    static std::string text;
    return text;
  }
  static LONG CALLBACK Catch(EXCEPTION_POINTERS* e) {
    if (e->ExceptionRecord->ExceptionCode != DBG_PRINTEXCEPTION_C) return EXCEPTION_CONTINUE_SEARCH;
    Caught() += reinterpret_cast<const char*>(e->ExceptionRecord->ExceptionInformation[1]);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  PVOID handler_;
};
