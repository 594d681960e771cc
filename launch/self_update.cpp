#include "launch/self_update.h"

#include <windows.h>

bool PrepareLauncherUpdate(const char* updateFile) {
  (void)updateFile;
  return false;
}

void FinishLauncherUpdate(const char* updateFile) {
  (void)updateFile;
}
