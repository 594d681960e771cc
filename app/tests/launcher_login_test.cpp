// The login form of the real launcher as a player finds it: the user name, the
// password and the check box restored from the user file and from a credential that
// another process stored, under every policy; and the sample launcher's own font in
// use by the window, read from the screen.
#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

#include "tests/helpers/launcher_fixture.h"
#include "ui/fonts.h"
#include "ui/message_font.h"

namespace {

using std::string;

constexpr DWORD kSampleTimeout = 30000;
const char kTarget[] = "Noxtel/RV_Loriat_Realm";

// A generic credential as the Credential Manager keeps it, written by this process.
bool StoreCredential(const char* user, const std::wstring& password) {
  CREDENTIALA credential = {};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<char*>(kTarget);
  credential.UserName = const_cast<char*>(user);
  credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
  credential.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return CredWriteA(&credential, 0) != FALSE;
}

bool CredentialExists() {
  PCREDENTIALA credential = nullptr;
  if (!CredReadA(kTarget, CRED_TYPE_GENERIC, 0, &credential)) return false;
  CredFree(credential);
  return true;
}

struct LOGINCASE {
  const char* name;
  const char* keys;            // of [Loriat] in the user file
  const char* storedUser;      // a credential stored before the start; null: none
  const wchar_t* storedPassword;
  bool fields;                 // the form exists
  bool boxVisible;
  int checked;
  const char* user;            // what the fields show
  const char* password;
  int focus;                   // control with the focus
};

class LauncherLogin : public LauncherFixture {
 protected:
  LauncherLogin() : LauncherFixture("launcher-login") {}
  void TearDown() override { CredDeleteA(kTarget, CRED_TYPE_GENERIC, 0); }
};

TEST_F(LauncherLogin, TheFormIsRestoredFromTheUserFileAndTheCredentialUnderThePolicies) {
  const LOGINCASE cases[] = {
      {"ticked, a user name, no target: the password is left to type", "CheckSave=1\r\nUserName=alice\r\n",
       nullptr, nullptr, true, true, BST_CHECKED, "alice", "", IDC_PASSWORD},
      {"ticked with a stored credential: its user name wins",
       "CheckSave=1\r\nUserName=alice\r\nConfigID=Realm\r\nCheckSavePassword=1\r\n", "bob", L"secret", true, true,
       BST_CHECKED, "bob", "secret", IDC_PASSWORD},
      {"not ticked: nothing is restored", "CheckSave=0\r\nUserName=alice\r\nConfigID=Realm\r\nCheckSavePassword=1\r\n",
       "bob", L"secret", true, true, BST_UNCHECKED, "", "", IDC_USERNAME},
      {"a stored password of 24 characters is ignored",
       "CheckSave=1\r\nUserName=alice\r\nConfigID=Realm\r\nCheckSavePassword=1\r\n", "bob",
       L"abcdefghijklmnopqrstuvwx", true, true, BST_CHECKED, "alice", "", IDC_PASSWORD},
      {"PolicyNoCheckSave: the box is hidden and nothing is restored",
       "PolicyNoCheckSave=1\r\nCheckSave=1\r\nUserName=alice\r\nConfigID=Realm\r\nCheckSavePassword=1\r\n", "bob",
       L"secret", true, false, BST_UNCHECKED, "", "", IDC_USERNAME},
      {"PolicyNoCredentials: no form at all",
       "PolicyNoCredentials=1\r\nCheckSave=1\r\nUserName=alice\r\nConfigID=Realm\r\nCheckSavePassword=1\r\n", "bob",
       L"secret", false, false, 0, "", "", 0},
  };
  for (const LOGINCASE& c : cases) {
    SCOPED_TRACE(c.name);
    CredDeleteA(kTarget, CRED_TYPE_GENERIC, 0);
    if (c.storedUser) {
      ASSERT_TRUE(StoreCredential(c.storedUser, c.storedPassword));
    }
    HWND window = Start(c.keys);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForStatusText(window, "Patch process complete.", kTimeout));
    if (!c.fields) {
      for (int id : {IDC_USERNAME, IDC_PASSWORD, IDC_CHECKSAVE}) EXPECT_EQ(GetDlgItem(window, id), nullptr) << id;
    } else {
      CONTROLSTATE box;
      ASSERT_TRUE(ReadControl(window, IDC_CHECKSAVE, &box));
      EXPECT_EQ(box.visible, c.boxVisible);
      EXPECT_EQ(box.check, c.checked);
      EXPECT_EQ(ControlText(window, IDC_USERNAME), c.user);
      EXPECT_EQ(ControlText(window, IDC_PASSWORD), c.password);
      EXPECT_EQ(FocusedControl(window), GetDlgItem(window, c.focus));
    }
    EXPECT_EQ(CloseAndWait(window), 0);
    EXPECT_EQ(CredentialExists(), c.storedUser != nullptr) << "the launcher only reads it at its start";
  }
}

