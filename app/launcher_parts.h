#pragma once
// What the launcher window calls in the modules that come with later work: the login
// form, skinned buttons, browser panes, the skin and window shape, fonts and edit
// colours, background media and the developer menu. Each declaration
// moves to its own module when that module is built; launcher_parts.cpp holds what the
// window needs until then (a plain window without skin, buttons, panes or media; the
// window font from the system's message font and "FontSize").
#include <windows.h>
#include <stdint.h>

struct TaskbarProgress;

// Login form and saved credentials.
// Removes or hides the login fields by the policies, restores the saved login and
// places the focus; true when it placed the focus.
bool RestoreLogin(HWND launcher);
void AttachEmptyAutoComplete(HWND launcher, int controlId);

// Skinned buttons.
void InitButtonSounds();
// One button from the section "Loriat.Buttons." + its name; a failure shows its own box.
void CreateSkinnedButton(HWND launcher, const char* sectionName);
void CollapseButtonGroups(HWND launcher);
// Runs the action of the button with this control ID; false when nothing ran.
bool RunButtonAction(HWND launcher, int controlId);
// True when the item is a skinned button and was drawn.
bool DrawSkinnedButton(HWND launcher, const DRAWITEMSTRUCT* item);
void FreeButtonRegistry();

// Browser panes: the pane of the section "Loriat.Browsers." + its name, with the
// section's keys; a failure shows its own box.
void CreateBrowserFromSection(HWND launcher, const char* paneName);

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

// Edit colours, fonts and focus.
HBRUSH ColorEditField(HDC dc, HWND edit);
void LoadFontResources();
void ReleaseFontResources();
// A font height in pixels (negative) for a size in points on window's screen.
int PointsToHeight(HWND window, int points);
// The font to every descendant of window and to window, then a repaint.
void SetFontOnTree(HWND window, HFONT font);
// The focus to the next visible, enabled tab stop after the focused descendant.
bool FocusNextTabStop(HWND window);

// Background media.
void CreateBackgroundMedia(HWND launcher);
void MediaSuspend(HWND launcher);
void MediaResume(HWND launcher);

// Developer mode.
void ShowDeveloperMenu(HWND launcher, int x, int y);
// Commands 108 to 111 of the developer menu.
void RunDeveloperCommand(HWND launcher, int commandId, TaskbarProgress* taskbar);
