#include "ui/taskbar_progress.h"

#include "support/allocator.h"

namespace {

// A failing call means the button is gone (the shell restarted, or it never came):
// nothing more is sent until the next announcement.
void Check(TaskbarProgress* taskbar, HRESULT result) {
  if (FAILED(result)) taskbar->ready = false;
}

// The value goes with the states that show one.
bool ShowsValue(TBPFLAG state) { return state == TBPF_NORMAL || state == TBPF_ERROR || state == TBPF_PAUSED; }

}  // namespace

HRESULT CreateTaskbarProgressFor(HWND window, ITaskbarList3* list, TaskbarProgress** out) {
  *out = nullptr;
  TaskbarProgress* taskbar = static_cast<TaskbarProgress*>(AllocateZeroed(sizeof(TaskbarProgress)));
  if (!taskbar) {
    list->Release();
    return E_OUTOFMEMORY;
  }
  taskbar->list = list;
  taskbar->window = window;
  taskbar->buttonCreatedMessage = RegisterWindowMessageA("TaskbarButtonCreated");
  taskbar->state = TBPF_NOPROGRESS;
  *out = taskbar;
  return S_OK;
}

HRESULT CreateTaskbarProgress(HWND window, TaskbarProgress** out) {
  *out = nullptr;
  ITaskbarList3* list = nullptr;
  HRESULT result = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&list));
  if (FAILED(result)) return result;
  // The object must be initialised before any other call.
  result = list->HrInit();
  if (FAILED(result)) {
    list->Release();
    return result;
  }
  return CreateTaskbarProgressFor(window, list, out);
}

bool OnTaskbarMessage(TaskbarProgress* taskbar, HWND window, UINT message) {
  if (!taskbar || message != taskbar->buttonCreatedMessage || window != taskbar->window) return false;
  taskbar->ready = true;
  if (taskbar->state == TBPF_NOPROGRESS) return true;
  // Shown again as it was: the state, and the value where the state shows one.
  Check(taskbar, taskbar->list->SetProgressState(window, taskbar->state));
  if (taskbar->ready && ShowsValue(taskbar->state) && taskbar->total)
    Check(taskbar, taskbar->list->SetProgressValue(window, taskbar->value, taskbar->total));
  return true;
}

void ReleaseTaskbarProgress(TaskbarProgress* taskbar) {
  if (!taskbar) return;
  if (taskbar->ready) taskbar->list->SetProgressState(taskbar->window, TBPF_NOPROGRESS);
  taskbar->list->Release();
  Free(taskbar);
}

void SetTaskbarState(TaskbarProgress* taskbar, TBPFLAG state) {
  taskbar->state = state;
  if (taskbar->ready) Check(taskbar, taskbar->list->SetProgressState(taskbar->window, state));
}

void SetTaskbarValue(TaskbarProgress* taskbar, ULONGLONG value, ULONGLONG total) {
  taskbar->value = value;
  taskbar->total = total;
  if (taskbar->ready) Check(taskbar, taskbar->list->SetProgressValue(taskbar->window, value, total));
}
