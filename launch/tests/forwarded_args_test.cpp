// The launcher's own arguments passed on to the client, by index and by name, with
// the developer-mode boxes of selectors that forward nothing.
#include "launch/forwarded_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/tests/login_fixture.h"
#include "support/allocator.h"

namespace {

using std::string;
using std::vector;

struct FORWARDCASE {
  const char* commandLine;
  const char* selectors;
  bool devMode;
  const char* forwarded;   // null: no text at all
  vector<string> boxes;    // texts of the developer-mode boxes, in order
};

string Box(char rune, unsigned code) {
  char text[128];
  snprintf(text, sizeof(text), "Failed to process external arguments (rune=%c, code=%08X).", rune, code);
  return text;
}

TEST(ForwardedArguments, SelectorsByIndexAndName) {
  const char* game = "\"C:\\Game Folder\\tovanel.exe\" -server eu -tovanel:noui -port 7000";
  const FORWARDCASE cases[] = {
      // Index 0 and a name: the path, the name and its value, each followed by a blank.
      {game, "0;-server", false, "C:\\Game Folder\\tovanel.exe -server eu ", {}},
      // "-tovanel:" switches do not count, also not for positions.
      {game, "4;-port", false, "7000 -port 7000 ", {}},
      {game, "-server;-server", false, "-server eu -server eu ", {}},
      // Index 5 with two arguments left: nothing, and rune N in developer mode only.
      {"tovanel.exe a b", "5", false, "", {}},
      {"tovanel.exe a b", "5", true, "", {Box('N', 0)}},
      // A name given last has no value (V); a missing name (K); the code is the position.
      {game, "1;-port;-missing;7000", true, "-server -port 7000 ", {Box('K', 2), Box('N', 3)}},
      {"tovanel.exe -flag", "-flag", true, "", {Box('V', 0)}},
      // The launcher's path is no name; a trailing ";" makes one empty selector.
      {"tovanel.exe x", "tovanel.exe;0;", true, "tovanel.exe ", {Box('K', 0), Box('K', 2)}},
      {game, "", false, nullptr, {}},
      {"tovanel.exe -big 99999999999", "99999999999", false, "", {}},
  };
  CLoginWindow window;
  for (const FORWARDCASE& c : cases) {
    SCOPED_TRACE(string(c.commandLine) + " / " + c.selectors);
    string keys = string("ExternalArgs=") + c.selectors + "\r\n" + (c.devMode ? "DevMode=1730526148\r\n" : "");
    CTestConfig config("forwarded-args", keys);
    ASSERT_TRUE(config.ok());
    char* text = reinterpret_cast<char*>(1);
    CBoxWatcher watcher;
    bool ok = BuildForwardedArgumentsFrom(window.get(), c.commandLine, &text);
    const vector<MESSAGEBOXSEEN>& boxes = watcher.Stop();
    EXPECT_TRUE(ok);
    if (c.forwarded) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.forwarded);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    Free(text);
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, c.boxes[i]);
      EXPECT_EQ(boxes[i].icon, "error");
    }
  }
}

}  // namespace
