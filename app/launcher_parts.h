#pragma once
// What the launcher window calls in the modules that come with later work: skinned
// buttons and the skin and window shape. Each declaration moves
// to its own module when that module is built; launcher_parts.cpp holds what the
// window needs until then: a plain window without skin or buttons.
#include <windows.h>

// Skinned buttons.
void InitButtonSounds();
// The check state keeper of owner-drawn two-state buttons, installed on the check box
// by the login form.
void InstallCheckStateProc(HWND checkBox);
// One button from the section "Loriat.Buttons." + its name; a failure shows its own box.
void CreateSkinnedButton(HWND launcher, const char* sectionName);
void CollapseButtonGroups(HWND launcher);
// Runs the action of the button with this control ID; false when nothing ran.
bool RunButtonAction(HWND launcher, int controlId);
// True when the item is a skinned button and was drawn.
bool DrawSkinnedButton(HWND launcher, const DRAWITEMSTRUCT* item);
void FreeButtonRegistry();

// Skin and window shape.
// Sizes, places and shapes the window and lays out its children; false without a skin.
bool ApplySkin(HWND launcher);
void SetSkinClassCursor(HWND window, const char* name);
// True while a skin background exists (then the window can be dragged by its body and
// transparent controls paint the skin behind them).
bool HasSkinBackground();
// Copies the skin background under rect (parent client coordinates) to (0, 0) of dc;
// false without a skin.
bool PaintSkinPart(HDC dc, const RECT* rect);
void ReleaseSkin();
// The window manager's corner preference (0 default, 1 square, 2 round, 3 small
// round); the result of the call, E_NOTIMPL when the system has none.
HRESULT SetWindowCornerPreference(HWND window, int style);
