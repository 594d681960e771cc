#include "support/path.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

TEST(HasParentReference, Cases) {
  // Two dots count only as a whole component with a backslash on at least one side, so a bare ".."
  // and names such as a..b do not.
  struct { const char* name; bool climbs; } cases[] = {
      {"..\\a", true}, {"a\\..\\b", true}, {"a\\..", true},
      {"a..b", false}, {"..", false},      {"a\\b", false}, {"..a\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasParentReference(c.name), c.climbs) << c.name;
}

TEST(ObjectName, GlobalLowerCaseWithoutBackslashes) {
  char name[64];
  ASSERT_TRUE(ObjectName("C:\\Game\\Launcher.exe", true, name, sizeof(name)));
  EXPECT_STREQ(name, "Global\\c:!game!launcher.exe");
  ASSERT_TRUE(ObjectName("C:\\A", false, name, sizeof(name)));
  EXPECT_STREQ(name, "c:!a");
  // The name would need 22 bytes: 7 for the prefix, 14 for the path and the terminator. With 12
  // the call fails.
  EXPECT_FALSE(ObjectName("C:\\a-long-path", true, name, 12));
}

TEST(JoinPath, TurnsTheSlashesAfterTheFolderAndRefusesWhatDoesNotFit) {
  struct CASE {
    const char* folder;
    const char* relative;
    const char* suffix;
    size_t size;
    const char* joined;  // null: refused
  } cases[] = {
      {"C:\\game", "data/sub/a.txt", "", 64, "C:\\game\\data\\sub\\a.txt"},
      {"C:\\web", "list.txt", ".sha256/x", 64, "C:\\web\\list.txt.sha256\\x"},
      {"C:/game", "a", "", 64, "C:/game\\a"},  // the folder is left as it is
      {"C:\\game", "a.txt", "", 14, "C:\\game\\a.txt"},
      {"C:\\game", "a.txt", "", 13, nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.relative);
    char out[64];
    EXPECT_EQ(JoinPath(c.folder, c.relative, c.suffix, out, c.size), c.joined != nullptr);
    if (c.joined) {
      EXPECT_STREQ(out, c.joined);
    }
  }
}

TEST(ModulePath, ReplacesNameOrExtension) {
  char path[MAX_PATH];
  // With a null name the module's own name stays and only its extension changes. A name without an
  // extension argument is used whole, and both together are joined by a dot.
  ASSERT_TRUE(ModulePath(nullptr, path, sizeof(path), nullptr, "bini"));
  const char* dot = strrchr(path, '.');
  ASSERT_NE(dot, nullptr);
  EXPECT_STREQ(dot, ".bini");
  ASSERT_TRUE(ModulePath(nullptr, path, sizeof(path), "tovanel.new", nullptr));
  EXPECT_STREQ(strrchr(path, '\\'), "\\tovanel.new");
  ASSERT_TRUE(ModulePath(nullptr, path, sizeof(path), "user", "ini"));
  EXPECT_STREQ(strrchr(path, '\\'), "\\user.ini");
  char tiny[8];
  EXPECT_FALSE(ModulePath(nullptr, tiny, sizeof(tiny), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

}  // namespace
