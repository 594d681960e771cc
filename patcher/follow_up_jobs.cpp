// The jobs that run after the patcher sections: the launcher update check and the
// automatic client start (the rename list walks the configuration, patch_config.cpp).
#include "patcher/patch_process.h"

#include "support/message.h"
#include "launch/self_update.h"
#include "patcher/worker_mgr.h"
#include "resources/resource_ids.h"
#include "support/file_stream.h"

void CheckLauncherUpdate(HANDLE, void* data) {
  PATCHRUN* run = static_cast<PATCHRUN*>(data);
  if (!IsExistingFile(kLauncherUpdateFile)) return;
  if (!PrepareLauncherUpdate(kLauncherUpdateFile)) return;
  ShowMessage(run->window, MessageId(IDS_LAUNCHER_UPDATED), MB_OK | MB_ICONINFORMATION);
  if (run->window) PostMessageA(run->window, WM_PATCH_LAUNCHER_UPDATED, 0, 0);
  if (run->workers) run->workers->DropPending();
}

void RequestAutoEnter(HANDLE, void* data) {
  PATCHRUN* run = static_cast<PATCHRUN*>(data);
  if (run->window) PostMessageA(run->window, WM_PATCH_AUTO_ENTER, 0, 0);
}
