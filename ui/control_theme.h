#pragma once
// Visual styles switched off for a control, so that it draws in the classic way the
// skin is made for.
#include <windows.h>

// SetWindowTheme(control, L" ", L" "), late-bound from the system's "uxtheme.dll".
// Its result, or E_NOTIMPL when the system has neither the library nor the function.
HRESULT DisableControlTheme(HWND control);
