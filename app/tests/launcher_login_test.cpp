// The login form of the real launcher as a player finds it: the user name, the
// password and the check box restored from the user file and from a credential that
// another process stored, under every policy; and the sample launcher's own font in
// use by the window, read from the screen.
#include <windows.h>
#include <wincred.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/helpers/launcher_fixture.h"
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

// The sample launcher's status line against the text's width in each face: the ink
// of the shown text spans what the shipped face gives it, not what the system's
// face gives.
class SampleFont : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileA(BinaryPath("resources\\sample\\tovanel-sample.exe").c_str(),
                          game_.File("tovanel-sample.exe").c_str(), FALSE));
  }
  // The width of text in face as GDI lays it out, at the status line's height: the
  // sample names no "FontSize2", so the line's font has height 0 (the face's default).
  static int TextWidth(const char* face, const string& text) {
    LOGFONTA font = {};
    EXPECT_TRUE(GetMessageFontA(&font));
    lstrcpynA(font.lfFaceName, face, LF_FACESIZE);
    font.lfHeight = 0;
    HFONT handle = CreateFontIndirectA(&font);
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, handle);
    SIZE size = {};
    GetTextExtentPoint32A(screen, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    DeleteObject(handle);
    return size.cx;
  }
  // From the first to the last column holding a pixel of the text's colour.
  static int InkWidth(const RECT& rect, COLORREF ink) {
    CScreenPixels shot(rect);
    int first = -1, last = -1;
    for (int x = rect.left; x < rect.right; ++x)
      for (int y = rect.top; y < rect.bottom; ++y) {
        COLORREF p = shot.At(x, y);
        if (abs(GetRValue(p) - GetRValue(ink)) < 48 && abs(GetGValue(p) - GetGValue(ink)) < 48 &&
            abs(GetBValue(p) - GetBValue(ink)) < 48) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    return first < 0 ? 0 : last - first + 1;
  }

  CTestFolder game_{"launcher-sample-font"};
  CLauncherProcess launcher_;
};

TEST_F(SampleFont, TheWindowDrawsWithTheFaceItShips) {
  ASSERT_TRUE(launcher_.Start(game_.File("tovanel-sample.exe"), "", game_.Path()));
  HWND window = launcher_.WaitForWindow(kSampleTimeout);
  ASSERT_NE(window, nullptr);
  string shown;
  // The sample's server is not there: its run ends with a failure text, left-aligned.
  ASSERT_TRUE(WaitForStatusPrefix(window, "Failed", kSampleTimeout, &shown));
  Sleep(300);
  ASSERT_EQ(ControlText(window, IDC_STATUSBAR), shown) << "the text stays";
  int ink = InkWidth(ScreenRect(GetDlgItem(window, IDC_STATUSBAR)), RGB(0xe6, 0xd6, 0xac));

  // This process knows the face only from the shipped file.
  string file = BinaryPath("resources\\sample\\skin-folder\\comfortaa.ttf");
  ASSERT_GT(AddFontResourceExA(file.c_str(), FR_PRIVATE, nullptr), 0);
  int shipped = TextWidth("Comfortaa", shown);
  RemoveFontResourceExA(file.c_str(), FR_PRIVATE, nullptr);
  int system = TextWidth("", shown);
  ASSERT_GT(abs(shipped - system), 8) << "the faces differ enough to tell apart";
  EXPECT_LE(abs(ink - shipped), 3) << "ink " << ink << ", Comfortaa " << shipped << ", system face " << system;
  CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("launcher-sample-font.bmp"));
  RequestClose(window);
  DWORD code = 1;
  EXPECT_TRUE(launcher_.WaitForExit(kSampleTimeout, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
