#pragma once
// A Win32 critical section owned by an object: initialised on construction, deleted
// on destruction. Callers enter and leave it, preferably through CCriticalSectionLock.
#include <windows.h>

class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&section_); }
  virtual ~CCriticalSection() { DeleteCriticalSection(&section_); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  CRITICAL_SECTION* get() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

// Holds the section for its scope.
class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CCriticalSection& section) : section_(section.get()) {
    EnterCriticalSection(section_);
  }
  ~CCriticalSectionLock() { LeaveCriticalSection(section_); }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

// The launcher's one lock of the window layer: it guards the pending status text.
CCriticalSection& LauncherLock();
