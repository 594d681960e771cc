/*
 * Drives and reads dialogs through window messages. Keys and characters are posted to whichever
 * control FocusedControl finds at that moment, so the focus must be right before the call. Posting
 * returns once a message is queued, so a true result does not mean the dialog has acted on it.
 * Reading text is sent instead and waits for the answer.
 */
#include "tests/helpers/dialog_driver.h"

HWND FocusedControl(HWND dialog) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return nullptr;
  return info.hwndFocus;
}

bool PressKey(HWND dialog, WORD virtualKey) {
  HWND focus = FocusedControl(dialog);
  if (!focus) return false;
  UINT scan = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
  // Bits 0 to 15 hold the repeat count and bits 16 to 23 the scan code; the release adds bits 30
  // (was down) and 31 (going up). Scan code 0x1C gives 0x001C0001 and 0xC01C0001.
  LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  LPARAM up = down | (1 << 30) | (static_cast<LPARAM>(1) << 31);
  return PostMessageA(focus, WM_KEYDOWN, virtualKey, down) && PostMessageA(focus, WM_KEYUP, virtualKey, up);
}

bool TypeText(HWND dialog, const char* text) {
  HWND focus = FocusedControl(dialog);
  if (!focus) return false;
  for (const char* c = text; *c; ++c)
    if (!PostMessageA(focus, WM_CHAR, static_cast<BYTE>(*c), 1)) return false;
  return true;
}

bool ClickButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // Posted, so a click that opens a modal box does not hold up the caller.
  return button && PostMessageA(button, BM_CLICK, 0, 0);
}

std::string ControlText(HWND control) {
  LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
  // WM_GETTEXT counts the NUL in the buffer size but not in its result, hence the extra character
  // here and the resize afterwards.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT got = SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

std::wstring ControlTextW(HWND control) {
  LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT got = SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

RECT DialogUnitsOnScreen(HWND dialog, int x, int y, int cx, int cy) {
  // Place and size are converted apart, as the dialog manager converts them.
  RECT units = {x, y, cx, cy};
  MapDialogRect(dialog, &units);
  RECT r = {units.left, units.top, units.left + units.right, units.top + units.bottom};
  // Passing two points converts both corners; the null target stands for the screen.
  MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

RECT ScreenRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

COLORREF ScreenPixel(POINT at) {
  HDC screen = GetDC(nullptr);
  COLORREF colour = GetPixel(screen, at.x, at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}
