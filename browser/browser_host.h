#pragma once
// A browser pane's window: the child class "BrowserHostClass", in which the system's
// WebBrowser control is embedded (see web_view.h). The window's object lives from
// WM_NCCREATE to WM_NCDESTROY; its web view hangs on GWLP_USERDATA and is closed at
// WM_DESTROY.
#include <windows.h>

#include "support/allocator.h"
#include "ui/window_proc_base.h"

constexpr const char kBrowserHostClass[] = "BrowserHostClass";

// The browser host's window-procedure base: the child scheme with WM_NOTIFY.
class CBrowserHostProc : public CWindowProcBase {
 public:
  virtual LRESULT OnNotify(HWND window, int id, NMHDR* header);
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A reference-counted object: the count starts at 1 and the object deletes itself
// when it falls to 0. Counts change with interlocked operations.
class CBaseObject {
 public:
  CBaseObject() = default;
  virtual ~CBaseObject() = default;
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  long AddRef();
  long Release();

 private:
  volatile long refs_ = 1;
};

class CBrowserHost : public CBrowserHostProc, public CBaseObject, public CMemAllocator {
 public:
  BOOL OnNcCreate(HWND window, CREATESTRUCTA* create) override;
  bool OnCreate(HWND window, CREATESTRUCTA* create) override;
  void OnDestroy(HWND window) override;
  void OnNcDestroy(HWND window) override;
};

// The host window at (x, y, w, h) of parent's client area with the control ID; the
// class is registered for the parent's module on first use. Null on failure.
HWND CreateBrowserHostWindow(int x, int y, int w, int h, HWND parent, int controlId);
