/*
 * Colours the status control over the skin and shortens its text to fit. SetStatusLineText stores
 * the whole text in g_fullText, measures it through FitMiddleEllipsis in the control's font, and
 * puts either the text or a head, three dots and a tail into the control. ColorStatusBar chooses
 * paint and brush anew at each call and shares g_statusBrush with ReleaseStatusBrush.
 */
#include "ui/status_line.h"

#include <stdio.h>
#include <string.h>

#include "config/config_keys.h"
#include "support/text.h"
#include "ui/gdi.h"

namespace {

// Owns the brush that ColorStatusBar hands out in case 2; a caller must not delete it, and the
// next such call or ReleaseStatusBrush ends its life.
CBrush g_statusBrush;
char g_fullText[1024];

bool Extent(HDC dc, const char* text, size_t length, LONG* width) {
  SIZE size;
  if (!GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size)) return false;
  *width = size.cx;
  return true;
}

// The control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND control) {
  RECT rect = {};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

HBRUSH ColorStatusBar(HDC dc, HWND control, const EDITSKIN* skin) {
  if (!skin || !skin->hasBackground) return nullptr;
  switch (GetStatusBackground()) {
    case 1: {
      RECT rect = RectInParent(control);
      if (skin->paintPart) skin->paintPart(dc, &rect, skin->user);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetStatusForegroundColor());
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    case 2:
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetStatusForegroundColor());
      g_statusBrush.reset(CreateSolidBrush(GetStatusBackgroundColor()));
      return g_statusBrush.get();
    default:
      return nullptr;
  }
}

void ReleaseStatusBrush() { g_statusBrush.reset(); }

bool FitMiddleEllipsis(HDC dc, const char* text, int width, size_t* kept) {
  size_t length = strlen(text);
  LONG whole = 0;
  LONG dots = 0;
  if (!Extent(dc, text, length, &whole) || whole <= width) return false;
  if (!Extent(dc, "...", 3, &dots)) return false;
  for (size_t count = 1;; ++count) {
    // Each half is measured on its own, as it is drawn beside the dots.
    LONG head = 0;
    LONG tail = 0;
    if (!Extent(dc, text, count, &head) || !Extent(dc, text + length - count, count, &tail))
      return false;
    if (dots + head + tail > width) {
      if (count == 1) return false;
      *kept = count - 1;
      return true;
    }
    // Stops before the shortened form gets as long as the text: with length 20, count 8 gives 21
    // and ends the loop, and 8 + 3 + 8 is 19 characters.
    if (2 * count + 5 >= length) {
      *kept = count;
      return true;
    }
  }
}

void SetStatusLineText(HWND launcher, int controlId, const char* text) {
  HWND control = GetDlgItem(launcher, controlId);
  if (!control) return;
  CopyTruncate(g_fullText, text, sizeof(g_fullText));
  char shortened[512];
  const char* shown = text;
  RECT client;
  CWindowDC dc(control);
  if (dc && GetClientRect(control, &client)) {
    // A fresh window DC holds the default font, so the control's own font is selected first;
    // otherwise the measured widths would not match what is drawn.
    CSelectObject font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    size_t kept = 0;
    if (FitMiddleEllipsis(dc.get(), text, client.right - client.left, &kept)) {
      int count = static_cast<int>(kept);
      snprintf(shortened, sizeof(shortened), "%.*s...%s", count, text, text + strlen(text) - kept);
      shown = shortened;
    }
  }
  SetWindowTextA(control, shown);
}

const char* StatusLineFullText() { return g_fullText; }
