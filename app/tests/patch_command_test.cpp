// tovanel-tool patch as an operator reads its failures: the system's text stands beside
// the system's codes only; the handlers' own codes are told in the tool's words.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "patcher/tests/test_servers.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

string ArchiveFixture(const char* relative) {
  return BinaryPath((string("patcher\\handlers\\archive_fixtures\\") + relative).c_str());
}

TEST(PatchCommand, AddsTheSystemsTextOnlyToTheSystemsCodes) {
  ASSERT_NE(TestServerPort(TestServer::Http), 0u) << "nginx fixture not running";
  struct CASE {
    const char* what;
    const char* file;     // served as the only patch
    const char* fixture;  // its bytes, an archive fixture; null: plain text
    bool folderInTheWay;  // a folder of the file's name in the game folder
    const char* expected;
    const char* unexpected;
  } cases[] = {
      // The handler's own code 0x53 is no Windows error 83 ("Int24 failure.").
      {"archive entry name that leaves the folder", "evil.zip", "zip\\evil_0.zip", false,
       "Failed to process ../evil.txt (53): an entry's name would leave the game folder", "Int24"},
      {"Windows error of a file that cannot be made", "plain.txt", nullptr, true,
       "Failed to create plain.txt (error 5: ", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    string served = string("tool-codes/") + c.file;
    ServedFolder("tool-codes");
    string bytes = "patched\r\n";
    if (c.fixture) {
      ASSERT_TRUE(ReadWholeFile(ArchiveFixture(c.fixture), &bytes)) << c.fixture;
    }
    ASSERT_TRUE(WriteServedFile(served, bytes));
    ASSERT_TRUE(WriteServedFile("tool-codes/list.txt", string("1 ") + c.file + "\n"));

    CTestFolder game("tool-codes");
    ASSERT_TRUE(WriteWholeFile(game.File("codes.inf"), string(4, '\0')));
    if (c.folderInTheWay) {
      ASSERT_TRUE(CreateDirectoryA(game.File(c.file).c_str(), nullptr));
    }
    ASSERT_TRUE(WriteWholeFile(game.File("codes.ini"),
                               "[Loriat.Patchers.MAIN]\r\nInfFile=codes.inf\r\nPakFile=data.grf\r\nWebList=list.txt\r\n"
                               "WebPath=/tool-codes/\r\nWebSite=" + TestServerHost(TestServer::Http) +
                               "\r\nWebProt=http\r\n"));
    string output;
    EXPECT_EQ(RunProcess("\"" + BinaryPath("app\\tovanel-tool.exe") + "\" patch \"" + game.File("codes.ini") + "\" \"" +
                             game.Path() + "\"",
                         nullptr, 60000, &output),
              1);
    EXPECT_NE(output.find(c.expected), string::npos) << output;
    if (c.unexpected) {
      EXPECT_EQ(output.find(c.unexpected), string::npos) << output;
    }
  }
}

}  // namespace