// The sample launcher's status line next to a stand-in of this process drawn with the
// font the window should use: the same text in the same face and size gives the same
// pixels.
class SampleFont : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileA(BinaryPath("resources\\sample\\tovanel-sample.exe").c_str(),
                          game_.File("tovanel-sample.exe").c_str(), FALSE));
    // No skin and system colours for the line: what is compared is the font alone.
    ASSERT_TRUE(WriteWholeFile(game_.File("tovanel-sample.ini"),
                               "[Loriat]\r\nSkinDirectory=\r\nStatusBackground=0\r\nStatusTextAlign=1\r\n"));
  }
  // Pixels of a static control of this process showing text in face at the
  // launcher's "FontSize" 9, as large as the launcher's line.
  std::vector<COLORREF> DrawnWith(const char* face, const string& text, int width, int height) {
    LOGFONTA font = {};
    EXPECT_TRUE(GetMessageFontA(&font));
    lstrcpynA(font.lfFaceName, face, LF_FACESIZE);
    font.lfHeight = PointsToHeightAt(9, 96);
    HFONT handle = CreateFontIndirectA(&font);
    HWND host = CreateWindowExA(WS_EX_TOOLWINDOW, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    HWND line = CreateWindowExA(0, "Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0,
                                width, height, host, nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(line, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
    UpdateWindow(line);
    MSG message;
    for (int i = 0; i < 20; ++i) {
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      Sleep(10);
    }
    std::vector<COLORREF> pixels = Pixels(ScreenRect(line));
    DestroyWindow(host);
    DeleteObject(handle);
    return pixels;
  }
  static std::vector<COLORREF> Pixels(const RECT& rect) {
    CScreenPixels shot(rect);
    std::vector<COLORREF> pixels;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) pixels.push_back(shot.At(x, y));
    return pixels;
  }
  static size_t Differences(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
    size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
    return count;
  }

  CTestFolder game_{"launcher-sample-font"};
  CLauncherProcess launcher_;
};

TEST_F(SampleFont, TheWindowDrawsWithTheFaceItShips) {
  ASSERT_TRUE(launcher_.Start(game_.File("tovanel-sample.exe"), "", game_.Path()));
  HWND window = launcher_.WaitForWindow(kSampleTimeout);
  ASSERT_NE(window, nullptr);
  string shown;
  // The sample's server is not there: its run ends with a failure text.
  ASSERT_TRUE(WaitForStatusPrefix(window, "Failed", kSampleTimeout, &shown));
  Sleep(300);
  ASSERT_EQ(ControlText(window, IDC_STATUSBAR), shown) << "the text stays";
  RECT line = ScreenRect(GetDlgItem(window, IDC_STATUSBAR));
  int width = line.right - line.left, height = line.bottom - line.top;
  std::vector<COLORREF> launcher = Pixels(line);

  // This process knows the face only from the shipped file.
  string file = BinaryPath("resources\\sample\\Comfortaa-Regular.ttf");
  ASSERT_GT(AddFontResourceExA(file.c_str(), FR_PRIVATE, nullptr), 0);
  size_t shipped = Differences(launcher, DrawnWith("Comfortaa", shown, width, height));
  size_t system = Differences(launcher, DrawnWith("", shown, width, height));
  RemoveFontResourceExA(file.c_str(), FR_PRIVATE, nullptr);
  EXPECT_EQ(shipped, 0u) << "the status line is drawn in Comfortaa";
  EXPECT_GT(system, launcher.size() / 50) << "the system's face looks different";
  CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("launcher-sample-font.bmp"));
  RequestClose(window);
  DWORD code = 1;
  EXPECT_TRUE(launcher_.WaitForExit(kSampleTimeout, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
