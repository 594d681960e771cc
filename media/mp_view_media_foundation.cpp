// The Media Foundation renderer: a media session over the file's media source with a
// video renderer on the media window and an audio renderer, and a callback on the
// session's event queue that starts over at the end. Every entry point is bound late,
// so a system without Media Foundation fails here and DirectShow takes over.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mferror.h>
#include <evr.h>
#include <new>

#include "support/com_ref.h"
#include "media/media_placement.h"
#include "media/mp_view_renderer.h"
#include "support/allocator.h"
#include "support/system.h"

namespace {

constexpr ULONG kMediaFoundationVersion = 0x10070;
// How long closing waits for the session's last event.
constexpr DWORD kCloseTimeoutMs = 5000;

// Starts the session at the current position (an empty position), or at 0.
HRESULT StartSession(IMFMediaSession* session, bool fromBeginning) {
  PROPVARIANT position;
  PropVariantInit(&position);
  if (fromBeginning) {
    position.vt = VT_I8;
    position.hVal.QuadPart = 0;
  }
  HRESULT hr = session->Start(&GUID_NULL, &position);
  PropVariantClear(&position);
  return hr;
}

// The event loop that makes the media loop: at the end of the presentation the
// session is paused and started again from 0. It runs on Media Foundation's work
// queue and ends at MESessionClosed, which it signals to the closing renderer.
class CAsyncAutoLoopHandler : public IMFAsyncCallback, public CMemAllocator {
 public:
  CAsyncAutoLoopHandler(IMFMediaSession* session, HANDLE closed) : session_(session) {
    session_->AddRef();
    // A handle of its own: the last Invoke may run after the renderer is gone.
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, closed, self, &closed_, 0, FALSE, DUPLICATE_SAME_ACCESS)) closed_ = nullptr;
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMFAsyncCallback) {
      *out = static_cast<IMFAsyncCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG count = InterlockedDecrement(&refs_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }

  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    CComRef<IMFMediaEvent> event;
    HRESULT hr = session_->EndGetEvent(result, event.put());
    MediaEventType type = MEUnknown;
    if (SUCCEEDED(hr)) event->GetType(&type);
    if (FAILED(hr) || type == MESessionClosed) {
      SetEvent(closed_);
      return S_OK;
    }
    if (type == MEEndOfPresentation) {
      session_->Pause();
      StartSession(session_, true);
    }
    if (FAILED(Begin())) SetEvent(closed_);
    return S_OK;
  }

  HRESULT Begin() { return session_->BeginGetEvent(this, nullptr); }
  bool IsReady() const { return closed_ != nullptr; }

 private:
  virtual ~CAsyncAutoLoopHandler() {
    session_->Release();
    if (closed_) CloseHandle(closed_);
  }

  volatile LONG refs_ = 1;
  IMFMediaSession* session_;
  HANDLE closed_;  // set when the session has closed
};

class CMpViewMediaFoundation : public IMpViewRenderer, public CMemAllocator {
 public:
  explicit CMpViewMediaFoundation(const MPVIEWSETTINGS& settings) : settings_(settings) {}

  HRESULT Open();

  void Destroy() override;
  HRESULT Stop() override { return session_->Stop(); }
  HRESULT Play() override { return StartSession(session_.get(), false); }
  HRESULT Pause() override { return session_->Pause(); }
  HRESULT Paint(HDC) override { return S_OK; }
  HRESULT DisplayModeChanged() override { return S_OK; }

 private:
  ~CMpViewMediaFoundation() override;
  HRESULT CreateSource();
  HRESULT AddStream(IMFTopology* topology, IMFPresentationDescriptor* presentation, DWORD index);
  HRESULT BuildTopology(CComRef<IMFTopology>* out);
  HRESULT WaitTopologyReady();
  HRESULT PlaceVideo();
  HRESULT StartLoop();
  void Close();

  MPVIEWSETTINGS settings_;
  bool started_ = false;
  CComRef<IMFMediaSession> session_;
  CComRef<IMFMediaSource> source_;
  CAsyncAutoLoopHandler* loop_ = nullptr;
  HANDLE closed_ = nullptr;
};

