// The media host on a plain child window: its ownership rules and the renderer calls,
// with the looping clip played through whatever renderer the system offers.
#include <gtest/gtest.h>

#include "media/media_placement.h"
#include "media/mp_view.h"
#include "media/tests/media_test_support.h"
#include "support/charset.h"
#include "support/system.h"

namespace {

// A child of the parent's colour, as the media window would be: nothing else paints.
HWND CreatePlainChild(HWND parent, int w, int h) {
  // Made once and kept for the life of the process, because the registered window class goes on
  // using it.
  static HBRUSH brush = CreateSolidBrush(kParentColour);
  WNDCLASSEXA wc = {};
  // The size has to be set before GetClassInfoExA as well as before RegisterClassExA.
  wc.cbSize = sizeof(wc);
  // The class stays registered after the first test; registering the same name again would fail,
  // so later tests skip this.
  if (!GetClassInfoExA(GetModuleHandleA(nullptr), "TovanelTestChild", &wc)) {
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = brush;
    wc.lpszClassName = "TovanelTestChild";
    RegisterClassExA(&wc);
  }
  // DefWindowProcA erases with the class brush, so whatever the video does not cover reads as
  // Shown::Parent.
  return CreateWindowExA(0, "TovanelTestChild", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, w, h, parent,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

class MpViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    parent_ = new CTestParentWindow(80, 80, 320, 240, kParentColour);
    child_ = CreatePlainChild(parent_->get(), 320, 240);
  }
  void TearDown() override {
    // The windows go before CoUninitialize, the child before the parent that would otherwise
    // destroy it.
    DestroyWindow(child_);
    delete parent_;
    CoUninitialize();
  }
  HRESULT Open(const char* clip) {
    BSTR file = AnsiToBstr(ClipPath(clip).c_str());
    HRESULT hr = MpViewOpen(child_, file);
    // The string is freed as soon as the call returns, so the host must not count on it while the
    // clip plays.
    SysFreeString(file);
    return hr;
  }

  CTestParentWindow* parent_ = nullptr;
  HWND child_ = nullptr;
};

TEST_F(MpViewTest, OperationsNeedTheWindowsOwnHost) {
  // With no host attached the window itself is refused, which gives E_INVALIDARG and not the
  // E_FAIL seen further down.
  EXPECT_EQ(MpViewPlay(child_), E_INVALIDARG);
  EXPECT_EQ(MpViewSetLoop(child_, true), E_INVALIDARG);
  EXPECT_EQ(MpViewDetach(child_), E_INVALIDARG);
  EXPECT_EQ(MpViewAttach(nullptr), E_INVALIDARG);

  ASSERT_EQ(MpViewAttach(child_), S_OK);
  // Another window carrying the same host is refused: the host names its window.
  HWND other = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 10, 10, parent_->get(), nullptr, nullptr, nullptr);
  // The host is found through the window's user data, so copying the value makes the other window
  // appear to carry it.
  SetWindowLongPtrA(other, GWLP_USERDATA, GetWindowLongPtrA(child_, GWLP_USERDATA));
  EXPECT_EQ(MpViewSetScaleMode(other, MPSCALE_FIT), E_INVALIDARG);
  EXPECT_EQ(MpViewPause(other), E_INVALIDARG);
  // Takes the borrowed value back before the window goes; the host still belongs to child_.
  SetWindowLongPtrA(other, GWLP_USERDATA, 0);
  DestroyWindow(other);

