#include "app/developer_mode.h"

#include "app/launcher_controls.h"
#include "app/list_dialog.h"
#include "app/menu_builder.h"
#include "app/patch_display.h"
#include "app/text_dialog.h"
#include "config/config_keys.h"
#include "support/p256_public_key.h"
#include "ui/progress_operations.h"

#include <stdio.h>

namespace {

// The choices of "Set Value...", in their order; the last one is indeterminate.
const char* const kProgressChoices[] = {"0%", "1%", "25%", "50%", "75%", "99%", "100%", "Indeterminate"};
const uint32_t kProgressPercents[] = {0, 1, 25, 50, 75, 99, 100};
constexpr int kChoiceCount = ARRAYSIZE(kProgressChoices);
static_assert(ARRAYSIZE(kProgressPercents) == kChoiceCount - 1, "one percentage per choice but the last");

// A typical download line, long enough to show how the line shortens it.
constexpr char kSampleStatusText[] = "2011-11-11aRagexe.rgz - 1114/4521451";

HINSTANCE InstanceOf(HWND window) {
  return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
}

// The values go through the window's own progress events, exactly as the patch run
// sends them: the section first (with the file at 0), then the file.
void ShowProgress(HWND launcher, uint32_t done, uint32_t total) {
  PATCHEVENTS events = LauncherPatchEvents(launcher);
  events.TotalProgress(done, total, events.context);
  events.FileProgress(done, total, events.context);
}

void ChooseProgressValue(HWND launcher) {
  int choice = ChooseFromList(InstanceOf(launcher), launcher, "Set Progress Bar Value", kProgressChoices,
                              kChoiceCount, -1, INFINITE, 0);
  if (choice < 0 || choice >= kChoiceCount) return;
  if (choice == kChoiceCount - 1)
    ShowProgress(launcher, 0, 0);
  else
    ShowProgress(launcher, kProgressPercents[choice], 100);
}

void AskStatusText(HWND launcher) {
  char text[1024];
  if (AskText(InstanceOf(launcher), launcher, "Set Status Text", text, sizeof(text), kSampleStatusText, INFINITE) == 1)
    SetStatusText(launcher, text);
}

}  // namespace

void ShowDeveloperMenu(HWND launcher, int x, int y) {
  const MENUITEMDESC progressItems[] = {
      {IDM_DEV_PROGRESS_DISABLED, "Disabled"},
      {IDM_DEV_PROGRESS_ERROR, "Error State"},
      {IDM_DEV_PROGRESS_VALUE, "Set Value..."},
  };
  HMENU progress = BuildMenu(progressItems, ARRAYSIZE(progressItems), CreatePopupMenu);
  if (!progress) return;
  const MENUITEMDESC topItems[] = {
      {reinterpret_cast<UINT_PTR>(progress), ">Progress Bar"},
      {IDM_DEV_STATUS_TEXT, "Set Status Text..."},
  };
  HMENU menu = BuildMenu(topItems, ARRAYSIZE(topItems), CreatePopupMenu);
  if (!menu) {
    // A failed build destroys the submenu only when it had appended it.
    if (IsMenu(progress)) DestroyMenu(progress);
    return;
  }
  TrackPopupMenuEx(menu, TPM_RIGHTBUTTON, x, y, launcher, nullptr);
  DestroyMenu(menu);  // and the submenu with it
}

bool IsDeveloperCommand(int commandId) {
  return commandId >= IDM_DEV_PROGRESS_DISABLED && commandId <= IDM_DEV_STATUS_TEXT;
}

void RunDeveloperCommand(HWND launcher, int commandId, TaskbarProgress* taskbar) {
  switch (commandId) {
    case IDM_DEV_PROGRESS_DISABLED:
      ProgressReset(nullptr, taskbar);
      break;
    case IDM_DEV_PROGRESS_ERROR:
      ProgressError(GetDlgItem(launcher, IDC_PROGRESSBAR), taskbar);
      break;
    case IDM_DEV_PROGRESS_VALUE:
      ChooseProgressValue(launcher);
      break;
    case IDM_DEV_STATUS_TEXT:
      AskStatusText(launcher);
      break;
    default:
      break;
  }
}

void FormatDeveloperNotice(const char* product, char* text, size_t size) {
  const char* value = GetPatchSignatureKey();
  P256PUBLICKEY key;
  char fingerprint[SHA256_HEX_SIZE];
  if (!value[0]) {
    _snprintf(text, size, "%s\r\n\r\nPatches are not checked: PatchSignatureKey is not set.", product);
  } else if (ParseP256PublicKeyText(value, &key) != P256KeyProblem::None || !FormatP256Fingerprint(key, fingerprint)) {
    _snprintf(text, size, "%s\r\n\r\nPatchSignatureKey is not a valid P-256 public key: nothing is patched.",
              product);
  } else {
    // In two halves, so that the box does not break it at random.
    _snprintf(text, size, "%s\r\n\r\nPatches must be signed by the key with SHA-256\r\n%.32s\r\n%s", product,
              fingerprint, fingerprint + 32);
  }
  text[size - 1] = '\0';
}
