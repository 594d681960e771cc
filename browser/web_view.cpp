/*
 * Hosts a WebBrowser control in a window by giving it a COM site that answers its callbacks.
 * EmbedWebBrowser creates the site, stores it in the window's GWLP_USERDATA and then creates,
 * names, shows and sizes the control; the other host functions find the site again through
 * WebViewOf. The control may call back into the site while those calls are still running, so the
 * site has to be complete before OleCreate. NavigateWebView needs an embedded control and adds the
 * stored User-Agent as a header. Teardown closes the control first and gives up the window's
 * reference to the site last.
 */
#include "browser/web_view.h"

#include <exdisp.h>
#include <new>
#include <string.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/trap.h"

namespace {

// The text is the same for each caller, so the debugger line does not tell which method was
// called.
HRESULT NotImplemented() {
  OutputDebugStringA("CWebView: Call to not implemented method.\r\n");
  return E_NOTIMPL;
}

// The variants of one Navigate2 call, cleared on every path.
class CVariant {
 public:
  // VariantInit sets VT_EMPTY. A variant left that way reaches Navigate2 as an argument that was
  // not given.
  CVariant() { VariantInit(&v_); }
  ~CVariant() { VariantClear(&v_); }
  // A copy would hold the same BSTR, and both destructors would free it.
  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;
  // Takes the string (which may be null: an empty header set).
  void SetBstr(BSTR text) {
    // Frees a string set earlier. From here on the variant owns the new one, so the caller must
    // not free it.
    VariantClear(&v_);
    V_VT(&v_) = VT_BSTR;
    V_BSTR(&v_) = text;
  }
  VARIANT* get() { return &v_; }

 private:
  VARIANT v_;
};

// The control covers the host's whole client area.
RECT HostClientRect(HWND host) {
  // The rectangle is in client coordinates, so left and top are 0: a client area of 200 by 150
  // gives {0, 0, 200, 150}. The zero start value leaves an empty rectangle if GetClientRect fails.
  RECT rect = {};
  GetClientRect(host, &rect);
  return rect;
}

}  // namespace

CWebView* CWebView::Create(HWND host) {
  void* memory = CoTaskMemAlloc(sizeof(CWebView));
  if (!memory) return nullptr;
  // Placement new in task memory means that delete must not be used on a site. Release runs the
  // destructor and CoTaskMemFree instead.
  return new (memory) CWebView(host);
}

// The allocator counts a null free as misuse (and the launcher reports it at exit).
CWebView::~CWebView() {
  // Only the text is freed here. A control still held in object_ is not released, so CloseObject
  // has to run before the last Release.
  if (userAgent_) Free(userAgent_);
}

bool CWebView::SetUserAgent(const char* text) {
  char* copy = nullptr;
  // A null text is valid and removes the User-Agent.
  if (text) {
    // The copy is made before the old text is freed. A failed copy thus leaves the old text in
    // place, and text may even point to the current User-Agent.
    copy = DuplicateString(text);
    if (!copy) return false;
  }
  if (userAgent_) Free(userAgent_);
  userAgent_ = copy;
  return true;
}

