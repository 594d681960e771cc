#include "app/vorn_app.h"

#include <commctrl.h>

#include "app/about_box.h"
#include "app/developer_mode.h"
#include "app/launcher_controls.h"
#include "app/patch_display.h"
#include "app/repair_window.h"
#include "browser/browser_pane.h"
#include "config/config_keys.h"
#include "config/config_records.h"
#include "launch/auto_complete.h"
#include "launch/login_form.h"
#include "media/background_media.h"
#include "patcher/worker_mgr.h"
#include "resources/resource_ids.h"
#include "ui/button_actions.h"
#include "ui/button_procs.h"
#include "ui/button_registry.h"
#include "ui/button_sounds.h"
#include "ui/edit_colors.h"
#include "ui/font_fit.h"
#include "ui/font_resources.h"
#include "ui/gdi.h"
#include "ui/launcher_accessibility.h"
#include "ui/launcher_keys.h"
#include "ui/plain_layout.h"
#include "ui/skin.h"
#include "ui/skin_files.h"
#include "ui/skinned_button.h"
#include "ui/skinny_progress_bar.h"
#include "ui/status_line.h"
#include "ui/tab_focus.h"
#include "ui/taskbar_progress.h"
#include "ui/window_corner.h"

namespace {

// The status line starts with this entry, which the string table does not hold.
constexpr UINT kEmptyStatusText = 105;
constexpr char kLauncherVersion[] = "2.19.0.492";

// What CreateBasicControls needs to make one control; the status line's alignment comes from the
// configuration and is added there.
struct BASICCONTROL {
  int id;
  DWORD exStyle;
  const char* className;
  DWORD style;
};
const BASICCONTROL kBasicControls[] = {
    // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL
    {IDC_USERNAME, WS_EX_CLIENTEDGE, "Edit", 0x54030080},
    // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL
    {IDC_PASSWORD, WS_EX_CLIENTEDGE, "Edit", 0x540100A0},
    // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | BS_CHECKBOX
    {IDC_CHECKSAVE, 0, "Button", 0x54010002},
    // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOPREFIX, plus the alignment, and
    // SS_NOTIFY: a static without it lets the mouse through, and its tooltip never shows
    {IDC_STATUSBAR, 0, "Static", 0x54000080 | SS_NOTIFY},
};

// Any value other than 1 and 2 centres the text.
DWORD StatusAlignment() {
  switch (GetStatusTextAlign()) {
    case 1: return SS_LEFT;
    case 2: return SS_RIGHT;
    default: return SS_CENTER;
  }
}

// A class name too long for the buffer arrives cut and so does not match; a failed query counts as
// no match.
bool IsClass(HWND window, const char* name) {
  char className[32];
  return GetClassNameA(window, className, sizeof(className)) && lstrcmpiA(className, name) == 0;
}

// CreateWindowEx takes a child's id in its menu parameter. The step through INT_PTR widens the id
// to pointer size first.
HMENU ControlMenu(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// Returns true for each button, so that no single one ends the enumeration from here.
bool CreateButtonProc(uint32_t, const char*, const char* name, void* window) {
  CreateSkinnedButton(static_cast<HWND>(window), name);
  return true;
}

bool CreateBrowserProc(uint32_t, const char*, const char* name, void* window) {
  CreateBrowserPane(static_cast<HWND>(window), name);
  return true;
}

struct PATCHERREAD {
  HWND window;
  CPatcherList* sections;
};

// The verdict on the section goes back to the enumeration as it is.
bool ReadPatcherProc(uint32_t, const char*, const char* name, void* user) {
  PATCHERREAD* read = static_cast<PATCHERREAD*>(user);
  return ValidatePatcherSection(name, read->window, read->sections);
}

void PaintSkinPartOf(HDC dc, const RECT* part, void*) { PaintSkinPart(dc, part); }

// What the transparent controls (edits, the status line) need of the skin.
EDITSKIN SkinOfControls() { return {HasSkinBackground(), PaintSkinPartOf, nullptr}; }

// LR_SHARED leaves the icon to the system; it must not be destroyed here or by the window.
HICON LoadLauncherIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_TOVANEL), IMAGE_ICON,
                                       GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric),
                                       LR_SHARED));
}

