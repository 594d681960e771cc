#pragma once
// The background media of the launcher window: the file of "MediaBackground" (or the
// built-in media of that name) plays, looping and stretched, in the child window
// "BackgroundMediaClass" (control ID 107) that covers the launcher's client area
// below every other child and lets the mouse through. Failures are silent for
// players; in developer mode opening failures show message 1047.
//
// The program has one background media; every call below runs on the launcher
// window's thread.
#include <windows.h>
#include <shellapi.h>

#include "ui/window_proc_base.h"

constexpr const char kBackgroundMediaClass[] = "BackgroundMediaClass";
constexpr int kBackgroundMediaId = 107;

// "MediaBackgroundFlags" bits.
constexpr int MEDIAFLAG_NO_AUTOSTART = 1;        // do not start playing by itself
constexpr int MEDIAFLAG_PLAY_MINIMIZED = 2;      // keep playing while minimised
constexpr int MEDIAFLAG_PAUSE_INACTIVE = 4;      // pause while the launcher is inactive

// Called from the launcher window's OnCreate after its other children exist; never
// fails the launcher. Nothing happens when "MediaBackground" is empty or names
// neither built-in media nor an existing file. The media window is made at the
// bottom of the z order; its file waits for OpenBackgroundMedia, so that the window
// is on the screen before the system's player is asked to open it (which can take a
// good part of a second).
void CreateBackgroundMedia(HWND launcher);
// Called once the launcher window has been shown: paints the window, then opens the
// waiting media, which starts playing unless flag 1 of "MediaBackgroundFlags" is set
// or the player (MediaPause) or the window's state (MediaSuspend) held it meanwhile.
// A file that cannot be opened takes the media window away (message 1047 in
// developer mode).
void OpenBackgroundMedia(HWND launcher);

// Button actions: play or pause as the player asks (remembered across suspension).
void MediaPlay();
void MediaPause();
// The launcher's activation handler: hold playback while minimised or inactive (by
// the flags), and resume what the player wanted afterwards.
void MediaSuspend();
void MediaResume();
// What the launcher's activation handler calls on every change: MediaSuspend when
// minimised without flag 2 or inactive with flag 4, MediaResume otherwise.
void MediaFollowActivation(bool minimized, bool inactive);
// Flag 1 of "MediaBackgroundFlags" is clear: the initial state of a toggle button.
bool IsMediaAutoStart();

// For the window and for tests: the media window (null while none is open), whether
// playback is meant to run, and whether it is held.
HWND MediaWindow();
bool IsMediaPlaying();
bool IsMediaSuspended();

// The media window's procedure base: the child scheme with WM_DROPFILES.
class CBackgroundMediaProcBase : public CWindowProcBase {
 public:
  virtual void OnDropFiles(HWND window, HDROP drop);
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};
