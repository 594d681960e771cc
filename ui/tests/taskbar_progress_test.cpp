// The taskbar display's calls. Under Wine the system's taskbar list answers every call
// with success and never announces the button, so the calls are recorded here through
// a taskbar list of the test's own, and the system's object is checked to be made.
#include <gtest/gtest.h>
#include <windows.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "tests/helpers/recording_taskbar.h"
#include "ui/progress_operations.h"
#include "ui/taskbar_progress.h"

namespace {

using std::string;

// Drives the taskbar display through a recording list, so each test can compare the exact calls
// made. SetUp binds the display to a hidden window and the recorder, and the tests then alternate
// progress calls with the announcement message, reading the record through Take. The display keeps
// its state and value while it is not ready and sends them when Announce delivers the button's
// message. TearDown releases the display before it checks the recorder's reference count.
class TaskbarDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    // ASSERT ends SetUp here on failure, since the tests read the display's fields directly.
    ASSERT_EQ(CreateTaskbarProgressFor(window_, &list_, &taskbar_), S_OK);
    announcement_ = RegisterWindowMessageA("TaskbarButtonCreated");
  }
  void TearDown() override {
    ReleaseTaskbarProgress(taskbar_);
    EXPECT_EQ(list_.refs, 0) << "released once";
    DestroyWindow(window_);
  }
  bool Announce() { return OnTaskbarMessage(taskbar_, window_, announcement_); }

  HWND window_ = nullptr;
  CRecordingTaskbar list_;
  TaskbarProgress* taskbar_ = nullptr;
  UINT announcement_ = 0;
};

TEST_F(TaskbarDisplay, NothingIsCalledBeforeTheAnnouncementButTheStateIsKept) {
  ProgressSetValue(nullptr, taskbar_, 40, 100);
  EXPECT_EQ(list_.Take(), "");
  EXPECT_EQ(taskbar_->state, TBPF_NORMAL);
  EXPECT_FALSE(OnTaskbarMessage(taskbar_, window_, WM_USER)) << "any other message";
  EXPECT_FALSE(OnTaskbarMessage(taskbar_, GetDesktopWindow(), announcement_)) << "another window's button";
  EXPECT_TRUE(Announce());
  // The kept state goes out before the value: 40 of 100 was set before the announcement and is
  // replayed by it.
  EXPECT_EQ(list_.Take(), "state 2, value 40/100");
  ProgressSetValue(nullptr, taskbar_, 41, 100);
  EXPECT_EQ(list_.Take(), "value 41/100") << "the state is already normal";
}

TEST_F(TaskbarDisplay, AnnouncementShowsTheKeptStateAsItWas) {
  EXPECT_TRUE(Announce());
  EXPECT_EQ(list_.Take(), "") << "nothing to show yet";
  ProgressSetValue(nullptr, taskbar_, 30, 100);
  ProgressError(nullptr, taskbar_);
  // Take also empties the record, so the next check sees just the calls made by the announcement.
  list_.Take();
  EXPECT_TRUE(Announce());
  EXPECT_EQ(list_.Take(), "state 4, value 30/100") << "the error with its value";
  ProgressIndeterminate(nullptr, taskbar_);
  list_.Take();
  EXPECT_TRUE(Announce());
  EXPECT_EQ(list_.Take(), "state 1") << "indeterminate shows no old value";
  ProgressReset(nullptr, taskbar_);
  // The reset itself sends state 0; an announcement after it has nothing to replay, hence the
  // empty record below.
  EXPECT_EQ(list_.Take(), "state 0");
  EXPECT_TRUE(Announce());
  EXPECT_EQ(list_.Take(), "");
}

TEST_F(TaskbarDisplay, FailingCallSwitchesTheDisplayOffUntilTheNextAnnouncement) {
  EXPECT_TRUE(Announce());
  // The first call of the update, the state, now fails, which clears ready and leaves out the
  // value 10/100.
  list_.answer = E_FAIL;
  ProgressSetValue(nullptr, taskbar_, 10, 100);
  EXPECT_EQ(list_.Take(), "state 2") << "the value is not sent after the failure";
  EXPECT_FALSE(taskbar_->ready);
  // This value is recorded in the display though no call is made, so the announcement below sends
  // 20/100, not 10/100.
  ProgressSetValue(nullptr, taskbar_, 20, 100);
  EXPECT_EQ(list_.Take(), "");
  list_.answer = S_OK;
  EXPECT_TRUE(Announce());
  EXPECT_EQ(list_.Take(), "state 2, value 20/100");
  ProgressSetValue(nullptr, taskbar_, 0, 0);
  EXPECT_EQ(list_.Take(), "state 1") << "a total of 0 is indeterminate";
}

TEST_F(TaskbarDisplay, ReleaseClearsTheButtonWhenReady) {
  EXPECT_TRUE(Announce());
  ProgressSetValue(nullptr, taskbar_, 10, 100);
  list_.Take();
  ReleaseTaskbarProgress(taskbar_);
  // Nulled so that TearDown does not release the same display a second time.
  taskbar_ = nullptr;
  EXPECT_EQ(list_.Take(), "state 0");
}

TEST(SystemTaskbar, ListObjectIsMadeAndItsCallsSucceed) {
  // COM has to be initialized on this thread before the system's list object can be made, and stay
  // so until the display has released it.
  CoInitialize(nullptr);
  HWND window = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  TaskbarProgress* taskbar = nullptr;
  EXPECT_EQ(CreateTaskbarProgress(window, &taskbar), S_OK);
  ASSERT_NE(taskbar, nullptr);
  EXPECT_TRUE(OnTaskbarMessage(taskbar, window, RegisterWindowMessageA("TaskbarButtonCreated")));
  ProgressSetValue(nullptr, taskbar, 50, 100);
  ProgressError(nullptr, taskbar);
  EXPECT_TRUE(taskbar->ready) << "every call succeeded (Wine shows nothing of them)";
  ReleaseTaskbarProgress(taskbar);
  DestroyWindow(window);
  CoUninitialize();
}

}  // namespace
