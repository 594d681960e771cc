// The About box, the list choice and the text entry, each shown on a thread of its own
// over an owner window, as the launcher's window thread shows them, and worked from the
// test's thread as a player would: keys, clicks, texts and pixels read from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/about_box.h"
#include "app/list_dialog.h"
#include "app/text_dialog.h"
#include "tests/helpers/dialog_driver.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;
using std::wstring;

// What these tests wait for: each dialog to appear and its thread to hold the focus,
// the dialog call to return once worked, the shell to open the homepage and that
// program to end, and in the time-out test the dialogs' own 1.5 s. kWait only matters
// when a run is slow: a hidden captioned window takes no time on the test desktop.
constexpr DWORD kWait = 10000;

// The window system is brought up on the test's own thread before any dialog thread
// starts. Every test here would otherwise make the program's first window calls on two
// threads at once (the dialog thread creating its owner, this one looking for the
// dialog), and under Wine that start now and then stalls for minutes.
class CWindowSystemFirst : public testing::Environment {
 public:
  // The window is created without WS_VISIBLE, so nothing appears on the screen. The environment's
  // SetUp runs once, before the first test.
  void SetUp() override {
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DestroyWindow(window);
  }
};
// The variable exists so that the registration runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the object and deletes it.
testing::Environment* const g_windowSystemFirst = testing::AddGlobalTestEnvironment(new CWindowSystemFirst);

// A dialog call run on its own thread over an owner window made on that thread. The
// owner is a captionless pop-up like the skinned launcher window (Wine without a window
// manager also takes two seconds to hide a captioned one).
class CDialogThread {
 public:
  // show is copied into the thread's function, as the parameter is gone once the constructor
  // returns. What show itself captures by reference must outlive this object, so the tests declare
  // such buffers before it.
  explicit CDialogThread(std::function<INT_PTR(HWND owner)> show, bool withOwner = true)
      : thread_([this, show, withOwner] {
          threadId_ = GetCurrentThreadId();
          HWND owner = nullptr;
          if (withOwner) {
            // Made on this thread because the dialog's message loop runs here and serves the owner
            // too; an owner on the test's thread would get no messages while the test sleeps.
            owner = CreateWindowExA(0, "STATIC", "Owner", WS_POPUP | WS_BORDER | WS_VISIBLE, 200, 150, 640, 480,
                                    nullptr, nullptr, nullptr, nullptr);
            // Stored before the dialog call starts, so a test that has found the dialog can rely
            // on owner().
            owner_ = owner;
          }
          result_ = show(owner);
          // Windows can be destroyed only by the thread that created them, so this cannot be left
          // to the destructor.
          if (owner) DestroyWindow(owner);
          // Comes last: result_ is a plain field, and setting the atomic done_ after it is what
          // lets another thread read it once done_ is seen.
          done_ = true;
        }) {}
  // A dialog that a failed step left open is cancelled, so a failure cannot hang the run.
  ~CDialogThread() {
    const DWORD thread = threadId_;
    // Up to three rounds of cancelling, each followed by as much as two seconds for the call to
    // return. After a test that went well done_ is already set and nothing is sent.
    for (int i = 0; i < 3 && !done_; ++i) {
      EnumThreadWindows(thread, CancelWindow, 0);
      for (int waited = 0; !done_ && waited < 2000; waited += 10) Sleep(10);
    }
    // A quit message ends a modal message loop even when the dialog does not react to Cancel.
    if (!done_) PostThreadMessageA(thread, WM_QUIT, 0, 0);
    // Destroying a std::thread that has not been joined ends the program. Joining also keeps the
    // fields alive until the thread has stopped using them.
    thread_.join();
  }
  // The thread holds this, so a copy would leave it working on the wrong object.
  CDialogThread(const CDialogThread&) = delete;
  CDialogThread& operator=(const CDialogThread&) = delete;

  // The call's result once it has returned, within timeoutMs.
  bool Finished(DWORD timeoutMs, INT_PTR* result) {
    // On a time-out *result is left as it was. The tests therefore start it with a value the call
    // would not return, such as -2 where -1 means cancelled.
    for (DWORD waited = 0; !done_ && waited < timeoutMs; waited += 10) Sleep(10);
    if (!done_) return false;
    *result = result_;
    return true;
  }
  // Null without an owner, and a dead handle once the dialog call has returned.
  HWND owner() const { return owner_; }

