// The WebBrowser control's site called directly, as the control calls it: which
// interfaces it answers, its one reference count, and the answers that suppress menus,
// open links in new windows and keep the control's defaults.
#include <gtest/gtest.h>

#include <exdisp.h>
#include <string>

#include "browser/web_view.h"
#include "support/allocator.h"
#include "tests/helpers/debug_output.h"
#include "tests/helpers/test_parent_window.h"

namespace {

// The same text as in NotImplemented() of web_view.cpp. The tests compare the whole captured
// output, so both literals have to change together.
constexpr char kNotImplemented[] = "CWebView: Call to not implemented method.\r\n";

// The site itself lives in task memory and does not show up in this count. In these tests a
// difference between two readings therefore comes from the User-Agent copy.
uint64_t CurrentBlocks() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  return stats.currentBlocks;
}

// Each test gets its own window and a site with a count of 1. No control is created, so the tests
// play the control's part and call the site themselves.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = new CTestParentWindow(60, 60, 200, 150, RGB(0, 0, 0));
    site_ = CWebView::Create(host_->get());
    ASSERT_NE(site_, nullptr);
  }
  void TearDown() override {
    // A reference leaked by a test makes this Release return more than 0 and fails the test. A
    // test that drops the last reference itself has to set site_ to null first.
    if (site_) {
      EXPECT_EQ(site_->Release(), 0u);
    }
    delete host_;
  }
  // The count after one more AddRef and Release: the current count.
  ULONG Count() {
    // Needs a live site: from a count of 1 this goes to 2 and back to 1. From 0 the AddRef would
    // report a programming error.
    site_->AddRef();
    return site_->Release();
  }

  CTestParentWindow* host_ = nullptr;
  CWebView* site_ = nullptr;
};

