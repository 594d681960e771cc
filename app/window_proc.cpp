/*
 * Adds file drops and control notifications to the shared window procedure: the dispatcher hands
 * each to an overridable handler whose default passes the message on, and leaves the other
 * messages to the base class.
 */
#include "app/window_proc.h"

#include "app/critical_section.h"

namespace {

CCriticalSection g_launcherLock;

}  // namespace

CCriticalSection& LauncherLock() { return g_launcherLock; }

void CWindowProc::OnDropFiles(HWND window, HDROP drop) {
  DefaultProc(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

LRESULT CWindowProc::OnNotify(HWND window, int id, NMHDR* header) {
  return DefaultProc(window, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(header));
}

LRESULT CWindowProc::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The drop handler returns nothing, so the message is answered with 0 whatever an override
    // does.
    case WM_DROPFILES: OnDropFiles(window, reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_NOTIFY: return OnNotify(window, static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam));
    default: return CWindowProcBase::WindowProc(window, message, wParam, lParam);
  }
}
