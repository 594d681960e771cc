#pragma once
// The launcher window's skin: the background image "BGSKIN" gives the window its size
// and outline, and its children are laid out over it; buttons and the check box are
// drawn from image strips of the skin. One skin per process, on the launcher window's
// thread, from ApplySkin until ReleaseSkin.
#include <windows.h>

// An image strip of a control, with its outline (null when rectangular).
struct CONTROLIMAGE {
  CONTROLIMAGE* next;
  int controlId;
  HBITMAP bitmap;
  HRGN region;
};

// Loads the shaped image "name" (cut before its first "#") for the control and keeps
// it; a control whose image is missing keeps none. False when nothing was kept.
bool LoadControlImage(int controlId, const char* name);
// The first image kept for the control, or null.
const CONTROLIMAGE* FindControlImage(int controlId);

// Called once from the launcher's creation, after every child exists: sizes the
// window to "BGSKIN" (its client area with "ShowWindowCaption"), places it on the work
// area 5 % above the middle, shapes it by the image's outline (without a caption),
// and lays out the children: the login fields, the check box (drawn from
// "CHECKSAVE"), the status line and the progress bar by their keys, and every skinned
// button at its section's place, one frame of its strip in size. False without
// "BGSKIN": then nothing is sized, shaped or placed.
bool ApplySkin(HWND launcher);

// True once "BGSKIN" is loaded: transparent controls then show the skin behind them.
bool HasSkinBackground();
// True when the window is dragged by its body: a skin shown without a caption. Its
// body then answers hit tests as a caption, and shows the window's own cursor there.
bool IsDraggedByBody();
// Copies the background's part under part (the launcher's client coordinates) to the
// origin of dc; false without a background.
bool PaintSkinPart(HDC dc, const RECT* part);

// Deletes every GDI object of the skin, the edit and status brushes included.
void ReleaseSkin();
