#include "launch/misc_info.h"

#include <stdio.h>
#include <string.h>

#include "support/message.h"
#include "config/config_keys.h"
#include "resources/resource_ids.h"

namespace {

void LoadText(HWND window, UINT id, char* buffer, int size) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  // Prefers the module that created the window and falls back to the program itself; a missing
  // string becomes empty text, so the buffer can be used either way.
  if (LoadStringA(instance ? instance : GetModuleHandleA(nullptr), id, buffer, size) <= 0) buffer[0] = '\0';
}

}  // namespace

bool AskMiscInfoConsent(HWND window) {
  uint32_t miscInfo = GetMiscInfo();
  if (miscInfo == GetMiscInfoLastAgreed()) return true;
  char intro[256], question[256], item[256];
  LoadText(window, IDS_MISCINFO_INTRO, intro, sizeof(intro));
  LoadText(window, IDS_MISCINFO_QUESTION, question, sizeof(question));
  char items[256] = "";
  if (miscInfo & MISCINFO_MAC) {
    LoadText(window, IDS_MISCINFO_MAC, item, sizeof(item));
    snprintf(items, sizeof(items), "\r\n\t- %s", item);
  }
  char text[896];
  snprintf(text, sizeof(text), "%s%s\r\n\r\n%s", intro, items, question);
  // A refusal is not stored, so the next call asks again.
  if (ShowMessage(window, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return false;
  SetMiscInfoLastAgreed(miscInfo);
  return true;
}

void FormatInformationPrefix(uint32_t miscInfo, const uint8_t* mac, char prefix[INFO_PREFIX_SIZE]) {
  prefix[0] = '\0';
  if (miscInfo == 0) return;
  if (miscInfo & MISCINFO_MAC) {
    // The longest text is 4 + 12 + 5 = 21 characters and the NUL, within the 32 bytes. mac is read
    // only in this branch.
    snprintf(prefix, INFO_PREFIX_SIZE, "mac=%02X%02X%02X%02X%02X%02X&key=", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
  } else {
    snprintf(prefix, INFO_PREFIX_SIZE, "key=");
  }
}