 private:
  static BOOL CALLBACK CancelWindow(HWND window, LPARAM) {
    // Posted rather than sent, so that a dialog thread that hangs cannot block the destructor. The
    // owner window gets the message too, but a static control does nothing with it.
    if (IsWindowVisible(window)) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }

  std::atomic<bool> done_{false};
  std::atomic<HWND> owner_{nullptr};
  std::atomic<DWORD> threadId_{0};
  INT_PTR result_ = 0;
  std::thread thread_;
};

HWND WaitForDialog(const char* caption) {
  HWND dialog = WaitForDialogBox(GetCurrentProcessId(), caption, kWait);
  // Nothing of another window may cover what the test reads from the screen.
  if (!dialog) return nullptr;
  // This sets WS_EX_TOPMOST on the dialog. Tests that check that style must call WaitForDialogBox
  // directly instead. The flags leave place, size and activation alone.
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Keys go to the focused control, and a loaded display can hand the dialog its
  // activation late: wait for the dialog's thread to hold a focus before acting.
  for (DWORD waited = 0; !FocusedControl(dialog) && waited < kWait; waited += 20) Sleep(20);
  Sleep(100);
  return dialog;
}

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// One pixel of difference is allowed because halves are cut off: a dialog 377 wide from 331 to 708
// has its centre at 519, over an owner centred at 520.
void ExpectCentredOver(HWND dialog, HWND owner) {
  POINT a = Centre(ScreenRect(dialog));
  POINT b = Centre(ScreenRect(owner));
  EXPECT_NEAR(a.x, b.x, 1);
  EXPECT_NEAR(a.y, b.y, 1);
}

string Text(HWND dialog, int id) { return ControlText(GetDlgItem(dialog, id)); }

// The face of the font a dialog's controls are drawn with.
wstring FontFace(HWND dialog) {
  // A dialog answers with the font it gave its controls, or with null when it uses the system
  // font. The empty name returned then matches no message font, so the comparison fails.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  LOGFONTW description = {};
  if (!font || !GetObjectW(font, sizeof(description), &description)) return wstring();
  return description.lfFaceName;
}

wstring MessageFontFace() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  return metrics.lfMessageFont.lfFaceName;
}

int CountChildren(HWND dialog) {
  int count = 0;
  // A lambda can serve as a Windows callback only if it captures nothing, so the counter travels
  // as the LPARAM.
  EnumChildWindows(
      dialog, [](HWND, LPARAM counter) -> BOOL {
        ++*reinterpret_cast<int*>(counter);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// x, y, cx and cy are dialog units as in the template. DialogUnitsOnScreen turns them into pixels
// for this dialog, so the numbers do not depend on the size of the message font.
void ExpectAt(HWND dialog, int id, int x, int y, int cx, int cy) {
  SCOPED_TRACE(testing::Message() << "control " << id);
  RECT want = DialogUnitsOnScreen(dialog, x, y, cx, cy);
  RECT got = ScreenRect(GetDlgItem(dialog, id));
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.top, want.top);
  if (id == IDC_ABOUT_ICON) return;  // an icon control takes the size of its icon
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.bottom, want.bottom);
}

// ----- About box -------------------------------------------------------------------

const char kAboutTitle[] = "About Tovanel...";

// The texts are literals, so the pointers stay valid after the return; tests change single fields
// of the result.
ABOUTINFO AboutInfo(HWND owner) {
  return {owner, 2011, 2024, kAboutTitle, "Tovanel", "2.19.0.492", "Example Games",
          "Tovanel keeps the game up to date.\r\nSecond line of the notice.", "https://example.invalid/"};
}

TEST(AboutBox, ShowsItsTextsInTheVistaLayoutOverItsOwner) {
  CDialogThread shown([](HWND owner) {
    // Lives on the dialog thread's stack, which stays in place until ShowAboutBox returns.
    ABOUTINFO info = AboutInfo(owner);
    return static_cast<INT_PTR>(ShowAboutBox(&info));
  });
  HWND box = WaitForDialog(kAboutTitle);
  ASSERT_NE(box, nullptr);

  EXPECT_EQ(Text(box, IDC_ABOUT_PRODUCT), "Tovanel 2.19.0.492");
  EXPECT_EQ(ControlTextW(GetDlgItem(box, IDC_ABOUT_COPYRIGHT)), L"Copyright \x00A9 2011-2024 Example Games");
  EXPECT_EQ(Text(box, IDC_ABOUT_NOTICE), "Tovanel keeps the game up to date.\r\nSecond line of the notice.");
  EXPECT_EQ(Text(box, IDOK), "OK");
  EXPECT_EQ(Text(box, IDC_ABOUT_HOMEPAGE), "Homepage");
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, IDC_ABOUT_HOMEPAGE)));
  EXPECT_NE(SendDlgItemMessageA(box, IDC_ABOUT_ICON, STM_GETICON, 0, 0), 0) << "the launcher's icon";
  EXPECT_EQ(FontFace(box), MessageFontFace());

  // Wine reports Windows 6.1: the layout without the etched lines.
  EXPECT_EQ(CountChildren(box), 7);
  ExpectAt(box, IDC_ABOUT_HEADER, 0, 0, 250, 149);
  ExpectAt(box, IDC_ABOUT_ICON, 14, 14, 21, 20);
  ExpectAt(box, IDC_ABOUT_PRODUCT, 42, 14, 194, 10);
  ExpectAt(box, IDC_ABOUT_COPYRIGHT, 42, 24, 194, 10);
  ExpectAt(box, IDOK, 193, 154, 50, 14);
  ExpectAt(box, IDC_ABOUT_NOTICE, 14, 41, 222, 94);
  ExpectAt(box, IDC_ABOUT_HOMEPAGE, 7, 154, 50, 14);
  ExpectCentredOver(box, shown.owner());

  // The header band is painted in the window colour, the button strip below it is not.
  RECT band = DialogUnitsOnScreen(box, 4, 60, 1, 1);
  // Both points avoid the other controls. The band's, at 4,60, lies left of the notice, which
  // starts at 14; the strip's, at 120,160, lies below the header's 149 and between Homepage, which
  // ends at 57, and OK, which starts at 193.
  RECT strip = DialogUnitsOnScreen(box, 120, 160, 1, 1);
  EXPECT_EQ(ScreenPixel({band.left, band.top}), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(ScreenPixel({strip.left, strip.top}), GetSysColor(COLOR_BTNFACE));

  ClickButton(box, IDOK);
  INT_PTR result = -1;
  ASSERT_TRUE(shown.Finished(kWait, &result));
  EXPECT_EQ(result, 0);
}

