// Browser panes of the real launcher, made from its configuration. The tests run
// with the page engine switched off (Wine has none here): the WebBrowser control is
// still made and fetches its page, but draws nothing. Without the control itself
// (the library that holds it switched off for the launcher) each pane says so and the
// launcher goes on.
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "patcher/transfer.h"
#include "tests/helpers/launcher_fixture.h"
#include "tests/helpers/message_box.h"
#include "tests/helpers/page_server.h"

namespace {

using std::string;

const char kComplete[] = "Patch process complete.";
const char kBrowserHostClass[] = "BrowserHostClass";

size_t CountOf(const string& text, const string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

string Pane(const char* name, const string& url) {
  return string("[Loriat.Browsers.") + name + "]\r\nX=8\r\nY=44\r\nW=300\r\nH=60\r\nUrl=" + url + "\r\n";
}

// Wine's per-program load order: while it lives, the program of that file name runs
// without the library (as a system without it would).
class CScopedMissingLibrary {
 public:
  CScopedMissingLibrary(const char* program, const char* library)
      : key_(string("Software\\Wine\\AppDefaults\\") + program) {
    HKEY key = nullptr;
    string overrides = key_ + "\\DllOverrides";
    if (RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    // An empty load order: the library is never loaded.
    set_ = RegSetValueExA(key, library, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~CScopedMissingLibrary() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
  bool Set() const { return set_; }

 private:
  string key_;
  bool set_ = false;
};

class LauncherBrowser : public LauncherFixture {
 protected:
  LauncherBrowser() : LauncherFixture("launcher-browser") {}
};

// A launcher of its own name, so that only it runs without the control.
class LauncherWithoutBrowser : public LauncherFixture {
 protected:
  LauncherWithoutBrowser() : LauncherFixture("launcher-no-browser", "tovanel-nobrowser") {}
};

TEST_F(LauncherBrowser, APaneOfTheConfigurationFetchesItsPageWithTheLaunchersUserAgent) {
  CPageServer server(kTimeout);
  server.Start();
  HWND window = Start("", Pane("NEWS#300", server.Url("news.html")));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
  MESSAGEBOXSEEN box;
  EXPECT_FALSE(WaitForMessageBox(launcher_.Id(), nullptr, 300, &box)) << box.text;

  HWND pane = GetDlgItem(window, 300);
  ASSERT_NE(pane, nullptr);
  char className[64] = {};
  GetClassNameA(pane, className, sizeof(className));
  EXPECT_STREQ(className, kBrowserHostClass);
  EXPECT_TRUE(IsWindowVisible(pane));
  RECT rect;
  GetWindowRect(pane, &rect);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 8);
  EXPECT_EQ(rect.top, 44);
  EXPECT_EQ(rect.right - rect.left, 300);
  EXPECT_EQ(rect.bottom - rect.top, 60);
  EXPECT_NE(GetWindow(pane, GW_CHILD), nullptr) << "the control's window is embedded in the pane";

  string requests = server.Stop();
  char userAgent[256];
  BuildUserAgent(userAgent, sizeof(userAgent));
  EXPECT_EQ(CountOf(requests, "GET /news.html "), 1u) << requests;
  EXPECT_NE(requests.find(string("User-Agent: ") + userAgent + "\r\n"), string::npos) << requests;
  CScreenPixels(ScreenRect(window)).SaveBitmap(BinaryPath("launcher-browser-pane.bmp"));
  EXPECT_EQ(CloseAndWait(window), 0);
}

TEST_F(LauncherWithoutBrowser, ThePaneSaysSoAndTheLauncherGoesOn) {
  CScopedMissingLibrary noControl("tovanel-nobrowser.exe", "ieframe");
  ASSERT_TRUE(noControl.Set());
  ASSERT_TRUE(WriteUserFile("", Pane("NEWS#300", "http://127.0.0.1:9/news.html") + Pane("STATUS#301", "status.html")));
  ASSERT_TRUE(StartLauncher());
  // One box per pane, in configuration order, each named after its pane.
  for (const char* name : {"NEWS#300", "STATUS#301"}) {
    MESSAGEBOXSEEN box;
    ASSERT_TRUE(WaitForMessageBox(launcher_.Id(), name, kTimeout, &box)) << name;
    EXPECT_EQ(box.text, "Failed to create browser.");
    EXPECT_EQ(box.icon, "error");
    PressMessageBoxButton(box.window, IDOK);
  }
  HWND window = launcher_.WaitForWindow(kTimeout);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitForStatusText(window, kComplete, kTimeout));
  EXPECT_EQ(FindWindowExA(window, nullptr, kBrowserHostClass, nullptr), nullptr) << "no empty pane is left";
  EXPECT_EQ(CloseAndWait(window), 0);
}

}  // namespace
