// The window framework with real windows on the test display: the binding of object
// and window, the dispatcher's unpacking and the defaults' repacking, the first-show
// timer, the message loop with its filter, pre-translation and dialog keys, and how
// Run ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/window_ui.h"
#include "tests/helpers/dialog_driver.h"

namespace {

// Run creates the window, shows it, loops and destroys it before it returns, so a case sets its
// hooks on the probe first and does its work inside them. What the handlers record stays in the
// probe and can be checked after Run. The standard first-show hook ends the loop at once; a case
// that replaces it has to bring about the end itself, by a direct call, a quit message or the
// posted end message.
constexpr LRESULT kDefaultResult = 0x77;
// Ends the loop when it is handled, so messages posted before it are handled first.
constexpr UINT kEndLoopMessage = WM_APP + 5;
// This and the next number lie in the range that DefaultProc notes in seenApp, so their absence
// there shows that the loop consumed them.
constexpr UINT kFilteredMessage = WM_APP + 6;
constexpr UINT kPreTranslatedMessage = WM_APP + 8;

struct DEFAULTCALL {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window whose handlers record what reaches them; tests give it work to do at
// creation and at the first show.
class CProbeWindow : public CWindowUI {
 public:
  // The name is set before Run looks at the class. A name of its own gives a case a class that no
  // earlier case has registered.
  explicit CProbeWindow(const char* className = kWindowUIClass) : CWindowUI(GetModuleHandleA(nullptr)) {
    className_ = className;
  }

  std::function<bool(HWND)> onCreate = [](HWND) { return true; };
  // Captures this, so a probe has to be used where it was made and not copied.
  std::function<void(HWND)> onFirstShow = [this](HWND) { EndMessageLoop(0); };

  int registrations = 0;
  int loops = 0;
  int firstShows = 0;
  // Takes the value of firstShows at the moment OnAfterFirstShow runs: 1 proves the order, 0 would
  // mean that it came first or not at all.
  int afterFirstShows = 0;
  bool createdAtFirstShow = false;
  bool destroyed = false;
  // While set, DefaultProc stores each message and answers kDefaultResult, and the system's
  // default handling is left out.
  bool recording = false;
  std::vector<DEFAULTCALL> defaults;
  std::vector<int> commands;
  std::vector<UINT> parentButtons;  // event, child id, x, y
  std::vector<UINT> seenApp;        // WM_APP messages that reached the window
  HWND focusAtEnd = nullptr;

  // This override and the next only count and then call the base, so the framework behaves as it
  // would without the probe.
  ATOM RegisterWindowClass(WNDCLASSEXA* windowClass) override {
    ++registrations;
    return CWindowUI::RegisterWindowClass(windowClass);
  }
  void RunMessageLoop(HWND window, MSG* message) override {
    ++loops;
    CWindowUI::RunMessageLoop(window, message);
  }
  // True tells the loop that the message is dealt with and must not be dispatched.
  bool PreTranslateMessage(HWND, MSG* message) override {
    return message->message == kPreTranslatedMessage;
  }
  bool OnCreate(HWND window, CREATESTRUCTA*) override { return onCreate(window); }
  void OnFirstShow(HWND window, DWORD) override {
    ++firstShows;
    createdAtFirstShow = IsCreated();
    onFirstShow(window);
  }
  void OnAfterFirstShow(HWND) override { afterFirstShows = firstShows; }
  void OnDestroy(HWND) override { destroyed = true; }
  void OnCommand(HWND window, int id, HWND control, UINT code) override {
    // Commands made from dialog keys carry code 0. Edit controls report focus changes through the
    // same message with other codes, which would otherwise mix into the list.
    if (code == 0) commands.push_back(id);
    CWindowUI::OnCommand(window, id, control, code);
  }
  void OnParentButtonDown(HWND, UINT event, UINT childId, int x, int y) override {
    // Negative coordinates are stored as their unsigned image, so the expected list has to cast -7
    // in the same way.
    parentButtons.insert(parentButtons.end(),
                         {event, childId, static_cast<UINT>(x), static_cast<UINT>(y)});
  }
  // The last stop for what the handlers pass on. The end message is taken before the recording
  // check, so it works in either mode.
  LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kEndLoopMessage) {
      // The focus has to be read now, because the window no longer exists when Run returns.
      focusAtEnd = GetFocus();
      EndMessageLoop(0);
      return 0;
    }
    if (message >= WM_APP && message < WM_APP + 100) seenApp.push_back(message);
    if (recording) {
      defaults.push_back({message, wParam, lParam});
      return kDefaultResult;
    }
    return CWindowUI::DefaultProc(window, message, wParam, lParam);
  }
};