// The casts pick the sub-object whose method table fits the requested interface. IUnknown is
// answered with the IStorage sub-object whichever interface is asked, since COM compares that
// pointer to tell whether two interfaces belong to one object. IOleWindow is a base of both the
// frame and the in-place site; the frame answers for it.
STDMETHODIMP CWebView::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_IStorage) {
    *out = static_cast<IStorage*>(this);
  } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else if (iid == IID_IOleClientSite) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (iid == IID_IOleInPlaceSite) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (iid == IID_IDocHostUIHandler) {
    *out = static_cast<IDocHostUIHandler*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CWebView::AddRef() {
  LONG count = InterlockedIncrement(&refs_);
  // InterlockedIncrement returns the new count. A live site has at least 1, so a proper AddRef
  // gives 2 or more, and 1 means that the count had already dropped to 0.
  if (count <= 1) ProgrammingError("reference added to a released web view");
  return static_cast<ULONG>(count);
}

STDMETHODIMP_(ULONG) CWebView::Release() {
  LONG count = InterlockedDecrement(&refs_);
  if (count < 0) ProgrammingError("web view released too often");
  if (count == 0) {
    // Undoes Create in two steps. After them no member may be touched, which is why the return
    // value comes from the local count.
    this->~CWebView();
    CoTaskMemFree(this);
  }
  return static_cast<ULONG>(count);
}

// IStorage: the control gets a storage to satisfy OleCreate; it never needs one.
STDMETHODIMP CWebView::CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) { return NotImplemented(); }
STDMETHODIMP CWebView::OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) { return NotImplemented(); }
STDMETHODIMP CWebView::CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) { return NotImplemented(); }
STDMETHODIMP CWebView::OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) {
  return NotImplemented();
}
STDMETHODIMP CWebView::CopyTo(DWORD, const IID*, SNB, IStorage*) { return NotImplemented(); }
STDMETHODIMP CWebView::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) { return NotImplemented(); }
STDMETHODIMP CWebView::Commit(DWORD) { return NotImplemented(); }
STDMETHODIMP CWebView::Revert() { return NotImplemented(); }
STDMETHODIMP CWebView::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) { return NotImplemented(); }
STDMETHODIMP CWebView::DestroyElement(const OLECHAR*) { return NotImplemented(); }
STDMETHODIMP CWebView::RenameElement(const OLECHAR*, const OLECHAR*) { return NotImplemented(); }
STDMETHODIMP CWebView::SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) {
  return NotImplemented();
}
// Accepted and ignored without a debugger line, unlike the other storage methods.
STDMETHODIMP CWebView::SetClass(REFCLSID) { return S_OK; }
STDMETHODIMP CWebView::SetStateBits(DWORD, DWORD) { return NotImplemented(); }
STDMETHODIMP CWebView::Stat(STATSTG*, DWORD) { return NotImplemented(); }

// IOleWindow, IOleInPlaceUIWindow, IOleInPlaceFrame
STDMETHODIMP CWebView::GetWindow(HWND* window) {
  // This one override serves the GetWindow of both the frame and the in-place site.
  if (!window) return E_INVALIDARG;
  *window = host_;
  return S_OK;
}
STDMETHODIMP CWebView::ContextSensitiveHelp(BOOL) { return NotImplemented(); }
STDMETHODIMP CWebView::GetBorder(LPRECT) { return NotImplemented(); }
STDMETHODIMP CWebView::RequestBorderSpace(LPCBORDERWIDTHS) { return NotImplemented(); }
STDMETHODIMP CWebView::SetBorderSpace(LPCBORDERWIDTHS) { return NotImplemented(); }
STDMETHODIMP CWebView::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
STDMETHODIMP CWebView::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return NotImplemented(); }
STDMETHODIMP CWebView::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP CWebView::RemoveMenus(HMENU) { return NotImplemented(); }
STDMETHODIMP CWebView::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP CWebView::EnableModeless(BOOL) { return S_OK; }
STDMETHODIMP CWebView::TranslateAccelerator(LPMSG, WORD) { return NotImplemented(); }

// IOleClientSite
STDMETHODIMP CWebView::SaveObject() { return NotImplemented(); }
STDMETHODIMP CWebView::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  // The control asks for it routinely; not worth a debugger line.
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CWebView::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP CWebView::ShowObject() { return S_OK; }
STDMETHODIMP CWebView::OnShowWindow(BOOL) { return NotImplemented(); }
STDMETHODIMP CWebView::RequestNewObjectLayout() { return NotImplemented(); }

// IOleInPlaceSite
STDMETHODIMP CWebView::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP CWebView::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP CWebView::OnUIActivate() { return S_OK; }

STDMETHODIMP CWebView::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                        LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  // Everything is checked before anything is written, so a refused call changes no output and
  // takes no reference.
  if (!frame || !document || !position || !clip || !info || info->cb != sizeof(OLEINPLACEFRAMEINFO))
    return E_INVALIDARG;
  // Cannot fail, as the interface is in QueryInterface's own list. It also adds the reference that
  // the control later releases.
  QueryInterface(IID_IOleInPlaceFrame, reinterpret_cast<void**>(frame));
  *document = nullptr;
  // With the null document pointer above, this tells the control that the frame window is also the
  // document window and that it is not an MDI application.
  info->fMDIApp = FALSE;
  info->hwndFrame = host_;
  // No accelerator table is offered, so the handle and the entry count both have to be empty.
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  *position = HostClientRect(host_);
  *clip = *position;
  return S_OK;
}