// What a start button's client start needs of the window.
CLIENTSTARTCONTEXT ClientStartOf(const CVornApp& launcher, HWND window) {
  return {window, launcher.Workers(), FinishedSections(), launcher.SectionCount(), nullptr};
}

}  // namespace

CVornApp::CVornApp(HINSTANCE instance) : CWindowUI(instance) {
  // Both registrations come before the window exists, because OnCreate makes controls of these
  // classes.
  InitCommonControls();
  RegisterSkinnyProgressBar(instance);
  ResetPatchDisplay();
}

CVornApp::~CVornApp() {
  // Normally gone with the window; this covers a window that was never made.
  if (run_.workers) CWorkerMgr::Destroy(&run_.workers);
  // OnDestroy sets taskbar_ to null after its own release, so an object is not released twice.
  ReleaseTaskbarProgress(taskbar_);
}

void CVornApp::DrawButtonHot(HWND window, int controlId, HWND button) {
  DrawButton(window, controlId, button, true);
}

void CVornApp::DrawButtonNormal(HWND window, int controlId, HWND button) {
  DrawButton(window, controlId, button, false);
}

void CVornApp::FlushStatusText(HWND window) { FlushPendingStatusText(window); }

void CVornApp::OnPatchStatus(HWND window) {
  ShowPatchStatus(window, run_, taskbar_);
  NoticeDamagedArchive(window, patchers_);
}

void CVornApp::OnPatchProgress(HWND window) { ShowPatchProgress(window, taskbar_); }

void CVornApp::OnCloseRequest(HWND window) { Close(window); }

void CVornApp::OnAutoEnter(HWND window) {
  if (OfferRepairBeforeStart(window, IDOK, run_.workers, patchers_)) return;
  RunButtonAction(window, IDOK, ClientStartOf(*this, window));
}

bool CVornApp::PreTranslateMessage(HWND window, MSG* message) { return TranslateLauncherKey(window, message); }

void CVornApp::OnActivate(HWND window, UINT state, HWND other, BOOL minimized) {
  bool inactive = state == WA_INACTIVE;
  // Groups close on losing activation as well as on minimizing, since a window can be reported as
  // minimized while its state is not WA_INACTIVE.
  if (minimized || inactive) CollapseButtonGroups(window);
  MediaFollowActivation(minimized != FALSE, inactive);
  SaveRestoreFocus(window, state, other, minimized);
}

void CVornApp::OnClose(HWND window) {
  CWorkerMgr* workers = run_.workers;
  if (!workers || (workers->IsQueueEmpty() && workers->WaitIdle(0) == WAIT_OBJECT_0)) {
    EndMessageLoop(0);
    return;
  }
  // Never closed under a running job: cancel it, and ask again once the worker is idle.
  // What the cancelled job reports on its way out is not a failure of the run; and the
  // request is kept when a patch failure drops the queued jobs meanwhile.
  CancelPatchDisplay();
  workers->CancelAll();
  workers->SubmitNotice(window, WM_CLOSE_REQUEST, WORKERNOTICE_KEEP);
}

void CVornApp::OnCommand(HWND window, int id, HWND, UINT code) {
  if (code != 0) return;
  if (id == IDC_CHECKSAVE) {
    CollapseButtonGroups(window);
    HWND box = GetDlgItem(window, IDC_CHECKSAVE);
    bool checked = SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageA(box, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    return;
  }
  if (IsDeveloperCommand(id)) {
    RunDeveloperCommand(window, id, taskbar_);
    return;
  }
  // ESC does what the close button does: without a button 2, the first closing button
  // (and nothing without one).
  if (id == IDCANCEL && !GetDlgItem(window, IDCANCEL)) id = FindButtonIdByType(BUTTON_CLOSE);
  if (OfferRepairBeforeStart(window, id, run_.workers, patchers_)) return;
  RunButtonAction(window, id, ClientStartOf(*this, window));
}

// False ends the creation of the whole window through OnCreate. A missing tooltip window does not:
// AddTooltips checks for it and the launcher runs without tooltips.
bool CVornApp::CreateBasicControls(HWND window) {
  for (const BASICCONTROL& control : kBasicControls) {
    DWORD style = control.style | (control.id == IDC_STATUSBAR ? StatusAlignment() : 0);
    // The controls start with no size at the origin; placing them is left to the layout step later
    // in OnCreate.
    if (!CreateWindowExA(control.exStyle, control.className, "", style, 0, 0, 0, 0, window,
                         ControlMenu(control.id), instance_, nullptr))
      return false;
  }
  tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                             nullptr, instance_, nullptr);
  return true;
}