TEST(WindowFramework, FailedCreationEndsRunWithOneWithoutTheLoop) {
  CProbeWindow probe;
  // A false answer makes the creation fail, so there is no window to show or to loop for.
  probe.onCreate = [](HWND) { return false; };
  EXPECT_EQ(probe.Run(), 1);
  EXPECT_EQ(probe.loops, 0);
  EXPECT_EQ(probe.firstShows, 0);
}

TEST(WindowFramework, FirstShowRunsOnceAfterCreationWhateverTheMovesAndForeignTimers) {
  CProbeWindow probe;
  probe.onCreate = [](HWND window) {
    // Every move re-arms the same timer; a timer of another id with the same
    // procedure must be ignored by it.
    for (int i = 0; i < 5; ++i) SetWindowPos(window, nullptr, 10 * i, 10 * i, 200 + i, 100 + i, SWP_NOZORDER);
    SetTimer(window, 0x1234, 0, FirstShowTimerProc);
    return true;
  };
  probe.onFirstShow = [](HWND window) {
    // Moves inside the handler try to arm the first-show timer again; if one did, the messages
    // handled below would bring a second first show.
    for (int i = 0; i < 3; ++i) SetWindowPos(window, nullptr, 50 + i, 50, 300, 150, SWP_NOZORDER);
    // Long enough for the foreign timer and any re-armed timer to fire several times.
    Sleep(100);
    MSG message;
    // Runs the timer procedures while the handler is still active. The limit of 20 is needed
    // because a live timer keeps producing messages and the queue might never run empty.
    for (int i = 0; i < 20 && PeekMessageA(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE); ++i)
      DispatchMessageA(&message);
    KillTimer(window, 0x1234);
    // Posted and not called directly, so the loop goes on after the handler and only then ends.
    PostMessageA(window, kEndLoopMessage, 0, 0);
  };
  EXPECT_EQ(probe.Run(), 0);
  EXPECT_EQ(probe.firstShows, 1);
  EXPECT_TRUE(probe.createdAtFirstShow);
  EXPECT_EQ(probe.afterFirstShows, 1) << "OnAfterFirstShow follows OnFirstShow";
}

TEST(WindowFramework, EndMessageLoopEndsRunWithItsCodeAfterTheHandlerAndDestroysTheWindow) {
  for (int code : {0, 42}) {
    CProbeWindow probe;
    HWND window = nullptr;
    bool handlerFinished = false;
    probe.onFirstShow = [&](HWND w) {
      window = w;
      // This must only mark the end: the rest of the handler still runs, and the loop stops after
      // it.
      probe.EndMessageLoop(code);
      handlerFinished = true;
    };
    EXPECT_EQ(probe.Run(), code);
    EXPECT_TRUE(handlerFinished);
    EXPECT_TRUE(probe.destroyed);
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST(WindowFramework, QuitMessageEndsTheLoopAndIsPostedAgain) {
  CProbeWindow probe;
  probe.onFirstShow = [](HWND) { PostQuitMessage(5); };
  EXPECT_EQ(probe.Run(), 5);
  EXPECT_TRUE(probe.destroyed);
  MSG message;
  // The loop took the quit message to learn its code and must post it again for a loop further
  // out. Removing it here also keeps it from ending the loop of the next case.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 5u);
}

TEST(WindowFramework, SecondRunOfTheClassSkipsRegistration) {
  // The class stays registered after the first window is gone, so the second Run finds it and does
  // not reach RegisterWindowClass. The name is used by no other case, which makes the first count
  // 1.
  CProbeWindow first("ProbeClassOnce");
  EXPECT_EQ(first.Run(), 0);
  CProbeWindow second("ProbeClassOnce");
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(first.registrations, 1);
  EXPECT_EQ(second.registrations, 0);
}

TEST(WindowFramework, ObjectIsBoundFromCreationToDestruction) {
  CProbeWindow probe;
  HWND window = nullptr;
  LONG_PTR boundAtCreate = 0;
  probe.onCreate = [&](HWND w) {
    window = w;
    // The framework keeps the object's pointer at offset 0 of the window's extra bytes, and it
    // must be there before OnCreate is called.
    boundAtCreate = GetWindowLongPtrA(w, 0);
    return true;
  };
  EXPECT_EQ(probe.Run(), 0);
  // The stored pointer is that of the CWindowProc base. The cast matters because a base need not
  // lie at the address of the whole object.
  EXPECT_EQ(boundAtCreate, reinterpret_cast<LONG_PTR>(static_cast<CWindowProc*>(&probe)));
  EXPECT_FALSE(IsWindow(window));
}

struct DISPATCHCASE {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // kDefaultResult where the answer of the default is passed back, otherwise the fixed 0 or 1 that
  // the dispatcher gives for the message.
  LRESULT result;       // what SendMessage answers
  bool forwarded;       // the default handler passes it on
  WPARAM forwardedW;    // and with these arguments
  LPARAM forwardedL;
};

// The casts keep a negative half within its 16 bits: W(MK_SHIFT, -120) has the low word 0x0004 and
// the high word 0xFF88, together 0xFF880004.
WPARAM W(int low, int high) { return MAKEWPARAM(static_cast<WORD>(low), static_cast<WORD>(high)); }
// Packs coordinates in the same way: L(-7, 8) is 0x0008FFF9.
LPARAM L(int low, int high) { return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high)); }

