// The DirectShow renderer: a filter graph built by RenderFile, its video in a window
// owned by the media window (or a windowless mixing renderer when asked for), and a
// thread that seeks back to the start whenever the graph reports the end.
#include <windows.h>
#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <new>

#include "support/com_ref.h"
#include "media/mp_view_renderer.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

// What the loop thread shares with the renderer; counted, freed by the last holder.
struct LOOPSHARED {
  volatile LONG refs;
  IMediaEventEx* events;  // one reference
  IMediaSeeking* seeking; // one reference
  HANDLE graphEvent;      // a duplicate of the graph's event handle
  HANDLE stopEvent;       // manual reset
};

void ReleaseLoopShared(LOOPSHARED* shared) {
  if (InterlockedDecrement(&shared->refs) != 0) return;
  shared->seeking->Release();
  shared->events->Release();
  CloseHandle(shared->graphEvent);
  CloseHandle(shared->stopEvent);
  Free(shared);
}

// The seek flushes: after the end the renderers have closed their streams, and a
// seek without a flush leaves them closed, so playback would stay on the last frame.
void RestartFromBeginning(IMediaSeeking* seeking) {
  LONGLONG start = 0;
  seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                        AM_SEEKING_NoPositioning);
}

DWORD WINAPI LoopThread(void* parameter) {
  LOOPSHARED* shared = static_cast<LOOPSHARED*>(parameter);
  HANDLE handles[2] = {shared->stopEvent, shared->graphEvent};
  while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (shared->events->GetEvent(&code, &first, &second, 0) == S_OK) {
      if (code == EC_COMPLETE) RestartFromBeginning(shared->seeking);
      shared->events->FreeEventParams(code, first, second);
    }
  }
  ReleaseLoopShared(shared);
  return 0;
}

// Whether any pin of the filter is connected.
bool IsConnected(IBaseFilter* filter) {
  CComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.put()))) return false;
  CComRef<IPin> pin;
  while (pins->Next(1, pin.put(), nullptr) == S_OK) {
    CComRef<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.put()))) return true;
  }
  return false;
}

class CMpViewDirectShow : public IMpViewRenderer, public CMemAllocator {
 public:
  explicit CMpViewDirectShow(const MPVIEWSETTINGS& settings) : settings_(settings) {}

  HRESULT Open();

  void Destroy() override;
  HRESULT Stop() override;
  HRESULT Play() override;
  HRESULT Pause() override;
  HRESULT Paint(HDC dc) override;
  HRESULT DisplayModeChanged() override;

 private:
  ~CMpViewDirectShow() override = default;
  HRESULT AddWindowlessRenderer();
  HRESULT AddVideoRenderer();
  HRESULT RenderWithLog();
  HRESULT PlaceWindowless();
  HRESULT PlaceInVideoWindow();
  HRESULT StartLoop();
  void StopLoop();

  MPVIEWSETTINGS settings_;
  CComRef<IGraphBuilder> graph_;
  CComRef<IBaseFilter> videoRenderer_;            // the windowed renderer while it is unconnected
  CComRef<IVMRWindowlessControl9> windowless9_;
  CComRef<IVMRWindowlessControl> windowless7_;
  LOOPSHARED* loop_ = nullptr;
  HANDLE loopThread_ = nullptr;
};

HRESULT CMpViewDirectShow::AddWindowlessRenderer() {
  CComRef<IBaseFilter> mixer;
  HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                mixer.putVoid());
  if (SUCCEEDED(hr)) hr = graph_->AddFilter(mixer.get(), L"Video Mixing Renderer");
  if (SUCCEEDED(hr)) {
    CComRef<IVMRFilterConfig9> config;
    hr = mixer.As(IID_IVMRFilterConfig9, &config);
    if (SUCCEEDED(hr)) hr = config->SetRenderingMode(VMR9Mode_Windowless);
    if (SUCCEEDED(hr)) hr = mixer.As(IID_IVMRWindowlessControl9, &windowless9_);
    if (SUCCEEDED(hr)) hr = windowless9_->SetVideoClippingWindow(settings_.window);
    if (SUCCEEDED(hr)) return S_OK;
    windowless9_.Reset();
    graph_->RemoveFilter(mixer.get());
  }
  hr = CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mixer.putVoid());
  if (FAILED(hr)) return hr;
  hr = graph_->AddFilter(mixer.get(), L"Video Mixing Renderer");
  if (FAILED(hr)) return hr;
  CComRef<IVMRFilterConfig> config;
  hr = mixer.As(IID_IVMRFilterConfig, &config);
  if (SUCCEEDED(hr)) hr = config->SetRenderingMode(VMRMode_Windowless);
  if (SUCCEEDED(hr)) hr = mixer.As(IID_IVMRWindowlessControl, &windowless7_);
  if (SUCCEEDED(hr)) hr = windowless7_->SetVideoClippingWindow(settings_.window);
  if (FAILED(hr)) windowless7_.Reset();
  return hr;
}