STDMETHODIMP CWebView::Scroll(SIZE) { return NotImplemented(); }
STDMETHODIMP CWebView::OnUIDeactivate(BOOL) { return S_OK; }
STDMETHODIMP CWebView::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP CWebView::DiscardUndoState() { return NotImplemented(); }
STDMETHODIMP CWebView::DeactivateAndUndo() { return NotImplemented(); }
STDMETHODIMP CWebView::OnPosRectChange(LPCRECT) { return S_OK; }

// IDocHostUIHandler
STDMETHODIMP CWebView::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_OK; }

// A null or too short structure is left untouched and still answered with S_OK.
STDMETHODIMP CWebView::GetHostInfo(DOCHOSTUIINFO* info) {
  // Older controls pass the structure without the two style-sheet pointers.
  if (info && info->cbSize >= sizeof(DOCHOSTUIINFO)) {
    info->dwFlags = kWebViewHostFlags;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  }
  return S_OK;
}

STDMETHODIMP CWebView::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                              IOleInPlaceUIWindow*) {
  // S_OK tells the control that the host shows its own user interface, so the control does not add
  // its menus and toolbars.
  return S_OK;
}
STDMETHODIMP CWebView::HideUI() { return S_OK; }
STDMETHODIMP CWebView::UpdateUI() { return S_OK; }
STDMETHODIMP CWebView::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CWebView::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CWebView::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
// The key counts as handled: pages get no accelerator keys (no F5, no Ctrl+N).
STDMETHODIMP CWebView::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_OK; }
// S_FALSE leaves the control on its default registry settings.
STDMETHODIMP CWebView::GetOptionKeyPath(LPOLESTR*, DWORD) { return S_FALSE; }
STDMETHODIMP CWebView::GetDropTarget(IDropTarget*, IDropTarget** target) {
  if (target) *target = nullptr;
  return NotImplemented();
}
STDMETHODIMP CWebView::GetExternal(IDispatch** dispatch) {
  if (dispatch) *dispatch = nullptr;
  return S_FALSE;
}
STDMETHODIMP CWebView::TranslateUrl(DWORD, LPWSTR, LPWSTR* out) {
  // Null together with S_FALSE means that the URL was not translated and is used as it is.
  if (out) *out = nullptr;
  return S_FALSE;
}
STDMETHODIMP CWebView::FilterDataObject(IDataObject*, IDataObject** out) {
  // Null together with S_FALSE leaves the control's own data object in use.
  if (out) *out = nullptr;
  return S_FALSE;
}

// A window without a site gives null, because the slot starts as 0. Any other value is taken for a
// site, so nothing else may use GWLP_USERDATA of a host window.
CWebView* WebViewOf(HWND host) { return reinterpret_cast<CWebView*>(GetWindowLongPtrA(host, GWLP_USERDATA)); }

namespace {

void CloseObject(CWebView* site) {
  IOleObject* object = site->Object();
  if (!object) return;
  // Detached before Close, which can call back into the site. A nested or second CloseObject then
  // finds null and does not release the control twice.
  site->SetObject(nullptr);
  object->Close(OLECLOSE_NOSAVE);
  // Gives back the reference that OleCreate returned and SetObject stored.
  object->Release();
}

HRESULT PlaceBrowser(IOleObject* object, const RECT& rect) {
  IWebBrowser2* browser = nullptr;
  HRESULT hr = object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  if (FAILED(hr)) return hr;
  // The control takes a size and not the far edges, so {0, 0, 200, 150} becomes left 0, top 0,
  // width 200 and height 150. The results of the four calls do not affect the return value.
  browser->put_Left(rect.left);
  browser->put_Top(rect.top);
  browser->put_Width(rect.right - rect.left);
  browser->put_Height(rect.bottom - rect.top);
  browser->Release();
  return S_OK;
}

// Stops at the first failing step and leaves the control in the site. EmbedWebBrowser does the
// cleanup for every failure.
HRESULT ActivateBrowser(HWND host, CWebView* site, const char* containerName) {
  IOleObject* object = nullptr;
  IOleClientSite* clientSite = static_cast<IOleClientSite*>(site);
  // The same object is passed as client site and as storage, each through its own sub-object.
  HRESULT hr = OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, clientSite,
                         static_cast<IStorage*>(site), reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  // Stored at once, so that CloseObject can find the control if a later step fails. The reference
  // passes to the site and is not released here.
  site->SetObject(object);

  BSTR name = AnsiToBstr(containerName ? containerName : "");
  if (!name) return E_OUTOFMEMORY;
  hr = object->SetHostNames(name, nullptr);
  // Freed before the result is checked, so success and failure both release the name.
  SysFreeString(name);
  if (FAILED(hr)) return hr;
  // Tells the control that it is embedded in a container and does not run on its own.
  hr = OleSetContainedObject(object, TRUE);
  if (FAILED(hr)) return hr;

  RECT rect = HostClientRect(host);
  // Showing the control activates it in place. During this call it asks the site for its window
  // and rectangles, for example through GetWindowContext.
  hr = object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, -1, host, &rect);
  if (FAILED(hr)) return hr;
  return PlaceBrowser(object, rect);
}

}  // namespace