void CVornApp::SetIcons(HWND window) {
  SendMessageA(window, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadLauncherIcon(instance_, SM_CXICON, SM_CYICON)));
  SendMessageA(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(LoadLauncherIcon(instance_, SM_CXSMICON, SM_CYSMICON)));
  char title[64];
  // Without the string the title is set to empty text, not to whatever the buffer held.
  if (LoadStringA(instance_, IDS_TITLE, title, sizeof(title)) <= 0) title[0] = '\0';
  SetWindowTextA(window, title);
}

// Fills patchers_, which QueuePatchRun reads, so it has to run first.
void CVornApp::ReadPatcherSections(HWND window) {
  PATCHERREAD read = {window, &patchers_};
  EnumeratePatchers(ReadPatcherProc, &read);
}

void CVornApp::QueuePatchRun(HWND window) {
  run_.events = LauncherPatchEvents(window);
  run_.window = window;
  run_.followUps = PATCHFOLLOW_LAUNCHER | (GetAutoEnter() ? PATCHFOLLOW_AUTO_ENTER : 0);
  QueueRepairAtStart(&run_, window, patchers_);
  switch (RegisterPatchJobs(&run_, patchers_.Items(), patchers_.Count())) {
    case PatchRegisterResult::Ok:
      return;
    case PatchRegisterResult::NoWorkerManager:
      SetStatusTextId(window, IDS_WORKER_MGR_FAILED);
      break;
    case PatchRegisterResult::NotRegistered:
      SetStatusTextId(window, IDS_PATCH_REGISTER_FAILED);
      // Without a manager the first show keeps this text instead of "complete".
      CWorkerMgr::Destroy(&run_.workers);
      break;
  }
  // Nothing runs, so the run cannot count as complete for the client start.
  run_.sectionCount = static_cast<uint32_t>(patchers_.Count());
}

void CVornApp::AddTooltips(HWND window) {
  if (!tooltip_) return;
  // Visits the window's direct children as they are now, so controls made after this call get no
  // tooltip. The tooltip window is owned by the launcher and is not a child, so it does not meet
  // itself here.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsClass(child, "Edit")) continue;
    TTTOOLINFOA tool = {};
    // The size every common-controls version accepts.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    // The tooltip watches each control's mouse messages itself, so the message loop need not relay
    // them; uId is then a window handle and not an id.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(child);
    // The text is asked for when the tooltip is about to show, through TTN_GETDISPINFO in
    // OnNotify, so it follows changes of the control's text.
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SendMessageA(tooltip_, TTM_ACTIVATE, TRUE, 0);
}

void CVornApp::MakeFonts(HWND window) {
  // Shipped fonts first, so that "FontFace" can name one of them.
  LoadFontResources();
  CreateLauncherFonts(window, GetDlgItem(window, IDC_STATUSBAR), &fonts_);
  // The fonts are made for the screen's DPI; the places of their controls were not.
  FitControlsToFonts(window);
  if (!HasSkinBackground()) FitPlainWindow(window);
}

