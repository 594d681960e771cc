/*
 * Keeps one host record per media window and passes calls on to the renderer it owns. Attach comes
 * first, then the settings, then open, which hands the renderer a copy of the settings; later
 * changes to them wait for the next open. Playback and paint calls go through the host to the
 * current renderer, and detach ends both.
 */
#include "media/mp_view.h"

#include <objbase.h>
#include <new>

#include "media/media_placement.h"
#include "media/mp_view_renderer.h"
#include "support/trap.h"

namespace {

// Task memory, one count; the window's user data holds one reference.
struct CMpView {
  volatile LONG refs;
  HWND window;
  bool autoStart;
  bool loop;
  int32_t scaleMode;
  uint32_t flags;
  IMpViewRenderer* renderer;
};

void ReleaseHost(CMpView* host) {
  LONG count = InterlockedDecrement(&host->refs);
  if (count < 0) ProgrammingError("media host released too often");
  if (count == 0) CoTaskMemFree(host);
}

// The host must name this very window; otherwise the result is null, which callers report as
// E_INVALIDARG.
CMpView* HostOf(HWND window) {
  if (!IsWindow(window)) return nullptr;
  CMpView* host = reinterpret_cast<CMpView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return host && host->window == window ? host : nullptr;
}

void DestroyRenderer(CMpView* host) {
  IMpViewRenderer* renderer = host->renderer;
  // Cleared before Destroy, so the host never points at a renderer being torn down.
  host->renderer = nullptr;
  if (renderer) renderer->Destroy();
}

template <class Change>
HRESULT WithHost(HWND window, Change change) {
  CMpView* host = HostOf(window);
  if (!host) return E_INVALIDARG;
  change(host);
  return S_OK;
}

template <class Operation>
HRESULT WithRenderer(HWND window, Operation operation) {
  CMpView* host = HostOf(window);
  if (!host) return E_INVALIDARG;
  if (!host->renderer) return E_FAIL;
  return operation(host->renderer);
}

}  // namespace

RECT PlaceVideoInWindow(HWND window, int32_t scaleMode, LONG videoWidth, LONG videoHeight) {
  RECT client = {};
  // Reading the client area before the resize is harmless: the native modes take their rectangle
  // from the video size alone.
  GetClientRect(window, &client);
  if (scaleMode == MPSCALE_NATIVE_RESIZE && videoWidth > 0 && videoHeight > 0)
    SetWindowPos(window, nullptr, 0, 0, videoWidth, videoHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  return PlaceVideo(scaleMode, videoWidth, videoHeight, client.right, client.bottom);
}

HRESULT MpViewAttach(HWND window) {
  if (!IsWindow(window)) return E_INVALIDARG;
  CMpView* host = static_cast<CMpView*>(CoTaskMemAlloc(sizeof(CMpView)));
  if (!host) return E_OUTOFMEMORY;
  *host = CMpView{1, window, false, false, 0, 0, nullptr};
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  return S_OK;
}

HRESULT MpViewDetach(HWND window) {
  CMpView* host = HostOf(window);
  if (!host) return E_INVALIDARG;
  DestroyRenderer(host);
  // Cleared before the reference is dropped, so HostOf cannot find freed memory.
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  ReleaseHost(host);
  return S_OK;
}

HRESULT MpViewSetAutoStart(HWND window, bool on) {
  return WithHost(window, [on](CMpView* host) { host->autoStart = on; });
}

HRESULT MpViewSetLoop(HWND window, bool on) {
  return WithHost(window, [on](CMpView* host) { host->loop = on; });
}

HRESULT MpViewSetScaleMode(HWND window, int32_t mode) {
  return WithHost(window, [mode](CMpView* host) { host->scaleMode = mode; });
}

HRESULT MpViewSetFlags(HWND window, uint32_t value, uint32_t mask) {
  // Bits outside the mask survive: flags 5 with value 2 and mask 3 become 6.
  return WithHost(window, [value, mask](CMpView* host) { host->flags = (value & mask) | (host->flags & ~mask); });
}

HRESULT MpViewOpen(HWND window, BSTR file) {
  CMpView* host = HostOf(window);
  if (!host) return E_INVALIDARG;
  // The old renderer goes first, because the DirectShow one finds its video window as the media
  // window's child. A failed open therefore still ends the previous media.
  DestroyRenderer(host);
  MPVIEWSETTINGS settings = {window, file, host->loop, host->scaleMode, host->flags};
  HRESULT hr = CreateMpViewMediaFoundation(settings, &host->renderer);
  if (FAILED(hr)) hr = CreateMpViewDirectShow(settings, &host->renderer);
  if (FAILED(hr)) return hr;
  // A failing Play is returned with the renderer still open, and does not lead to the DirectShow
  // attempt.
  return host->autoStart ? host->renderer->Play() : S_OK;
}

HRESULT MpViewPlay(HWND window) {
  return WithRenderer(window, [](IMpViewRenderer* r) { return r->Play(); });
}
HRESULT MpViewPause(HWND window) {
  return WithRenderer(window, [](IMpViewRenderer* r) { return r->Pause(); });
}
HRESULT MpViewStop(HWND window) {
  return WithRenderer(window, [](IMpViewRenderer* r) { return r->Stop(); });
}
HRESULT MpViewPaint(HWND window, HDC dc) {
  return WithRenderer(window, [dc](IMpViewRenderer* r) { return r->Paint(dc); });
}
HRESULT MpViewDisplayModeChanged(HWND window) {
  return WithRenderer(window, [](IMpViewRenderer* r) { return r->DisplayModeChanged(); });
}
