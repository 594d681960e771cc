/*
 * Creates the launcher's configured buttons and draws them from their image strips.
 * CreateSkinnedButton reads a button's section, makes the window and its record, and gives
 * two-state buttons their first check mark. Once ApplySkin has made a button owner-drawn,
 * DrawSkinnedButton picks the frame for its present state and may cut the window to that frame's
 * outline. The window, record and strip belong together by control ID alone.
 */
#include "ui/skinned_button.h"

#include "config/config_keys.h"
#include "config/config_records.h"
#include "media/background_media.h"
#include "support/allocator.h"
#include "ui/button_actions.h"
#include "ui/button_procs.h"
#include "ui/button_registry.h"
#include "ui/button_sounds.h"
#include "ui/gdi.h"
#include "ui/item_name.h"
#include "ui/skin.h"

namespace {

// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP
constexpr DWORD kPushButtonStyle = 0x54010000;
// The same with BS_CHECKBOX.
constexpr DWORD kTwoStateStyle = 0x54010002;

// Relies on the two-state action types being consecutive numbers; any type placed between these
// two becomes a check box as well.
bool IsTwoStateType(int type) { return type >= BUTTON_MEDIA_TOGGLE && type <= BUTTON_GROUP; }

void Check(HWND button, bool on) { SendMessageA(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// Sets the starting state of a two-state button; false when the button must go.
bool SetInitialState(HWND launcher, HWND button, const BUTTONCONFIG& config) {
  InstallCheckStateProc(button);
  switch (config.actionType) {
    case BUTTON_MEDIA_TOGGLE:
      Check(button, IsMediaAutoStart());
      return true;
    case BUTTON_SOUNDS_TOGGLE:
      Check(button, !AreSoundsMuted());
      return true;
    case BUTTON_SWITCH:
      switch (RunAndWait(launcher, config.actionData, config.actionHandler, nullptr)) {
        case 0: Check(button, false); return true;
        case 1: Check(button, true); return true;
        default: return false;
      }
    case BUTTON_GROUP:
      // The group is hidden along with the unchecked state, so that the two agree from the start.
      ShowButtonGroup(launcher, config.actionData, false);
      Check(button, false);
      return true;
    default:
      return true;
  }
}

// The button's region: its client rectangle cut to the frame's part of the strip's
// outline. Set only when it changes, as setting it repaints the button.
void ShapeButton(HWND button, const RECT& client, HRGN stripRegion, int sourceX) {
  // A strip without an outline is rectangular, and the button's region is left alone.
  if (!stripRegion) return;
  CRegion shape(CreateRectRgnIndirect(&client));
  if (!shape) return;
  // The rectangle moves to the frame's place in the strip, is cut there and moves back. For frame
  // 2 of a button 80 pixels wide it covers x from 160 to 240 during the cut.
  OffsetRgn(shape.get(), sourceX, 0);
  if (CombineRgn(shape.get(), shape.get(), stripRegion, RGN_AND) == ERROR) return;
  OffsetRgn(shape.get(), -sourceX, 0);
  CRegion current(CreateRectRgn(0, 0, 0, 0));
  // GetWindowRgn gives ERROR for a window without a region, so the first outline is always set.
  // The repaint that follows comes back through DrawSkinnedButton, and this comparison keeps it
  // from setting the region again.
  if (current && GetWindowRgn(button, current.get()) != ERROR && EqualRgn(current.get(), shape.get())) return;
  // The system owns the region once it is set.
  if (SetWindowRgn(button, shape.get(), TRUE)) shape.release();
}

}  // namespace

bool CreateSkinnedButton(HWND launcher, const char* buttonName) {
  if (!IsValidItemName(buttonName)) {
    MessageBoxA(launcher, kInvalidButtonText, buttonName, MB_ICONERROR);
    return false;
  }
  BUTTONCONFIG config;
  GetButton(buttonName, &config);
  const int id = ItemControlId(buttonName);
  BUTTONRECORD* record =
      MakeButtonRecord(id, buttonName, config.actionData, config.actionHandler, config.actionType);
  const bool twoState = IsTwoStateType(config.actionType);
  // Only a push button can be the default button, and only with the ID IDOK.
  DWORD style = twoState ? kTwoStateStyle : kPushButtonStyle | (id == IDOK ? BS_DEFPUSHBUTTON : 0);
  // The configured size holds until ApplySkin finds a strip and replaces it with the size of one
  // frame.
  HWND button = record ? CreateWindowExA(0, "Button", config.displayName, style, config.x, config.y, config.w,
                                         config.h, launcher, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(launcher, GWLP_HINSTANCE)),
                                         nullptr)
                       : nullptr;
  if (!button) {
    Free(record);
    MessageBoxA(launcher, kButtonFailedText, buttonName, MB_ICONERROR);
    return false;
  }
  if (twoState && !SetInitialState(launcher, button, config)) {
    // The switch's program says the feature is not there: so is the button.
    DestroyWindow(button);
    // The record is registered only further down, so nothing else refers to it yet and it can be
    // freed here.
    Free(record);
    // A button left out by its switch program is a normal outcome, not a failure, so no message
    // box appears.
    return true;
  }
  SendMessageA(button, WM_SETFONT, static_cast<WPARAM>(SendMessageA(launcher, WM_GETFONT, 0, 0)), TRUE);
  RegisterButtonRecord(record);
  if (GetButtonHotTrack()) InstallHotTrackProc(button, record);
  return true;
}

int SkinnedButtonFrame(UINT itemState, bool checked, bool hotTrack) {
  int frame;
  // Pressed outranks focus and hot, which otherwise add up: focused and hot together give frame 4.
  if (itemState & ODS_SELECTED)
    frame = 2;
  else
    frame = ((itemState & ODS_FOCUS) ? 1 : 0) + ((hotTrack && (itemState & ODS_HOTLIGHT)) ? 3 : 0);
  // Without hot tracking the unchecked frames are 0 to 2 and the checked ones 3 to 5. With it they
  // are 0 to 4 and 5 to 9, so a checked, focused and hot button shows 1 + 3 + 5 = 9.
  if (checked) frame += hotTrack ? 5 : 3;
  return frame;
}

bool DrawSkinnedButton(HWND, const DRAWITEMSTRUCT* item) {
  const CONTROLIMAGE* image = FindControlImage(static_cast<int>(item->CtlID));
  if (!image) return false;
  const bool hotTrack = GetButtonHotTrack();
  UINT state = item->itemState;
  const BUTTONRECORD* record = FindButtonRecord(static_cast<int>(item->CtlID));
  // The record's own flag stands in for ODS_HOTLIGHT where the system does not report it.
  if (record && record->hovering) state |= ODS_HOTLIGHT;
  const bool checked = SendMessageA(item->hwndItem, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const int width = item->rcItem.right - item->rcItem.left;
  const int height = item->rcItem.bottom - item->rcItem.top;
  // Counts on the button being exactly one frame wide, as PlaceSkinnedButton made it. A pressed
  // button 80 pixels wide is drawn from x = 160.
  const int sourceX = SkinnedButtonFrame(state, checked, hotTrack) * width;

  // The outline belongs to the frame being shown, so it is brought up to date at every drawing.
  if (GetButtonTransparency()) {
    RECT client;
    GetClientRect(item->hwndItem, &client);
    ShapeButton(item->hwndItem, client, image->region, sourceX);
  }
  CMemoryDC memory(item->hDC);
  // The control has a strip, so the message counts as handled even when nothing could be drawn.
  if (!memory) return true;
  CSelectObject strip(memory.get(), image->bitmap);
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, memory.get(), sourceX, 0, SRCCOPY);
  return true;
}
