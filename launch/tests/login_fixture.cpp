/*
 * Supplies the surroundings in which the launch tests call the launcher's functions: login
 * controls, a loaded configuration, somebody to answer message boxes, and environment variables
 * for a started client. The window, the configuration and the environment belong to the whole
 * process, so objects of one class must follow one another and not overlap; the destructors clear
 * up for the next test. Message boxes are handled on a thread of their own, since a box blocks the
 * thread that shows it. What that thread recorded may be read after Stop has joined it.
 */
#include "launch/tests/login_fixture.h"

#include "config/config_init.h"
#include "launch/login_form.h"

namespace {

constexpr char kWindowClass[] = "TovanelLoginTestWindow";

void RegisterWindowClass() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour used as a class brush is passed as its index plus one, so that index 0 differs
  // from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);  // a second registration fails harmlessly
}

// One top-level window for the whole test program: hiding a top-level window costs
// Wine about 2 s without a window manager, destroying its children costs nothing.
HWND SharedTopLevelWindow() {
  static HWND window = nullptr;
  // The handle is kept between calls, and the window is made anew if something has destroyed it.
  if (window && IsWindow(window)) return window;
  RegisterWindowClass();
  window = CreateWindowExA(0, kWindowClass, "Login test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  return window;
}

// The enumeration also reaches grandchildren. They are passed over, because they go with their
// parent; returning TRUE keeps the enumeration going.
BOOL CALLBACK DestroyChild(HWND child, LPARAM parent) {
  if (GetParent(child) == reinterpret_cast<HWND>(parent)) DestroyWindow(child);
  return TRUE;
}

// Must run on the thread that made the window, since DestroyWindow refuses windows of other
// threads. The loop then empties the message queue, so that nothing left over reaches the next
// test.
void DestroyChildren(HWND window) {
  EnumChildWindows(window, DestroyChild, reinterpret_cast<LPARAM>(window));
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace

CLoginWindow::CLoginWindow() {
  window_ = SharedTopLevelWindow();
  // Removes controls left in the shared window, which would include those of another CLoginWindow
  // still alive.
  DestroyChildren(window_);
  ShowWindow(window_, SW_SHOWNORMAL);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The launcher's creation styles of the three controls.
  CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "", 0x54030080, 20, 20, 200, 24, window_,
                  reinterpret_cast<HMENU>(IDC_USERNAME), instance, nullptr);
  CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "", 0x540100A0, 20, 60, 200, 24, window_,
                  reinterpret_cast<HMENU>(IDC_PASSWORD), instance, nullptr);
  CreateWindowExA(0, "Button", "Save", 0x54010002, 20, 100, 200, 24, window_,
                  reinterpret_cast<HMENU>(IDC_CHECKSAVE), instance, nullptr);
  SetForegroundWindow(window_);
}

CLoginWindow::~CLoginWindow() { DestroyChildren(window_); }

// Text beyond 255 characters is cut, and a control that does not exist reads as "".
std::string CLoginWindow::Text(int id) const {
  char text[256] = "";
  GetDlgItemTextA(window_, id, text, sizeof(text));
  return text;
}

void CLoginWindow::SetText(int id, const std::string& text) const { SetDlgItemTextA(window_, id, text.c_str()); }

void CLoginWindow::SetLogin(const std::string& userName, const std::string& password) const {
  SetText(IDC_USERNAME, userName);
  SetText(IDC_PASSWORD, password);
}

void CLoginWindow::SetChecked(bool checked) const {
  CheckDlgButton(window_, IDC_CHECKSAVE, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool CLoginWindow::Checked() const { return IsDlgButtonChecked(window_, IDC_CHECKSAVE) == BST_CHECKED; }

// Keys are lines ending in CRLF, placed under the one section. ok() stays false when the file
// cannot be written or the configuration does not load.
CTestConfig::CTestConfig(const char* folderName, const std::string& loriatKeys) : folder_(folderName) {
  userPath_ = folder_.File("tovanel.ini");
  if (!WriteWholeFile(userPath_, "[Loriat]\r\n" + loriatKeys)) return;
  CONFIGPLACES places = {nullptr, nullptr, userPath_.c_str()};
  ok_ = ConfigInitFrom(places);
}

CTestConfig::~CTestConfig() { ConfigRelease(); }

bool CTestConfig::Set(const char* key, const char* value) { return GlobalConfig()->Set("Loriat", key, value); }

std::string CTestConfig::UserFile() const {
  std::string bytes;
  ReadWholeFile(userPath_, &bytes);
  return bytes;
}

// The thread starts in the body, after the members that Watch uses have been constructed.
CBoxWatcher::CBoxWatcher(std::vector<int> answers) : answers_(std::move(answers)) {
  thread_ = std::thread([this] { Watch(); });
}

CBoxWatcher::~CBoxWatcher() { Stop(); }

// May be called again, as the destructor does: a joined thread is no longer joinable. seen_ has no
// lock, so the join is what makes reading it sound. The reference lasts as long as the watcher.
const std::vector<MESSAGEBOXSEEN>& CBoxWatcher::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return seen_;
}

void CBoxWatcher::Watch() {
  while (!stop_) {
    MESSAGEBOXSEEN box;
    // Short waits bring the loop back to the stop flag even when no box appears.
    if (!WaitForMessageBox(GetCurrentProcessId(), nullptr, 50, &box)) continue;
    size_t index = seen_.size();
    seen_.push_back(box);
    // The answer goes by the number of boxes seen before: with {IDNO} the first box gets IDNO and
    // the second IDOK.
    int answer = index < answers_.size() ? answers_[index] : IDOK;
    if (!PressMessageBoxButton(box.window, answer)) {
      // A box without the wanted button is closed with the first of these it has, or the thread
      // that shows it would stay blocked.
      for (int fallback : {IDOK, IDNO, IDCANCEL})
        if (PressMessageBoxButton(box.window, fallback)) break;
    }
    // The same box must not be read twice.
    for (int i = 0; i < 200 && IsWindow(box.window); ++i) Sleep(25);
  }
}

std::string StringEntry(UINT id) {
  char text[1024] = "";
  LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof(text));
  return text;
}

CProbeEnvironment::CProbeEnvironment(const std::string& log) {
  SetEnvironmentVariableA("TOVANEL_PROBE_LOG", log.c_str());
}

CProbeEnvironment::~CProbeEnvironment() {
  // The constructor sets just the first of these. The others are cleared too, so that a value set
  // during a test does not reach the next client.
  for (const char* name : {"TOVANEL_PROBE_LOG", "TOVANEL_PROBE_MUTEX", "TOVANEL_PROBE_HOLD", "TOVANEL_PROBE_EXIT"})
    SetEnvironmentVariableA(name, nullptr);
}
