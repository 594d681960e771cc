// The plain launcher (no skin) with a button of every kind, read from outside as a
// screen reader reads it, in the language of the run (TOVANEL_UI_LANGUAGE, selected
// by LC_ALL): the fields by the operator's labels or the defaults of that language,
// push buttons and the two-state buttons as check boxes with their state, the status
// line as text and the bar with its value; and ESC, which does what the close button
// does.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/helpers/accessible_reader.h"
#include "tests/helpers/launcher_fixture.h"
#include "tests/helpers/wait_until.h"

namespace {

using std::string;

// How long a control takes to show what was done to it.
constexpr DWORD kControlWait = 10000;

// What the string tables say in the two languages the tests run in.
struct LANGUAGETEXTS {
  LANGID id;
  const char* accountName;  // 1130
  const char* password;     // 1131
  const char* close;        // 1006
  const char* save;         // 103
};
const LANGUAGETEXTS kTexts[] = {
    {0x0409, "Account name", "Password", "Close", "Save"},
    {0x0407, "Kontoname", "Passwort", "Schließen", "Speichern"},
};

const LANGUAGETEXTS& Texts() {
  char value[16] = {};
  LANGID id = GetEnvironmentVariableA("TOVANEL_UI_LANGUAGE", value, sizeof(value))
                  ? static_cast<LANGID>(strtoul(value, nullptr, 16))
                  : 0x0409;
  for (const LANGUAGETEXTS& texts : kTexts)
    if (texts.id == id) return texts;
  return kTexts[0];
}

string Button(const char* name, int x, const string& keys) {
  return string("[Loriat.Buttons.") + name + "]\r\nX=" + std::to_string(x) + "\r\nY=130\r\nW=70\r\nH=24\r\n" + keys;
}

// One of each: the default button, closing, minimising, nothing, and the two-state
// media, sounds and group buttons (the group's one button before it, so that the
// group hides it at once).
string EveryKind() {
  return Button("PLAY#1", 16, "ActionType=10\r\nDisplayName=Play\r\n") +
         Button("QUIT", 90, "ActionType=2\r\nDisplayName=#1006\r\n") +
         Button("HIDE", 164, "ActionType=5\r\nDisplayName=Hide\r\n") +
         Button("MUSIC", 238, "ActionType=11\r\nDisplayName=Music\r\n") +
         Button("SOUNDS", 312, "ActionType=12\r\nDisplayName=Sounds\r\n") +
         Button("EXTRA", 460, "ActionType=10\r\nDisplayName=Extra\r\n") +
         Button("MORE", 386, "ActionType=14\r\nActionData=EXTRA\r\nDisplayName=More\r\n");
}

// The child showing the text (UTF-8).
HWND ButtonNamed(HWND window, const char* text) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t wide[64] = {};
    GetWindowTextW(child, wide, 64);
    char shown[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, shown, sizeof(shown), nullptr, nullptr);
    if (string(shown) == text) return child;
  }
  return nullptr;
}

// The events a screen reader is sent, as a reader's hook outside the launcher gets them.
struct EVENTSEEN {
  DWORD event;
  HWND window;
};
std::vector<EVENTSEEN> g_events;
void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (object == OBJID_CLIENT && child == CHILDID_SELF) g_events.push_back({event, window});
}
bool EventSeen(DWORD event, HWND window) {
  DWORD started = GetTickCount();
  while (GetTickCount() - started < 5000) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    for (const EVENTSEEN& seen : g_events)
      if (seen.event == event && seen.window == window) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return false;
}

class LauncherAccess : public LauncherFixture {
 protected:
  LauncherAccess() : LauncherFixture("launcher-access") {}
};