TEST(AboutBox, OneYearAndNoHomepage) {
  CDialogThread shown([](HWND owner) {
    ABOUTINFO info = AboutInfo(owner);
    // Equal years are shown as one year, not as "2024-2024".
    info.firstYear = info.lastYear = 2024;
    info.homepage = nullptr;
    return static_cast<INT_PTR>(ShowAboutBox(&info));
  });
  HWND box = WaitForDialog(kAboutTitle);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ControlTextW(GetDlgItem(box, IDC_ABOUT_COPYRIGHT)), L"Copyright \x00A9 2024 Example Games");
  // The button still exists but is hidden, so GetDlgItem finds it.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, IDC_ABOUT_HOMEPAGE)));
  ExpectAt(box, IDC_ABOUT_NOTICE, 14, 41, 222, 94);  // the notice keeps its place
  PressKey(box, VK_ESCAPE);
  INT_PTR result = -1;
  ASSERT_TRUE(shown.Finished(kWait, &result));
  EXPECT_EQ(result, 0);
}

int CountAboutBoxes() {
  struct COUNT {
    int boxes;
  } count = {0};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        char caption[64] = {};
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // EnumWindows goes through the top-level windows of every process, so the process is
        // compared first. The owner windows drop out by their caption.
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && GetWindowTextA(window, caption, sizeof(caption)) &&
            string(caption) == kAboutTitle)
          ++reinterpret_cast<COUNT*>(parameter)->boxes;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.boxes;
}

TEST(AboutBox, OneAtATime) {
  auto show = [](HWND owner) {
    ABOUTINFO info = AboutInfo(owner);
    return static_cast<INT_PTR>(ShowAboutBox(&info));
  };
  CDialogThread first(show);
  HWND box = WaitForDialog(kAboutTitle);
  ASSERT_NE(box, nullptr);
  {
    // The inner block ends, and with it the second thread, before the first box is closed; the
    // count is taken while the first is still open.
    CDialogThread second(show);
    INT_PTR result = -1;
    EXPECT_TRUE(second.Finished(kWait, &result)) << "a second box returns at once";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CountAboutBoxes(), 1);
  }
  // What the close button in the caption leads to: a third way out beside OK and ESC.
  PostMessageA(box, WM_CLOSE, 0, 0);
  INT_PTR result = -1;
  ASSERT_TRUE(first.Finished(kWait, &result));
  // Closed, the box can be opened again.
  CDialogThread again(show);
  box = WaitForDialog(kAboutTitle);
  ASSERT_NE(box, nullptr);
  ClickButton(box, IDOK);
  EXPECT_TRUE(again.Finished(kWait, &result));
}

