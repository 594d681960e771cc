#pragma once
// The media host attached to the media window (GWLP_USERDATA): its settings and the
// renderer of the opened file. Every operation takes the media window and answers
// E_INVALIDARG when the window carries no host of its own; renderer operations answer
// E_FAIL while nothing is open.
#include <windows.h>
#include <oleauto.h>
#include <stdint.h>

// A new host: auto-start and loop off, scale mode 0, flags 0, nothing open.
// E_OUTOFMEMORY when it cannot be allocated.
HRESULT MpViewAttach(HWND window);
// Destroys the renderer, clears the window's user data and drops the host.
HRESULT MpViewDetach(HWND window);

HRESULT MpViewSetAutoStart(HWND window, bool on);
HRESULT MpViewSetLoop(HWND window, bool on);
HRESULT MpViewSetScaleMode(HWND window, int32_t mode);
// flags = (value AND mask) OR (flags AND NOT mask); see MPVIEW_FLAG_*.
HRESULT MpViewSetFlags(HWND window, uint32_t value, uint32_t mask);

// Replaces the open renderer by one for file: Media Foundation, else DirectShow (the
// latter's failure is the result). With auto-start on, playback starts and its result
// is returned.
HRESULT MpViewOpen(HWND window, BSTR file);

HRESULT MpViewPlay(HWND window);
HRESULT MpViewPause(HWND window);
HRESULT MpViewStop(HWND window);
HRESULT MpViewPaint(HWND window, HDC dc);
HRESULT MpViewDisplayModeChanged(HWND window);