TEST(WindowFramework, DispatcherUnpacksAndDefaultHandlersRepackTheSameMessage) {
  DRAWITEMSTRUCT item = {};
  MEASUREITEMSTRUCT measure = {};
  MSG keyMessage = {};
  // WM_GETDLGCODE gives the key in wParam and again in the message that lParam points to, so the
  // two are kept equal.
  keyMessage.wParam = VK_RETURN;
  HELPINFO help = {};
  NMHDR header = {};
  WINDOWPOS position = {};
  MINMAXINFO limits = {};
  LPARAM drawItem = reinterpret_cast<LPARAM>(&item);
  LPARAM measureItem = reinterpret_cast<LPARAM>(&measure);
  LPARAM key = reinterpret_cast<LPARAM>(&keyMessage);
  // The first two rows are answered without the default handler. Draw and measure do not keep the
  // control id: sent with 5 and 9, they are forwarded with 0. Erase and help answer 1 although the
  // default gave 0x77, so only its truth counts.
  const DISPATCHCASE cases[] = {
      {"DM_GETDEFID", WM_USER, 5, 6, 0, false, 0, 0},
      {"DM_SETDEFID", WM_USER + 1, 5, 6, 1, false, 0, 0},
      {"activate", WM_ACTIVATE, W(WA_ACTIVE, 1), 0x1234, 0, true, W(WA_ACTIVE, 1), 0x1234},
      {"close", WM_CLOSE, 0, 0, 0, true, 0, 0},
      {"command", WM_COMMAND, W(7, 3), 0x99, 0, true, W(7, 3), 0x99},
      {"context menu", WM_CONTEXTMENU, 0x55, L(0xFFF0, 20), 0, true, 0x55, L(0xFFF0, 20)},
      {"copy", WM_COPY, 0, 0, 0, true, 0, 0},
      {"edit colour", WM_CTLCOLOREDIT, 0x10, 0x20, kDefaultResult, true, 0x10, 0x20},
      {"static colour", WM_CTLCOLORSTATIC, 0x10, 0x20, kDefaultResult, true, 0x10, 0x20},
      {"display", WM_DISPLAYCHANGE, 32, L(1280, 1024), 0, true, 32, L(1280, 1024)},
      {"draw item", WM_DRAWITEM, 5, drawItem, 0, true, 0, drawItem},
      {"drop", WM_DROPFILES, 0x66, 0, 0, true, 0x66, 0},
      {"erase", WM_ERASEBKGND, 0x44, 0, 1, true, 0x44, 0},
      {"dialog code", WM_GETDLGCODE, VK_RETURN, key, kDefaultResult, true, VK_RETURN, key},
      {"font", WM_GETFONT, 0, 0, kDefaultResult, true, 0, 0},
      {"help", WM_HELP, 0, reinterpret_cast<LPARAM>(&help), 1, true, 0, reinterpret_cast<LPARAM>(&help)},
      {"hscroll", WM_HSCROLL, W(SB_THUMBTRACK, -5), 0x33, 0, true, W(SB_THUMBTRACK, -5), 0x33},
      {"menu", WM_INITMENU, 0x70, 0, 0, true, 0x70, 0},
      {"popup", WM_INITMENUPOPUP, 0x66, L(3, 1), 0, true, 0x66, L(3, 1)},
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, L(-3, -4), 0, true, MK_LBUTTON, L(-3, -4)},
      {"left up", WM_LBUTTONUP, MK_SHIFT, L(-300, 400), 0, true, MK_SHIFT, L(-300, 400)},
      {"measure", WM_MEASUREITEM, 9, measureItem, 0, true, 0, measureItem},
      {"move", WM_MOUSEMOVE, 0, L(5, -6), 0, true, 0, L(5, -6)},
      {"wheel", WM_MOUSEWHEEL, W(MK_SHIFT, -120), L(-10, 20), 0, true, W(MK_SHIFT, -120), L(-10, 20)},
      {"hit test", WM_NCHITTEST, 0, L(-2, 5), kDefaultResult, true, 0, L(-2, 5)},
      {"nc left down", WM_NCLBUTTONDOWN, HTCAPTION, L(-8, 9), 0, true, HTCAPTION, L(-8, 9)},
      {"nc right up", WM_NCRBUTTONUP, HTCAPTION, L(8, -9), 0, true, HTCAPTION, L(8, -9)},
      {"notify", WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&header), kDefaultResult, true, 9,
       reinterpret_cast<LPARAM>(&header)},
      {"parent notify", WM_PARENTNOTIFY, W(WM_LBUTTONDOWN, 0x1234), L(-7, 8), 0, true,
       W(WM_LBUTTONDOWN, 0x1234), L(-7, 8)},
      {"parent create", WM_PARENTNOTIFY, W(WM_CREATE, 5), 0x42, 0, true, W(WM_CREATE, 5), 0x42},
      {"print", WM_PRINTCLIENT, 0x21, PRF_CLIENT, 0, true, 0x21, PRF_CLIENT},
      {"right up", WM_RBUTTONUP, 0, L(1, 2), 0, true, 0, L(1, 2)},
      {"set font", WM_SETFONT, 0x88, 1, 0, true, 0x88, 1},
      {"size", WM_SIZE, SIZE_RESTORED, L(300, 200), 0, true, SIZE_RESTORED, L(300, 200)},
      {"system", WM_SYSCOMMAND, SC_KEYMENU, L(-1, 3), 0, true, SC_KEYMENU, L(-1, 3)},
      {"theme", WM_THEMECHANGED, 0, 0, 0, true, 0, 0},
      {"timer", WM_TIMER, 77, 0, 0, true, 77, 0},
      {"vscroll", WM_VSCROLL, W(SB_LINEDOWN, 0), 0x34, 0, true, W(SB_LINEDOWN, 0), 0x34},
      {"pos changing", WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position), kDefaultResult, true,
       0, reinterpret_cast<LPARAM>(&position)},
      {"min max (never dispatched)", WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits),
       kDefaultResult, true, 0, reinterpret_cast<LPARAM>(&limits)},
      {"not listed", WM_APP + 70, 1, 2, kDefaultResult, true, 1, 2},
  };
  CProbeWindow probe;
  probe.onFirstShow = [&](HWND window) {
    for (const DISPATCHCASE& c : cases) {
      probe.defaults.clear();
      // Recording covers just the one send, so a message that arrives at another time is not
      // counted and still gets its normal handling.
      probe.recording = true;
      LRESULT result = SendMessageA(window, c.message, c.wParam, c.lParam);
      probe.recording = false;
      EXPECT_EQ(result, c.result) << c.name;
      if (!c.forwarded) {
        EXPECT_TRUE(probe.defaults.empty()) << c.name;
        continue;
      }
      ASSERT_EQ(probe.defaults.size(), 1u) << c.name;
      EXPECT_EQ(probe.defaults[0].message, c.message) << c.name;
      EXPECT_EQ(probe.defaults[0].wParam, c.forwardedW) << c.name;
      EXPECT_EQ(probe.defaults[0].lParam, c.forwardedL) << c.name;
    }
    probe.EndMessageLoop(0);
  };
  EXPECT_EQ(probe.Run(), 0);
  // Only a button press on a child reaches the hook, with signed coordinates.
  std::vector<UINT> expected = {WM_LBUTTONDOWN, 0x1234, static_cast<UINT>(-7), 8};
  EXPECT_EQ(probe.parentButtons, expected);
}

