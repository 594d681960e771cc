#include "browser/browser_pane.h"

#include <stdio.h>
#include <string.h>

#include "browser/browser_host.h"
#include "browser/web_view.h"
#include "config/config_records.h"
#include "patcher/transfer.h"
#include "support/text.h"
#include "ui/item_name.h"

namespace {

constexpr size_t kUserAgentSize = 256;
// The current folder (at most MAX_PATH characters) and the configured text.
constexpr size_t kAddressSize = 16 + MAX_PATH + 4096;

bool IsWebAddress(const char* url) {
  return StartsWith(url, "http:") || StartsWith(url, "https:") || StartsWith(url, "res:");
}

HRESULT ShowPane(HWND host, const char* paneName, const char* url) {
  HRESULT hr = EmbedWebBrowser(host, paneName);
  if (FAILED(hr)) return hr;
  char userAgent[kUserAgentSize];
  BuildUserAgent(userAgent, sizeof(userAgent));
  // Set before the first navigation, so that the first page request already carries it.
  hr = SetWebViewUserAgent(host, userAgent);
  if (FAILED(hr)) return hr;
  if (IsWebAddress(url)) return NavigateWebView(host, url);

  char folder[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
  // A buffer that is too small makes the call return the size it needs, so a length at or above
  // the buffer size is a failure just like 0.
  if (length == 0 || length >= sizeof(folder)) return E_FAIL;
  CAllocPtr buffer(Allocate(kAddressSize));
  char* address = static_cast<char*>(buffer.get());
  if (!address) return E_OUTOFMEMORY;
  if (!ComposePaneAddress(url, folder, address, kAddressSize)) return E_FAIL;
  return NavigateWebView(host, address);
}

}  // namespace

bool ComposePaneAddress(const char* url, const char* currentFolder, char* out, size_t size) {
  if (IsWebAddress(url)) return CopyChecked(out, url, size);
  char folder[MAX_PATH + 1];
  if (!CopyChecked(folder, currentFolder, sizeof(folder))) return false;
  // Just the folder is converted; backslashes in url stay as configured.
  ReplaceChar(folder, '\\', '/');
  size_t length = strlen(folder);
  const char* separator = (length && folder[length - 1] == '/') ? "" : "/";
  int written = snprintf(out, size, "file:///%s%s%s", folder, separator, url);
  // snprintf returns the full length without the NUL, so a result equal to size already means the
  // text was cut.
  return written >= 0 && static_cast<size_t>(written) < size;
}

bool CreateBrowserPane(HWND launcher, const char* paneName, int x, int y, int w, int h, const char* url) {
  HWND host = CreateBrowserHostWindow(x, y, w, h, launcher, ItemControlId(paneName));
  if (!host) return false;
  // Showing the control activates it, and an active control takes the keyboard focus.
  // A pane is there to be read: the focus stays where it was (in the login form).
  HWND focus = GetFocus();
  bool shown = SUCCEEDED(ShowPane(host, paneName, url));
  if (GetFocus() != focus) SetFocus(focus && IsWindow(focus) ? focus : nullptr);
  if (shown) return true;
  DestroyWindow(host);
  return false;
}

bool CreateBrowserPane(HWND launcher, const char* paneName) {
  if (!IsValidItemName(paneName)) {
    MessageBoxA(launcher, kInvalidBrowserText, paneName, MB_ICONERROR);
    return false;
  }
  BROWSERCONFIG pane;
  GetBrowser(paneName, &pane);
  if (CreateBrowserPane(launcher, paneName, pane.x, pane.y, pane.w, pane.h, pane.url)) return true;
  MessageBoxA(launcher, kBrowserFailedText, paneName, MB_ICONERROR);
  return false;
}
