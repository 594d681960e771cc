// Browser panes in a stand-in for the launcher window. The control here has no page
// engine (Wine without Gecko): it is created and fetches what it is sent to, but draws
// no page. What can be seen from outside is tested: the window, the request with the
// launcher's User-Agent, the messages of refused and failed panes, and the clean-up.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <objbase.h>
#include <atomic>
#include <string>
#include <thread>

#include "browser/browser_host.h"
#include "browser/browser_pane.h"
#include "browser/web_view.h"
#include "config/config_init.h"
#include "patcher/transfer.h"
#include "support/allocator.h"
#include "tests/helpers/box_watcher.h"
#include "tests/helpers/page_server.h"
#include "tests/helpers/test_env.h"
#include "tests/helpers/test_parent_window.h"
#include "ui/item_name.h"

namespace {

// The allocator's count of live blocks; tests compare it before and after a pane's life to see
// that nothing stays allocated.
uint64_t CurrentBlocks() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  return stats.currentBlocks;
}

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// is found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class BrowserPaneTest : public ::testing::Test {
 protected:
  // The WebBrowser control needs COM in a single-threaded apartment on the thread that creates it,
  // so this comes before a test makes a pane.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    launcher_ = new CTestParentWindow(40, 40, 600, 400, RGB(16, 12, 20));
  }
  void TearDown() override {
    // The launcher goes first, because destroying it closes its panes and their controls, which
    // still need COM.
    delete launcher_;
    CoUninitialize();
  }
  // Writes a full pane section with fixed bounds; the first fixture test expects exactly these
  // four numbers back from the real window.
  void SetPane(const char* name, const std::string& url) {
    std::string section = std::string("Loriat.Browsers.") + name;
    GlobalConfig()->Set(section.c_str(), "X", "32");
    GlobalConfig()->Set(section.c_str(), "Y", "54");
    GlobalConfig()->Set(section.c_str(), "W", "476");
    GlobalConfig()->Set(section.c_str(), "H", "166");
    GlobalConfig()->Set(section.c_str(), "Url", url.c_str());
  }

  CTestParentWindow* launcher_ = nullptr;
};

TEST(BrowserPaneNames, FollowTheButtonRule) {
  struct NAMECASE {
    const char* name;
    bool valid;
  };
  // The cases cover capitals, digits and underscores in the name, and at most one "#", which needs
  // a name before it and nothing but digits after it.
  const NAMECASE cases[] = {
      {"NEWS", true},      {"NEWS#300", true}, {"CHANGE_LOG2", true}, {"_", true},
      {"news", false},     {"News", false},    {"NEWS#", false},      {"#300", false},
      {"NEWS#3a", false},  {"NE WS", false},   {"NEWS-2", false},     {"", false},
      {"NEWS#30#1", false}, {"NEWS.X", false},
  };
  for (const NAMECASE& c : cases) EXPECT_EQ(IsValidItemName(c.name), c.valid) << c.name;
  EXPECT_FALSE(IsValidItemName(nullptr));
  EXPECT_EQ(ItemControlId("NEWS#300"), 300);
  // A name without a number takes the next value of the automatic counter, so the call itself uses
  // up an ID and the following request must give first + 1.
  int first = ItemControlId("NEWS");
  EXPECT_GE(first, 200);
  EXPECT_EQ(NextAutomaticControlId(), first + 1) << "one counter for buttons and panes";
}

TEST(BrowserPaneAddress, WebAddressesStayAndPathsBecomeFileAddresses) {
  struct ADDRESSCASE {
    const char* url;
    const char* folder;
    const char* address;
  };
  // The drive root must not get a double slash, a backslash in url must survive, and "HTTP:" in
  // capitals must be treated as a path because the prefix test respects letter case.
  const ADDRESSCASE cases[] = {
      {"status.html", "C:\\Game", "file:///C:/Game/status.html"},
      {"status.html", "C:\\", "file:///C:/status.html"},
      {"pages\\news.html", "D:\\Games\\Realm", "file:///D:/Games/Realm/pages\\news.html"},
      {"HTTP://example.test/", "C:\\Game", "file:///C:/Game/HTTP://example.test/"},
      {"http://example.test/news", "C:\\Game", "http://example.test/news"},
      {"https://example.test/", "C:\\Game", "https://example.test/"},
      {"res://tovanel.exe/NEWS.HTML", "C:\\Game", "res://tovanel.exe/NEWS.HTML"},
  };
  for (const ADDRESSCASE& c : cases) {
    char address[512];
    ASSERT_TRUE(ComposePaneAddress(c.url, c.folder, address, sizeof(address))) << c.url;
    EXPECT_STREQ(address, c.address);
  }
  char small[24];
  EXPECT_FALSE(ComposePaneAddress("status.html", "C:\\Game\\Folder", small, sizeof(small)));
}