  EXPECT_EQ(MpViewSetAutoStart(child_, true), S_OK);
  EXPECT_EQ(MpViewSetFlags(child_, 3, 1), S_OK);
  // Nothing open: every renderer call fails.
  EXPECT_EQ(MpViewPlay(child_), E_FAIL);
  // E_FAIL means that the host was accepted but has no renderer to pass the call to.
  EXPECT_EQ(MpViewPause(child_), E_FAIL);
  EXPECT_EQ(MpViewStop(child_), E_FAIL);
  EXPECT_EQ(MpViewPaint(child_, nullptr), E_FAIL);
  EXPECT_EQ(MpViewDisplayModeChanged(child_), E_FAIL);
  EXPECT_EQ(MpViewDetach(child_), S_OK);
  // Detaching clears the user data, which is why the second call finds no host.
  EXPECT_EQ(GetWindowLongPtrA(child_, GWLP_USERDATA), 0);
  EXPECT_EQ(MpViewDetach(child_), E_INVALIDARG);
}

TEST_F(MpViewTest, OpenWithoutAutoStartShowsNothingUntilPlay) {
  ASSERT_EQ(MpViewAttach(child_), S_OK);
  MpViewSetScaleMode(child_, MPSCALE_STRETCH);
  ASSERT_EQ(Open("loop.mp4"), S_OK);
  EXPECT_EQ(ShownOverTime(*parent_, 160, 120, 600), "parent");
  ASSERT_TRUE(SUCCEEDED(MpViewPlay(child_)));
  EXPECT_EQ(ShownOverTime(*parent_, 160, 120, 600, "red").substr(0, 3), "red");
  EXPECT_EQ(MpViewDetach(child_), S_OK);
}

TEST_F(MpViewTest, ADamagedFileOpensNothing) {
  ASSERT_EQ(MpViewAttach(child_), S_OK);
  MpViewSetAutoStart(child_, true);
  HRESULT hr = Open("damaged.mp4");
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // A failed opening leaves the host attached but empty: playing gives E_FAIL, and detaching still
  // succeeds.
  EXPECT_EQ(MpViewPlay(child_), E_FAIL);
  EXPECT_EQ(ShownOverTime(*parent_, 160, 120, 300), "parent");
  EXPECT_EQ(MpViewDetach(child_), S_OK);
}

TEST_F(MpViewTest, FitModePlacesTheVideoInsideTheWindow) {
  // 4:3 video in a 320 x 120 window: 160 x 120 in the middle, the sides untouched.
  SetWindowPos(child_, nullptr, 0, 0, 320, 120, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_EQ(MpViewAttach(child_), S_OK);
  MpViewSetScaleMode(child_, MPSCALE_FIT);
  MpViewSetAutoStart(child_, true);
  ASSERT_TRUE(SUCCEEDED(Open("loop.mp4")));  // S_FALSE while the graph starts
  // Waited for: the first (red) frame in the middle, then the sides are read.
  EXPECT_TRUE(PumpUntil(5000, [&] { return Classify(parent_->ScreenPixel(160, 60)) == Shown::Red; }));
  EXPECT_EQ(Classify(parent_->ScreenPixel(20, 60)), Shown::Parent);
  EXPECT_EQ(Classify(parent_->ScreenPixel(300, 60)), Shown::Parent);
  EXPECT_EQ(MpViewDetach(child_), S_OK);
}

// Has the signature of MFStartup and fails at once, which sends the opening on to DirectShow.
HRESULT WINAPI NoMediaFoundation(ULONG, DWORD) { return E_NOTIMPL; }

TEST_F(MpViewTest, WithoutMediaFoundationDirectShowPlays) {
  PFNMFSTARTUP saved = g_pfnMFStartup;
  g_pfnMFStartup = NoMediaFoundation;  // as on a system without mfplat.dll
  ASSERT_EQ(MpViewAttach(child_), S_OK);
  MpViewSetAutoStart(child_, true);
  MpViewSetScaleMode(child_, MPSCALE_STRETCH);
  EXPECT_TRUE(SUCCEEDED(Open("loop.mp4")));
  std::string seen = ShownOverTime(*parent_, 160, 120, 5000, "red");
  EXPECT_NE(seen.find("red"), std::string::npos) << seen;
  EXPECT_EQ(MpViewDetach(child_), S_OK);
  g_pfnMFStartup = saved;
}

}  // namespace
