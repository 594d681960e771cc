// The jobs that run after the patcher sections: the launcher update check and the
// automatic client start (the rename list walks the configuration, patch_config.cpp).
#include "patcher/patch_process.h"

#include "launch/self_update.h"
#include "patcher/worker_mgr.h"
#include "support/file_stream.h"

namespace {

constexpr UINT kTitleId = 1004;
constexpr UINT kUpdatedId = 1044;

void LoadText(UINT id, const char* fallback, char* buffer, int size) {
  if (LoadStringA(GetModuleHandleA(nullptr), id, buffer, size) <= 0)
    lstrcpynA(buffer, fallback, size);
}

}  // namespace

void CheckLauncherUpdate(HANDLE, void* data) {
  PATCHRUN* run = static_cast<PATCHRUN*>(data);
  if (!IsExistingFile(kLauncherUpdateFile)) return;
  if (!PrepareLauncherUpdate(kLauncherUpdateFile)) return;
  char title[256];
  char text[1024];
  LoadText(kTitleId, "Tovanel", title, sizeof(title));
  LoadText(kUpdatedId, "Patcher has been updated and will be restarted.", text, sizeof(text));
  MessageBoxA(run->window, text, title, MB_OK | MB_ICONINFORMATION);
  if (run->window) PostMessageA(run->window, WM_PATCH_LAUNCHER_UPDATED, 0, 0);
  if (run->workers) run->workers->DropPending();
}

void RequestAutoEnter(HANDLE, void* data) {
  PATCHRUN* run = static_cast<PATCHRUN*>(data);
  if (run->window) PostMessageA(run->window, WM_PATCH_AUTO_ENTER, 0, 0);
}
