#include "ui/skin.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "resources/control_ids.h"
#include "config/config_keys.h"
#include "config/config_records.h"
#include "resources/resource_ids.h"
#include "support/allocator.h"
#include "support/message.h"
#include "ui/button_procs.h"
#include "ui/button_registry.h"
#include "ui/control_theme.h"
#include "ui/edit_colors.h"
#include "ui/gdi.h"
#include "ui/skin_files.h"
#include "ui/skinny_progress_bar.h"
#include "ui/status_line.h"
#include "ui/work_area.h"

namespace {

// WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX: no frame, but a system menu and minimising.
constexpr DWORD kSkinnedStyle = 0x800A0000;
// The window sits this many percent of the work area's height above its middle.
constexpr int kPlaceAboveMiddle = -5;
constexpr char kBackgroundName[] = "BGSKIN";
constexpr char kCheckSaveImage[] = "CHECKSAVE";
constexpr size_t kImageNameSize = 64;

// Window thread only.
struct SKINSTATE {
  HWND launcher;          // owner of the developer-mode reasons
  // Loaded once and owned here until ReleaseSkin; null means that there is no skin.
  HBITMAP background;
  HRGN backgroundRegion;  // owned until the system takes it
  // A singly linked list in loading order. Both ends are null while it is empty, and both must
  // change together.
  CONTROLIMAGE* firstImage;
  CONTROLIMAGE* lastImage;
};
SKINSTATE g_skin = {};

// What the launcher can show: the virtual screen, every monitor together.
SIZE ScreenArea() {
  SIZE screen = {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (screen.cx <= 0 || screen.cy <= 0) screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return screen;
}

// A refused skin image leaves its control as if the image were damaged; players see
// only that, developers the reason.
void ReportRefusedImage(UINT textId, ...) {
  if (!IsDevMode()) return;
  char format[512], text[1024];
  if (LoadStringA(GetModuleHandleA(nullptr), textId, format, sizeof(format)) <= 0) return;
  va_list args;
  va_start(args, textId);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  text[sizeof(text) - 1] = '\0';
  ShowErrorFormat(g_skin.launcher, "%s", text);
}

// An image larger than the screen could show of it (frames of a strip side by side) is
// refused before its pixels are decoded: it would only cost memory.
bool ReportIfBeyond(const char* name, SIZE size, SIZE limit) {
  if (size.cx <= limit.cx && size.cy <= limit.cy) return false;
  SIZE screen = ScreenArea();
  ReportRefusedImage(IDS_SKIN_TOO_LARGE, name, static_cast<long>(size.cx), static_cast<long>(size.cy),
                     static_cast<long>(screen.cx), static_cast<long>(screen.cy));
  return true;
}

SKINIMAGE LoadShownImage(const char* name, int frames) {
  SIZE limit = ScreenArea();
  limit.cx *= frames;
  SIZE size = {};
  SKINIMAGE image = LoadSkinShapedImageWithin(name, limit, &size);
  ReportIfBeyond(name, size, limit);
  return image;
}

HBITMAP LoadShownPiece(const char* name) {
  SIZE limit = ScreenArea();
  SIZE size = {};
  HBITMAP piece = LoadSkinImageWithin(name, limit, &size);
  ReportIfBeyond(name, size, limit);
  return piece;
}

// A strip needs a column of pixels for every frame of its control.
bool HoldsItsFrames(int controlId, const char* imageName, HBITMAP strip) {
  BITMAP size;
  if (!GetObjectA(strip, sizeof(size), &size)) return false;
  int frames = ButtonFrameCount(controlId);
  if (size.bmWidth >= frames) return true;
  ReportRefusedImage(IDS_SKIN_STRIP_NARROW, imageName, static_cast<long>(size.bmWidth), frames);
  return false;
}

bool IsEditClass(HWND window) {
  // A longer class name is cut to 15 characters, which still cannot equal "Edit", so the short
  // buffer is enough.
  char className[16];
  return GetClassNameA(window, className, sizeof(className)) && lstrcmpiA(className, "Edit") == 0;
}

void MakeOwnerDrawn(HWND control) {
  LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
  // Button types are numbers in the low bits, not separate flags, so the old type is cleared
  // before the new one goes in.
  SetWindowLongPtrA(control, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
}

// One frame of the control's strip, when it has one: its size, and owner drawing.
bool TakeStripFrame(HWND control, int controlId, int* w, int* h) {
  const CONTROLIMAGE* image = FindControlImage(controlId);
  BITMAP size;
  // On false w and h stay untouched, so a caller's configured size survives. On success w is one
  // frame: a strip 400 pixels wide with 5 frames gives 80.
  if (!image || !GetObjectA(image->bitmap, sizeof(size), &size)) return false;
  *w = size.bmWidth / ButtonFrameCount(controlId);
  *h = size.bmHeight;
  MakeOwnerDrawn(control);
  return true;
}

void SetCheckBoxLabel(HWND checkBox) {
  // "#<number>" names a string of the executable, resolved by the accessor.
  SetWindowTextA(checkBox, GetCheckSaveDisplayName());
}

void RegisterCheckBox(HWND checkBox) {
  // Keeps a second record for the same control ID from being made.
  if (FindButtonRecord(IDC_CHECKSAVE)) return;
  BUTTONRECORD* record = MakeButtonRecord(IDC_CHECKSAVE, kControlCheckSave, "", "", BUTTON_CHECKSAVE);
  if (!record) return;
  RegisterButtonRecord(record);
  if (GetButtonHotTrack()) InstallHotTrackProc(checkBox, record);
}

void PlaceFixedControl(HWND control, int id) {
  const char* key = id == IDC_USERNAME ? kControlUserName
                    : id == IDC_PASSWORD ? kControlPassword
                    : id == IDC_CHECKSAVE ? kControlCheckSave
                                          : kControlStatusBar;
  // This must come before TakeStripFrame below, which looks the strip up by control ID.
  if (id == IDC_CHECKSAVE) {
    LoadControlImage(IDC_CHECKSAVE, kCheckSaveImage);
    RegisterCheckBox(control);
    SetCheckBoxLabel(control);
  }
  CONTROLPLACE place;
  GetControlPlace(key, &place);
  int w = place.w, h = place.h;
  // The result is ignored on purpose: without a strip the size from the control's keys stands.
  TakeStripFrame(control, id, &w, &h);
  if (IsEditClass(control)) ApplyEditFrame(control);
  SetWindowPos(control, nullptr, place.x, place.y, w, h, SWP_NOZORDER);
}

void PlaceSkinnedButton(HWND button, const BUTTONRECORD* record) {
  LoadControlImage(record->controlId, record->name);
  int w = 0, h = 0;
  // A button without a strip keeps the place, size and standard drawing that CreateSkinnedButton
  // gave it.
  if (!TakeStripFrame(button, record->controlId, &w, &h)) return;
  BUTTONCONFIG config;
  GetButton(record->name, &config);
  SetWindowPos(button, nullptr, config.x, config.y, w, h, SWP_NOZORDER);
}

void DressProgressBar(HWND bar) {
  static const struct {
    WPARAM index;
    const char* name;
  } kPieces[] = {{SPBI_BACKGROUND, "PROGRESSBG"},
                 {SPBI_LEFT, "PROGRESSLEFT"},
                 {SPBI_CENTER, "PROGRESSCENTER"},
                 {SPBI_RIGHT, "PROGRESSRIGHT"}};
  for (const auto& piece : kPieces)
    SendMessageA(bar, SPBM_SETIMAGE, piece.index, reinterpret_cast<LPARAM>(LoadShownPiece(piece.name)));
  SendMessageA(bar, SPBM_SETCENTERMODE, static_cast<WPARAM>(GetProgressCenterMode()),
               static_cast<LPARAM>(GetProgressCenterModeOrigin()));
  SendMessageA(bar, SPBM_SETDEADAREA, 0, static_cast<LPARAM>(GetProgressCenterModeDeadArea()));
  CONTROLPLACE place;
  GetControlPlace(kControlProgressBar, &place);
  SetWindowPos(bar, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void LayOutChild(HWND child) {
  DisableControlTheme(child);
  const int id = GetDlgCtrlID(child);
  switch (id) {
    case IDC_USERNAME:
    case IDC_PASSWORD:
    case IDC_CHECKSAVE:
    case IDC_STATUSBAR:
      PlaceFixedControl(child, id);
      return;
    case IDC_PROGRESSBAR:
      DressProgressBar(child);
      return;
    default:
      break;
  }
  // A child with neither a known ID nor a button record stays where it is; only
  // DisableControlTheme has been called for it.
  const BUTTONRECORD* record = FindButtonRecord(id);
  if (record) PlaceSkinnedButton(child, record);
}

}  // namespace

bool LoadControlImage(int controlId, const char* name) {
  char imageName[kImageNameSize];
  size_t length = strcspn(name, "#");
  if (length >= sizeof(imageName)) return false;
  memcpy(imageName, name, length);
  imageName[length] = '\0';
  SKINIMAGE image = LoadShownImage(imageName, ButtonFrameCount(controlId));
  if (!image.bitmap) return false;
  auto* entry = HoldsItsFrames(controlId, imageName, image.bitmap)
                    ? static_cast<CONTROLIMAGE*>(AllocateZeroed(sizeof(CONTROLIMAGE)))
                    : nullptr;
  if (!entry) {
    DeleteObject(image.bitmap);
    if (image.region) DeleteObject(image.region);
    return false;
  }
  entry->controlId = controlId;
  entry->bitmap = image.bitmap;
  entry->region = image.region;
  if (g_skin.lastImage)
    g_skin.lastImage->next = entry;
  else
    g_skin.firstImage = entry;
  g_skin.lastImage = entry;
  return true;
}

const CONTROLIMAGE* FindControlImage(int controlId) {
  for (const CONTROLIMAGE* entry = g_skin.firstImage; entry; entry = entry->next)
    if (entry->controlId == controlId) return entry;
  return nullptr;
}

bool ApplySkin(HWND launcher) {
  g_skin.launcher = launcher;
  if (!g_skin.background) {
    SKINIMAGE background = LoadShownImage(kBackgroundName, 1);
    g_skin.background = background.bitmap;
    g_skin.backgroundRegion = background.region;
  }
  BITMAP size;
  if (!g_skin.background || !GetObjectA(g_skin.background, sizeof(size), &size)) return false;

  RECT rect = {0, 0, size.bmWidth, size.bmHeight};
  const bool caption = GetShowWindowCaption();
  if (caption) {
    AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrA(launcher, GWL_STYLE)), GetMenu(launcher) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrA(launcher, GWL_EXSTYLE)));
  } else {
    SetWindowLongPtrA(launcher, GWL_STYLE, kSkinnedStyle);
    SetWindowPos(launcher, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  }
  PlaceRectOnWorkArea(launcher, &rect, kPlaceAboveMiddle);
  if (!caption) {
    // The system owns the region from here on (also when there is none to give).
    if (!SetWindowRgn(launcher, g_skin.backgroundRegion, TRUE) && g_skin.backgroundRegion)
      DeleteObject(g_skin.backgroundRegion);
    g_skin.backgroundRegion = nullptr;
  }
  for (HWND child = FindWindowExA(launcher, nullptr, nullptr, nullptr); child;
       child = FindWindowExA(launcher, child, nullptr, nullptr))
    LayOutChild(child);
  return true;
}

bool HasSkinBackground() { return g_skin.background != nullptr; }

bool IsDraggedByBody() { return HasSkinBackground() && !GetShowWindowCaption(); }

bool PaintSkinPart(HDC dc, const RECT* part) {
  if (!g_skin.background) return false;
  CMemoryDC memory(dc);
  if (!memory) return false;
  CSavedDC savedTarget(dc);
  CSavedDC savedSource(memory.get());
  CSelectObject background(memory.get(), g_skin.background);
  // The image lies pixel for pixel under the client area, so part serves directly as the source
  // position. A part of (30, 40, 130, 60) copies 100 by 20 pixels from (30, 40) to (0, 0).
  return BitBlt(dc, 0, 0, part->right - part->left, part->bottom - part->top, memory.get(), part->left, part->top,
                SRCCOPY) != FALSE;
}

void ReleaseSkin() {
  while (g_skin.firstImage) {
    // Read before the entry is freed. Each entry has a bitmap, but its region may be null.
    CONTROLIMAGE* next = g_skin.firstImage->next;
    if (g_skin.firstImage->region) DeleteObject(g_skin.firstImage->region);
    DeleteObject(g_skin.firstImage->bitmap);
    Free(g_skin.firstImage);
    g_skin.firstImage = next;
  }
  g_skin.lastImage = nullptr;
  ReleaseStatusBrush();
  ReleaseEditBrush();
  if (g_skin.backgroundRegion) DeleteObject(g_skin.backgroundRegion);
  g_skin.backgroundRegion = nullptr;
  if (g_skin.background) DeleteObject(g_skin.background);
  // With every field null again, a second call finds nothing to delete, and FindControlImage and
  // PaintSkinPart report that there is no image.
  g_skin.background = nullptr;
}
