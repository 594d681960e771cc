#include "ui/progress_operations.h"

#include <commctrl.h>

#include "ui/gdi.h"
#include "ui/taskbar_progress.h"

namespace {

LONG_PTR StyleOf(HWND control) { return GetWindowLongPtrA(control, GWL_STYLE); }

void SetMarqueeStyle(HWND control, bool on) {
  LONG_PTR style = StyleOf(control);
  LONG_PTR changed = on ? (style | PBS_MARQUEE) : (style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  if (changed != style) SetWindowLongPtrA(control, GWL_STYLE, changed);
}

// ProgressError passes false and so keeps PBS_MARQUEE; a later StopMarquee still finds the bit and
// can take it off. Without the bit nothing is sent at all.
void StopMarquee(HWND control, bool removeStyle) {
  if (!(StyleOf(control) & PBS_MARQUEE)) return;
  SendMessageA(control, PBM_SETMARQUEE, FALSE, 0);
  if (removeStyle) SetMarqueeStyle(control, false);
}

// The bar colour has no query message: it is set to the default and put back. Both
// sets only invalidate the control, and the invalidation they add is taken back, so
// nothing is painted twice; what was waiting to be painted before is kept. Redrawing
// is not switched off for it: a control without redrawing counts as hidden, and a
// sibling drawing on its own thread (the background clip) would paint over it in that
// gap without anything repainting it afterwards.
COLORREF ReadBarColor(HWND control) {
  CRegion pending(CreateRectRgn(0, 0, 0, 0));
  bool kept = pending && GetUpdateRgn(control, pending.get(), FALSE) > NULLREGION;
  COLORREF color = static_cast<COLORREF>(SendMessageA(control, PBM_SETBARCOLOR, 0, CLR_DEFAULT));
  SendMessageA(control, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(color));
  ValidateRect(control, nullptr);
  if (kept) InvalidateRgn(control, pending.get(), FALSE);
  return color;
}

// The look of a control without error or marquee: the normal state where the control
// knows states, else the default bar colour.
void SetNormalLook(HWND control) {
  // A control that knows states answers 1 or more. The skinny bar hands this message to
  // DefWindowProcA, which answers 0, and so takes the colour path.
  LRESULT state = SendMessageA(control, PBM_GETSTATE, 0, 0);
  if (state) {
    if (state != PBST_NORMAL) SendMessageA(control, PBM_SETSTATE, PBST_NORMAL, 0);
    return;
  }
  if (ReadBarColor(control) != CLR_DEFAULT) SendMessageA(control, PBM_SETBARCOLOR, 0, CLR_DEFAULT);
}

void SetErrorLook(HWND control) {
  const COLORREF kRed = 0x0000FF;
  if (SendMessageA(control, PBM_GETSTATE, 0, 0)) {
    SendMessageA(control, PBM_SETSTATE, PBST_ERROR, 0);
    return;
  }
  if (ReadBarColor(control) != kRed) SendMessageA(control, PBM_SETBARCOLOR, 0, kRed);
}

}  // namespace

uint8_t ProgressPercent(uint32_t done, uint32_t total) {
  // Dividing first keeps the sum within 32 bits, and the divisor is at least 655 here. With a
  // total of 100,000 it is 1,000, so 25,000 done gives 25.
  if (total > 65535) return static_cast<uint8_t>(done / (total / 100));
  if (total == 0) return 0;
  // The product needs 64 bits: total is small here, but done can be any 32-bit value.
  return static_cast<uint8_t>(static_cast<uint64_t>(done) * 100 / total);
}

void ProgressReset(HWND control, TaskbarProgress* taskbar) {
  if (control) {
    StopMarquee(control, true);
    SetNormalLook(control);
    SendMessageA(control, PBM_SETPOS, 0, 0);
  }
  if (taskbar) SetTaskbarState(taskbar, TBPF_NOPROGRESS);
}

void ProgressError(HWND control, TaskbarProgress* taskbar) {
  if (control) {
    StopMarquee(control, false);
    SetErrorLook(control);
  }
  if (taskbar) SetTaskbarState(taskbar, TBPF_ERROR);
}

void ProgressIndeterminate(HWND control, TaskbarProgress* taskbar) {
  if (control) {
    SetNormalLook(control);
    // The style must be on before the message, because the control animates only with PBS_MARQUEE
    // set.
    SetMarqueeStyle(control, true);
    SendMessageA(control, PBM_SETMARQUEE, TRUE, 0);
  }
  if (taskbar) SetTaskbarState(taskbar, TBPF_INDETERMINATE);
}

void ProgressSetValue(HWND control, TaskbarProgress* taskbar, uint32_t done, uint32_t total) {
  if (total == 0) {
    ProgressIndeterminate(control, taskbar);
    return;
  }
  if (control) {
    StopMarquee(control, true);
    SetNormalLook(control);
    WPARAM percent = ProgressPercent(done, total);
    // Successive calls often fall within the same percent; an equal position is not sent again.
    if (static_cast<WPARAM>(SendMessageA(control, PBM_GETPOS, 0, 0)) != percent)
      SendMessageA(control, PBM_SETPOS, percent, 0);
  }
  if (taskbar) {
    if (taskbar->state != TBPF_NORMAL) SetTaskbarState(taskbar, TBPF_NORMAL);
    // The taskbar gets the raw pair, not the rounded percentage.
    SetTaskbarValue(taskbar, done, total);
  }
}