bool CVornApp::OnCreate(HWND window, CREATESTRUCTA*) {
  if (!CreateBasicControls(window)) return false;
  if (GetWindowCornerStyle()) SetWindowCornerPreference(window, 1);
  SetIcons(window);
  bool focusPlaced = RestoreLogin(window, InstallCheckStateProc);
  SetStatusTextId(window, kEmptyStatusText);
  InitButtonSounds();
  EnumerateButtons(CreateButtonProc, window);
  EnumerateBrowsers(CreateBrowserProc, window);
  ReadPatcherSections(window);
  CreateSkinnyProgressBar(0, 0, window, IDC_PROGRESSBAR, instance_);
  CreateTaskbarProgress(window, &taskbar_);
  // Without "BGSKIN" the window falls back to a plain layout that shows everything.
  if (!ApplySkin(window)) ApplyPlainLayout(window);
  SetSkinClassCursor(window, "DEFAULT");
  SetSkinClassCursor(GetDlgItem(window, IDC_PROGRESSBAR), "DEFAULT");
  if (GetDlgItem(window, IDC_USERNAME)) SetSkinClassCursor(GetDlgItem(window, IDC_USERNAME), "EDIT");
  if (GetDlgItem(window, IDC_CHECKSAVE)) SetSkinClassCursor(GetDlgItem(window, IDC_CHECKSAVE), "BUTTON");
  CreateBackgroundMedia(window);
  if (!run_.workers) QueuePatchRun(window);
  AddTooltips(window);
  MakeFonts(window);
  AttachLoginAutoComplete(window);
  MakeLauncherAccessible(window);
  if (!focusPlaced) FocusNextTabStop(window);
  return true;
}

void CVornApp::OnFirstShow(HWND window, DWORD) {
  // NoWorkers leaves the status line alone, so a failure text set by QueuePatchRun stays readable.
  switch (StartPatchRun(&run_)) {
    case PatchStartResult::NoWorkers:
      break;
    case PatchStartResult::Complete:
      // No section to patch: nothing ran, so the bar has nothing to show.
      SetStatusTextId(window, IDS_PATCH_COMPLETE);
      break;
    case PatchStartResult::Started:
      // The worker's first event waits for this handler to return, so it follows.
      SetStatusTextId(window, IDS_PATCH_STARTING);
      break;
  }
}

// The background clip joins the window already on the screen.
void CVornApp::OnAfterFirstShow(HWND window) { OpenBackgroundMedia(window); }

// A null brush means that the skin has no say over this control, and the base class colours it as
// usual.
HBRUSH CVornApp::OnCtlColorEdit(HWND window, HDC dc, HWND control, int type) {
  EDITSKIN skin = SkinOfControls();
  HBRUSH brush = ColorEditField(dc, control, &skin);
  return brush ? brush : CWindowUI::OnCtlColorEdit(window, dc, control, type);
}

HBRUSH CVornApp::OnCtlColorStatic(HWND window, HDC dc, HWND control, int type) {
  EDITSKIN skin = SkinOfControls();
  HBRUSH brush = ColorStatusBar(dc, control, &skin);
  return brush ? brush : CWindowUI::OnCtlColorStatic(window, dc, control, type);
}

