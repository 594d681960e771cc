/*
 * Checks the patch rename list: which names are accepted, how entries are applied in order, and
 * that no file is lost. The fixture makes a game folder inside a temporary folder and turns it
 * into the current directory, so plain names in the tests are files of the game folder while
 * folder_.File reaches the level above. The list itself is loaded from an INI file on that upper
 * level.
 */
#include "config/rename_list.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_init.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

// Two dots are refused as a whole path component, with either slash around them, while "a..b"
// passes as an ordinary name. A colon rules out both a drive and a named stream, and a leading
// slash or an empty name is refused as well.
TEST(RenameList, NamesThatLeaveTheGameFolderAreRefused) {
  struct CASE {
    const char* name;
    bool allowed;
  } cases[] = {
      {"data.grf", true},       {"sub\\file.txt", true},  {"a..b", true},
      {"..\\x", false},         {"a\\..\\b", false},      {"a\\..", false},
      {"../x", false},          {"a/../b", false},        {"\\x", false},
      {"/x", false},            {"C:\\x", false},         {"file.txt:stream", false},
      {"..", false},            {"", false},
  };
  for (const CASE& c : cases) EXPECT_EQ(IsRenameNameAllowed(c.name), c.allowed) << c.name;
}

class RenameListTest : public ::testing::Test {
 protected:
  RenameListTest() : folder_("rename") {}
  void SetUp() override {
    // The current directory belongs to the whole process, so it is kept here for TearDown to
    // restore.
    GetCurrentDirectoryA(sizeof(previous_), previous_);
    CreateDirectoryA(folder_.File("game").c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.File("game").c_str()));
  }
  void TearDown() override {
    // Must come before folder_ is destroyed: Windows does not remove a directory that is a
    // process's current one.
    SetCurrentDirectoryA(previous_);
    ConfigRelease();
  }
  // The configuration holds these entries of the rename list.
  bool LoadRenames(const string& entries) {
    string config = folder_.File("renames.ini");
    if (!WriteWholeFile(config, "[Loriat.PatchRenameList]\r\n" + entries)) return false;
    // Two of the three places stay null, so the file just written is the only one named.
    CONFIGPLACES places = {nullptr, nullptr, config.c_str()};
    return ConfigInitFrom(places);
  }
  CTestFolder folder_;
  char previous_[MAX_PATH] = "";
};

bool ListRename(uint32_t number, const char* from, const char* to, void* user) {
  *static_cast<string*>(user) += std::to_string(number) + ":" + from + ">" + to + ";";
  return true;
}

TEST_F(RenameListTest, RenamesInOrderAndSkipsWhatIsRefusedOrMissing) {
  ASSERT_TRUE(WriteWholeFile("a.txt", "A"));
  ASSERT_TRUE(WriteWholeFile("b.txt", "B"));
  ASSERT_TRUE(WriteWholeFile("old.txt", "previous"));
  ASSERT_TRUE(WriteWholeFile("c.txt", "C"));
  ASSERT_TRUE(WriteWholeFile(folder_.File("outside.txt"), "keep"));
  ASSERT_TRUE(LoadRenames("a.txt=a2.txt\r\n"
                          "b.txt=old.txt\r\n"
                          "missing.txt=m.txt\r\n"
                          "c.txt=..\\c.txt\r\n"
                          "..\\outside.txt=inside.txt\r\n"
                          "a2.txt=a3.txt\r\n"));
  string listed;
  // Listing reports the entries as written, numbered from 0, including those that applying will
  // refuse.
  EnumeratePatchRenames(ListRename, &listed);
  EXPECT_EQ(listed, "0:a.txt>a2.txt;1:b.txt>old.txt;2:missing.txt>m.txt;3:c.txt>..\\c.txt;"
                    "4:..\\outside.txt>inside.txt;5:a2.txt>a3.txt;");

  // The three are a.txt to a2.txt, b.txt over old.txt, and a2.txt to a3.txt, which finds its
  // source only because the first entry has already run. missing.txt does not exist, and the two
  // entries with ".." are refused without stopping the rest.
  EXPECT_EQ(ApplyPatchRenameList(), 3u);
  string text;
  EXPECT_TRUE(ReadWholeFile("a3.txt", &text));
  EXPECT_EQ(text, "A");
  EXPECT_TRUE(ReadWholeFile("old.txt", &text));
  EXPECT_EQ(text, "B") << "an existing target is replaced";
  EXPECT_EQ(GetFileAttributesA("b.txt"), INVALID_FILE_ATTRIBUTES);
  // A refused entry must leave its source in place and create no target, whether the name leads
  // out of the game folder or into it.
  EXPECT_NE(GetFileAttributesA("c.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(folder_.File("c.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA(folder_.File("outside.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("inside.txt"), INVALID_FILE_ATTRIBUTES);
}

// Entries whose two names are one file, and a move whose source another program
// holds open: every file keeps its name and its content.
TEST_F(RenameListTest, NeverDestroysAFile) {
  ASSERT_TRUE(WriteWholeFile("Data.grf", "archive"));
  ASSERT_TRUE(WriteWholeFile("a.txt", "A"));
  ASSERT_TRUE(WriteWholeFile("b.txt", "B"));
  ASSERT_TRUE(WriteWholeFile("held.txt", "held"));
  ASSERT_TRUE(WriteWholeFile("target.txt", "target"));
  // In the first three entries both names mean one file on Windows: they differ in letter case, in
  // a leading ".\", or in a trailing dot that Win32 drops. Clearing the target before the move
  // would delete the source itself.
  ASSERT_TRUE(LoadRenames("Data.grf=data.grf\r\n"
                          ".\\a.txt=a.txt\r\n"
                          "b.txt.=b.txt\r\n"
                          "held.txt=target.txt\r\n"));
  // Held without delete sharing, as a running program or a scanner may hold it.
  HANDLE held = CreateFileA("held.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The open handle allows reading but blocks the rename of held.txt, so target.txt may not be
  // given up before the move has succeeded.
  uint32_t renamed = ApplyPatchRenameList();
  CloseHandle(held);
  EXPECT_EQ(renamed, 0u);
  struct {
    const char* name;
    const char* content;
  } expected[] = {{"Data.grf", "archive"}, {"a.txt", "A"}, {"b.txt", "B"},
                  {"held.txt", "held"},    {"target.txt", "target"}};
  for (const auto& e : expected) {
    string text;
    EXPECT_TRUE(ReadWholeFile(e.name, &text)) << e.name;
    EXPECT_EQ(text, e.content) << e.name;
  }
}

}  // namespace
