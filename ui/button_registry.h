#pragma once
// The records of the launcher's skinned buttons: one per configured button and one
// for the check box, found by control ID. The registry lives on the launcher window's
// thread from the buttons' creation until the window's final destruction.
#include <windows.h>

// "ActionType" of a button section: what a click does.
enum ButtonActionType {
  BUTTON_OPEN = 0,            // open "ActionData" through the shell
  BUTTON_OPEN_AND_CLOSE = 1,  // the same, then close when it started
  BUTTON_CLOSE = 2,
  BUTTON_MESSAGE = 3,         // "ActionData" with C escapes in a message box
  BUTTON_START = 4,           // start the game client and wait for it
  BUTTON_MINIMIZE = 5,
  BUTTON_START_AND_CLOSE = 6,
  BUTTON_MEDIA_PLAY = 7,
  BUTTON_MEDIA_PAUSE = 8,
  BUTTON_SHORTCUT = 9,        // a desktop shortcut described by "ActionData"
  BUTTON_NOTHING = 10,        // (and every unknown type)
  BUTTON_MEDIA_TOGGLE = 11,   // two-state from here on
  BUTTON_SOUNDS_TOGGLE = 12,
  BUTTON_SWITCH = 13,         // an external program sets the state
  BUTTON_GROUP = 14,          // shows or hides the buttons named in "ActionData"
  BUTTON_CHECKSAVE = 15,      // the check box; not used in sections
  BUTTON_REPAIR = 16,         // verify and repair the installation (a push button)
};

struct BUTTONRECORD {
  BUTTONRECORD* next;
  int controlId;
  WNDPROC previousProc;  // set when hover tracking is installed
  const char* name;      // the section's button name, "#" part included
  const char* actionData;
  const char* actionHandler;
  int actionType;
  bool hovering;  // the mouse is inside the button
};

// One block holding the record and copies of its three texts; null without memory.
// A record that is never registered is freed with Free.
BUTTONRECORD* MakeButtonRecord(int controlId, const char* name, const char* actionData,
                               const char* actionHandler, int actionType);
// Appends the record; the registry owns it from then on.
void RegisterButtonRecord(BUTTONRECORD* record);
// The first record of the control ID, or null.
BUTTONRECORD* FindButtonRecord(int controlId);
// The first "Button" child of launcher whose record's name equals name (letter case
// counts), or null.
HWND FindButtonByName(HWND launcher, const char* name);
// The control ID of the first record (in configuration order) of the action type, or 0.
int FindButtonIdByType(int actionType);
// Frees every record (the launcher's OnNcDestroy).
void FreeButtonRegistry();

// The check box and action types 11 to 14.
bool IsTwoStateButton(int controlId);
// Frames of the control's image strip: 3, or 5 with "ButtonHotTrack"; twice as many
// for a two-state control.
int ButtonFrameCount(int controlId);