void CVornApp::StopWorkers() {
  CWorkerMgr* workers = run_.workers;
  if (!workers) return;
  if (!workers->IsQueueEmpty() || workers->WaitIdle(0) == WAIT_TIMEOUT) {
    CancelPatchDisplay();
    workers->CancelAll();
    // The running job may be sending an event to this window: answer sent messages
    // until it has returned, or Destroy would wait for it forever.
    while (workers->ThreadCount() > 0 && workers->WaitIdle(0) == WAIT_TIMEOUT) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
  CWorkerMgr::Destroy(&run_.workers);
}

void CVornApp::OnDestroy(HWND) {
  // Must come first: until the workers have stopped, an event may still draw on the skin, the
  // taskbar object or the fonts, and the jobs were registered with the items of patchers_.
  StopWorkers();
  ReleaseSkin();
  ReleaseTaskbarProgress(taskbar_);
  // Keeps the destructor from releasing it a second time, and later messages in WindowProc from
  // using it.
  taskbar_ = nullptr;
  patchers_.Clear();
  // The fonts go before the font resources they may have been made from.
  DeleteLauncherFonts(&fonts_);
  ReleaseFontResources();
}

void CVornApp::OnDrawItem(HWND window, const DRAWITEMSTRUCT* item) {
  if (!DrawSkinnedButton(window, item)) CWindowUI::OnDrawItem(window, item);
}

// With a skin, true tells the system that the background is done, so the class brush does not
// paint over it.
bool CVornApp::OnEraseBkgnd(HWND window, HDC dc) {
  if (!HasSkinBackground()) return CWindowUI::OnEraseBkgnd(window, dc);
  RECT client;
  GetClientRect(window, &client);
  PaintSkinPart(dc, &client);
  return true;
}

void CVornApp::OnHelp(HWND window, HELPINFO*) {
  const char kNotice[] = "Tovanel game updater and launcher.";
  char developerNotice[512];
  if (IsDevMode()) FormatDeveloperNotice(kNotice, developerNotice, sizeof(developerNotice));
  ABOUTINFO about = {window, 2025, 2025, "About Tovanel...", "Tovanel", kLauncherVersion, "Tovanel",
                     IsDevMode() ? developerNotice : kNotice, nullptr};
  ShowAboutBox(&about);
}

void CVornApp::OnNcDestroy(HWND window) {
  CWindowUI::OnNcDestroy(window);
  // Child windows are gone by WM_NCDESTROY, so no button can need its registry entry any more; in
  // OnDestroy they would still exist.
  FreeButtonRegistry();
}

UINT CVornApp::OnNcHitTest(HWND window, int x, int y) {
  UINT hit = CWindowUI::OnNcHitTest(window, x, y);
  // A skinned window without caption is dragged by its body.
  if (hit == HTCLIENT && IsDraggedByBody()) hit = HTCAPTION;
  return hit;
}

bool CVornApp::OnSetCursor(HWND window, HWND under, UINT hitTest) {
  // The body answers as a caption only for dragging: it shows the skin's cursor of the
  // window's class ("DEFAULT"), where the system would show its arrow for a caption.
  if (under != window || hitTest != HTCAPTION || !IsDraggedByBody()) return false;
  HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR));
  if (!cursor) return false;
  SetCursor(cursor);
  return true;
}

void CVornApp::OnNcLButtonDown(HWND window, BOOL doubleClick, int x, int y, UINT hitTest) {
  // Done before the base class, whose default handling of a caption press can stay in the move
  // loop until the button is released.
  CollapseButtonGroups(window);
  CWindowUI::OnNcLButtonDown(window, doubleClick, x, y, hitTest);
}

void CVornApp::OnNcRButtonUp(HWND window, int x, int y, UINT hitTest) {
  if (IsDevMode())
    ShowDeveloperMenu(window, x, y);
  else
    CWindowUI::OnNcRButtonUp(window, x, y, hitTest);
}

void CVornApp::OnRButtonUp(HWND window, int x, int y, UINT keys) {
  // Where the window's background is client area (no skin, or a skin shown with its
  // caption), a right click on it opens the developer menu as on a skinned body.
  if (!IsDevMode()) {
    CWindowUI::OnRButtonUp(window, x, y, keys);
    return;
  }
  // This message carries client coordinates, while the menu is given screen coordinates, as
  // OnNcRButtonUp receives them.
  POINT point = {x, y};
  ClientToScreen(window, &point);
  ShowDeveloperMenu(window, point.x, point.y);
}

LRESULT CVornApp::OnNotify(HWND window, int id, NMHDR* header) {
  // Only the tooltip owned by this window is answered; other notifications go to the base class.
  if (!header || header->code != TTN_GETDISPINFOA || GetWindow(header->hwndFrom, GW_OWNER) != window)
    return CWindowUI::OnNotify(window, id, header);
  NMTTDISPINFOA* info = reinterpret_cast<NMTTDISPINFOA*>(header);
  // Text that is already in the buffer is left as it is.
  if (info->szText[0]) return 0;
  // Tools added by AddTooltips carry the control's handle in idFrom; without TTF_IDISHWND the
  // field is the id itself.
  int controlId = (info->uFlags & TTF_IDISHWND) ? GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom))
                                                : static_cast<int>(header->idFrom);
  info->hinst = nullptr;
  info->lpszText = info->szText;
  if (controlId == IDC_STATUSBAR && StatusLineFullText()[0]) {
    // The status line may show its text shortened; its tooltip shows all of it.
    info->lpszText = const_cast<char*>(StatusLineFullText());
    return 0;
  }
  HWND control = GetDlgItem(window, controlId);
  // The control's own text comes first, then the string with the same number as its id. When both
  // are missing the text is empty and no tooltip shows.
  if (!control || GetWindowTextA(control, info->szText, sizeof(info->szText)) <= 0)
    if (LoadStringA(instance_, static_cast<UINT>(controlId), info->szText, sizeof(info->szText)) <= 0)
      info->szText[0] = '\0';
  return 0;
}

