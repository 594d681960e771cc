/*
 * Hands a corner style to the window manager through a function looked up at run time, so the
 * program also starts where that function does not exist.
 */
#include "ui/window_corner.h"

#include "support/system.h"

namespace {

typedef HRESULT(WINAPI* PFNDWMSETWINDOWATTRIBUTE)(HWND, DWORD, LPCVOID, DWORD);
constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE

}  // namespace

HRESULT SetWindowCornerPreference(HWND window, int style) {
  HMODULE dwm = nullptr;
  if (!LoadSystemLibrary("dwmapi.dll", &dwm)) return E_NOTIMPL;
  auto set = reinterpret_cast<PFNDWMSETWINDOWATTRIBUTE>(
      reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
  DWORD value = static_cast<DWORD>(style);
  HRESULT result = set ? set(window, kCornerPreference, &value, sizeof(value)) : E_NOTIMPL;
  // Freed after the call, because set points into the library.
  FreeLibrary(dwm);
  return result;
}