// The video renderer that draws through GDI and DirectDraw into a window of its own,
// placed in the media window. The graph builder would otherwise pick the mixing
// renderer, which needs 3-D presentation in a child window (and shows nothing where
// the system cannot present there, as in remote sessions and some compatibility
// layers). A graph without video leaves it unconnected; it is then taken out again.
HRESULT CMpViewDirectShow::AddVideoRenderer() {
  HRESULT hr = CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                videoRenderer_.putVoid());
  if (SUCCEEDED(hr)) hr = graph_->AddFilter(videoRenderer_.get(), L"Video Renderer");
  if (FAILED(hr)) videoRenderer_.Reset();  // RenderFile then picks a renderer itself
  return S_OK;
}

HRESULT CMpViewDirectShow::RenderWithLog() {
  CStreamRef log;
  HANDLE logFile = INVALID_HANDLE_VALUE;
  if ((settings_.flags & MPVIEW_FLAG_DEVLOG) &&
      CreateTempStream("~mpv", FILE_SHARE_READ | FILE_SHARE_DELETE, &logFile, log.put()))
    graph_->SetLogFile(reinterpret_cast<DWORD_PTR>(logFile));
  HRESULT hr = graph_->RenderFile(settings_.file, nullptr);
  if (log) graph_->SetLogFile(0);
  return hr;
}

HRESULT CMpViewDirectShow::PlaceWindowless() {
  LONG width = 0, height = 0;
  HRESULT hr = windowless9_ ? windowless9_->GetNativeVideoSize(&width, &height, nullptr, nullptr)
                            : windowless7_->GetNativeVideoSize(&width, &height, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  RECT place = PlaceVideoInWindow(settings_.window, settings_.scaleMode, width, height);
  return windowless9_ ? windowless9_->SetVideoPosition(nullptr, &place)
                      : windowless7_->SetVideoPosition(nullptr, &place);
}

HRESULT CMpViewDirectShow::PlaceInVideoWindow() {
  CComRef<IVideoWindow> video;
  HRESULT hr = graph_.As(IID_IVideoWindow, &video);
  if (FAILED(hr)) return hr;
  CComRef<IBasicVideo> basic;
  hr = graph_.As(IID_IBasicVideo, &basic);
  long width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = basic->GetVideoSize(&width, &height);
  if (hr == E_NOINTERFACE || hr == VFW_E_NOT_CONNECTED) return S_OK;  // sound only
  if (FAILED(hr)) return hr;
  hr = video->put_Owner(reinterpret_cast<OAHWND>(settings_.window));
  if (SUCCEEDED(hr)) hr = video->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
  if (FAILED(hr)) return hr;
  // The video window must not take the mouse: clicks on the background belong to the
  // launcher (the media window passes them on as transparent).
  // The renderer's window is the media window's only child.
  HWND videoWindow = GetWindow(settings_.window, GW_CHILD);
  if (videoWindow) EnableWindow(videoWindow, FALSE);
  RECT place = PlaceVideoInWindow(settings_.window, settings_.scaleMode, width, height);
  return video->SetWindowPosition(place.left, place.top, place.right - place.left, place.bottom - place.top);
}

HRESULT CMpViewDirectShow::StartLoop() {
  CComRef<IMediaEventEx> events;
  CComRef<IMediaSeeking> seeking;
  HRESULT hr = graph_.As(IID_IMediaEventEx, &events);
  if (SUCCEEDED(hr)) hr = graph_.As(IID_IMediaSeeking, &seeking);
  OAEVENT graphEvent = 0;
  if (SUCCEEDED(hr)) hr = events->GetEventHandle(&graphEvent);
  if (FAILED(hr)) return hr;

  LOOPSHARED* shared = static_cast<LOOPSHARED*>(AllocateZeroed(sizeof(LOOPSHARED)));
  if (!shared) return E_OUTOFMEMORY;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, reinterpret_cast<HANDLE>(graphEvent), self, &shared->graphEvent, SYNCHRONIZE, FALSE, 0)) {
    Free(shared);
    return HRESULT_FROM_WIN32(GetLastError());
  }
  shared->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!shared->stopEvent) {
    hr = HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(shared->graphEvent);
    Free(shared);
    return hr;
  }
  shared->events = events.Detach();
  shared->seeking = seeking.Detach();
  shared->refs = 2;  // the renderer's and the thread's
  loopThread_ = CreateThread(nullptr, 0, LoopThread, shared, CREATE_SUSPENDED, nullptr);
  if (!loopThread_) {
    hr = HRESULT_FROM_WIN32(GetLastError());
    shared->refs = 1;
    ReleaseLoopShared(shared);
    return hr;
  }
  loop_ = shared;
  ResumeThread(loopThread_);
  return S_OK;
}

