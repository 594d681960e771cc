/*
 * Polls the top-level windows until a matching dialog turns up, then reads its caption, text and
 * icon into a struct and can press one of its buttons. WaitForMessageBox builds on
 * WaitForDialogBox, and the window it stores is what PressMessageBoxButton takes next. The icon is
 * first told by its handle and, if no system icon matches, by comparing pixels on the screen,
 * which is why the box is raised before it is read.
 */
#include "tests/helpers/message_box.h"

#include <string.h>

namespace {

struct SEARCH {
  DWORD processId;
  const char* caption;
  HWND found;
};

// EnumWindows goes on while this returns TRUE, so each mismatch returns TRUE and the first full
// match ends the search with FALSE. A processId of 0 or a null caption skips that test.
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
  // The reported length may be larger than the text really copied, so the string is cut to the
  // count that GetWindowTextA returns; this also drops the terminator's place.
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

// Windows numbers a message box's icon control 20, Wine's box template 0x440.
HWND IconControl(HWND box) {
  HWND control = GetDlgItem(box, 20);
  return control ? control : GetDlgItem(box, 0x440);
}

struct ICONKIND {
  LPCSTR id;
  const char* name;
};
const ICONKIND kIconKinds[] = {
    {IDI_HAND, "error"}, {IDI_EXCLAMATION, "warning"}, {IDI_ASTERISK, "information"}, {IDI_QUESTION, "question"},
};

// Owns a memory DC with a bitmap selected into it. Copying is deleted because two owners would
// free the same handles.
class CBitmapDC {
 public:
  // The bitmap is made from the screen DC, since a new memory DC holds only a monochrome one and a
  // bitmap compatible with it would lose the colours.
  CBitmapDC(HDC screen, int w, int h) : dc_(CreateCompatibleDC(screen)), bitmap_(CreateCompatibleBitmap(screen, w, h)) {
    old_ = SelectObject(dc_, bitmap_);
  }
  ~CBitmapDC() {
    // A bitmap cannot be deleted while a DC has it selected, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  CBitmapDC(const CBitmapDC&) = delete;
  CBitmapDC& operator=(const CBitmapDC&) = delete;
  HDC get() const { return dc_; }
  COLORREF Pixel(int x, int y) const { return GetPixel(dc_, x, y) & 0xFFFFFF; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Icon handles are private to each process under Wine: then the icon is told by its
// pixels on the screen. The opaque pixels of each system icon (those that look the
// same drawn over black and over white) are compared with what the box shows.
std::string IconByPixels(HWND control) {
  RECT r;
  if (!GetWindowRect(control, &r)) return std::string();
  const int size = 32;
  HDC screen = GetDC(nullptr);
  std::string best;
  {
    // The inner block destroys these three before the screen DC they were made from is released.
    CBitmapDC shot(screen, size, size), black(screen, size, size), white(screen, size, size);
    BitBlt(shot.get(), 0, 0, size, size, screen, r.left, r.top, SRCCOPY);
    int bestMismatch = size * size;
    for (const ICONKIND& k : kIconKinds) {
      HICON icon = LoadIconA(nullptr, k.id);
      RECT all = {0, 0, size, size};
      FillRect(black.get(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      FillRect(white.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      DrawIconEx(black.get(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
      DrawIconEx(white.get(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
      int opaque = 0, mismatch = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          COLORREF c = black.Pixel(x, y);
          // A transparent pixel stays black on one bitmap and white on the other, so it differs
          // and is skipped.
          if (c != white.Pixel(x, y)) continue;
          ++opaque;
          if (c != shot.Pixel(x, y)) ++mismatch;
        }
      // An icon with too few opaque pixels could match by chance. On a tie the earlier table entry
      // stays.
      if (opaque > 100 && mismatch < bestMismatch) {
        bestMismatch = mismatch;
        best = k.name;
      }
    }
    // The best match must miss fewer than a tenth of the 1024 pixels: 102 misses pass (1020 <
    // 1024), 103 do not (1030). With no candidate the start value of 1024 clears the name as well.
    if (bestMismatch * 10 >= size * size) best.clear();
  }
  ReleaseDC(nullptr, screen);
  return best;
}

std::string IconKind(HWND box) {
  HWND control = IconControl(box);
  if (!control) return std::string();
  HICON icon = reinterpret_cast<HICON>(SendMessageA(control, STM_GETICON, 0, 0));
  if (!icon) return std::string();
  for (const ICONKIND& k : kIconKinds)
    if (LoadIconA(nullptr, k.id) == icon) return k.name;
  return IconByPixels(control);
}

}  // namespace

HWND WaitForDialogBox(DWORD processId, const char* caption, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    SEARCH search = {processId, caption, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms. The test follows the search, so a timeout of 0 still looks once.
    if (GetTickCount() - started >= timeoutMs) return nullptr;
    Sleep(20);
  }
}

bool WaitForMessageBox(DWORD processId, const char* caption, DWORD timeoutMs,
                       MESSAGEBOXSEEN* out) {
  HWND box = WaitForDialogBox(processId, caption, timeoutMs);
  if (!box) return false;
  // A box can be found before its controls are filled and painted.
  out->window = box;
  // Up to 100 tries of 20 ms give the text about two seconds, on top of timeoutMs. A box whose
  // text stays empty is still reported as found.
  for (int tries = 0; tries < 100; ++tries) {
    Sleep(20);
    out->text = WindowText(GetDlgItem(box, 0xFFFF));
    if (!out->text.empty()) break;
  }
  // Nothing may cover the icon when it is told by its pixels.
  SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Sleep(50);
  out->caption = WindowText(box);
  out->icon = IconKind(box);
  return true;
}

bool PressMessageBoxButton(HWND box, int buttonId) {
  HWND button = GetDlgItem(box, buttonId);
  if (!button) return false;
  // Posting returns without waiting for the box to act, so true does not mean that it has closed.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}