HRESULT CMpViewMediaFoundation::CreateSource() {
  CComRef<IMFSourceResolver> resolver;
  HRESULT hr = g_pfnMFCreateSourceResolver(resolver.putVoid());
  if (FAILED(hr)) return hr;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  CComRef<IUnknown> object;
  hr = resolver->CreateObjectFromURL(settings_.file, MF_RESOLUTION_MEDIASOURCE, nullptr, &type, object.put());
  if (FAILED(hr)) return hr;
  return object.As(IID_IMFMediaSource, &source_);
}

HRESULT CMpViewMediaFoundation::AddStream(IMFTopology* topology, IMFPresentationDescriptor* presentation,
                                          DWORD index) {
  BOOL selected = FALSE;
  CComRef<IMFStreamDescriptor> stream;
  HRESULT hr = presentation->GetStreamDescriptorByIndex(index, &selected, stream.put());
  if (FAILED(hr) || !selected) return hr;
  CComRef<IMFMediaTypeHandler> handler;
  GUID major = GUID_NULL;
  hr = stream->GetMediaTypeHandler(handler.put());
  if (SUCCEEDED(hr)) hr = handler->GetMajorType(&major);
  if (FAILED(hr)) return hr;

  CComRef<IMFActivate> sink;
  if (major == MFMediaType_Video)
    hr = g_pfnMFCreateVideoRendererActivate(settings_.window, sink.putVoid());
  else if (major == MFMediaType_Audio)
    hr = g_pfnMFCreateAudioRendererActivate(sink.putVoid());
  else
    hr = E_FAIL;
  if (FAILED(hr)) return hr;

  CComRef<IMFTopologyNode> sourceNode, outputNode;
  hr = g_pfnMFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, sourceNode.putVoid());
  if (SUCCEEDED(hr)) hr = sourceNode->SetUnknown(MF_TOPONODE_SOURCE, source_.get());
  if (SUCCEEDED(hr)) hr = sourceNode->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, presentation);
  if (SUCCEEDED(hr)) hr = sourceNode->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream.get());
  if (SUCCEEDED(hr)) hr = topology->AddNode(sourceNode.get());
  if (SUCCEEDED(hr)) hr = g_pfnMFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, outputNode.putVoid());
  if (SUCCEEDED(hr)) hr = outputNode->SetObject(sink.get());
  if (SUCCEEDED(hr)) hr = outputNode->SetUINT32(MF_TOPONODE_NOSHUTDOWN_ON_REMOVE, 0);
  if (SUCCEEDED(hr)) hr = topology->AddNode(outputNode.get());
  if (SUCCEEDED(hr)) hr = sourceNode->ConnectOutput(0, outputNode.get(), 0);
  return hr;
}

HRESULT CMpViewMediaFoundation::BuildTopology(CComRef<IMFTopology>* out) {
  HRESULT hr = g_pfnMFCreateTopology(out->putVoid());
  if (FAILED(hr)) return hr;
  CComRef<IMFPresentationDescriptor> presentation;
  hr = source_->CreatePresentationDescriptor(presentation.put());
  DWORD count = 0;
  if (SUCCEEDED(hr)) hr = presentation->GetStreamDescriptorCount(&count);
  for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) hr = AddStream(out->get(), presentation.get(), i);
  return hr;
}

// Blocks until the session has resolved the topology. A failing event (a missing
// decoder, a renderer that cannot start) ends the wait with its status: the session
// sends nothing after it.
HRESULT CMpViewMediaFoundation::WaitTopologyReady() {
  for (;;) {
    CComRef<IMFMediaEvent> event;
    HRESULT hr = session_->GetEvent(0, event.put());
    if (FAILED(hr)) return hr;
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    hr = event->GetType(&type);
    if (SUCCEEDED(hr)) hr = event->GetStatus(&status);
    if (FAILED(hr)) return hr;
    if (FAILED(status)) return status;
    if (type == MEError || type == MESessionClosed) return E_FAIL;
    if (type != MESessionTopologyStatus) continue;
    UINT32 topologyStatus = MF_TOPOSTATUS_INVALID;
    if (SUCCEEDED(event->GetUINT32(MF_EVENT_TOPOLOGY_STATUS, &topologyStatus)) && topologyStatus == MF_TOPOSTATUS_READY)
      return S_OK;
  }
}