TEST(WindowFramework, DoubleClickFlagsRepackAsDoubleClickMessages) {
  CProbeWindow probe;
  probe.onFirstShow = [&probe](HWND window) {
    probe.recording = true;
    // The base handlers are called by name, so the TRUE flag alone decides that a double-click
    // message is built and not a plain press.
    probe.CWindowUI::OnNcLButtonDown(window, TRUE, 3, 4, HTCAPTION);
    probe.CWindowUI::OnLButtonDown(window, TRUE, 3, 4, MK_LBUTTON);
    probe.recording = false;
    probe.EndMessageLoop(0);
  };
  EXPECT_EQ(probe.Run(), 0);
  ASSERT_EQ(probe.defaults.size(), 2u);
  EXPECT_EQ(probe.defaults[0].message, static_cast<UINT>(WM_NCLBUTTONDBLCLK));
  EXPECT_EQ(probe.defaults[1].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
}

// Global because a hook procedure is given no pointer of the caller's own.
HHOOK g_filterHook = nullptr;
std::vector<int> g_filterCodes;

// Returning TRUE claims the message, and the loop must then drop it. The system calls the same
// kind of hook for dialogs and menus with codes of its own, so the code is compared before the
// message.
LRESULT CALLBACK FilterHook(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* message = reinterpret_cast<const MSG*>(lParam);
  g_filterCodes.push_back(code);
  if (code == kMessageFilterCode && message->message == kFilteredMessage) return TRUE;
  return CallNextHookEx(g_filterHook, code, wParam, lParam);
}

TEST(WindowFramework, LoopOffersMessagesToTheFilterAndPreTranslationFirst) {
  g_filterCodes.clear();
  // The thread id limits the hook to this thread, which is also the one that Run loops in.
  g_filterHook = SetWindowsHookExA(WH_MSGFILTER, FilterHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_filterHook, nullptr);
  CProbeWindow probe;
  probe.onFirstShow = [](HWND window) {
    // The order matters: the end message comes last, so the three before it have been through the
    // loop when it ends.
    PostMessageA(window, kFilteredMessage, 0, 0);
    PostMessageA(window, kPreTranslatedMessage, 0, 0);
    PostMessageA(window, WM_APP + 9, 0, 0);
    PostMessageA(window, kEndLoopMessage, 0, 0);
  };
  EXPECT_EQ(probe.Run(), 0);
  UnhookWindowsHookEx(g_filterHook);
  std::vector<UINT> reached = {WM_APP + 9};
  EXPECT_EQ(probe.seenApp, reached) << "the filtered and the pre-translated messages are consumed";
  ASSERT_FALSE(g_filterCodes.empty());
  EXPECT_EQ(g_filterCodes.front(), kMessageFilterCode);
}

TEST(WindowFramework, DialogKeysMoveTheFocusAndSendOkAndCancel) {
  CProbeWindow probe;
  HWND first = nullptr;
  HWND second = nullptr;
  probe.onCreate = [&](HWND window) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // TAB follows the order of creation among the controls with WS_TABSTOP, so second is the stop
    // after first.
    first = CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10,
                            100, 20, window, reinterpret_cast<HMENU>(101), instance, nullptr);
    second = CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40,
                             100, 20, window, reinterpret_cast<HMENU>(102), instance, nullptr);
    return first && second;
  };
  probe.onFirstShow = [&](HWND window) {
    SetFocus(first);
    // The window names no default button, as DM_GETDEFID answers 0, so RETURN arrives as IDOK.
    // ESCAPE arrives as IDCANCEL.
    PressKey(window, VK_RETURN);
    PressKey(window, VK_ESCAPE);
    PressKey(window, VK_TAB);
    // Handled after the keys, which are handled in order.
    PostMessageA(window, kEndLoopMessage, 0, 0);
  };
  EXPECT_EQ(probe.Run(), 0);
  std::vector<int> expected = {IDOK, IDCANCEL};
  EXPECT_EQ(probe.commands, expected);
  EXPECT_EQ(probe.focusAtEnd, second) << "TAB moves to the next tab stop";
}