TEST_F(LauncherAccess, EveryControlHasANameARoleAndItsState) {
  const LANGUAGETEXTS& texts = Texts();
  HWND window = Start("", EveryKind());
  ASSERT_NE(window, nullptr);
  // Without patch sources the run is complete at once, in the player's language.
  ASSERT_TRUE(WaitUntil([&] { return !ControlText(window, IDC_STATUSBAR).empty(); }, kControlWait));
  string status = ControlText(window, IDC_STATUSBAR);
  struct EXPECTED {
    HWND control;
    const char* name;
    long role;
    long set;    // state bits that must be set
    long clear;  // and those that must not
  };
  const EXPECTED expected[] = {
      {GetDlgItem(window, IDC_USERNAME), texts.accountName, ROLE_SYSTEM_TEXT, STATE_SYSTEM_FOCUSABLE,
       STATE_SYSTEM_PROTECTED},
      {GetDlgItem(window, IDC_PASSWORD), texts.password, ROLE_SYSTEM_TEXT, STATE_SYSTEM_PROTECTED, 0},
      {GetDlgItem(window, IDC_CHECKSAVE), texts.save, ROLE_SYSTEM_CHECKBUTTON, 0, STATE_SYSTEM_CHECKED},
      {GetDlgItem(window, IDC_STATUSBAR), status.c_str(), ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, 0},
      {GetDlgItem(window, IDOK), "Play", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_DEFAULT, 0},
      {ButtonNamed(window, texts.close), texts.close, ROLE_SYSTEM_PUSHBUTTON, 0, STATE_SYSTEM_DEFAULT},
      {ButtonNamed(window, "Hide"), "Hide", ROLE_SYSTEM_PUSHBUTTON, 0, STATE_SYSTEM_DEFAULT},
      {ButtonNamed(window, "Music"), "Music", ROLE_SYSTEM_CHECKBUTTON, STATE_SYSTEM_CHECKED, 0},
      {ButtonNamed(window, "Sounds"), "Sounds", ROLE_SYSTEM_CHECKBUTTON, STATE_SYSTEM_CHECKED, 0},
      {ButtonNamed(window, "More"), "More", ROLE_SYSTEM_CHECKBUTTON, 0, STATE_SYSTEM_CHECKED},
      {ButtonNamed(window, "Extra"), "Extra", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_INVISIBLE, 0},
  };
  for (const EXPECTED& control : expected) {
    SCOPED_TRACE(control.name);
    ASSERT_NE(control.control, nullptr);
    ACCESSIBLESEEN seen = ReadAccessible(control.control);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.name, control.name);
    EXPECT_EQ(seen.role, control.role);
    EXPECT_EQ(seen.state & control.set, control.set);
    EXPECT_EQ(seen.state & control.clear, 0);
  }

  // States follow the player: the sounds switched off, the group opened; a reader is
  // told of the changes.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, OnEvent,
                                       launcher_.Id(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  g_events.clear();
  Click(ButtonNamed(window, "Sounds"));
  EXPECT_TRUE(EventSeen(EVENT_OBJECT_STATECHANGE, ButtonNamed(window, "Sounds")));
  EXPECT_TRUE(WaitUntil([&] { return !(ReadAccessible(ButtonNamed(window, "Sounds")).state & STATE_SYSTEM_CHECKED); }, kControlWait));
  Click(ButtonNamed(window, "More"));
  EXPECT_TRUE(WaitUntil([&] { return (ReadAccessible(ButtonNamed(window, "More")).state & STATE_SYSTEM_CHECKED) != 0; }, kControlWait));
  EXPECT_TRUE(WaitUntil([&] { return !(ReadAccessible(ButtonNamed(window, "Extra")).state & STATE_SYSTEM_INVISIBLE); }, kControlWait));
  // The bar says what it shows.
  HWND bar = GetDlgItem(window, IDC_PROGRESSBAR);
  SendMessageA(bar, PBM_SETPOS, 42, 0);
  EXPECT_TRUE(EventSeen(EVENT_OBJECT_VALUECHANGE, bar));
  UnhookWinEvent(hook);
  ACCESSIBLESEEN progress = ReadAccessible(bar);
  EXPECT_EQ(progress.role, ROLE_SYSTEM_PROGRESSBAR);
  EXPECT_TRUE(progress.hasValue);
  EXPECT_EQ(progress.value, "42%");
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherAccess, FieldsAreNamedByTheOperatorsLabels) {
  const LANGUAGETEXTS& texts = Texts();
  HWND window = Start("IDC_USERNAME.DisplayName=Hero\r\nIDC_PASSWORD.DisplayName=#1006\r\n");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ReadAccessible(GetDlgItem(window, IDC_USERNAME)).name, "Hero");
  EXPECT_EQ(ReadAccessible(GetDlgItem(window, IDC_PASSWORD)).name, texts.close) << "a string of the table";
  EXPECT_EQ(CloseAndWait(window), 0);
}

// ESC presses the first closing button when none has ID 2; without any closing button
// it does nothing.
TEST_F(LauncherAccess, EscapeDoesWhatTheCloseButtonDoes) {
  for (bool withButton : {true, false}) {
    SCOPED_TRACE(withButton);
    HWND window = Start("", withButton ? Button("QUIT", 16, "ActionType=2\r\nDisplayName=Quit\r\n") : string());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return FocusedControl(window) != nullptr; }, kControlWait));
    ASSERT_TRUE(PressKey(window, VK_ESCAPE));
    DWORD code = 1;
    if (withButton) {
      EXPECT_TRUE(launcher_.WaitForExit(kTimeout, &code));
      EXPECT_EQ(code, 0u);
      continue;
    }
    EXPECT_FALSE(launcher_.WaitForExit(1000, &code)) << "no close button, no close";
    EXPECT_EQ(CloseAndWait(window), 0);
  }
}

}  // namespace