TEST_F(WebViewTest, QueryInterfaceAnswersItsTableWithOneCount) {
  struct ANSWER {
    const IID* iid;
    void* expected;
  };
  // Each base class has its own address inside the object, so the casts to the base must come
  // before the conversion to void*. Converting site_ directly would give the object's start for
  // every row.
  const ANSWER table[] = {
      {&IID_IUnknown, static_cast<IStorage*>(site_)},
      {&IID_IStorage, static_cast<IStorage*>(site_)},
      {&IID_IOleWindow, static_cast<IOleInPlaceFrame*>(site_)},
      {&IID_IOleInPlaceUIWindow, static_cast<IOleInPlaceFrame*>(site_)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site_)},
      {&IID_IOleClientSite, static_cast<IOleClientSite*>(site_)},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site_)},
      {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(site_)},
  };
  EXPECT_EQ(Count(), 1u);
  for (const ANSWER& a : table) {
    void* out = nullptr;
    // Each COM interface starts with the three IUnknown methods, which is why the untyped answer
    // can be called through IUnknown* below whichever sub-object it is.
    ASSERT_EQ(site_->QueryInterface(*a.iid, &out), S_OK);
    EXPECT_EQ(out, a.expected);
    EXPECT_EQ(Count(), 2u) << "the answer holds a reference";
    // Every sub-object leads back to the same identity.
    IUnknown* identity = nullptr;
    // This query raises the count from 2 to 3. The two releases that follow bring it back to 1, so
    // each row starts from the same state.
    ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IStorage*>(site_));
    identity->Release();
    static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(Count(), 1u);

  // Starts as a non-null pointer, so the null seen afterwards must have been written by the
  // refusal.
  void* out = site_;
  EXPECT_EQ(site_->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(site_->QueryInterface(IID_IWebBrowser2, &out), E_NOINTERFACE);
  EXPECT_EQ(site_->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(WebViewTest, TheLastReleaseFreesTheUserAgent) {
  // With n blocks at the start, the first text makes n + 1, the second replaces it and stays at n
  // + 1, and the last Release returns to n.
  uint64_t before = CurrentBlocks();
  ASSERT_TRUE(site_->SetUserAgent("Tovanel/2.19"));
  ASSERT_TRUE(site_->SetUserAgent("Tovanel/2.20"));
  EXPECT_STREQ(site_->UserAgent(), "Tovanel/2.20");
  EXPECT_EQ(CurrentBlocks(), before + 1);
  // The count is raised through one sub-object and lowered through two. The results 1 and then 0
  // show that they share a single counter.
  IOleClientSite* client = static_cast<IOleClientSite*>(site_);
  client->AddRef();
  EXPECT_EQ(site_->Release(), 1u);
  EXPECT_EQ(client->Release(), 0u);
  // The object is gone by now; null keeps TearDown from releasing it again.
  site_ = nullptr;
  EXPECT_EQ(CurrentBlocks(), before);
}

TEST_F(WebViewTest, HostInfoAsksForADialogWithoutHelpMenuAndLinksInNewWindows) {
  DOCHOSTUIINFO info = {};
  info.cbSize = sizeof(info);
  // Any value other than 0 would do: it shows that the method overwrites the field.
  info.dwDoubleClick = 7;
  EXPECT_EQ(site_->GetHostInfo(&info), S_OK);
  // 0x23 is DIALOG (0x1), DISABLE_HELP_MENU (0x2) and OPENNEWWIN (0x20).
  EXPECT_EQ(info.dwFlags, 0x23u);
  EXPECT_EQ(info.dwDoubleClick, 0u);

  // A structure too small for the flags is left alone, and still answered S_OK.
  DOCHOSTUIINFO small = {};
  // One byte short is enough to fail the size test. The flag value set next shares no bit with
  // 0x23, so a write would be noticed.
  small.cbSize = sizeof(small) - 1;
  small.dwFlags = 0x4000;
  EXPECT_EQ(site_->GetHostInfo(&small), S_OK);
  EXPECT_EQ(small.dwFlags, 0x4000u);
  EXPECT_EQ(site_->GetHostInfo(nullptr), S_OK);
}

TEST_F(WebViewTest, MenusKeysAndPageHooksKeepTheControlQuiet) {
  CDebugOutputCatcher output;
  POINT point = {10, 10};
  EXPECT_EQ(site_->ShowContextMenu(0, &point, nullptr, nullptr), S_OK) << "no context menu";
  MSG key = {};
  // The overload with three arguments belongs to IDocHostUIHandler. The one with two belongs to
  // IOleInPlaceFrame and answers E_NOTIMPL.
  EXPECT_EQ(site_->TranslateAccelerator(&key, nullptr, 0), S_OK) << "keys count as handled";
  LPOLESTR path = nullptr;
  EXPECT_EQ(site_->GetOptionKeyPath(&path, 0), S_FALSE);
  // The pointer value 1 is never dereferenced. It only marks the variable, so that the null found
  // after the call proves a write; the other out pointers below use the same trick.
  IDispatch* external = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(site_->GetExternal(&external), S_FALSE);
  EXPECT_EQ(external, nullptr);
  LPWSTR translated = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(site_->TranslateUrl(0, nullptr, &translated), S_FALSE);
  EXPECT_EQ(translated, nullptr);
  IDataObject* data = reinterpret_cast<IDataObject*>(1);
  EXPECT_EQ(site_->FilterDataObject(nullptr, &data), S_FALSE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(site_->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(site_->HideUI(), S_OK);
  EXPECT_EQ(site_->UpdateUI(), S_OK);
  EXPECT_EQ(site_->OnDocWindowActivate(TRUE), S_OK);
  EXPECT_EQ(site_->OnFrameWindowActivate(TRUE), S_OK);
  EXPECT_EQ(site_->ResizeBorder(nullptr, nullptr, TRUE), S_OK);

  IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
  // E_NOTIMPL here comes without a debugger line, which the check of the empty output at the end
  // depends on.
  EXPECT_EQ(site_->GetMoniker(0, 0, &moniker), E_NOTIMPL);
  EXPECT_EQ(moniker, nullptr);
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  EXPECT_EQ(site_->GetContainer(&container), E_NOINTERFACE);
  EXPECT_EQ(container, nullptr);
  EXPECT_EQ(site_->ShowObject(), S_OK);
  EXPECT_EQ(site_->SetClass(CLSID_WebBrowser), S_OK);
  EXPECT_EQ(site_->SetActiveObject(nullptr, nullptr), S_OK);
  EXPECT_EQ(site_->SetMenu(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(site_->SetStatusText(L"Done"), S_OK);
  EXPECT_EQ(site_->EnableModeless(FALSE), S_OK);
  EXPECT_EQ(site_->CanInPlaceActivate(), S_OK);
  EXPECT_EQ(site_->OnInPlaceActivate(), S_OK);
  EXPECT_EQ(site_->OnUIActivate(), S_OK);
  EXPECT_EQ(site_->OnUIDeactivate(FALSE), S_OK);
  EXPECT_EQ(site_->OnInPlaceDeactivate(), S_OK);
  EXPECT_EQ(site_->OnPosRectChange(nullptr), S_OK);
  HWND window = nullptr;
  // GetWindow is inherited through both the frame and the in-place site, so the call is made once
  // through each base. The variable is reset in between to prove that the second call writes it
  // too.
  EXPECT_EQ(static_cast<IOleInPlaceFrame*>(site_)->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host_->get());
  window = nullptr;
  EXPECT_EQ(static_cast<IOleInPlaceSite*>(site_)->GetWindow(&window), S_OK);
  EXPECT_EQ(window, host_->get());
  EXPECT_EQ(output.Take(), "") << "answered methods leave no debugger line";
}

TEST_F(WebViewTest, UnusedMethodsAnswerNotImplementedWithADebuggerLine) {
  CDebugOutputCatcher output;
  IStream* stream = nullptr;
  IStorage* storage = nullptr;
  IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
  MSG key = {};
  SIZE scroll = {};
  RECT border = {};
  // A braced list is evaluated from left to right, and each call leaves its own line in the
  // output.
  const HRESULT results[] = {
      site_->CreateStream(L"x", 0, 0, 0, &stream),
      site_->OpenStream(L"x", nullptr, 0, 0, &stream),
      site_->CreateStorage(L"x", 0, 0, 0, &storage),
      site_->OpenStorage(L"x", nullptr, 0, nullptr, 0, &storage),
      site_->CopyTo(0, nullptr, nullptr, nullptr),
      site_->MoveElementTo(L"x", nullptr, L"y", 0),
      site_->Commit(0),
      site_->Revert(),
      site_->EnumElements(0, nullptr, 0, nullptr),
      site_->DestroyElement(L"x"),
      site_->RenameElement(L"x", L"y"),
      site_->SetElementTimes(L"x", nullptr, nullptr, nullptr),
      site_->SetStateBits(0, 0),
      site_->Stat(nullptr, 0),
      static_cast<IOleInPlaceFrame*>(site_)->ContextSensitiveHelp(TRUE),
      site_->GetBorder(&border),
      site_->RequestBorderSpace(nullptr),
      site_->SetBorderSpace(nullptr),
      site_->InsertMenus(nullptr, nullptr),
      site_->RemoveMenus(nullptr),
      site_->TranslateAccelerator(&key, 0),
      site_->SaveObject(),
      site_->OnShowWindow(TRUE),
      site_->RequestNewObjectLayout(),
      site_->Scroll(scroll),
      site_->DiscardUndoState(),
      site_->DeactivateAndUndo(),
      site_->GetDropTarget(nullptr, &target),
  };
  std::string expected;
  for (HRESULT hr : results) {
    EXPECT_EQ(hr, E_NOTIMPL);
    // One line is expected per result, so a method that writes no line, or two, breaks the final
    // comparison.
    expected += kNotImplemented;
  }
  // GetDropTarget clears its out pointer even though it refuses the call.
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(output.Take(), expected);
}

TEST_F(WebViewTest, WindowContextIsTheHostsClientAreaWithTheSiteAsFrame) {
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {};
  info.cb = sizeof(info);
  // This handle and the count below are preset to non-zero values to show that both fields are
  // reset.
  info.haccel = reinterpret_cast<HACCEL>(1);
  info.cAccelEntries = 9;
  ASSERT_EQ(site_->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site_));
  // The returned frame pointer carries a reference that the caller has to release.
  EXPECT_EQ(Count(), 2u);
  frame->Release();
  EXPECT_EQ(document, nullptr);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, host_->get());
  EXPECT_EQ(info.haccel, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  RECT client;
  GetClientRect(host_->get(), &client);
  EXPECT_TRUE(EqualRect(&position, &client));
  EXPECT_TRUE(EqualRect(&clip, &client));

  EXPECT_EQ(site_->GetWindowContext(nullptr, &document, &position, &clip, &info), E_INVALIDARG);
  EXPECT_EQ(site_->GetWindowContext(&frame, &document, &position, nullptr, &info), E_INVALIDARG);
  EXPECT_EQ(site_->GetWindowContext(&frame, &document, &position, &clip, nullptr), E_INVALIDARG);
  // The size must match exactly here, whereas GetHostInfo also accepts a larger structure.
  info.cb = sizeof(info) - 8;
  EXPECT_EQ(site_->GetWindowContext(&frame, &document, &position, &clip, &info), E_INVALIDARG);
  // The refused calls took no reference, because the arguments are checked before the frame is
  // handed out.
  EXPECT_EQ(Count(), 1u);
}

}  // namespace
