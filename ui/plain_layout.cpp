#include "ui/plain_layout.h"

#include "resources/control_ids.h"
#include "config/config_keys.h"
#include "resources/resource_ids.h"
#include "ui/gdi.h"
#include "ui/skinny_progress_bar.h"
#include "ui/work_area.h"

namespace {

// The plain layout, in pixels at 96 DPI: the login row, the status line and the bar.
struct PLAINPLACE {
  int id;
  int x, y, w, h;
};
const PLAINPLACE kPlainLayout[] = {
    {IDC_USERNAME, 16, 16, 150, 24},
    {IDC_PASSWORD, 174, 16, 150, 24},
    {IDC_CHECKSAVE, 336, 18, 88, 20},
    {IDC_STATUSBAR, 16, 54, 408, 18},
};
constexpr int kPlainWidth = 440;
constexpr int kPlainHeight = 110;
constexpr int kMargin = 16;
constexpr int kBarX = 16, kBarY = 78, kBarW = 408, kBarH = 16;

constexpr COLORREF kBarFrame = RGB(122, 122, 122);
constexpr COLORREF kBarTrack = RGB(230, 230, 230);
constexpr COLORREF kBarFill = RGB(0, 120, 215);

int Scale(int value, int dpi) { return MulDiv(value, dpi, 96); }

int ScreenDpi(HWND window) {
  CWindowDC dc(window);
  int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSX) : 96;
  return dpi > 0 ? dpi : 96;
}

// A solid image with a frame along the top and bottom edges (and the sides when asked).
HBITMAP MakePlainImage(int width, int height, COLORREF fill, bool sides) {
  CWindowDC screen(nullptr);
  if (!screen) return nullptr;
  CBitmap image(CreateCompatibleBitmap(screen.get(), width, height));
  CMemoryDC memory(screen.get());
  if (!image || !memory) return nullptr;
  {
    CSelectObject selected(memory.get(), image.get());
    CBrush frame(CreateSolidBrush(kBarFrame));
    CBrush inside(CreateSolidBrush(fill));
    RECT all = {0, 0, width, height};
    FillRect(memory.get(), &all, frame.get());
    RECT inner = {sides ? 1 : 0, 1, width - (sides ? 1 : 0), height - 1};
    FillRect(memory.get(), &inner, inside.get());
  }
  return image.release();
}

// A plain bar: a framed track, a framed fill tiled between one-pixel caps.
void DressPlainProgressBar(HWND bar, int width, int height) {
  SendMessageA(bar, SPBM_SETIMAGE, SPBI_BACKGROUND,
               reinterpret_cast<LPARAM>(MakePlainImage(width, height, kBarTrack, true)));
  SendMessageA(bar, SPBM_SETIMAGE, SPBI_LEFT,
               reinterpret_cast<LPARAM>(MakePlainImage(1, height, kBarFrame, false)));
  SendMessageA(bar, SPBM_SETIMAGE, SPBI_CENTER,
               reinterpret_cast<LPARAM>(MakePlainImage(8, height, kBarFill, false)));
  SendMessageA(bar, SPBM_SETIMAGE, SPBI_RIGHT,
               reinterpret_cast<LPARAM>(MakePlainImage(1, height, kBarFrame, false)));
  SendMessageA(bar, SPBM_SETCENTERMODE, SPBC_TILE, 0);
}

// The client size that holds the plain rows and every other child (buttons and panes
// keep their configured rectangles, hidden ones included), with a margin right and
// below.
SIZE ClientSizeFor(HWND launcher, int dpi) {
  SIZE size = {Scale(kPlainWidth, dpi), Scale(kPlainHeight, dpi)};
  for (HWND child = GetWindow(launcher, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // The background media covers whatever the window is; it follows, it does not lead.
    if (GetDlgCtrlID(child) == IDC_BACKGROUNDMEDIA) continue;
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, launcher, reinterpret_cast<POINT*>(&rect), 2);
    if (rect.right + Scale(kMargin, dpi) > size.cx) size.cx = rect.right + Scale(kMargin, dpi);
    if (rect.bottom + Scale(kMargin, dpi) > size.cy) size.cy = rect.bottom + Scale(kMargin, dpi);
  }
  return size;
}

}  // namespace

void ApplyPlainLayout(HWND launcher) {
  int dpi = ScreenDpi(launcher);
  for (const PLAINPLACE& place : kPlainLayout) {
    HWND control = GetDlgItem(launcher, place.id);
    if (control)
      SetWindowPos(control, nullptr, Scale(place.x, dpi), Scale(place.y, dpi), Scale(place.w, dpi),
                   Scale(place.h, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND checkBox = GetDlgItem(launcher, IDC_CHECKSAVE);
  if (checkBox) {
    const char* label = GetCheckSaveDisplayName();
    char fallback[64];
    if (!*label && LoadStringA(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(launcher, GWLP_HINSTANCE)),
                               IDS_CHECKSAVE_LABEL, fallback, sizeof(fallback)) > 0)
      label = fallback;
    SetWindowTextA(checkBox, label);
  }
  HWND bar = GetDlgItem(launcher, IDC_PROGRESSBAR);
  if (bar) {
    DressPlainProgressBar(bar, Scale(kBarW, dpi), Scale(kBarH, dpi));
    SetWindowPos(bar, nullptr, Scale(kBarX, dpi), Scale(kBarY, dpi), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
  // Without a skin image the window paints the system's face colour.
  SetClassLongPtrA(launcher, GCLP_HBRBACKGROUND, static_cast<LONG_PTR>(COLOR_BTNFACE + 1));
  FitPlainWindow(launcher);
}

void FitPlainWindow(HWND launcher) {
  SIZE client = ClientSizeFor(launcher, ScreenDpi(launcher));
  RECT rect = {0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrA(launcher, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(launcher, GWL_EXSTYLE)));
  PlaceRectOnWorkArea(launcher, &rect, 0);
  HWND media = GetDlgItem(launcher, IDC_BACKGROUNDMEDIA);
  if (media)
    SetWindowPos(media, nullptr, 0, 0, client.cx, client.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
