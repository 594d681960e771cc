/*
 * Creates the child window for a browser pane and ties a reference-counted object to its life. The
 * creating function holds the first reference, WM_NCCREATE adds one for the window and
 * WM_NCDESTROY drops that one. The web view goes earlier, at WM_DESTROY, while the window handle
 * is still valid.
 */
#include "browser/browser_host.h"

#include "browser/web_view.h"
#include "support/trap.h"

LRESULT CBrowserHostProc::OnNotify(HWND window, int id, NMHDR* header) {
  return DefaultProc(window, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(header));
}

LRESULT CBrowserHostProc::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) return OnNotify(window, static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam));
  return CWindowProcBase::WindowProc(window, message, wParam, lParam);
}

long CBaseObject::AddRef() {
  long count = InterlockedIncrement(&refs_);
  // An added reference must find at least one already there, so a new count of 1 or less means the
  // object had already fallen to 0.
  if (count <= 1) ProgrammingError("reference added to a released object");
  return count;
}

long CBaseObject::Release() {
  long count = InterlockedDecrement(&refs_);
  if (count < 0) ProgrammingError("object released too often");
  if (count == 0) delete this;
  return count;
}

BOOL CBrowserHost::OnNcCreate(HWND window, CREATESTRUCTA* create) {
  AddRef();  // the window's reference, dropped at WM_NCDESTROY
  return CBrowserHostProc::OnNcCreate(window, create);
}

bool CBrowserHost::OnCreate(HWND, CREATESTRUCTA*) { return true; }

void CBrowserHost::OnDestroy(HWND window) {
  DestroyWebView(window);
  CBrowserHostProc::OnDestroy(window);
}

void CBrowserHost::OnNcDestroy(HWND window) {
  CBrowserHostProc::OnNcDestroy(window);
  Release();  // may delete this: nothing follows
}

HWND CreateBrowserHostWindow(int x, int y, int w, int h, HWND parent, int controlId) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
  if (!RegisterChildWindowClass(instance, kBrowserHostClass)) return nullptr;
  CBrowserHost* host = new CBrowserHost;
  if (!host) return nullptr;
  HWND window = CreateWindowExA(0, kBrowserHostClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, w, h,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), instance, host);
  // With a live window the count runs 1, 2, 1. If creation failed before WM_NCCREATE arrived, it
  // drops from 1 to 0 here and the object is deleted.
  host->Release();  // the window holds its own reference from WM_NCCREATE on
  return window;
}
