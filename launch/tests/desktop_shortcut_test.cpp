// The desktop shortcut button: the link written to the desktop folder and read back
// through the shell, and the boxes of the steps that fail.
#include "launch/desktop_shortcut.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "launch/tests/login_fixture.h"
#include "support/path.h"
#include "tests/helpers/test_desktop.h"

namespace {

using std::string;
using std::vector;

// A false loaded means the link object could not be made or the file not opened. A loaded link
// with an empty string had nothing in that field, or its getter failed.
struct LINKREAD {
  bool loaded = false;
  string path, description, arguments, folder, icon;
};

// Goes through the shell's own COM link object, so COM must be initialized on the calling thread;
// SetUp does that for the tests below.
LINKREAD ReadLink(const string& file) {
  LINKREAD read;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return read;
  IPersistFile* persist = nullptr;
  wchar_t wide[MAX_PATH];
  // IPersistFile::Load takes a wide path while the tests build ANSI ones. The length -1 converts
  // the terminator too.
  MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(wide, STGM_READ))) {
    read.loaded = true;
    char text[1024] = "";
    int icon = 0;
    // SLGP_RAWPATH returns the path as stored, with environment variables left unexpanded.
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) read.path = text;
    // Emptied between getters, so that one which succeeds without writing cannot hand on the text
    // of the field before.
    text[0] = '\0';
    if (SUCCEEDED(link->GetDescription(text, sizeof(text)))) read.description = text;
    text[0] = '\0';
    if (SUCCEEDED(link->GetArguments(text, sizeof(text)))) read.arguments = text;
    text[0] = '\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof(text)))) read.folder = text;
    text[0] = '\0';
    if (SUCCEEDED(link->GetIconLocation(text, sizeof(text), &icon))) read.icon = text;
  }
  // Null when QueryInterface failed. Otherwise it holds a reference of its own, released apart
  // from the one on link.
  if (persist) persist->Release();
  link->Release();
  return read;
}

class DesktopShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }

  // The watcher must run before the call, because a message box blocks this thread until somebody
  // answers it. Stop joins the watching thread, and returning by value copies the list before the
  // watcher is destroyed.
  vector<MESSAGEBOXSEEN> Create(const string& actionData) {
    CBoxWatcher watcher;
    CreateDesktopShortcut(window_.get(), actionData.c_str());
    return watcher.Stop();
  }
  int LinkCount(const CTestDesktop& desktop) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(desktop.Folder().File("*").c_str(), &found);
    int count = 0;
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
      // Skipping directories also leaves out the "." and ".." entries that the pattern finds.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
  }

  CLoginWindow window_;  // the owner of the boxes
};

TEST_F(DesktopShortcutTest, LinkToTheLauncherNamedByTheDecodedDisplayName) {
  CTestDesktop desktop;
  char desktopPath[MAX_PATH];
  // Proves that the shell resolves the desktop to the test folder. The assertions end the test
  // before a link could land on the real desktop.
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desktopPath, CSIDL_DESKTOP, FALSE));
  ASSERT_STREQ(desktopPath, desktop.Folder().Path().c_str());

  // Decoded, the name is "Tovanel Game: Server/1". A file name can hold neither ':' nor '/', so
  // both are expected as '_' in the file name and in the description. An empty list means that no
  // box appeared.
  EXPECT_TRUE(Create("DisplayName=Tovanel%20Game%3A%20Server%2f1").empty());
  string file = desktop.Folder().File("Tovanel Game_ Server_1.lnk");
  LINKREAD link = ReadLink(file);
  ASSERT_TRUE(link.loaded) << file;
  char own[MAX_PATH];
  ASSERT_TRUE(ModulePath(nullptr, own, sizeof(own), nullptr, nullptr));
  EXPECT_STREQ(link.path.c_str(), own);
  EXPECT_EQ(link.description, "Tovanel Game_ Server_1");
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.folder, "");
  EXPECT_EQ(link.icon, "");

  // The same name again replaces the link.
  EXPECT_TRUE(Create("displayname=Tovanel%20Game%3A%20Server%2f1&other=x").empty());
  EXPECT_TRUE(ReadLink(file).loaded);
  EXPECT_EQ(LinkCount(desktop), 1);
}

TEST_F(DesktopShortcutTest, FailingStepsShowTheirRunes) {
  CTestDesktop desktop;
  // A name that makes "<desktop>\<name>.lnk" exactly 260 characters long.
  size_t room = 260 - desktop.Folder().Path().size() - strlen("\\.lnk");
  // With a 40-character folder the room is 260 - 40 - 5 = 215, and 40 + 1 + 215 + 4 makes 260
  // again. The terminator would then need a 261st place.
  string tooLong(room, 'n');
  char expectedS[128];
  // %08X prints 260 as 00000104.
  snprintf(expectedS, sizeof(expectedS), "Failed to create shortcut link on desktop (rune=S, code=%08X).", 260);
  struct CASE {
    string actionData;
    string box;
  } cases[] = {
      {"a=1&b=2&displayname=x", "Failed to create shortcut link on desktop (rune=Q, code=00000007)."},
      {"other=Game", "Failed to create shortcut link on desktop (rune=C, code=00000000)."},
      {"displayname=", "Failed to create shortcut link on desktop (rune=C, code=00000000)."},
      {"displayname", "Failed to create shortcut link on desktop (rune=C, code=00000000)."},
      {"displayname=" + tooLong, expectedS},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.actionData);
    vector<MESSAGEBOXSEEN> boxes = Create(c.actionData);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, "Tovanel");
    EXPECT_EQ(boxes[0].icon, "error");
  }
  EXPECT_EQ(LinkCount(desktop), 0) << "no failed step leaves a file";

  // One character less fits.
  tooLong.pop_back();
  // 259 characters and the terminator fill MAX_PATH exactly.
  EXPECT_TRUE(Create("displayname=" + tooLong).empty());
  EXPECT_EQ(LinkCount(desktop), 1);
}

}  // namespace
