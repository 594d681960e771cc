#include "config/developer_dump.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "config/profile_backend.h"
#include "tests/helpers/test_env.h"

namespace {

// What WriteDeveloperDump writes for the store into a file; the store is released.
void DumpOf(CConfigStore* store, const char* folderName, std::string* text) {
  CTestFolder folder(folderName);
  std::string path = folder.File("dump.ini");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteDeveloperDump(store, file));
  CloseHandle(file);
  store->Release();
  ASSERT_TRUE(ReadWholeFile(path, text));
}

TEST(DeveloperDump, ListsLiveSectionsAndKeysWithoutReservedOnes) {
  CConfigStore store;
  store.Init(&g_profileBackend);
  ASSERT_TRUE(store.Set("Loriat", "FontSize", "9"));
  ASSERT_TRUE(store.Set("Loriat", "_MiscInfoLastAgreed", "1"));
  ASSERT_TRUE(store.Set("Loriat", "Gone", "x"));
  ASSERT_TRUE(store.Set("Loriat.Patchers.MAIN", "InfFile", "main.inf"));
  ASSERT_TRUE(store.Set("Dropped", "K", "v"));
  store.Delete("Loriat", "Gone");
  store.DeleteSection("Dropped");

  std::string text;
  ASSERT_NO_FATAL_FAILURE(DumpOf(&store, "dump", &text));
  EXPECT_EQ(text,
            "; Tovanel, Version 2.19.0.492\r\n; Developer Configuration Dump\r\n;\r\n\r\n"
            "; -*- \xEF\xBC\xB5\xEF\xBC\xB4\xEF\xBC\xA6\xEF\xBC\x8D\xEF\xBC\x98 -*-\r\n\r\n"
            "[Loriat]\r\nFontSize=9\r\n; End of section: Loriat\r\n"
            "[Loriat.Patchers.MAIN]\r\nInfFile=main.inf\r\n; End of section: Loriat.Patchers.MAIN\r\n");
}

// Whoever prepares the launcher compares the fingerprint with the SHA-256 of their own
// public key (this one openssl made; sha256sum gave its fingerprint).
TEST(DeveloperDump, ShowsTheSignatureKeysFingerprintBesideIt) {
  const char key[] =
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEXT3Hhc+JKH6KIMs0DzIbX0nCWebevbcGuJF/Nx4I2m2xFKZJeH91nyWge2lW5ojD5Wg5hEAk01E9K1uYYDF08g==";
  struct CASE {
    const char* value;
    const char* comment;
  } cases[] = {
      {key, "; fingerprint (SHA-256 of the key): 3bb757445df93a4300793e939df3f822ea2a443368fa026521baa3e6aa1b6267\r\n"},
      {"not a key", "; not a valid P-256 public key: not one line of base64\r\n"},
      {"", ""},
  };
  for (const CASE& c : cases) {
    CConfigStore store;
    store.Init(&g_profileBackend);
    ASSERT_TRUE(store.Set("Loriat", "PatchSignatureKey", c.value));
    std::string text;
    ASSERT_NO_FATAL_FAILURE(DumpOf(&store, "dump-key", &text));
    std::string expected = std::string("[Loriat]\r\nPatchSignatureKey=") + c.value + "\r\n" + c.comment +
                           "; End of section: Loriat\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
}

TEST(DeveloperDump, IsOpenedWithTheDefaultVerbAndMask0x100) {
  SHELLEXECUTEINFOA info;
  // A non-zero pattern, so that a field the function forgets to set fails the null checks below.
  memset(&info, 0xA5, sizeof(info));
  MakeDeveloperDumpRequest("C:\\temp\\~dev0001.ini", &info);
  EXPECT_EQ(info.cbSize, sizeof(info));
  EXPECT_EQ(info.fMask, 0x100u);
  EXPECT_EQ(info.hwnd, nullptr);
  EXPECT_EQ(info.lpVerb, nullptr);
  EXPECT_STREQ(info.lpFile, "C:\\temp\\~dev0001.ini");
  EXPECT_EQ(info.lpParameters, nullptr);
  EXPECT_EQ(info.lpDirectory, nullptr);
  EXPECT_EQ(info.nShow, SW_SHOWNORMAL);
}

}  // namespace
