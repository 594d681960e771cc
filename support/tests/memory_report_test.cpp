// The memory report box of a real process, as a user sees it.
#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/message_box.h"
#include "tests/helpers/test_env.h"

namespace {

struct REPORTCASE {
  const char* mode;
  const char* icon;
  const char* line;  // a line the report must hold
};

TEST(MemoryReport, ShownAtExitWithTheFiguresAndItsIcon) {
  // In "leak" mode the probe keeps its single 10-byte block. In "null-free" mode it frees the
  // block and then frees null once, which is misuse without a leak and so brings the milder icon.
  const REPORTCASE cases[] = {
      {"leak", "error", "- 10(+20) bytes, 1 chunks allocated\r\n"},
      {"null-free", "information", "- 0 attempts to allocate zero bytes, 1 NULL frees\r\n"},
  };
  std::string probe = BinaryPath("support\\memory_report_probe.exe");
  for (const REPORTCASE& c : cases) {
    SCOPED_TRACE(c.mode);
    HANDLE process = nullptr;
    DWORD id = 0;
    ASSERT_TRUE(StartProcess("\"" + probe + "\" " + c.mode, nullptr, &process, &id));
    MESSAGEBOXSEEN box;
    bool seen = WaitForMessageBox(id, "RevEre Memory Report", 20000, &box);
    // The probe cannot end while its box is open, so the button is pressed before the wait. The
    // check of seen comes only after the handle is closed, because a failed ASSERT leaves the
    // function.
    if (seen) PressMessageBoxButton(box.window, IDOK);
    // Starting at 1 keeps a failed wait from looking like a clean exit.
    DWORD code = 1;
    EXPECT_TRUE(WaitExitCode(process, 20000, &code));
    CloseHandle(process);
    ASSERT_TRUE(seen);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(box.icon, c.icon);
    EXPECT_EQ(box.text.rfind("Stats for ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(c.line), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("\r\n- DEADF00D = DEADF00D"), std::string::npos) << box.text;
  }
}

TEST(MemoryReport, NotShownWhenEverythingWasFreed) {
  std::string probe = BinaryPath("support\\memory_report_probe.exe");
  EXPECT_EQ(RunProcess("\"" + probe + "\" clean", nullptr, 20000), 0);
}

}  // namespace
