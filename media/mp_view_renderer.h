#pragma once
// The renderers behind the media host: Media Foundation first, DirectShow otherwise.
#include <windows.h>
#include <oleauto.h>
#include <stdint.h>

// Host flags.
constexpr uint32_t MPVIEW_FLAG_DEVLOG = 1;       // developer logging (a graph log file)
constexpr uint32_t MPVIEW_FLAG_WINDOWLESS = 2;   // a windowless video renderer

// What a renderer is made with; the file stays the caller's.
struct MPVIEWSETTINGS {
  HWND window;       // the media window
  BSTR file;
  bool loop;
  int32_t scaleMode;
  uint32_t flags;
};

// One opened media. Destroy ends playback and frees the renderer.
class IMpViewRenderer {
 public:
  virtual void Destroy() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Play() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Paint(HDC dc) = 0;
  virtual HRESULT DisplayModeChanged() = 0;

 protected:
  virtual ~IMpViewRenderer() = default;
};

// Each opens the file (not yet playing); on failure nothing is left.
HRESULT CreateMpViewMediaFoundation(const MPVIEWSETTINGS& settings, IMpViewRenderer** out);
HRESULT CreateMpViewDirectShow(const MPVIEWSETTINGS& settings, IMpViewRenderer** out);

// Makes a renderer of class T (allocated with its own operator new) and opens it;
// on failure the renderer is destroyed again.
template <class T>
HRESULT OpenRenderer(const MPVIEWSETTINGS& settings, IMpViewRenderer** out) {
  *out = nullptr;
  T* renderer = new T(settings);
  if (!renderer) return E_OUTOFMEMORY;
  HRESULT hr = renderer->Open();
  if (FAILED(hr)) {
    renderer->Destroy();
    return hr;
  }
  *out = renderer;
  return S_OK;
}

// The client rectangle's size and the placed video for a renderer: mode 1 resizes the
// window to the video and places it at the corner.
RECT PlaceVideoInWindow(HWND window, int32_t scaleMode, LONG videoWidth, LONG videoHeight);