TEST(AboutBox, HomepageButtonOpensTheHomepage) {
  CTestFolder folder("about_homepage");
  string marker = folder.File("opened.txt");
  string page = folder.File("homepage.cmd");
  ASSERT_TRUE(WriteWholeFile(page, "@echo opened>\"" + marker + "\"\r\n"));
  CDialogThread shown([&page](HWND owner) {
    ABOUTINFO info = AboutInfo(owner);
    info.homepage = page.c_str();
    return static_cast<INT_PTR>(ShowAboutBox(&info));
  });
  HWND box = WaitForDialog(kAboutTitle);
  ASSERT_NE(box, nullptr);
  HWND button = GetDlgItem(box, IDC_ABOUT_HOMEPAGE);
  SendMessageA(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
  ASSERT_EQ(FocusedControl(box), button);
  ClickButton(box, IDC_ABOUT_HOMEPAGE);
  bool opened = false;
  for (int i = 0; i < 500 && !opened; ++i, Sleep(20))
    opened = GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_TRUE(opened) << "the shell opened the homepage";
  SendMessageA(box, WM_NULL, 0, 0);  // the click has been handled
  EXPECT_TRUE(IsWindowEnabled(button)) << "enabled again after the shell returned";
  EXPECT_NE(FocusedControl(box), button) << "the focus left the button while it was disabled";
  ClickButton(box, IDOK);
  INT_PTR result = -1;
  EXPECT_TRUE(shown.Finished(kWait, &result));
  // The opened page is a console program: its window, shown late, would take the
  // foreground from the next test's dialog. It ends before the next test starts.
  EXPECT_TRUE(WaitForChildProcesses(kWait)) << "the opened homepage ended";
}

// ----- List choice -----------------------------------------------------------------

const char* const kProgressChoices[] = {"0%", "1%", "25%", "50%", "75%", "99%", "100%", "Indeterminate"};
// As the indices run from 0 to 7, this 8 also serves as the first index beyond the list.
constexpr int kChoiceCount = ARRAYSIZE(kProgressChoices);

// select is the index asked for and shownSelection the one the list shows before act works the
// dialog; -1 means none. expected is the call's result, -1 both for Cancel and for OK with nothing
// selected.
struct CHOICECASE {
  const char* name;
  int select;
  std::function<void(HWND)> act;
  int shownSelection;
  int expected;
};

TEST(ChooseFromList, ChoicesAsAPlayerMakesThem) {
  const CHOICECASE cases[] = {
      {"ENTER on the preselected text", 2, [](HWND d) { PressKey(d, VK_RETURN); }, 2, 2},
      {"two steps down, then OK", 1,
       [](HWND d) {
         // Each key moves the selection of the closed list by one: from 1 over 2 to 3. The pause
         // gives the dialog time to handle both before OK reads the selection.
         PressKey(d, VK_DOWN);
         PressKey(d, VK_DOWN);
         Sleep(100);
         ClickButton(d, IDOK);
       },
       1, 3},
      {"nothing preselected, OK", -1, [](HWND d) { ClickButton(d, IDOK); }, -1, -1},
      {"an index beyond the list, OK", kChoiceCount, [](HWND d) { ClickButton(d, IDOK); }, -1, -1},
      {"Cancel", 3, [](HWND d) { ClickButton(d, IDCANCEL); }, 3, -1},
  };
  for (const CHOICECASE& c : cases) {
    SCOPED_TRACE(c.name);
    // c may be captured by reference: the thread is joined at the end of each round, before the
    // loop moves on.
    CDialogThread shown([&c](HWND owner) {
      return static_cast<INT_PTR>(ChooseFromList(GetModuleHandleA(nullptr), owner, "Set Progress Bar Value",
                                                 kProgressChoices, kChoiceCount, c.select, INFINITE, 0));
    });
    HWND dialog = WaitForDialog("Set Progress Bar Value");
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), c.shownSelection);
    EXPECT_EQ(FocusedControl(dialog), list);
    c.act(dialog);
    INT_PTR result = -2;
    ASSERT_TRUE(shown.Finished(kWait, &result));
    EXPECT_EQ(result, c.expected);
  }
}

