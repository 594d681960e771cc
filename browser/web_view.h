#pragma once
// The container site of an embedded WebBrowser control. The site gives the control a
// window and a rectangle, suppresses its context and help menus, makes links open new
// windows and carries the User-Agent for the navigation the launcher starts. Methods
// the control may call but that the launcher has no use for answer E_NOTIMPL and leave
// a line in the debugger output; the control then keeps its defaults.
//
// One object answers five interfaces (the sub-objects, in this order):
//   1 IUnknown, IStorage; 2 IOleWindow, IOleInPlaceUIWindow, IOleInPlaceFrame;
//   3 IOleClientSite; 4 IOleInPlaceSite; 5 IDocHostUIHandler.
// It lives in task memory (CoTaskMemAlloc), has one reference count starting at 1 (the
// host window's) and is attached to the host window's GWLP_USERDATA.
#include <windows.h>
#include <ole2.h>
#include <mshtmhst.h>

class CWebView : public IStorage,
                 public IOleInPlaceFrame,
                 public IOleClientSite,
                 public IOleInPlaceSite,
                 public IDocHostUIHandler {
 public:
  // A site for the host window with a count of 1, or null when memory runs out.
  static CWebView* Create(HWND host);

  HWND HostWindow() const { return host_; }
  void ClearHostWindow() { host_ = nullptr; }
  IOleObject* Object() const { return object_; }
  // Takes the caller's reference (or none).
  void SetObject(IOleObject* object) { object_ = object; }
  // The User-Agent of the launcher's navigation, or null.
  const char* UserAgent() const { return userAgent_; }
  // Replaces the text with a copy; false when memory runs out (the old text is kept).
  bool SetUserAgent(const char* text);

  // IUnknown (one count for all five sub-objects)
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IStorage
  STDMETHODIMP CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override;
  STDMETHODIMP OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) override;
  STDMETHODIMP CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override;
  STDMETHODIMP OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override;
  STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage*) override;
  STDMETHODIMP MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override;
  STDMETHODIMP Commit(DWORD) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override;
  STDMETHODIMP DestroyElement(const OLECHAR*) override;
  STDMETHODIMP RenameElement(const OLECHAR*, const OLECHAR*) override;
  STDMETHODIMP SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override;
  STDMETHODIMP SetClass(REFCLSID clsid) override;
  STDMETHODIMP SetStateBits(DWORD, DWORD) override;
  STDMETHODIMP Stat(STATSTG*, DWORD) override;

  // IOleWindow (of the frame and of the in-place site alike)
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;
  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override;
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override;
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override;
  STDMETHODIMP RemoveMenus(HMENU) override;
  STDMETHODIMP SetStatusText(LPCOLESTR) override;
  // Also IDocHostUIHandler::EnableModeless.
  STDMETHODIMP EnableModeless(BOOL) override;
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override;

  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE) override;
  STDMETHODIMP OnUIDeactivate(BOOL) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT) override;

  // IDocHostUIHandler
  STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
  STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                      IOleInPlaceUIWindow*) override;
  STDMETHODIMP HideUI() override;
  STDMETHODIMP UpdateUI() override;
  STDMETHODIMP OnDocWindowActivate(BOOL) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL) override;
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override;
  STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override;
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override;
  STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** target) override;
  STDMETHODIMP GetExternal(IDispatch** dispatch) override;
  STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override;
  STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override;

 private:
  explicit CWebView(HWND host) : host_(host) {}
  ~CWebView();

  volatile LONG refs_ = 1;
  HWND host_;
  IOleObject* object_ = nullptr;
  char* userAgent_ = nullptr;
};

// The DOCHOSTUIINFO flags the site asks for: a dialog without 3-D border handling of
// its own, no help menu, links in new windows.
constexpr DWORD kWebViewHostFlags =
    DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_OPENNEWWIN;

// The site attached to a host window, or null.
CWebView* WebViewOf(HWND host);

// Embeds the WebBrowser control in the host window, in place over its client area,
// with containerName as the container's name. On failure nothing stays attached; a
// host that already carries a control is refused with E_UNEXPECTED.
HRESULT EmbedWebBrowser(HWND host, const char* containerName);
// Replaces the User-Agent sent with NavigateWebView; E_INVALIDARG without a site.
HRESULT SetWebViewUserAgent(HWND host, const char* text);
// IWebBrowser2::Navigate2 of url, with "User-Agent: <text>\r\n" as the headers when a
// User-Agent is set. The result is Navigate2's.
HRESULT NavigateWebView(HWND host, const char* url);
// Closes the control, detaches the site from the window and drops its reference.
HRESULT DestroyWebView(HWND host);
