#pragma once
// The four operations that drive a progress control and the taskbar display together:
// reset, error, indeterminate and value. They speak the standard progress-bar
// messages, so they work on the skinned bar and on a system progress control alike;
// either argument may be null.
#include <windows.h>
#include <stdint.h>

struct TaskbarProgress;

// The percentage of done in total as the launcher shows it: done / (total / 100)
// above 65,535, 0 for a total of 0, otherwise done * 100 / total; cut to 8 bits.
uint8_t ProgressPercent(uint32_t done, uint32_t total);

void ProgressReset(HWND control, TaskbarProgress* taskbar);
void ProgressError(HWND control, TaskbarProgress* taskbar);
void ProgressIndeterminate(HWND control, TaskbarProgress* taskbar);
// A total of 0 is ProgressIndeterminate. The launcher passes a percentage of 100.
void ProgressSetValue(HWND control, TaskbarProgress* taskbar, uint32_t done, uint32_t total);
