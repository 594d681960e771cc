/*
 * Keeps the button records in a singly linked list and answers questions about them by walking it
 * from the front. Records are appended, so the first match is the one registered earliest. Window
 * lookups go from child window to control ID to record, and the frame count rests on the record's
 * action type.
 */
#include "ui/button_registry.h"

#include <string.h>

#include "resources/control_ids.h"
#include "config/config_keys.h"
#include "support/allocator.h"

namespace {

// Window thread only.
BUTTONRECORD* g_first = nullptr;
BUTTONRECORD* g_last = nullptr;

char* PlaceText(char** at, const char* text, size_t length) {
  char* placed = *at;
  memcpy(placed, text, length + 1);
  *at += length + 1;
  return placed;
}

bool IsClassButton(HWND window) {
  char className[16];
  return GetClassNameA(window, className, sizeof(className)) && lstrcmpiA(className, "Button") == 0;
}

}  // namespace

BUTTONRECORD* MakeButtonRecord(int controlId, const char* name, const char* actionData,
                               const char* actionHandler, int actionType) {
  size_t nameLength = strlen(name), dataLength = strlen(actionData), handlerLength = strlen(actionHandler);
  // The texts follow the record in the same block, and the 3 is for their terminators: "Play",
  // "a.exe" and "" take 4 + 5 + 0 + 3 = 12 bytes. One Free therefore releases everything.
  auto* record = static_cast<BUTTONRECORD*>(
      AllocateZeroed(sizeof(BUTTONRECORD) + nameLength + dataLength + handlerLength + 3));
  if (!record) return nullptr;
  char* texts = reinterpret_cast<char*>(record + 1);
  record->controlId = controlId;
  record->name = PlaceText(&texts, name, nameLength);
  record->actionData = PlaceText(&texts, actionData, dataLength);
  record->actionHandler = PlaceText(&texts, actionHandler, handlerLength);
  record->actionType = actionType;
  return record;
}

void RegisterButtonRecord(BUTTONRECORD* record) {
  record->next = nullptr;
  if (g_last)
    g_last->next = record;
  else
    g_first = record;
  g_last = record;
}

BUTTONRECORD* FindButtonRecord(int controlId) {
  for (BUTTONRECORD* record = g_first; record; record = record->next)
    if (record->controlId == controlId) return record;
  return nullptr;
}

HWND FindButtonByName(HWND launcher, const char* name) {
  // Walks direct children only; a button without a record is passed over.
  for (HWND child = FindWindowExA(launcher, nullptr, nullptr, nullptr); child;
       child = FindWindowExA(launcher, child, nullptr, nullptr)) {
    if (!IsClassButton(child)) continue;
    const BUTTONRECORD* record = FindButtonRecord(GetDlgCtrlID(child));
    if (record && strcmp(record->name, name) == 0) return child;
  }
  return nullptr;
}

int FindButtonIdByType(int actionType) {
  for (const BUTTONRECORD* record = g_first; record; record = record->next)
    if (record->actionType == actionType) return record->controlId;
  return 0;
}

void FreeButtonRegistry() {
  while (g_first) {
    BUTTONRECORD* next = g_first->next;
    Free(g_first);
    g_first = next;
  }
  // Otherwise a later registration would append to a freed record.
  g_last = nullptr;
}

bool IsTwoStateButton(int controlId) {
  if (controlId == IDC_CHECKSAVE) return true;
  const BUTTONRECORD* record = FindButtonRecord(controlId);
  // The upper bound leaves out the repair button (16), which is a push button.
  return record && record->actionType >= BUTTON_MEDIA_TOGGLE && record->actionType <= BUTTON_GROUP;
}

int ButtonFrameCount(int controlId) {
  // A two-state button has 6 frames, or 10 with hot tracking.
  int frames = GetButtonHotTrack() ? 5 : 3;
  return IsTwoStateButton(controlId) ? frames * 2 : frames;
}
