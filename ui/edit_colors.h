#pragma once
// The login edit fields over the skin: their colours ("EditBackground") and their
// frame ("EditFrame").
#include <windows.h>

// Paints the skin's part given in the parent's client coordinates at the origin of dc.
typedef void (*PFNPAINTSKINPART)(HDC dc, const RECT* part, void* user);

// What the fields need of the skin.
struct EDITSKIN {
  bool hasBackground;          // the skin's background bitmap is loaded
  PFNPAINTSKINPART paintPart;  // paints a part of it
  void* user;
};

// The launcher's answer to WM_CTLCOLOREDIT; null: the system's colours. Nothing without
// the skin's background. "EditBackground" 1: the skin behind the field, transparent
// text background, the null brush; 2: text in "EditForegroundColor" on a solid brush
// of "EditBackgroundColor", remade at every call.
HBRUSH ColorEditField(HDC dc, HWND edit, const EDITSKIN* skin);
// Deletes the last brush of mode 2 (with the skin).
void ReleaseEditBrush();

// With "EditFrame": the field loses its border and its client edge.
void ApplyEditFrame(HWND edit);
