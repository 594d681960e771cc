#include "tests/helpers/launcher_window.h"

#include <commctrl.h>
#include <psapi.h>
#include <string.h>

#include "tests/helpers/test_env.h"

namespace {

constexpr char kLauncherClass[] = "CWindowUIClass";
constexpr DWORD kPollMs = 2;

// Carries the question into the EnumWindows callback and the matches back out.
struct WINDOWSEARCH {
  DWORD processId;
  bool exclude;  // every process but processId
  std::vector<HWND> found;
};

BOOL CALLBACK CollectLaunchers(HWND window, LPARAM parameter) {
  WINDOWSEARCH* search = reinterpret_cast<WINDOWSEARCH*>(parameter);
  char className[64];
  if (!GetClassNameA(window, className, sizeof(className)) || strcmp(className, kLauncherClass) != 0)
    return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // The comparison with exclude flips the test: with false the given process's windows match, with
  // true those of the others.
  if ((owner == search->processId) != search->exclude) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> Launchers(DWORD processId, bool exclude) {
  WINDOWSEARCH search = {processId, exclude, {}};
  EnumWindows(CollectLaunchers, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Remember(std::vector<std::string>* seen, const std::string& text) {
  // Only the last entry is compared, so a text that comes back is listed again: A, A, B, A is kept
  // as A, B, A. A text shown for less than one poll interval can be missed.
  if (seen && (seen->empty() || seen->back() != text)) seen->push_back(text);
}

// The match is tested after the text is remembered, so the matching text is in seen as well.
template <class MATCH>
bool PollStatus(HWND window, DWORD timeoutMs, std::vector<std::string>* seen, MATCH matches) {
  DWORD started = GetTickCount();
  for (;;) {
    if (!IsWindow(window)) return false;
    std::string text = ControlText(window, IDC_STATUSBAR);
    Remember(seen, text);
    if (matches(text)) return true;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

}  // namespace

CLauncherProcess::~CLauncherProcess() {
  if (!process_) return;
  if (IsRunning()) {
    TerminateProcess(process_, 259);
    // TerminateProcess only starts the end; the wait gives the process time to be gone before the
    // test goes on.
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

bool CLauncherProcess::Start(const std::string& program, const std::string& arguments,
                             const std::string& folder) {
  // The quotes keep a path with blanks together as the program name.
  std::string command = "\"" + program + "\"";
  if (!arguments.empty()) command += " " + arguments;
  return StartProcess(command, folder.c_str(), &process_, &id_);
}

namespace {

// The full path of the program a process runs, or "" when it cannot be read.
std::string ProcessImage(HANDLE process) {
  char path[MAX_PATH * 2];
  DWORD size = sizeof(path);
  return QueryFullProcessImageNameA(process, 0, path, &size) ? std::string(path, size) : std::string();
}

struct PROGRAMSEARCH {
  const std::string* program;
  HWND window;
  HANDLE process;
  DWORD id;
};

BOOL CALLBACK FindProgramLauncher(HWND window, LPARAM parameter) {
  PROGRAMSEARCH* search = reinterpret_cast<PROGRAMSEARCH*>(parameter);
  char className[64];
  if (!GetClassNameA(window, className, sizeof(className)) || strcmp(className, kLauncherClass) != 0 ||
      !IsWindowVisible(window))
    return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
  if (!process) return TRUE;
  if (lstrcmpiA(ProcessImage(process).c_str(), search->program->c_str()) != 0) {
    CloseHandle(process);
    return TRUE;
  }
  search->window = window;
  search->process = process;
  search->id = owner;
  return FALSE;
}

}  // namespace

bool CLauncherProcess::Attach(const std::string& program, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    PROGRAMSEARCH search = {&program, nullptr, nullptr, 0};
    EnumWindows(FindProgramLauncher, reinterpret_cast<LPARAM>(&search));
    if (search.window) {
      if (process_) CloseHandle(process_);
      process_ = search.process;
      id_ = search.id;
      window_ = search.window;
      return true;
    }
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

HWND CLauncherProcess::WaitForWindow(DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    window_ = FindLauncherWindow(id_);
    if (window_) return window_;
    // The window is looked for before this test, and window_ is null again whenever the wait
    // fails.
    if (!IsRunning() || GetTickCount() - started >= timeoutMs) return nullptr;
    Sleep(kPollMs);
  }
}

bool CLauncherProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process_, exitCode) != FALSE;
}

bool CLauncherProcess::IsRunning() const {
  // A wait of 0 just asks for the state: the handle is signalled once the process has ended.
  // Before a start there is no handle and the answer is false.
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

size_t CLauncherProcess::PeakWorkingSet() const {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process_, &counters, sizeof(counters))) return 0;
  return counters.PeakWorkingSetSize;
}

HWND FindLauncherWindow(DWORD processId) {
  std::vector<HWND> found = Launchers(processId, false);
  return found.empty() ? nullptr : found.front();
}

std::vector<HWND> OtherLaunchersWindows(DWORD exceptProcessId) { return Launchers(exceptProcessId, true); }

HWND WaitForNewLauncher(DWORD oldProcessId, const std::string& program, DWORD timeoutMs, HANDLE* process) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
    for (HWND window : OtherLaunchersWindows(oldProcessId)) {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      HANDLE candidate = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
      if (!candidate) continue;
      char path[MAX_PATH];
      DWORD size = MAX_PATH;
      if (QueryFullProcessImageNameA(candidate, 0, path, &size) && lstrcmpiA(path, program.c_str()) == 0) {
        *process = candidate;
        return window;
      }
      CloseHandle(candidate);
    }
    Sleep(100);
  }
  return nullptr;
}

std::string ControlText(HWND window, int controlId) {
  HWND control = GetDlgItem(window, controlId);
  return control ? ControlText(control) : std::string();
}

// The result is reset first, so a missing control leaves defaults and nothing from an earlier
// read.
bool ReadControl(HWND window, int controlId, CONTROLSTATE* out) {
  *out = CONTROLSTATE();
  HWND control = GetDlgItem(window, controlId);
  if (!control) return false;
  out->handle = control;
  char className[64] = "";
  GetClassNameA(control, className, sizeof(className));
  out->className = className;
  out->text = ControlText(control);
  out->visible = IsWindowVisible(control) != FALSE;
  out->enabled = IsWindowEnabled(control) != FALSE;
  out->style = static_cast<DWORD>(GetWindowLongPtrA(control, GWL_STYLE));
  out->exStyle = static_cast<DWORD>(GetWindowLongPtrA(control, GWL_EXSTYLE));
  // BM_GETCHECK has its meaning only for buttons, so check stays 0 for other classes. Window class
  // names ignore case, and so does the comparison.
  if (lstrcmpiA(className, "Button") == 0)
    out->check = static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0));
  GetWindowRect(control, &out->rect);
  // Converts both corners from screen to client coordinates of the window.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&out->rect), 2);
  return true;
}