// Takes a pane through the whole route from configuration to page request, then checks the window,
// the single control and the text the server received.
TEST_F(BrowserPaneTest, APaneFetchesItsPageWithTheLaunchersUserAgentOnce) {
  CPageServer server;
  SetPane("NEWS#300", server.Url("news.html"));
  server.Start();
  ASSERT_TRUE(CreateBrowserPane(launcher_->get(), "NEWS#300"));

  HWND pane = GetDlgItem(launcher_->get(), 300);
  ASSERT_NE(pane, nullptr);
  char className[64] = {};
  GetClassNameA(pane, className, sizeof(className));
  EXPECT_STREQ(className, kBrowserHostClass);
  LONG style = GetWindowLongA(pane, GWL_STYLE);
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
  RECT rect;
  GetWindowRect(pane, &rect);
  // The configured position is relative to the launcher's client area while GetWindowRect gives
  // screen coordinates; mapping two points converts both corners of the rectangle.
  MapWindowPoints(nullptr, launcher_->get(), reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 32);
  EXPECT_EQ(rect.top, 54);
  EXPECT_EQ(rect.right - rect.left, 476);
  EXPECT_EQ(rect.bottom - rect.top, 166);
  CWebView* site = WebViewOf(pane);
  EXPECT_NE(site, nullptr);
  // The second attempt must fail and also leave the first web view attached, which the next check
  // confirms.
  EXPECT_EQ(EmbedWebBrowser(pane, "NEWS#300"), E_UNEXPECTED) << "one control per pane";
  EXPECT_EQ(WebViewOf(pane), site);

  std::string requests = server.Stop();
  char userAgent[256];
  BuildUserAgent(userAgent, sizeof(userAgent));
  // The space after the path makes the match cover the whole path, so a longer name beginning the
  // same way would not count.
  EXPECT_EQ(CountOf(requests, "GET /news.html "), 1u) << requests;
  EXPECT_EQ(CountOf(requests, "User-Agent:"), 1u) << requests;
  // Including the line end shows that nothing is appended to the launcher's text.
  EXPECT_NE(requests.find(std::string("User-Agent: ") + userAgent + "\r\n"), std::string::npos) << requests;
}

TEST_F(BrowserPaneTest, OnlyTheLaunchersNavigationCarriesItsUserAgent) {
  CPageServer server;
  SetPane("STATUS", server.Url("status.html"));
  server.Start();
  ASSERT_TRUE(CreateBrowserPane(launcher_->get(), "STATUS"));
  // The name has no "#" number, so the control ID is not known in advance and the pane is found by
  // its class.
  HWND pane = FindWindowExA(launcher_->get(), nullptr, kBrowserHostClass, nullptr);
  ASSERT_NE(pane, nullptr);
  EXPECT_GE(GetDlgCtrlID(pane), 200) << "an automatic control ID";
  // Gives the first navigation time to send its request before the User-Agent is cleared and the
  // second navigation replaces it.
  PumpMessages(500);
  ASSERT_EQ(SetWebViewUserAgent(pane, nullptr), S_OK);
  ASSERT_EQ(NavigateWebView(pane, server.Url("later.html").c_str()), S_OK);
  std::string requests = server.Stop();
  char userAgent[256];
  BuildUserAgent(userAgent, sizeof(userAgent));
  // One occurrence in all requests, together with none from the later request onward, places the
  // launcher's text in the first navigation alone.
  EXPECT_EQ(CountOf(requests, userAgent), 1u) << requests;
  size_t later = requests.find("GET /later.html ");
  ASSERT_NE(later, std::string::npos) << requests;
  EXPECT_EQ(requests.find(userAgent, later), std::string::npos) << requests;
}

TEST_F(BrowserPaneTest, ClosingTheLauncherReleasesThePane) {
  // Taken with the fixture's own launcher already present, so the difference comes from the second
  // launcher and its pane.
  uint64_t before = CurrentBlocks();
  {
    CTestParentWindow launcher(60, 60, 300, 200, RGB(0, 0, 0));
    ASSERT_TRUE(CreateBrowserPane(launcher.get(), "NEWS#301", 0, 0, 200, 100, "res://tovanel.exe/NEWS.HTML"));
    // Shows that the pane does use the counted allocator; without this the equality after the
    // block could hold without proving any release.
    EXPECT_GT(CurrentBlocks(), before) << "the host object and the User-Agent";
  }
  EXPECT_EQ(CurrentBlocks(), before);
}

