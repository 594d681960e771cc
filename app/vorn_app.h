#pragma once
// The launcher window: the login fields, the status line, the progress bar, the
// tooltips and the configured buttons and browser panes, laid out on the skin. It
// queues the patch run when created, starts it when first shown and shows its events;
// a close request during a job cancels the job and closes once the worker is idle.
#include <windows.h>

#include "app/window_ui.h"
#include "patcher/patch_process.h"
#include "ui/fonts.h"

struct TaskbarProgress;

class CVornApp : public CWindowUI {
 public:
  explicit CVornApp(HINSTANCE instance);
  ~CVornApp() override;

  // Operations added by the launcher window.
  virtual void DrawButtonHot(HWND window, int controlId, HWND button);
  virtual void DrawButtonNormal(HWND window, int controlId, HWND button);
  virtual void FlushStatusText(HWND window);
  virtual void OnPatchStatus(HWND window);
  virtual void OnPatchProgress(HWND window);
  virtual void OnCloseRequest(HWND window);
  virtual void OnAutoEnter(HWND window);

  bool PreTranslateMessage(HWND window, MSG* message) override;
  void OnActivate(HWND window, UINT state, HWND other, BOOL minimized) override;
  void OnClose(HWND window) override;
  void OnCommand(HWND window, int id, HWND control, UINT code) override;
  bool OnCreate(HWND window, CREATESTRUCTA* create) override;
  void OnFirstShow(HWND window, DWORD tick) override;
  void OnAfterFirstShow(HWND window) override;
  HBRUSH OnCtlColorEdit(HWND window, HDC dc, HWND control, int type) override;
  HBRUSH OnCtlColorStatic(HWND window, HDC dc, HWND control, int type) override;
  void OnDestroy(HWND window) override;
  void OnDrawItem(HWND window, const DRAWITEMSTRUCT* item) override;
  bool OnEraseBkgnd(HWND window, HDC dc) override;
  void OnHelp(HWND window, HELPINFO* info) override;
  void OnNcDestroy(HWND window) override;
  UINT OnNcHitTest(HWND window, int x, int y) override;
  void OnNcLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT hitTest) override;
  void OnNcRButtonUp(HWND window, int x, int y, UINT hitTest) override;
  void OnRButtonUp(HWND window, int x, int y, UINT keys) override;
  LRESULT OnNotify(HWND window, int id, NMHDR* header) override;
  void OnParentButtonDown(HWND window, UINT event, UINT childId, int x, int y) override;
  void OnTimer(HWND window, UINT_PTR id) override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Read by the client start: the worker manager (none when it could not be made)
  // and the number of patcher sections the run must finish.
  CWorkerMgr* Workers() const { return run_.workers; }
  uint32_t SectionCount() const { return run_.sectionCount; }
  TaskbarProgress* Taskbar() const { return taskbar_; }

 private:
  bool CreateBasicControls(HWND window);
  void SetIcons(HWND window);
  void ReadPatcherSections(HWND window);
  void QueuePatchRun(HWND window);
  void AddTooltips(HWND window);
  void MakeFonts(HWND window);
  void DrawButton(HWND window, int controlId, HWND button, bool hot);
  bool OnSetCursor(HWND window, HWND under, UINT hitTest);
  void StopWorkers();

  HWND tooltip_ = nullptr;
  LAUNCHERFONTS fonts_ = {};
  PATCHRUN run_ = {};
  TaskbarProgress* taskbar_ = nullptr;
  CPatcherList patchers_;
};

// Runs the launcher window; its result is the process's exit code.
int RunLauncherWindow(HINSTANCE instance);
