#include "ui/control_theme.h"

#include "support/system.h"

namespace {

typedef HRESULT(WINAPI* PFNSETWINDOWTHEME)(HWND, LPCWSTR, LPCWSTR);

}  // namespace

HRESULT DisableControlTheme(HWND control) {
  HMODULE uxtheme = nullptr;
  if (!LoadSystemLibrary("uxtheme.dll", &uxtheme)) return E_NOTIMPL;
  auto set = reinterpret_cast<PFNSETWINDOWTHEME>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")));
  // A single blank for both names: no theme matches, so the control is unthemed (an
  // empty text would mean "the default theme").
  HRESULT result = set ? set(control, L" ", L" ") : E_NOTIMPL;
  FreeLibrary(uxtheme);
  return result;
}
