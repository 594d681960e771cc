/*
 * Two window procedures that sit in front of a button's own and pass on what they do not answer.
 * Hover tracking keeps its data in the button's registry record, the check state in an allocated
 * block attached to the window as a property. Both can be stacked on one button: at WM_NCDESTROY
 * the outer one puts back the procedure it replaced and then calls it, so the inner one can do the
 * same.
 */
#include "ui/button_procs.h"

#include "resources/control_ids.h"
#include "support/allocator.h"
#include "ui/button_sounds.h"

namespace {

// The check state keeper's data, a property of the button.
constexpr char kCheckStateProp[] = "TovanelCheckState";
struct CHECKSTATE {
  WNDPROC previous;
  LRESULT check;  // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE
};

// The button type is a number in the low style bits, not a flag, so the masked value is compared
// whole.
bool IsOwnerDrawn(HWND button) { return (GetWindowLongPtrA(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW; }

void RequestLeave(HWND button, DWORD flags) {
  TRACKMOUSEEVENT track = {};
  track.cbSize = sizeof(track);
  track.dwFlags = flags;
  track.hwndTrack = button;
  TrackMouseEvent(&track);
}

WNDPROC Subclass(HWND button, WNDPROC proc) {
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

}  // namespace

LRESULT CALLBACK HotTrackProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  BUTTONRECORD* record = FindButtonRecord(GetDlgCtrlID(button));
  if (!record || !record->previousProc) return DefWindowProcA(button, message, wParam, lParam);
  WNDPROC previous = record->previousProc;
  switch (message) {
    case WM_MOUSEMOVE:
      if (record->hovering) break;
      record->hovering = true;
      PlayButtonSound(SOUND_HOVER, false);
      SendMessageA(GetParent(button), WM_BUTTON_HOT, static_cast<WPARAM>(record->controlId),
                   reinterpret_cast<LPARAM>(button));
      // One WM_MOUSELEAVE uses up the request, so it is made again at each entry.
      RequestLeave(button, TME_LEAVE);
      break;
    case WM_MOUSELEAVE:
      record->hovering = false;
      SendMessageA(GetParent(button), WM_BUTTON_NORMAL, static_cast<WPARAM>(record->controlId),
                   reinterpret_cast<LPARAM>(button));
      break;
    case WM_NCDESTROY:
      if (record->hovering) RequestLeave(button, TME_CANCEL | TME_LEAVE);
      record->hovering = false;
      record->previousProc = nullptr;
      Subclass(button, previous);
      break;
    default:
      break;
  }
  return CallWindowProcA(previous, button, message, wParam, lParam);
}

void InstallHotTrackProc(HWND button, BUTTONRECORD* record) {
  // A second installation would store HotTrackProc as its own previous procedure, and its calls
  // would never end.
  if (record->previousProc) return;
  record->previousProc = Subclass(button, HotTrackProc);
}

LRESULT CALLBACK CheckStateProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = static_cast<CHECKSTATE*>(GetPropA(button, kCheckStateProp));
  if (!state) return DefWindowProcA(button, message, wParam, lParam);
  WNDPROC previous = state->previous;
  switch (message) {
    case BM_GETCHECK:
      if (IsOwnerDrawn(button)) return state->check;
      break;
    // The two low bits hold the check: a pushed button reported as 4, with a kept check of 1,
    // gives 5.
    case BM_GETSTATE:
      // The check is part of the state the launcher draws a button by.
      if (IsOwnerDrawn(button))
        return (CallWindowProcA(previous, button, message, wParam, lParam) & ~static_cast<LRESULT>(3)) | state->check;
      break;
    case BM_SETCHECK: {
      LRESULT check = static_cast<LRESULT>(wParam & 3);
      bool changed = check != state->check;
      state->check = check;
      if (!IsOwnerDrawn(button)) break;
      if (changed) InvalidateRect(button, nullptr, TRUE);
      return 0;
    }
    case WM_NCDESTROY:
      RemovePropA(button, kCheckStateProp);
      Subclass(button, previous);
      // The call below uses the local copy of previous, not the freed block.
      Free(state);
      break;
    default:
      break;
  }
  return CallWindowProcA(previous, button, message, wParam, lParam);
}

void InstallCheckStateProc(HWND button) {
  if (!button || GetPropA(button, kCheckStateProp)) return;
  auto* state = static_cast<CHECKSTATE*>(AllocateZeroed(sizeof(CHECKSTATE)));
  if (!state) return;
  state->check = SendMessageA(button, BM_GETCHECK, 0, 0);
  // Attached before the procedure is swapped, because CheckStateProc without the property hands
  // messages to DefWindowProcA, past the button's own procedure.
  if (!SetPropA(button, kCheckStateProp, state)) {
    Free(state);
    return;
  }
  state->previous = Subclass(button, CheckStateProc);
}
