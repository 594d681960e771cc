#pragma once
// What a click on a skinned button does, by the button's "ActionType": shell starts,
// the client start, closing and minimising, a message, the background media and the
// sounds, an external switch program, a desktop shortcut, and groups of buttons that
// open and close like a small menu.
#include <windows.h>

#include "launch/client_start.h"

// Posted to the launcher by a repair button (type 16): the launcher runs the repair.
constexpr UINT WM_BUTTON_REPAIR = WM_APP + 6;

// The action of the button with the control ID (from the launcher's command handler
// and its automatic start with ID 1). Plays "CLICK" (to its end first when the
// action closes the launcher and bit 0 of "MediaForegroundFlags" is set). False when
// nothing ran: another action is still running (for example a started client the
// launcher waits for), or the launcher has no such control or no record of it.
// start is what the client start of types 4 and 6 needs of the launcher.
bool RunButtonAction(HWND launcher, int controlId, const CLIENTSTARTCONTEXT& start);
// True while an action runs.
bool IsButtonActionRunning();

// Runs command ("file parameters", as ActionData) with handler's class and extra (null
// for none) appended to its parameters, minimised without activation, and waits for
// it without processing messages. Its exit code when 0 or 1; -2 when the user
// cancelled the start; -1 for any other outcome.
int RunAndWait(HWND launcher, const char* command, const char* handler, const char* extra);

// Shows or hides the buttons named in list (names separated by ";"); names without a
// button are skipped.
void ShowButtonGroup(HWND launcher, const char* list, bool show);
// Closes every group: for each button section of type 14 in configuration order, its
// group is hidden and its button unchecked.
void CollapseButtonGroups(HWND launcher);
