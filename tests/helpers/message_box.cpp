#include "tests/helpers/message_box.h"

#include <string.h>

namespace {

struct SEARCH {
  DWORD processId;
  const char* caption;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM parameter) {
  SEARCH* search = reinterpret_cast<SEARCH*>(parameter);
  char className[32];
  if (!GetClassNameA(window, className, sizeof(className)) || strcmp(className, "#32770") != 0) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (search->processId && owner != search->processId) return TRUE;
  if (search->caption) {
    char caption[512];
    GetWindowTextA(window, caption, sizeof(caption));
    if (strcmp(caption, search->caption) != 0) return TRUE;
  }
  search->found = window;
  return FALSE;
}

std::string WindowText(HWND window) {
  if (!window) return std::string();
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int got = GetWindowTextA(window, &text[0], length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

// The icon control (id 20) holds one of the system's shared icons.
std::string IconKind(HWND box) {
  HWND control = GetDlgItem(box, 20);
  if (!control) return std::string();
  HICON icon = reinterpret_cast<HICON>(SendMessageA(control, STM_GETICON, 0, 0));
  if (!icon) return std::string();
  struct { LPCSTR id; const char* name; } kinds[] = {
      {IDI_HAND, "error"}, {IDI_EXCLAMATION, "warning"},
      {IDI_ASTERISK, "information"}, {IDI_QUESTION, "question"},
  };
  for (const auto& k : kinds)
    if (LoadIconA(nullptr, k.id) == icon) return k.name;
  return "unknown";
}

}  // namespace

bool WaitForMessageBox(DWORD processId, const char* caption, DWORD timeoutMs,
                       MESSAGEBOXSEEN* out) {
  DWORD started = GetTickCount();
  for (;;) {
    SEARCH search = {processId, caption, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      // Give the box a moment to fill its controls.
      Sleep(50);
      out->window = search.found;
      out->caption = WindowText(search.found);
      out->text = WindowText(GetDlgItem(search.found, 0xFFFF));
      out->icon = IconKind(search.found);
      return true;
    }
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(20);
  }
}

bool PressMessageBoxButton(HWND box, int buttonId) {
  HWND button = GetDlgItem(box, buttonId);
  if (!button) return false;
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}
