#pragma once
// The login form of the launcher window: what it shows at creation and what it keeps
// when the client is started. It works on the controls of any parent window by their
// fixed IDs.
#include <windows.h>

#include "resources/control_ids.h"  // IDC_USERNAME, IDC_PASSWORD, IDC_CHECKSAVE

// Installs the check box's own check-state keeper (the skinned buttons' procedure).
typedef void (*PFNINSTALLCHECKSTATE)(HWND checkBox);

// After the three controls were created: "PolicyNoCredentials" destroys them,
// "PolicyNoCheckSave" hides the check box; otherwise installCheckState (may be null)
// runs on the box, the box is ticked from "CheckSave", and when ticked the saved user
// name and, with a credential target, the saved credential are put into the fields.
// True when it placed the focus (a user name was put into the field); then the window
// skips its own first focus.
bool RestoreLogin(HWND window, PFNINSTALLCHECKSTATE installCheckState);

// At a client start whose length checks passed: stores "CheckSave" from the box; when
// ticked "UserName" and (with a target) the credential, otherwise deletes both.
// Credential Manager failures are ignored.
void SaveLogin(HWND window, const char* userName, const char* password);