TEST(WindowFramework, FocusIsRememberedOnDeactivationAndGivenBack) {
  CProbeWindow probe;
  HWND first = nullptr;
  HWND second = nullptr;
  std::vector<HWND> focus;
  probe.onCreate = [&](HWND window) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    first = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20, window,
                            reinterpret_cast<HMENU>(101), instance, nullptr);
    second = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40, 100, 20, window,
                             reinterpret_cast<HMENU>(102), instance, nullptr);
    return first && second;
  };
  probe.onFirstShow = [&](HWND window) {
    SetFocus(second);
    // Called directly, so the result does not depend on whether the display really activates the
    // window. The deactivation stores second as the focus to give back.
    probe.SaveRestoreFocus(window, WA_INACTIVE, nullptr, FALSE);
    // The focus is moved away in between, so second can only return through a real restore.
    SetFocus(first);
    probe.SaveRestoreFocus(window, WA_ACTIVE, nullptr, TRUE);  // minimised: nothing
    focus.push_back(GetFocus());
    probe.SaveRestoreFocus(window, WA_ACTIVE, nullptr, FALSE);
    focus.push_back(GetFocus());
    probe.EndMessageLoop(0);
  };
  EXPECT_EQ(probe.Run(), 0);
  std::vector<HWND> expected = {first, second};
  EXPECT_EQ(focus, expected);
}

}  // namespace
