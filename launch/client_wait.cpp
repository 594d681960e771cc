#include "launch/client_wait.h"

#include <shellapi.h>

#include "config/config_keys.h"
#include "resources/resource_ids.h"

namespace {

// The notification-area icon of the waiting launcher; removed when it goes away.
class CTrayIcon {
 public:
  CTrayIcon() = default;
  ~CTrayIcon() {
    if (added_) Shell_NotifyIconA(NIM_DELETE, &data_);
    if (icon_) DestroyIcon(icon_);
  }
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // The icon has no callback message: it only stands for the hidden window.
  void Add(HWND window) {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    icon_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_TOVANEL), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    data_.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data_.hWnd = window;
    data_.uID = 1;
    data_.uFlags = NIF_ICON | NIF_TIP;
    data_.hIcon = icon_;
    if (LoadStringA(instance, IDS_TITLE, data_.szTip, 64) <= 0) data_.szTip[0] = '\0';
    added_ = Shell_NotifyIconA(NIM_ADD, &data_) != FALSE;
  }

 private:
  NOTIFYICONDATAA data_ = {};
  HICON icon_ = nullptr;
  bool added_ = false;
};

// Pumps the thread's messages until process is signalled. A WM_QUIT taken meanwhile
// is handed back through *quit so that the window's own loop still ends.
void PumpUntilSignalled(HWND window, HANDLE process, bool* quit, WPARAM* quitCode) {
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1) return;  // signalled, or the wait itself failed
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        *quit = true;
        *quitCode = msg.wParam;
        continue;
      }
      if (IsDialogMessageA(window, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

}  // namespace

void WaitForClient(HWND window, HANDLE process) {
  ShowWindow(window, SW_MINIMIZE);
  Sleep(200);
  ShowWindow(window, SW_HIDE);
  bool quit = false;
  WPARAM quitCode = 0;
  {
    CTrayIcon trayIcon;
    if (!GetPolicyNoTrayIcon()) trayIcon.Add(window);
    SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
    PumpUntilSignalled(window, process, &quit, &quitCode);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  }
  ShowWindow(window, SW_SHOWMINIMIZED);
  ShowWindow(window, SW_RESTORE);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}