HRESULT CMpViewMediaFoundation::PlaceVideo() {
  CComRef<IMFGetService> services;
  HRESULT hr = session_.As(__uuidof(IMFGetService), &services);
  CComRef<IMFVideoDisplayControl> display;
  if (SUCCEEDED(hr)) hr = services->GetService(MR_VIDEO_RENDER_SERVICE, __uuidof(IMFVideoDisplayControl), display.putVoid());
  if (FAILED(hr)) return hr;  // no video: DirectShow plays sound alone
  SIZE native = {}, aspect = {};
  hr = display->GetNativeVideoSize(&native, &aspect);
  if (FAILED(hr)) return hr;
  if (settings_.scaleMode == MPSCALE_STRETCH) hr = display->SetAspectRatioMode(MFVideoARMode_None);
  if (FAILED(hr)) return hr;
  RECT place = PlaceVideoInWindow(settings_.window, settings_.scaleMode, native.cx, native.cy);
  return display->SetVideoPosition(nullptr, &place);
}

HRESULT CMpViewMediaFoundation::StartLoop() {
  closed_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!closed_) return HRESULT_FROM_WIN32(GetLastError());
  loop_ = new CAsyncAutoLoopHandler(session_.get(), closed_);
  if (!loop_) return E_OUTOFMEMORY;
  HRESULT hr = loop_->IsReady() ? loop_->Begin() : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    loop_->Release();
    loop_ = nullptr;
  }
  return hr;
}

HRESULT CMpViewMediaFoundation::Open() {
  HRESULT hr = g_pfnMFStartup(kMediaFoundationVersion, MFSTARTUP_LITE);
  if (FAILED(hr)) return hr;
  started_ = true;
  hr = g_pfnMFCreateMediaSession(nullptr, session_.putVoid());
  if (FAILED(hr)) return hr;
  hr = CreateSource();
  CComRef<IMFTopology> topology;
  if (SUCCEEDED(hr)) hr = BuildTopology(&topology);
  if (SUCCEEDED(hr)) hr = session_->SetTopology(0, topology.get());
  if (SUCCEEDED(hr)) hr = WaitTopologyReady();
  if (SUCCEEDED(hr)) hr = PlaceVideo();
  if (SUCCEEDED(hr) && settings_.loop) hr = StartLoop();
  return hr;
}

// Shuts the source down and closes the session; the session's last event,
// MESessionClosed, goes to the loop handler when one listens, else it is read here.
void CMpViewMediaFoundation::Close() {
  if (source_) source_->Shutdown();
  if (!session_) return;
  HRESULT hr = session_->Close();
  if (loop_) {
    if (SUCCEEDED(hr)) WaitForSingleObject(closed_, kCloseTimeoutMs);
  } else if (SUCCEEDED(hr)) {
    for (;;) {
      CComRef<IMFMediaEvent> event;
      MediaEventType type = MEUnknown;
      if (FAILED(session_->GetEvent(0, event.put())) || FAILED(event->GetType(&type)) || type == MESessionClosed)
        break;
    }
  }
  session_->Shutdown();
}

void CMpViewMediaFoundation::Destroy() { delete this; }

CMpViewMediaFoundation::~CMpViewMediaFoundation() {
  Close();
  if (loop_) loop_->Release();
  source_.Reset();
  session_.Reset();
  if (closed_) CloseHandle(closed_);
  if (started_) g_pfnMFShutdown();
}

}  // namespace

HRESULT CreateMpViewMediaFoundation(const MPVIEWSETTINGS& settings, IMpViewRenderer** out) {
  return OpenRenderer<CMpViewMediaFoundation>(settings, out);
}