// Hears of presses on child windows, which do not reach the window's own mouse handlers. A press
// on a button leaves the groups open, while one on another visible child closes them.
void CVornApp::OnParentButtonDown(HWND window, UINT event, UINT, int x, int y) {
  if (event != WM_LBUTTONDOWN) return;
  POINT point = {x, y};
  HWND child = ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE);
  if (child && child != window && !IsClass(child, "Button")) CollapseButtonGroups(window);
}

void CVornApp::OnTimer(HWND window, UINT_PTR id) {
  if (id == kStatusTimer) FlushStatusText(window);
}

LRESULT CVornApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PATCH_STATUS: OnPatchStatus(window); return 0;
    case WM_PATCH_PROGRESS: OnPatchProgress(window); return 0;
    case WM_PATCH_RUN_END: ShowPatchRunEnd(window, run_, taskbar_); return 0;
    case WM_CLOSE_REQUEST: OnCloseRequest(window); return 0;
    case WM_AUTO_ENTER: OnAutoEnter(window); return 0;
    case WM_REPAIR_EVENT: ShowRepairEvent(window, taskbar_, lParam); return 0;
    case WM_REPAIR_OFFER: OfferRepair(window, run_.workers, patchers_); return 0;
    case WM_BUTTON_REPAIR: OnRepairButton(window, run_.workers, patchers_); return 0;
    case WM_BUTTON_HOT:
      DrawButtonHot(window, static_cast<int>(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_BUTTON_NORMAL:
      DrawButtonNormal(window, static_cast<int>(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_SETCURSOR:
      if (OnSetCursor(window, reinterpret_cast<HWND>(wParam), LOWORD(lParam))) return TRUE;
      break;
    case WM_NCRBUTTONDOWN:
      // The default handling of a press on a caption tracks the button itself and
      // opens the system menu, so the release would never reach OnNcRButtonUp.
      if (IsDevMode()) return 0;
      break;
    default:
      break;
  }
  if (OnTaskbarMessage(taskbar_, window, message)) return 0;
  return CWindowUI::WindowProc(window, message, wParam, lParam);
}

// Draws a button at once, outside the system's own painting, by building the request an
// owner-drawn button would send. It goes through WM_DRAWITEM, so OnDrawItem serves both cases.
void CVornApp::DrawButton(HWND window, int controlId, HWND button, bool hot) {
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(controlId);
  item.itemAction = ODA_DRAWENTIRE;
  // The button's state bits are translated to draw flags: pushed with focus (4 and 8) becomes
  // ODS_SELECTED and ODS_FOCUS (1 and 16).
  LRESULT state = SendMessageA(button, BM_GETSTATE, 0, 0);
  if (state & BST_CHECKED) item.itemState |= ODS_CHECKED;
  if (state & BST_PUSHED) item.itemState |= ODS_SELECTED;
  if (state & BST_FOCUS) item.itemState |= ODS_FOCUS;
  if (hot) item.itemState |= ODS_HOTLIGHT;
  item.hwndItem = button;
  CWindowDC dc(button);
  if (!dc) return;
  item.hDC = dc.get();
  GetClientRect(button, &item.rcItem);
  // Must be sent and not posted, since item and the device context live only until this function
  // returns.
  SendMessageA(window, WM_DRAWITEM, static_cast<WPARAM>(controlId), reinterpret_cast<LPARAM>(&item));
}

// The launcher object outlives its message loop, so the destructor's cleanup runs after Run has
// returned.
int RunLauncherWindow(HINSTANCE instance) {
  CVornApp launcher(instance);
  return launcher.Run();
}
