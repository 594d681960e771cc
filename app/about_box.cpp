/*
 * Shows one modal About dialog at a time, built from an in-memory description. ShowAboutBox claims
 * a process-wide flag, picks a layout by Windows version and blocks in ShowDialogFromDesc.
 * WM_INITDIALOG passes the caller's info pointer to InitAboutBox, which stores it in the dialog,
 * fills the controls and places the window. A later click on the homepage button reads that
 * pointer back, so the info and its strings must stay valid until ShowAboutBox returns.
 */
#include "app/about_box.h"

#include <stdio.h>
#include <shellapi.h>

#include "app/dialog_placement.h"
#include "resources/resource_ids.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kOkStyle = kChild | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kNoticeStyle = kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_CENTER | ES_READONLY;
constexpr DWORD kHomepageStyle = kChild | WS_TABSTOP;
constexpr WORD kNoId = 0xFFFF;

// The notice spans 42 to 136, between the etched lines at 34 and 143. OK ends 7 units short of the
// right edge (193 + 50 = 243 of 250) and of the bottom (151 + 14 = 165 of 172), so a change here
// may need one in kAboutBoxClassic. Item order is also the tab order: OK, notice, homepage.
const DIALOGITEMDESC kClassicItems[] = {
    {kDialogClassStatic, kChild, 0, IDC_ABOUT_HEADER, 0, 0, 250, 34},
    {kDialogClassStatic, kChild | SS_ETCHEDHORZ, 0, kNoId, 0, 34, 252, 1},
    {kDialogClassStatic, kChild | SS_ETCHEDHORZ, 0, kNoId, 0, 143, 252, 1},
    {kDialogClassStatic, kChild | SS_ICON, 0, IDC_ABOUT_ICON, 7, 7, 21, 20},
    {kDialogClassStatic, kChild | SS_NOPREFIX, 0, IDC_ABOUT_PRODUCT, 35, 7, 208, 10},
    {kDialogClassStatic, kChild | SS_NOPREFIX, 0, IDC_ABOUT_COPYRIGHT, 35, 17, 208, 10},
    {kDialogClassButton, kOkStyle, 0, IDOK, 193, 151, 50, 14},
    {kDialogClassEdit, kNoticeStyle, 0, IDC_ABOUT_NOTICE, 7, 42, 236, 94},
    {kDialogClassButton, kHomepageStyle, 0, IDC_ABOUT_HOMEPAGE, 7, 151, 50, 14},
};

// The header reaches down to 149 and takes in the notice, which ends at 41 + 94 = 135; only the
// two buttons lie below it.
const DIALOGITEMDESC kVistaItems[] = {
    {kDialogClassStatic, kChild, 0, IDC_ABOUT_HEADER, 0, 0, 250, 149},
    {kDialogClassStatic, kChild | SS_ICON, 0, IDC_ABOUT_ICON, 14, 14, 21, 20},
    {kDialogClassStatic, kChild | SS_NOPREFIX, 0, IDC_ABOUT_PRODUCT, 42, 14, 194, 10},
    {kDialogClassStatic, kChild | SS_NOPREFIX, 0, IDC_ABOUT_COPYRIGHT, 42, 24, 194, 10},
    {kDialogClassButton, kOkStyle, 0, IDOK, 193, 154, 50, 14},
    {kDialogClassEdit, kNoticeStyle, 0, IDC_ABOUT_NOTICE, 14, 41, 222, 94},
    {kDialogClassButton, kHomepageStyle, 0, IDC_ABOUT_HOMEPAGE, 7, 154, 50, 14},
};

// Set while no About box is open; taken atomically by the box that opens.
volatile LONG g_aboutBoxFree = 1;

const char* OrEmpty(const char* text) { return text ? text : ""; }

bool IsVistaOrLater() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  // The condition mask must cover the same fields as the type mask in the call below. Both tests
  // have to hold, so Windows XP, version 5.1, fails on the major version.
  DWORDLONG condition = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_PLATFORMID, VER_EQUAL);
  version.dwPlatformId = VER_PLATFORM_WIN32_NT;
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_PLATFORMID, condition) != FALSE;
}

