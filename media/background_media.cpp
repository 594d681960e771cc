#include "media/background_media.h"

#include <string.h>

#include "support/message.h"
#include "config/config_keys.h"
#include "media/builtin_media.h"
#include "media/media_placement.h"
#include "media/mp_view.h"
#include "media/mp_view_renderer.h"
#include "resources/resource_ids.h"
#include "support/charset.h"
#include "support/file_stream.h"
#include "support/text.h"

void CBackgroundMediaProcBase::OnDropFiles(HWND window, HDROP drop) {
  DefaultProc(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

LRESULT CBackgroundMediaProcBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DROPFILES) {
    OnDropFiles(window, reinterpret_cast<HDROP>(wParam));
    return 0;
  }
  return CWindowProcBase::WindowProc(window, message, wParam, lParam);
}

namespace {

class CBackgroundMediaProc : public CBackgroundMediaProcBase {
 public:
  bool OnCreate(HWND window, CREATESTRUCTA* create) override;
  void OnDestroy(HWND window) override;
  void OnPaint(HWND window) override;
  void OnDisplayChange(HWND window, UINT bitsPerPixel, UINT width, UINT height) override;
  // HTTRANSPARENT passes mouse hits on to the window underneath in the same thread, so the clip
  // doesn't swallow the launcher's clicks.
  UINT OnNcHitTest(HWND, int, int) override { return static_cast<UINT>(HTTRANSPARENT); }

  // The file to open, and whether it is a temporary copy of built-in media.
  bool Prepare(HMODULE module, const char* configured);
  void DeleteTemporaryCopy();

  // The media window while its file waits to be opened, then the window whose media
  // opened; playing and suspended are kept meanwhile and apply once it has opened.
  HWND waiting = nullptr;
  HWND window = nullptr;
  bool playing = false;
  bool suspended = false;

  // Opens the waiting window's file; false (and the window gone) when it fails.
  bool Open(HWND launcher);

 private:
  char path_[MAX_PATH + 1] = {};
  bool temporary_ = false;
  CHandle holder_;  // keeps the temporary copy from other launchers' sweeps
};

CBackgroundMediaProc g_media;

// A media window exists, opened or still waiting for its file to open.
bool HasMedia() { return g_media.window || g_media.waiting; }

bool CBackgroundMediaProc::Prepare(HMODULE module, const char* configured) {
  DeleteTemporaryCopy();
  HANDLE holder = INVALID_HANDLE_VALUE;
  if (WriteBuiltInMedia(module, configured, path_, sizeof(path_), &holder)) {
    holder_.Attach(holder);
    temporary_ = true;
    return true;
  }
  if (GetFileAttributesA(configured) == INVALID_FILE_ATTRIBUTES) return false;
  return CopyChecked(path_, configured, sizeof(path_));
}

void CBackgroundMediaProc::DeleteTemporaryCopy() {
  holder_.Close();
  if (temporary_) DeleteFileA(path_);
  temporary_ = false;
  path_[0] = '\0';
}

bool CBackgroundMediaProc::OnCreate(HWND window, CREATESTRUCTA*) {
  SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  if (FAILED(MpViewAttach(window))) return false;
  MpViewSetLoop(window, true);
  MpViewSetScaleMode(window, MPSCALE_STRETCH);
  if (IsDevMode()) MpViewSetFlags(window, MPVIEW_FLAG_DEVLOG, MPVIEW_FLAG_DEVLOG);
  waiting = window;
  playing = IsMediaAutoStart();
  return true;
}

bool CBackgroundMediaProc::Open(HWND launcher) {
  HWND media = waiting;
  waiting = nullptr;
  // What the player or the window's state asked for while the file waited.
  MpViewSetAutoStart(media, playing && !suspended);
  BSTR file = AnsiToBstr(path_);
  HRESULT hr = file ? MpViewOpen(media, file) : E_OUTOFMEMORY;
  SysFreeString(file);
  if (SUCCEEDED(hr)) {
    window = media;
    return true;
  }
  if (IsDevMode()) ShowErrorFormat(launcher, MessageId(IDS_MEDIA_FAILED), static_cast<unsigned>(hr));
  MpViewDetach(media);
  DestroyWindow(media);
  playing = false;
  suspended = false;
  return false;
}

void CBackgroundMediaProc::OnDestroy(HWND window) {
  if (this->window == window || waiting == window) {
    if (playing) MpViewStop(window);
    playing = false;
    suspended = false;  // a later media window starts unheld
    this->window = nullptr;
    waiting = nullptr;
    MpViewDetach(window);
    DeleteTemporaryCopy();
  }
  CBackgroundMediaProcBase::OnDestroy(window);
}

void CBackgroundMediaProc::OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  MpViewPaint(window, dc);
  EndPaint(window, &paint);
}

void CBackgroundMediaProc::OnDisplayChange(HWND window, UINT bitsPerPixel, UINT width, UINT height) {
  MpViewDisplayModeChanged(window);
  CBackgroundMediaProcBase::OnDisplayChange(window, bitsPerPixel, width, height);
}

}  // namespace

void CreateBackgroundMedia(HWND launcher) {
  const char* configured = GetMediaBackground();
  if (!*configured || g_media.window || g_media.waiting) return;
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(launcher, GWLP_HINSTANCE));
  if (!g_media.Prepare(instance, configured)) return;
  RECT client = {};
  GetClientRect(launcher, &client);
  if (RegisterChildWindowClass(instance, kBackgroundMediaClass))
    CreateWindowExA(0, kBackgroundMediaClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right,
                    client.bottom, launcher, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBackgroundMediaId)),
                    instance, &g_media);
  // A window that could not be made is gone again; so is its copy.
  if (!g_media.waiting) g_media.DeleteTemporaryCopy();
}

void OpenBackgroundMedia(HWND launcher) {
  if (!g_media.waiting) return;
  // The player sees the whole window before the system's player takes its time.
  RedrawWindow(launcher, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (!g_media.Open(launcher)) g_media.DeleteTemporaryCopy();
}

void MediaPlay() {
  if (!HasMedia() || g_media.playing) return;
  if (!g_media.suspended && g_media.window) MpViewPlay(g_media.window);
  g_media.playing = true;
}

void MediaPause() {
  if (!HasMedia() || !g_media.playing) return;
  if (g_media.window) MpViewPause(g_media.window);
  g_media.playing = false;
}

void MediaSuspend() {
  if (!HasMedia() || g_media.suspended) return;
  if (g_media.playing && g_media.window) MpViewPause(g_media.window);
  g_media.suspended = true;
}

void MediaResume() {
  if (!HasMedia() || !g_media.suspended) return;
  if (g_media.playing && g_media.window) MpViewPlay(g_media.window);
  g_media.suspended = false;
}

void MediaFollowActivation(bool minimized, bool inactive) {
  int32_t flags = GetMediaBackgroundFlags();
  // Either reason is enough to hold the clip. For example, inactive but not minimized holds it
  // only with MEDIAFLAG_PAUSE_INACTIVE set; without that flag it resumes. Repeated calls with the
  // same state change nothing.
  if ((minimized && !(flags & MEDIAFLAG_PLAY_MINIMIZED)) || (inactive && (flags & MEDIAFLAG_PAUSE_INACTIVE)))
    MediaSuspend();
  else
    MediaResume();
}

bool IsMediaAutoStart() { return !(GetMediaBackgroundFlags() & MEDIAFLAG_NO_AUTOSTART); }

HWND MediaWindow() { return g_media.window; }
bool IsMediaPlaying() { return g_media.playing; }
bool IsMediaSuspended() { return g_media.suspended; }
