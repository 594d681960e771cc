// The login edit fields as the player sees them: their colours over the skin read
// from the screen, their frame, and the focus moving to the next tab stop.
#include "ui/edit_colors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "launch/tests/login_fixture.h"
#include "ui/tab_focus.h"

namespace {

using std::string;

const COLORREF kSkinColor = RGB(0, 128, 255);

// A stand-in for the skin: every part of it is one colour, and the part asked for is
// recorded.
RECT g_paintedPart;
void PaintSkinPart(HDC dc, const RECT* part, void*) {
  g_paintedPart = *part;
  HBRUSH brush = CreateSolidBrush(kSkinColor);
  RECT r = {0, 0, part->right - part->left, part->bottom - part->top};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

EDITSKIN g_skin = {true, PaintSkinPart, nullptr};

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CTLCOLOREDIT) {
    HBRUSH brush = ColorEditField(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), &g_skin);
    if (brush) return reinterpret_cast<LRESULT>(brush);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class CEditWindow {
 public:
  CEditWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "TovanelEditTest";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(WS_EX_TOPMOST, "TovanelEditTest", "edits", WS_POPUP | WS_VISIBLE, 40, 40, 300, 120,
                              nullptr, nullptr, wc.hInstance, nullptr);
    NewEdit();
  }
  // A fresh field, as the launcher creates it, shown with the configuration as it is.
  void NewEdit() {
    if (edit_) DestroyWindow(edit_);
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "WWWWWWWW", 0x54030080, 30, 40, 200, 30, window_,
                            reinterpret_cast<HMENU>(101), GetModuleHandleA(nullptr), nullptr);
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    Settle();
  }
  ~CEditWindow() {
    DestroyWindow(window_);
    ReleaseEditBrush();
  }
  CEditWindow(const CEditWindow&) = delete;
  CEditWindow& operator=(const CEditWindow&) = delete;

  void Settle() {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (int i = 0; i < 10; ++i) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(30);
    }
  }
  // How many pixels of each colour the edit's client area shows on the screen.
  std::map<COLORREF, int> Colours() const {
    RECT r;
    GetClientRect(edit_, &r);
    POINT origin = {0, 0};
    ClientToScreen(edit_, &origin);
    HDC screen = GetDC(nullptr);
    std::map<COLORREF, int> counts;
    for (int y = 0; y < r.bottom; y += 1)
      for (int x = 0; x < r.right; x += 1) ++counts[GetPixel(screen, origin.x + x, origin.y + y) & 0xFFFFFF];
    ReleaseDC(nullptr, screen);
    return counts;
  }

  HWND window_ = nullptr, edit_ = nullptr;
};

COLORREF Dominant(const std::map<COLORREF, int>& counts) {
  COLORREF best = 0;
  int most = -1;
  for (const auto& c : counts)
    if (c.second > most) most = c.second, best = c.first;
  return best;
}

TEST(EditColors, ModesAsThePlayerSeesThem) {
  struct CASE {
    const char* keys;
    bool skinBackground;
    COLORREF background;
    COLORREF text;
  } cases[] = {
      {"EditBackground=2\r\nEditForegroundColor=#fff\r\nEditBackgroundColor=#000000\r\n", true, RGB(0, 0, 0),
       RGB(255, 255, 255)},
      {"EditBackground=1\r\n", true, kSkinColor, GetSysColor(COLOR_WINDOWTEXT)},
      {"EditBackground=0\r\n", true, GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)},
      // Without the skin's background the system's colours stay.
      {"EditBackground=2\r\nEditForegroundColor=#fff\r\nEditBackgroundColor=#000000\r\n", false,
       GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT)},
  };
  CEditWindow window;  // one window: hiding one costs Wine about 2 s
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.keys);
    CTestConfig config("ui-test", c.keys);
    g_skin.hasBackground = c.skinBackground;
    window.NewEdit();
    std::map<COLORREF, int> colours = window.Colours();
    EXPECT_EQ(Dominant(colours), c.background & 0xFFFFFF);
    EXPECT_GT(colours[c.text & 0xFFFFFF], 20) << "the text's colour";
    if (c.skinBackground && strstr(c.keys, "=1")) {
      // The part behind the field's client area, in the parent's coordinates.
      RECT client;
      GetClientRect(window.edit_, &client);
      MapWindowPoints(window.edit_, window.window_, reinterpret_cast<POINT*>(&client), 2);
      EXPECT_TRUE(EqualRect(&client, &g_paintedPart));
    }
  }
  g_skin.hasBackground = true;
}