TEST_F(BrowserPaneTest, ALowerCaseNameIsRefused) {
  // The section is complete, so the refusal can come from the name alone.
  SetPane("news", "http://127.0.0.1:9/news.html");
  // The message box holds up CreateBrowserPane until it is closed, so the watcher has to exist
  // before the call.
  CBoxWatcher watcher(5000);
  EXPECT_FALSE(CreateBrowserPane(launcher_->get(), "news"));
  ASSERT_TRUE(watcher.Seen());
  EXPECT_EQ(watcher.Box().text, "Invalid browser identifier.");
  EXPECT_EQ(watcher.Box().caption, "news");
  EXPECT_EQ(watcher.Box().icon, "error");
  EXPECT_EQ(watcher.Owner(), launcher_->get());
  EXPECT_EQ(FindWindowExA(launcher_->get(), nullptr, kBrowserHostClass, nullptr), nullptr);
}

TEST_F(BrowserPaneTest, APaneWhoseControlCannotBeMadeSaysSoAndLeavesNothing) {
  SetPane("NEWS#302", "http://127.0.0.1:9/news.html");
  // Counted after the section is written, so storage used by the configuration does not enter the
  // comparison.
  uint64_t before = CurrentBlocks();
  CBoxWatcher watcher(5000);
  // A thread without COM cannot create the control.
  std::atomic<int> created{-1};
  // The result starts at -1 while the thread works and becomes 0 or 1 when the call returns, which
  // is what the wait below looks for.
  std::thread thread([&] { created = CreateBrowserPane(launcher_->get(), "NEWS#302") ? 1 : 0; });
  // The launcher belongs to this thread, and making a child window or an owned box on the other
  // thread sends it messages. Joining at once without pumping could leave both threads waiting for
  // each other.
  EXPECT_TRUE(PumpUntil(10000, [&] { return created >= 0; }));
  thread.join();
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(watcher.Seen());
  EXPECT_EQ(watcher.Box().text, "Failed to create browser.");
  EXPECT_EQ(watcher.Box().caption, "NEWS#302");
  EXPECT_EQ(watcher.Box().icon, "error");
  EXPECT_EQ(GetDlgItem(launcher_->get(), 302), nullptr) << "no empty pane over the skin";
  EXPECT_EQ(CurrentBlocks(), before);
}

TEST_F(BrowserPaneTest, AHostWithoutAControlAnswersInvalidArgument) {
  // Makes the host alone, without the embedding step, so the window exists but has no web view
  // attached.
  HWND host = CreateBrowserHostWindow(5, 5, 100, 50, launcher_->get(), 310);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(GetDlgCtrlID(host), 310);
  EXPECT_EQ(WebViewOf(host), nullptr);
  EXPECT_EQ(SetWebViewUserAgent(host, "x"), E_INVALIDARG);
  EXPECT_EQ(NavigateWebView(host, "http://127.0.0.1:9/"), E_INVALIDARG);
  // DestroyWebView reports the absent control as an error code and does nothing worse, which
  // matters because the host calls it at WM_DESTROY even when embedding failed.
  EXPECT_EQ(DestroyWebView(host), E_INVALIDARG);
  // The class is registered once per module; a second host reuses it.
  HWND second = CreateBrowserHostWindow(5, 60, 100, 50, launcher_->get(), 311);
  EXPECT_NE(second, nullptr);
  DestroyWindow(second);
  DestroyWindow(host);
}

}  // namespace

namespace {

TEST(SampleNewsPage, IsBuiltInAsTheHtmlResourceThePaneAddresses) {
  // A null module means the running program, so the page is looked up in the test executable's own
  // resources.
  HRSRC found = FindResourceA(nullptr, "NEWS.HTML", MAKEINTRESOURCEA(23));
  ASSERT_NE(found, nullptr) << "res://<launcher>/NEWS.HTML finds type 23, name NEWS.HTML";
  DWORD size = SizeofResource(nullptr, found);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  std::string page;
  ASSERT_TRUE(ReadWholeFile(SourcePath("resources\\sample\\news\\news.html"), &page));
  // Resource data has no terminating NUL, so the string is built with the size from SizeofResource
  // and compared byte for byte with the source page.
  EXPECT_EQ(std::string(bytes, size), page);
  EXPECT_NE(page.find("X-UA-Compatible"), std::string::npos) << "the control's newest document mode";
}

}  // namespace
