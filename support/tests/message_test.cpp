// The message boxes of the launcher, shown from a second thread of the test and
// worked from the first as a user would.
#include "support/message.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "resources/resource_ids.h"
#include "tests/helpers/message_box.h"

namespace {

using std::string;

struct SHOWN {
  MESSAGEBOXSEEN box;
  bool found = false;
  int result = 0;
};

// Runs show() on its own thread, finds its box and presses button.
template <class Show>
SHOWN ShowAndPress(Show show, int button) {
  SHOWN shown;
  std::thread thread([&] { shown.result = show(); });
  shown.found = WaitForMessageBox(GetCurrentProcessId(), "Tovanel", 10000, &shown.box);
  if (shown.found) PressMessageBoxButton(shown.box.window, button);
  thread.join();
  return shown;
}

TEST(Message, TextsAndIdsWithTheTitleAsCaption) {
  SHOWN shown = ShowAndPress([] { return ShowMessage(nullptr, MessageId(IDS_CONFIG_INIT_FAILED), MB_ICONERROR); }, IDOK);
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.box.caption, "Tovanel");
  EXPECT_EQ(shown.box.text, "Failed to initialize configuration.");
  EXPECT_EQ(shown.result, IDOK);

  shown = ShowAndPress([] { return ShowMessageFormat(nullptr, MB_OK, MessageId(IDS_PATCH_PARSE_FAILED), "list.txt", 7u); }, IDOK);
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.box.text, "Failed to parse list.txt on line 7");

  shown = ShowAndPress([] { return ShowErrorFormat(nullptr, "%s", string(3000, 'x').c_str()); }, IDOK);
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.box.text, string(1023, 'x')) << "formatted text is cut to 1,023 characters";
}

TEST(Message, OutOfMemoryAsksToRetry) {
  SHOWN shown = ShowAndPress([] { return OnOutOfMemory(1044, 1024, nullptr, nullptr); }, IDRETRY);
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.box.text, "Failed to allocate 1024+20 bytes of memory.");
  EXPECT_EQ(shown.result, MEMFAIL_RETRY);
  shown = ShowAndPress([] { return OnOutOfMemory(1044, 1024, nullptr, nullptr); }, IDCANCEL);
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.result, MEMFAIL_GIVE_UP);
}

}  // namespace