TEST(ChooseFromList, ListsTheTextsInOrderOverItsOwner) {
  CDialogThread shown([](HWND owner) {
    return static_cast<INT_PTR>(ChooseFromList(GetModuleHandleA(nullptr), owner, "Pick", kProgressChoices,
                                               kChoiceCount, 0, INFINITE, 0));
  });
  // Not WaitForDialog, which would make the dialog topmost and spoil the check of that style
  // below.
  HWND dialog = WaitForDialogBox(GetCurrentProcessId(), "Pick", kWait);
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
  ASSERT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), kChoiceCount);
  for (int i = 0; i < kChoiceCount; ++i) {
    char text[64] = {};
    // A window message can fill this buffer directly because the dialog belongs to the same
    // process.
    SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, kProgressChoices[i]);
  }
  EXPECT_EQ(Text(dialog, IDOK), "OK");
  EXPECT_EQ(Text(dialog, IDCANCEL), "Cancel");
  EXPECT_EQ(FontFace(dialog), MessageFontFace());
  EXPECT_FALSE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ExpectCentredOver(dialog, shown.owner());
  ClickButton(dialog, IDCANCEL);
  INT_PTR result = 0;
  EXPECT_TRUE(shown.Finished(kWait, &result));
}

TEST(ChooseFromList, TopmostOnRequest) {
  CDialogThread shown([](HWND owner) {
    return static_cast<INT_PTR>(ChooseFromList(GetModuleHandleA(nullptr), owner, "Topmost", kProgressChoices,
                                               kChoiceCount, 0, INFINITE, CHOOSE_TOPMOST));
  });
  HWND dialog = WaitForDialogBox(GetCurrentProcessId(), "Topmost", kWait);
  ASSERT_NE(dialog, nullptr);
  // Found with WaitForDialogBox, so the style can come only from CHOOSE_TOPMOST.
  EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ClickButton(dialog, IDOK);
  INT_PTR result = -2;
  ASSERT_TRUE(shown.Finished(kWait, &result));
  EXPECT_EQ(result, 0);
}

// ----- Text entry ------------------------------------------------------------------

const char kStatusTitle[] = "Set Status Text";
const char kInitialStatus[] = "2011-11-11aRagexe.rgz - 1114/4521451";

TEST(AskText, TheInitialTextIsSelectedAndConfirmed) {
  // Holds something other than the initial text, so the final comparison shows that confirming
  // wrote to it.
  char buffer[1024] = "old";
  CDialogThread shown([&buffer](HWND owner) {
    // The dialog thread writes the buffer. The test reads it after Finished has returned true,
    // when the call is over.
    return static_cast<INT_PTR>(
        AskText(GetModuleHandleA(nullptr), owner, kStatusTitle, buffer, sizeof(buffer), kInitialStatus, INFINITE));
  });
  HWND dialog = WaitForDialog(kStatusTitle);
  ASSERT_NE(dialog, nullptr);
  HWND field = GetDlgItem(dialog, IDC_TEXT_FIELD);
  EXPECT_EQ(ControlText(field), kInitialStatus);
  DWORD start = 0, end = 0;
  SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, strlen(kInitialStatus));
  EXPECT_EQ(FocusedControl(dialog), field);
  EXPECT_EQ(Text(dialog, IDOK), "OK");
  EXPECT_EQ(Text(dialog, IDCANCEL), "Cancel");
  EXPECT_EQ(FontFace(dialog), MessageFontFace());
  ExpectCentredOver(dialog, shown.owner());
  PressKey(dialog, VK_RETURN);
  INT_PTR result = -1;
  ASSERT_TRUE(shown.Finished(kWait, &result));
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(buffer, kInitialStatus);
}

TEST(AskText, TypedTextReplacesTheSelection) {
  char buffer[1024] = "";
  CDialogThread shown([&buffer](HWND owner) {
    return static_cast<INT_PTR>(AskText(GetModuleHandleA(nullptr), owner, "Typed", buffer, sizeof(buffer), "old", INFINITE));
  });
  HWND dialog = WaitForDialog("Typed");
  ASSERT_NE(dialog, nullptr);
  // Typed over the selected "old"; if nothing were selected, those letters would remain in the
  // result.
  TypeText(dialog, "Patching data.grf");
  Sleep(100);
  ClickButton(dialog, IDOK);
  INT_PTR result = -1;
  ASSERT_TRUE(shown.Finished(kWait, &result));
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(buffer, "Patching data.grf");
}