void CMpViewDirectShow::StopLoop() {
  if (!loop_) return;
  SetEvent(loop_->stopEvent);
  // The thread holds its own references: it may finish after this.
  WaitForSingleObject(loopThread_, 50);
  CloseHandle(loopThread_);
  loopThread_ = nullptr;
  ReleaseLoopShared(loop_);
  loop_ = nullptr;
}

HRESULT CMpViewDirectShow::Open() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.putVoid());
  if (FAILED(hr)) return hr;
  if (settings_.flags & MPVIEW_FLAG_WINDOWLESS) {
    hr = AddWindowlessRenderer();
    if (FAILED(hr)) return hr;
  } else {
    AddVideoRenderer();
  }
  hr = RenderWithLog();
  if (FAILED(hr)) return hr;
  if (videoRenderer_ && !IsConnected(videoRenderer_.get())) graph_->RemoveFilter(videoRenderer_.get());
  videoRenderer_.Reset();
  hr = (windowless9_ || windowless7_) ? PlaceWindowless() : PlaceInVideoWindow();
  if (FAILED(hr)) return hr;
  return settings_.loop ? StartLoop() : S_OK;
}

void CMpViewDirectShow::Destroy() {
  if (graph_) {
    Stop();
    StopLoop();
    CComRef<IVideoWindow> video;
    if (!windowless9_ && !windowless7_ && SUCCEEDED(graph_.As(IID_IVideoWindow, &video))) {
      video->put_Visible(OAFALSE);
      video->put_Owner(0);
    }
  }
  delete this;
}

HRESULT CMpViewDirectShow::Stop() {
  CComRef<IMediaControl> control;
  HRESULT hr = graph_.As(IID_IMediaControl, &control);
  return SUCCEEDED(hr) ? control->Stop() : hr;
}

HRESULT CMpViewDirectShow::Play() {
  CComRef<IMediaControl> control;
  HRESULT hr = graph_.As(IID_IMediaControl, &control);
  return SUCCEEDED(hr) ? control->Run() : hr;
}

HRESULT CMpViewDirectShow::Pause() {
  CComRef<IMediaControl> control;
  HRESULT hr = graph_.As(IID_IMediaControl, &control);
  if (FAILED(hr)) return hr;
  hr = control->Pause();
  if (hr == S_FALSE) {
    // Still changing state: wait until the graph has paused.
    OAFilterState state;
    hr = control->GetState(INFINITE, &state);
  }
  return hr;
}

HRESULT CMpViewDirectShow::Paint(HDC dc) {
  if (windowless9_) return windowless9_->RepaintVideo(settings_.window, dc);
  if (windowless7_) return windowless7_->RepaintVideo(settings_.window, dc);
  return S_OK;
}

HRESULT CMpViewDirectShow::DisplayModeChanged() {
  if (windowless9_) return windowless9_->DisplayModeChanged();
  if (windowless7_) return windowless7_->DisplayModeChanged();
  return S_OK;
}

}  // namespace

HRESULT CreateMpViewDirectShow(const MPVIEWSETTINGS& settings, IMpViewRenderer** out) {
  return OpenRenderer<CMpViewDirectShow>(settings, out);
}