int ProgressPosition(HWND window) {
  HWND bar = GetDlgItem(window, IDC_PROGRESSBAR);
  return bar ? static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)) : -1;
}

bool WaitForStatusText(HWND window, const std::string& text, DWORD timeoutMs,
                       std::vector<std::string>* seen) {
  return PollStatus(window, timeoutMs, seen, [&](const std::string& shown) { return shown == text; });
}

bool WaitForStatusPrefix(HWND window, const std::string& prefix, DWORD timeoutMs,
                         std::string* shown, std::vector<std::string>* seen) {
  return PollStatus(window, timeoutMs, seen, [&](const std::string& text) {
    // A text shorter than the prefix compares as different, so no length test is needed. *shown is
    // written only on a match.
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    if (shown) *shown = text;
    return true;
  });
}

void Click(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  // Mouse messages carry client coordinates: a control of 100 by 30 is clicked at 50, 15.
  LPARAM point = MAKELPARAM((client.right - client.left) / 2, (client.bottom - client.top) / 2);
  PostMessageA(control, WM_MOUSEMOVE, 0, point);
  PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
  PostMessageA(control, WM_LBUTTONUP, 0, point);
}

void RequestClose(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

HWND FindVisibleToolTip(DWORD processId) {
  struct SEARCH {
    DWORD id;
    HWND found;
  } search = {processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        SEARCH* s = reinterpret_cast<SEARCH*>(parameter);
        char className[64];
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->id && IsWindowVisible(window) && GetClassNameA(window, className, sizeof(className)) &&
            lstrcmpiA(className, TOOLTIPS_CLASSA) == 0) {
          s->found = window;
          // FALSE ends the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND HoverForToolTip(DWORD processId, POINT at) {
  HWND tip = nullptr;
  for (int i = 0; i < 60 && !tip; ++i) {
    // 60 rounds of 100 ms make the 6 s. Rounds 0, 20 and 40 put the mouse at x, x + 1 and x + 2,
    // so every 2 s a small move starts the hover afresh, with time to rest in between.
    if (i % 20 == 0) SetCursorPos(at.x + i / 20, at.y);
    Sleep(100);
    tip = FindVisibleToolTip(processId);
  }
  return tip;
}

void RightClickAt(POINT screen) {
  INPUT clicks[3] = {};
  const DWORD actions[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
  // Dividing by the size less one maps the last pixel to the end of the range: at width 1920, x =
  // 1919 gives 65535.
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  for (int i = 0; i < 3; ++i) {
    clicks[i].type = INPUT_MOUSE;
    // Absolute positions run from 0 to 65535 over the primary screen.
    clicks[i].mi.dx = MulDiv(screen.x, 65535, width - 1);
    clicks[i].mi.dy = MulDiv(screen.y, 65535, height - 1);
    clicks[i].mi.dwFlags = actions[i] | MOUSEEVENTF_ABSOLUTE;
  }
  // The move goes alone, and the pause lets the window under the pointer notice it before the
  // button is pressed.
  SendInput(1, &clicks[0], sizeof(INPUT));
  Sleep(50);
  // Press and release go in one call, so no other input can come between them.
  SendInput(2, &clicks[1], sizeof(INPUT));
}

void SendKeys(const std::vector<WORD>& virtualKeys) {
  for (WORD key : virtualKeys) {
    INPUT press[2] = {};
    for (int i = 0; i < 2; ++i) {
      press[i].type = INPUT_KEYBOARD;
      press[i].ki.wVk = key;
      press[i].ki.dwFlags = i ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(2, press, sizeof(INPUT));
    // Each key is handled before the next: a menu opens its submenu on one.
    Sleep(100);
  }
}

HWND WaitForPopupMenu(DWORD processId, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    // Menus of other processes share this class, so the search continues behind each window found
    // until the owner matches.
    for (HWND menu = FindWindowExA(nullptr, nullptr, "#32768", nullptr); menu;
         menu = FindWindowExA(nullptr, menu, "#32768", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(menu, &owner);
      if (owner == processId && IsWindowVisible(menu)) return menu;
    }
    if (GetTickCount() - started >= timeoutMs) return nullptr;
    Sleep(20);
  }
}

CScreenPixels::CScreenPixels(const RECT& screenRect) : rect_(screenRect) {
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  // An empty rectangle leaves pixels_ empty; At then finds no point inside and SaveBitmap returns
  // false.
  if (width <= 0 || height <= 0) return;
  pixels_.assign(static_cast<size_t>(width) * height, 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run top-down, so row 0 is the top one, as At expects.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row needs no padding, so the whole image can be copied in one piece.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect_.left, rect_.top, SRCCOPY);
    // GDI may batch its drawing; the flush completes the copy before the bits are read directly.
    GdiFlush();
    memcpy(pixels_.data(), bits, pixels_.size() * sizeof(uint32_t));
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

COLORREF CScreenPixels::At(int x, int y) const {
  int width = rect_.right - rect_.left;
  if (x < rect_.left || y < rect_.top || x >= rect_.right || y >= rect_.bottom) return 0;
  uint32_t pixel = pixels_[static_cast<size_t>(y - rect_.top) * width + (x - rect_.left)];
  // The stored pixel has red in its high byte, a COLORREF in its low one: 0x00FF8000 becomes
  // 0x000080FF.
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

bool CScreenPixels::SaveBitmap(const std::string& path) const {
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  if (width <= 0 || height <= 0) return false;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, rounded up to 16. The
  // padding stays zero from the string's fill.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  std::string image(stride * height, '\0');
  for (int y = 0; y < height; ++y) {
    // Bottom-up rows of blue, green, red.
    char* row = &image[stride * (height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = pixels_[static_cast<size_t>(y) * width + x];
      row[x * 3] = static_cast<char>(pixel & 0xFF);
      row[x * 3 + 1] = static_cast<char>((pixel >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>((pixel >> 16) & 0xFF);
    }
  }
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = width;
  // A positive height declares bottom-up rows, matching the order in which they were filled above.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(image.size());
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow both headers directly; there is no colour table at 24 bits.
  file.bfOffBits = sizeof(file) + sizeof(header);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + image.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
  bytes += image;
  return WriteWholeFile(path, bytes);
}