TEST(EditColors, FrameRemovedOnlyWithEditFrame) {
  CEditWindow window;
  for (bool frame : {false, true}) {
    CTestConfig config("ui-test", frame ? "EditFrame=1\r\n" : "EditFrame=0\r\n");
    window.NewEdit();
    ApplyEditFrame(window.edit_);
    LONG_PTR exStyle = GetWindowLongPtrA(window.edit_, GWL_EXSTYLE);
    LONG_PTR style = GetWindowLongPtrA(window.edit_, GWL_STYLE);
    RECT outer, inner;
    GetWindowRect(window.edit_, &outer);
    GetClientRect(window.edit_, &inner);
    EXPECT_EQ((exStyle & WS_EX_CLIENTEDGE) != 0, !frame);
    EXPECT_EQ(style & WS_BORDER, 0);
    EXPECT_EQ(inner.right == outer.right - outer.left, frame) << "the client area fills the field";
  }
}

// A parent with children in creation order; the first four are top-level children,
// the last sits in a container.
class CTabWindow {
 public:
  CTabWindow() {
    window_ = CreateWindowExA(0, "Static", "tabs", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 300, nullptr,
                              nullptr, nullptr, nullptr);
    a_ = Make(window_, WS_TABSTOP, 1);
    disabled_ = Make(window_, WS_TABSTOP | WS_DISABLED, 2);
    plain_ = Make(window_, 0, 3);
    hidden_ = Make(window_, WS_TABSTOP, 4);
    ShowWindow(hidden_, SW_HIDE);
    container_ = CreateWindowExA(WS_EX_CONTROLPARENT, "Static", "", WS_CHILD | WS_VISIBLE, 0, 200, 200, 50, window_,
                                 nullptr, nullptr, nullptr);
    nested_ = Make(container_, WS_TABSTOP, 5);
    SetForegroundWindow(window_);
  }
  ~CTabWindow() { DestroyWindow(window_); }
  CTabWindow(const CTabWindow&) = delete;
  CTabWindow& operator=(const CTabWindow&) = delete;
  static HWND Make(HWND parent, DWORD style, int id) {
    return CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | style, 0, id * 30, 100, 24, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  HWND window_, a_, disabled_, plain_, hidden_, container_, nested_;
};

TEST(FocusNextTabStop, SkipsWhatCannotTakeTheFocusAndWraps) {
  CTabWindow w;
  struct CASE {
    HWND focus;
    HWND next;
  } cases[] = {
      {nullptr, w.a_},      // none focused: the first tab stop
      {w.a_, w.nested_},    // disabled, plain and hidden ones are skipped, nested ones count
      {w.plain_, w.nested_},
      {w.nested_, w.a_},    // past the last one: the first before it
  };
  for (const CASE& c : cases) {
    SetFocus(c.focus ? c.focus : w.window_);
    EXPECT_TRUE(FocusNextTabStop(w.window_));
    EXPECT_EQ(GetFocus(), c.next) << GetDlgCtrlID(c.focus);
  }
  // The only tab stop left has the focus: nothing else takes it.
  EnableWindow(w.a_, FALSE);
  SetFocus(w.nested_);
  EXPECT_FALSE(FocusNextTabStop(w.window_));
  EXPECT_EQ(GetFocus(), w.nested_);
  EnableWindow(w.nested_, FALSE);
  SetFocus(w.window_);
  EXPECT_FALSE(FocusNextTabStop(w.window_));
}

}  // namespace
