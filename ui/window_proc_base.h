#pragma once
// The object layer over the window procedure, shared by the launcher window and its
// own child window classes (the browser host and the background media window): an
// object is bound to its window from WM_NCCREATE to WM_NCDESTROY, and every message of
// interest is unpacked into typed arguments for a virtual handler. A handler that is
// not overridden packs its arguments back into the message and passes it to
// DefaultProc (DefWindowProcA).
//
// The set here lacks WM_DROPFILES and WM_NOTIFY: the launcher window's CWindowProc
// adds both, each child class the one of the two it handles. Handlers follow the
// message names alphabetically; the dispatcher returns the handler's result where it
// has one, otherwise 0 (1 for WM_USER + 1 and WM_HELP).
#include <windows.h>

class CWindowProcBase {
 public:
  CWindowProcBase() = default;
  virtual ~CWindowProcBase() = default;
  CWindowProcBase(const CWindowProcBase&) = delete;
  CWindowProcBase& operator=(const CWindowProcBase&) = delete;

  virtual LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // A zero-time timer whose id is this object's address; see OnFirstShowTimer.
  virtual void ArmFirstShowTimer(HWND window);
  // WM_USER is DM_GETDEFID to the dialog keys: 0 means "no default button".
  virtual LRESULT OnUserMessage(HWND window, WPARAM wParam, LPARAM lParam);
  virtual void OnUserMessage1(HWND window, WPARAM wParam, LPARAM lParam);
  virtual void OnActivate(HWND window, UINT state, HWND other, BOOL minimized);
  virtual void OnClose(HWND window);
  virtual void OnCommand(HWND window, int id, HWND control, UINT code);
  virtual void OnContextMenu(HWND window, HWND target, UINT x, UINT y);
  virtual void OnCopy(HWND window);
  // False fails the window's creation.
  virtual bool OnCreate(HWND window, CREATESTRUCTA* create);
  // After OnCreate, with 0 when it succeeded and -1 when not; returns the result of
  // WM_CREATE. The default marks the object created.
  virtual LRESULT OnCreated(HWND window, WPARAM wParam, LPARAM lParam, LRESULT proposed);
  virtual void OnFirstShow(HWND window, DWORD tick);
  virtual void OnFirstShowTimer(HWND window, UINT message, UINT_PTR id, DWORD tick);
  virtual HBRUSH OnCtlColorEdit(HWND window, HDC dc, HWND control, int type);
  virtual HBRUSH OnCtlColorStatic(HWND window, HDC dc, HWND control, int type);
  virtual void OnDestroy(HWND window);
  virtual void OnDisplayChange(HWND window, UINT bitsPerPixel, UINT width, UINT height);
  virtual void OnDrawItem(HWND window, const DRAWITEMSTRUCT* item);
  virtual bool OnEraseBkgnd(HWND window, HDC dc);
  virtual LRESULT OnGetDlgCode(HWND window, MSG* message);
  virtual HFONT OnGetFont(HWND window);
  // Never dispatched: WM_GETMINMAXINFO goes to DefaultProc.
  virtual void OnGetMinMaxInfo(HWND window, MINMAXINFO* info);
  virtual void OnHelp(HWND window, HELPINFO* info);
  virtual void OnHScroll(HWND window, HWND control, UINT code, int position);
  virtual void OnInitMenu(HWND window, HMENU menu);
  virtual void OnInitMenuPopup(HWND window, HMENU menu, UINT item, BOOL systemMenu);
  virtual void OnLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT keys);
  virtual void OnLButtonUp(HWND window, int x, int y, UINT keys);
  virtual void OnMeasureItem(HWND window, MEASUREITEMSTRUCT* item);
  virtual void OnMouseMove(HWND window, int x, int y, UINT keys);
  virtual void OnMouseWheel(HWND window, int x, int y, int delta, UINT keys);
  virtual BOOL OnNcCreate(HWND window, CREATESTRUCTA* create);
  // The default unbinds the object (window-long 0 becomes 0).
  virtual void OnNcDestroy(HWND window);
  virtual UINT OnNcHitTest(HWND window, int x, int y);
  virtual void OnNcLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT hitTest);
  virtual void OnNcRButtonUp(HWND window, int x, int y, UINT hitTest);
  virtual void OnPaint(HWND window);
  // From the default OnParentNotify, for a mouse button pressed on a child.
  virtual void OnParentButtonDown(HWND window, UINT event, UINT childId, int x, int y);
  virtual void OnParentNotify(HWND window, UINT event, LPARAM lParam, UINT childId);
  virtual void OnPrintClient(HWND window, HDC dc, UINT flags);
  virtual void OnRButtonUp(HWND window, int x, int y, UINT keys);
  virtual void OnSetFont(HWND window, HFONT font, BOOL redraw);
  virtual void OnSize(HWND window, UINT state, int width, int height);
  virtual void OnAfterFirstShow(HWND window);
  virtual void OnSysCommand(HWND window, UINT command, int x, int y);
  virtual void OnThemeChanged(HWND window);
  virtual void OnTimer(HWND window, UINT_PTR id);
  virtual void OnVScroll(HWND window, HWND control, UINT code, int position);
  // The default arms the first-show timer until the first show has run.
  virtual void OnWindowPosChanged(HWND window, const WINDOWPOS* position);
  virtual LRESULT OnWindowPosChanging(HWND window, WINDOWPOS* position);
  // The dispatcher.
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  bool IsFirstShowDone() const { return firstShowDone_; }
  bool IsCreated() const { return created_; }

 private:
  bool firstShowDone_ = false;
  bool created_ = false;
};

// The window procedure of these classes: their windows carry the object at window-long
// 0 (8 extra window bytes); the object is the creation parameter of CreateWindowExA.
LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The first-show timer's procedure: only the timer whose id is the window's object.
void CALLBACK FirstShowTimerProc(HWND window, UINT message, UINT_PTR id, DWORD tick);
// The object bound to a window of these classes, or null.
CWindowProcBase* WindowProcObject(HWND window);
// Registers a class of this scheme for instance unless it exists: StaticWindowProc,
// 8 extra window bytes, the arrow cursor, no background brush, no class style.
bool RegisterChildWindowClass(HINSTANCE instance, const char* className);