// "Copyright © 2011-2024 Company", one year when both are the same. Wide, so the sign
// shows whatever the ANSI code page.
void SetCopyright(HWND dialog, const ABOUTINFO* info) {
  WCHAR company[256];
  // A company name that does not fit in 256 wide characters with its terminator makes the
  // conversion fail, and the name is dropped whole rather than cut.
  if (!MultiByteToWideChar(CP_ACP, 0, OrEmpty(info->company), -1, company, ARRAYSIZE(company))) company[0] = L'\0';
  company[ARRAYSIZE(company) - 1] = L'\0';
  WCHAR years[16];
  if (info->firstYear == info->lastYear) {
    swprintf(years, ARRAYSIZE(years), L"%u", static_cast<unsigned>(info->firstYear));
  } else {
    swprintf(years, ARRAYSIZE(years), L"%u-%u", static_cast<unsigned>(info->firstYear),
               static_cast<unsigned>(info->lastYear));
  }
  years[ARRAYSIZE(years) - 1] = L'\0';
  WCHAR text[300];
  // Without a company the shorter format ignores the extra argument and leaves no trailing space.
  // The longest line takes 12 + 11 + 1 + 255 characters and a terminator, 280 of the 300.
  swprintf(text, ARRAYSIZE(text), company[0] ? L"Copyright \x00A9 %ls %ls" : L"Copyright \x00A9 %ls", years, company);
  text[ARRAYSIZE(text) - 1] = L'\0';
  SetDlgItemTextW(dialog, IDC_ABOUT_COPYRIGHT, text);
}

void InitAboutBox(HWND dialog, const ABOUTINFO* info) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(info));
  SetWindowTextA(dialog, OrEmpty(info->title));
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_TOVANEL));
  SendDlgItemMessageA(dialog, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  char product[256];
  snprintf(product, sizeof(product), "%s %s", OrEmpty(info->product), OrEmpty(info->version));
  SetDlgItemTextA(dialog, IDC_ABOUT_PRODUCT, product);
  SetCopyright(dialog, info);
  SetDlgItemTextA(dialog, IDC_ABOUT_NOTICE, OrEmpty(info->notice));
  SetDlgItemTextA(dialog, IDOK, "OK");
  SetDlgItemTextA(dialog, IDC_ABOUT_HOMEPAGE, "Homepage");
  // Without a homepage the button goes; the notice keeps its place.
  if (!info->homepage || !info->homepage[0]) ShowWindow(GetDlgItem(dialog, IDC_ABOUT_HOMEPAGE), SW_HIDE);
  PlaceOverOwner(dialog);
}

void OpenHomepage(HWND dialog) {
  const ABOUTINFO* info = reinterpret_cast<const ABOUTINFO*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (!info || !info->homepage || !info->homepage[0]) return;
  HWND button = GetDlgItem(dialog, IDC_ABOUT_HOMEPAGE);
  // A disabled control must not keep the focus.
  if (GetFocus() == button) SendMessageA(dialog, WM_NEXTDLGCTL, 0, FALSE);
  // ShellExecuteExA can dispatch messages while it works; the disabled button keeps a second click
  // from starting another open meanwhile.
  EnableWindow(button, FALSE);
  SHELLEXECUTEINFOA open = {};
  open.cbSize = sizeof(open);
  open.hwnd = dialog;
  open.lpFile = info->homepage;
  open.nShow = SW_SHOWNORMAL;
  ShellExecuteExA(&open);  // a homepage that does not open is not worth a message
  EnableWindow(button, TRUE);
}

// Gives the header, icon, texts and notice the window colours. The notice comes through here too,
// because a read-only edit control sends WM_CTLCOLORSTATIC. The etched lines have the ID 0xFFFF,
// fall outside 100 to 104 and keep the default colours. The returned brush belongs to the system
// and must not be deleted.
INT_PTR OnCtlColorStatic(HDC dc, HWND control) {
  int id = GetDlgCtrlID(control);
  if (id < IDC_ABOUT_HEADER || id > IDC_ABOUT_NOTICE) return FALSE;
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitAboutBox(dialog, reinterpret_cast<const ABOUTINFO*>(lParam));
      // TRUE lets the system focus the first tab stop, which is OK in both layouts.
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        // Esc and the caption's close button arrive as IDCANCEL, although no control has that ID.
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_ABOUT_HOMEPAGE:
          OpenHomepage(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

const DIALOGDESC kAboutBoxClassic = {nullptr, kDialogBoxStyle, 0, ARRAYSIZE(kClassicItems), 0, 0, 0, 250, 172, kClassicItems};
const DIALOGDESC kAboutBoxVista = {nullptr, kDialogBoxStyle, 0, ARRAYSIZE(kVistaItems), 0, 0, 0, 250, 175, kVistaItems};

int ShowAboutBox(const ABOUTINFO* info) {
  if (!info) return 0;
  // The exchange returns the old value: the first caller gets 1 and goes on, a second gets 0 and
  // leaves the flag as it is.
  if (InterlockedExchange(&g_aboutBoxFree, 0) == 0) return 0;
  const DIALOGDESC* desc = IsVistaOrLater() ? &kAboutBoxVista : &kAboutBoxClassic;
  ShowDialogFromDesc(GetModuleHandleA(nullptr), desc, info->owner, AboutBoxProc, reinterpret_cast<LPARAM>(info));
  // Also reached when no dialog could be made, so a failed attempt does not block later ones.
  InterlockedExchange(&g_aboutBoxFree, 1);
  return 0;
}
