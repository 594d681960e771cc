#pragma once
// The launcher window's object layer: the shared one of ui/window_proc_base.h (binding
// at WM_NCCREATE, typed handlers, defaults that repack into DefaultProc, the first-show
// timer) with the two messages only the launcher window handles, WM_DROPFILES and
// WM_NOTIFY.
#include <windows.h>
#include <shellapi.h>

#include "ui/window_proc_base.h"

class CWindowProc : public CWindowProcBase {
 public:
  virtual void OnDropFiles(HWND window, HDROP drop);
  virtual LRESULT OnNotify(HWND window, int id, NMHDR* header);
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};