TEST(AskText, ALongEntryIsCutTo1023Characters) {
  // 76 bytes more than the size passed to AskText, filled with a capital letter that the
  // lower-case entry cannot contain.
  std::vector<char> buffer(1100, '\x5A');
  string entry;
  for (int i = 0; i < 2000; ++i) entry.push_back(static_cast<char>('a' + i % 26));
  CDialogThread shown([&buffer](HWND owner) {
    return static_cast<INT_PTR>(AskText(GetModuleHandleA(nullptr), owner, "Long", buffer.data(), 1024, nullptr, INFINITE));
  });
  HWND dialog = WaitForDialog("Long");
  ASSERT_NE(dialog, nullptr);
  HWND field = GetDlgItem(dialog, IDC_TEXT_FIELD);
  EXPECT_EQ(ControlText(field), "");
  // WM_SETTEXT is not held to an edit control's typing limit, so the field takes all 2000
  // characters and the cut has to happen when the text is read out.
  SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(entry.c_str()));  // pasted
  ASSERT_EQ(ControlText(field), entry);
  ClickButton(dialog, IDOK);
  INT_PTR result = -1;
  ASSERT_TRUE(shown.Finished(kWait, &result));
  EXPECT_EQ(result, 1);
  // 1023 characters and the terminating zero fill the 1024 bytes given.
  EXPECT_EQ(string(buffer.data()), entry.substr(0, 1023));
  EXPECT_EQ(string(buffer.begin() + 1024, buffer.end()), string(76, '\x5A')) << "nothing past the buffer size";
}

TEST(AskText, CancelAndEscapeKeepTheBuffer) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "ESC" : "Cancel");
    // The buffer, the initial text and the typed text all differ, so a failure shows which of them
    // was written.
    char buffer[64] = "keep";
    CDialogThread shown([&buffer](HWND owner) {
      return static_cast<INT_PTR>(AskText(GetModuleHandleA(nullptr), owner, "Keep", buffer, sizeof(buffer), "changed", INFINITE));
    });
    HWND dialog = WaitForDialog("Keep");
    ASSERT_NE(dialog, nullptr);
    TypeText(dialog, "typed");
    Sleep(100);
    if (escape) {
      PressKey(dialog, VK_ESCAPE);
    } else {
      ClickButton(dialog, IDCANCEL);
    }
    INT_PTR result = -1;
    ASSERT_TRUE(shown.Finished(kWait, &result));
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(buffer, "keep");
  }
}

// ----- Time-outs -------------------------------------------------------------------

TEST(DialogTimeout, BothDialogsCloseAsCancelledWhenNobodyAnswers) {
  constexpr DWORD kTimeout = 1500;
  char buffer[64] = "keep";
  struct CASE {
    const char* title;
    std::function<INT_PTR(HWND)> show;
    // What each call returns when cancelled: -1 from the list, 0 from the text entry. A time-out
    // must give the same.
    INT_PTR cancelled;
  } cases[] = {
      {"Choice timing out",
       [](HWND owner) {
         return static_cast<INT_PTR>(ChooseFromList(GetModuleHandleA(nullptr), owner, "Choice timing out",
                                                    kProgressChoices, kChoiceCount, 4, kTimeout, 0));
       },
       -1},
      {"Text timing out",
       [&buffer](HWND owner) {
         return static_cast<INT_PTR>(AskText(GetModuleHandleA(nullptr), owner, "Text timing out", buffer,
                                             sizeof(buffer), "typed but not confirmed", kTimeout));
       },
       0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.title);
    // Taken before the thread starts, so the measured time can only be longer than the dialog's
    // own, which suits a check for closing too early.
    DWORD started = GetTickCount();
    CDialogThread shown(c.show);
    ASSERT_NE(WaitForDialogBox(GetCurrentProcessId(), c.title, kWait), nullptr);
    // Neither dialog returns 99 here, so a result left unset cannot pass.
    INT_PTR result = 99;
    ASSERT_TRUE(shown.Finished(kWait + kTimeout, &result)) << "the dialog closed by itself";
    // The 50 ms allow for the coarse steps of GetTickCount, often 10 to 16 ms. The unsigned
    // difference stays right when the counter wraps to 0.
    EXPECT_GE(GetTickCount() - started, kTimeout - 50) << "not before its time";
    EXPECT_EQ(result, c.cancelled);
  }
  EXPECT_STREQ(buffer, "keep");
}

}  // namespace
