#pragma once
// What a screen reader learns of the launcher's controls (Microsoft Active
// Accessibility). The skinned controls are drawn from pictures, so the system's own
// description of them says little: an owner-drawn two-state button reads as a push
// button without its check, the status line and the skinned bar as plain windows.
// Each control given here answers WM_GETOBJECT for its client object with one of ours,
// which keeps the system's description (place, focus, navigation) and gives the name,
// role, state and value a player hears. A check's change (BM_SETCHECK) and the bar's
// new value (PBM_SETPOS) are announced with EVENT_OBJECT_STATECHANGE and
// EVENT_OBJECT_VALUECHANGE, which the system does not raise for these controls.
#include <windows.h>

enum class AccessibleKind {
  PushButton,   // ROLE_SYSTEM_PUSHBUTTON, named by its text; "default" for the button of ID 1
  CheckBox,     // ROLE_SYSTEM_CHECKBUTTON, named by its text, checked by BM_GETCHECK
  StatusLine,   // ROLE_SYSTEM_STATICTEXT, named by the whole status text
  ProgressBar,  // ROLE_SYSTEM_PROGRESSBAR, its value PBM_GETPOS as "N%"
  Field,        // ROLE_SYSTEM_TEXT, named by the label given (what the skin shows beside
                // it); its value is the system's (none for a password field)
};

// Until the control is destroyed. name: the label of a Field (copied), else ignored.
// False when the control cannot be given it (it then keeps the system's description).
bool MakeControlAccessible(HWND control, AccessibleKind kind, const char* name = nullptr);

// The role and state bits an object of the kind reports for the control: visibility,
// availability, focus, and what the kind adds (checked, pressed, default, protected,
// read-only).
LONG AccessibleRole(AccessibleKind kind);
LONG AccessibleStateOf(HWND control, AccessibleKind kind);
