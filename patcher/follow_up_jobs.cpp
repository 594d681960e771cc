// The launcher update check, a job that runs after the patcher sections (the rename
// list walks the configuration, patch_config.cpp; the automatic client start is a
// notice of the worker manager).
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
  // The player reads the box with the run's end on the screen; the queued end notice
  // is dropped below with the rest.
  if (run->window) SendMessageA(run->window, WM_PATCH_RUN_END, 0, 0);
  ShowMessage(run->window, MessageId(IDS_LAUNCHER_UPDATED), MB_OK | MB_ICONINFORMATION);
  if (run->window) PostMessageA(run->window, WM_PATCH_LAUNCHER_UPDATED, 0, 0);
  if (run->workers) run->workers->DropPending();
}