HRESULT EmbedWebBrowser(HWND host, const char* containerName) {
  if (WebViewOf(host)) return E_UNEXPECTED;  // one control per host
  CWebView* site = CWebView::Create(host);
  if (!site) return E_OUTOFMEMORY;
  // Attached before activation, so a call that arrives while the control starts already finds the
  // site, and a nested embed is refused.
  SetWindowLongPtrA(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(site));
  HRESULT hr = ActivateBrowser(host, site, containerName);
  if (FAILED(hr)) {
    // The control goes first, while its site is still attached. The last Release gives up the
    // reference from Create.
    CloseObject(site);
    SetWindowLongPtrA(host, GWLP_USERDATA, 0);
    site->Release();
  }
  return hr;
}

HRESULT SetWebViewUserAgent(HWND host, const char* text) {
  CWebView* site = WebViewOf(host);
  if (!site) return E_INVALIDARG;
  // Takes effect with the next NavigateWebView; a page already loaded is not affected.
  return site->SetUserAgent(text) ? S_OK : E_OUTOFMEMORY;
}

namespace {

// "User-Agent: <text>\r\n" as a BSTR, or null without a User-Agent.
HRESULT UserAgentHeader(const char* userAgent, BSTR* out) {
  *out = nullptr;
  // No User-Agent is not an error: the null BSTR becomes an empty header argument.
  if (!userAgent) return S_OK;
  static const char kName[] = "User-Agent: ";
  // The name is passed without its terminator (12 characters), while the length 3 for the line end
  // includes one. "Tovanel/2.20" gives 12 + 12 + 3 = 27 bytes, terminator included.
  CAllocPtr line(Concatenate(kName, sizeof(kName) - 1, userAgent, strlen(userAgent), "\r\n", 3));
  if (!line) return E_OUTOFMEMORY;
  *out = AnsiToBstr(line.as<char>());
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT NavigateWebView(HWND host, const char* url) {
  CWebView* site = WebViewOf(host);
  if (!site) return E_INVALIDARG;
  // The site exists but has no control to navigate.
  if (!site->Object()) return E_FAIL;
  IWebBrowser2* browser = nullptr;
  HRESULT hr = site->Object()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser));
  if (FAILED(hr)) return hr;

  CVariant address, flags, target, postData, headers;
  BSTR urlText = AnsiToBstr(url);
  BSTR headerText = nullptr;
  // The header is only built once the URL has been converted, so hr keeps the first failure.
  hr = urlText ? UserAgentHeader(site->UserAgent(), &headerText) : E_OUTOFMEMORY;
  // Both strings go into their variants before hr is looked at, so they are freed on the failure
  // paths as well.
  address.SetBstr(urlText);
  headers.SetBstr(headerText);
  if (SUCCEEDED(hr)) hr = browser->Navigate2(address.get(), flags.get(), target.get(), postData.get(), headers.get());
  browser->Release();
  return hr;
}

HRESULT DestroyWebView(HWND host) {
  CWebView* site = WebViewOf(host);
  if (!site) return E_INVALIDARG;
  // Closed while the site is still attached and knows its window, because the control may call
  // back during Close.
  CloseObject(site);
  SetWindowLongPtrA(host, GWLP_USERDATA, 0);
  // Others may still hold references to the site after this function. With the host cleared, the
  // site no longer hands out a window that may soon be gone.
  site->ClearHostWindow();
  // Gives up the window's reference. The memory is freed when the count reaches 0, which can be
  // later.
  site->Release();
  return S_OK;
}
