/*
 * Checks the configuration store on two kinds of backend: a recorder that turns writes into text
 * lines, and the profile backend working on real INI files in a temporary folder. The recorder
 * answers reads as empty, so those tests fill the store through Set or Merge and judge Save by the
 * recorded lines. The recorder's list and failure switch are globals, which SetUp resets before
 * each test on it. Both fixtures compare the allocator's block count before and after a test, so a
 * store has to be released before the second count is taken.
 */
#include "config/config_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/profile_backend.h"
#include "config/tests/config_test_util.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;
using std::vector;

// A backend that keeps a list of writes, to see exactly what Save sends.
vector<string> g_writes;
// While true, RecWrite refuses and records nothing, which lets a test make Save fail and then
// succeed on the same store.
bool g_failWrites = false;

bool RecOpen(const char*, CONFIGSOURCE* out) {
  *out = &g_writes;
  return true;
}
bool RecWrite(CONFIGSOURCE, const char* section, const char* key, const char* value) {
  if (g_failWrites) return false;
  // A null is spelled out as a marker, so a deletion can be told from writing an empty value. A
  // null value deletes the key; a null key together with a null value deletes the whole section.
  g_writes.push_back(string(section) + "/" + (key ? key : "<none>") + "=" + (value ? value : "<none>"));
  return true;
}
bool RecRead(CONFIGSOURCE, const char*, const char*, char* buffer, size_t size, size_t* length) {
  // Reports success with length 0; the terminator is written only when there is a buffer with room
  // for it.
  if (buffer && size) buffer[0] = '\0';
  *length = 0;
  return true;
}
bool RecKeys(CONFIGSOURCE, const char*, CONFIGSOURCEKEYPROC, void*) { return true; }
bool RecSections(CONFIGSOURCE, CONFIGSOURCESECTIONPROC, void*) { return true; }
void RecClose(CONFIGSOURCE) {}
bool RecOpenWide(const wchar_t*, CONFIGSOURCE* out) { return RecOpen(nullptr, out); }
// The functions are matched by position, so their order has to follow the members of
// CONFIGBACKEND.
const CONFIGBACKEND kRecorder = {RecOpen, RecWrite, RecRead, RecKeys, RecSections, RecClose, RecOpenWide};

class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before Init, so that anything Init allocates shows as a leak unless Release gives it
    // back.
    blocks_ = CurrentBlocks();
    g_writes.clear();
    g_failWrites = false;
    store_.Init(&kRecorder);
  }
  void TearDown() override {
    // The store is a member and outlives TearDown, so it must give its blocks back before the
    // comparison.
    store_.Release();
    EXPECT_EQ(CurrentBlocks(), blocks_) << "allocator blocks leaked";
  }
  CConfigStore store_;
  uint64_t blocks_ = 0;
};

TEST(ConfigHash, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(ConfigHash(""), 0);
  EXPECT_EQ(ConfigHash("a"), 'a');
  // 'a' is 0x61 and shifted left gives 0xC2; XOR with 'b' (0x62) gives 0xA0. The cast keeps the
  // low 8 bits, the width the hash is compared at.
  EXPECT_EQ(ConfigHash("ab"), static_cast<uint8_t>('b' ^ ('a' << 1)));
  EXPECT_EQ(ConfigHash("FontSize"), ConfigHash("fontsize"));
  EXPECT_TRUE(ConfigNamesEqual("Loriat", "lORIAT"));
  EXPECT_FALSE(ConfigNamesEqual("Loriat", "Loriat "));
  EXPECT_FALSE(ConfigNamesEqual("\xC4", "\xE4"));  // only ASCII letters fold
}

TEST_F(ConfigStoreTest, GetNeverGivesNullAndMatchesWithoutCase) {
  EXPECT_STREQ(store_.Get("Loriat", "Missing"), "");
  EXPECT_STREQ(store_.Get("Nowhere", "Missing"), "");
  ASSERT_TRUE(store_.Set("Loriat", "FontSize", "9"));
  EXPECT_STREQ(store_.Get("LORIAT", "fontsize"), "9");
  // Another spelling must reach the existing entry: the value becomes 10 and no second section or
  // key appears.
  ASSERT_TRUE(store_.Set("loriat", "FONTSIZE", "10"));
  // The store keeps a name as it was first added.
  ASSERT_NE(store_.FindSection("loriat"), nullptr);
  EXPECT_STREQ(store_.FindSection("loriat")->name, "Loriat");
  EXPECT_STREQ(CConfigStore::FindKey(store_.FindSection("Loriat"), "fontsize")->name, "FontSize");
  EXPECT_STREQ(store_.Get("Loriat", "FontSize"), "10");
}

TEST_F(ConfigStoreTest, SaveWritesOnlyWhatChanged) {
  ASSERT_TRUE(store_.Set("Loriat", "A", "1"));
  ASSERT_TRUE(store_.Set("Loriat", "B", "2"));
  ASSERT_TRUE(store_.Set("Other", "C", "3"));
  // Clears the marks the three Sets left, so that Save sees a filled store without changes.
  store_.SetDirtyAll(false);
  EXPECT_TRUE(store_.Save("x"));
  EXPECT_TRUE(g_writes.empty()) << "a clean store writes nothing";

  ASSERT_TRUE(store_.Set("Loriat", "B", "two"));
  store_.Delete("Loriat", "A");
  EXPECT_STREQ(store_.Get("Loriat", "A"), "1") << "a deleted key answers until the next Save";
  EXPECT_TRUE(store_.IsDirty());
  EXPECT_TRUE(store_.Save("x"));
  // A comes first although B was changed before A was deleted. Other/C is absent because it did
  // not change.
  EXPECT_EQ(g_writes, (vector<string>{"Loriat/A=<none>", "Loriat/B=two"}));
  EXPECT_STREQ(store_.Get("Loriat", "A"), "");
  EXPECT_FALSE(store_.IsDirty());
  // Emptied so that the last check sees only the second Save, which must not repeat the deletion
  // of A.
  g_writes.clear();
  EXPECT_TRUE(store_.Save("x"));
  EXPECT_TRUE(g_writes.empty());
}

TEST_F(ConfigStoreTest, FailedSaveKeepsTheMarks) {
  ASSERT_TRUE(store_.Set("Loriat", "A", "1"));
  g_failWrites = true;
  EXPECT_FALSE(store_.Save("x"));
  // The refused write has to leave its mark in place, or the retry below would send nothing and
  // the change would be lost.
  EXPECT_TRUE(store_.IsDirty());
  g_failWrites = false;
  EXPECT_TRUE(store_.Save("x"));
  EXPECT_EQ(g_writes, (vector<string>{"Loriat/A=1"}));
}

TEST_F(ConfigStoreTest, DeletedSectionIsWrittenAsOneDeletion) {
  ASSERT_TRUE(store_.Set("Gone", "A", "1"));
  ASSERT_TRUE(store_.Set("Gone", "B", "2"));
  store_.SetDirtyAll(false);
  store_.DeleteSection("Gone");
  EXPECT_TRUE(store_.Save("x"));
  // The two keys get no lines of their own: the null key covers them. Saving also drops the
  // section from the store.
  EXPECT_EQ(g_writes, (vector<string>{"Gone/<none>=<none>"}));
  EXPECT_EQ(store_.FindSection("Gone"), nullptr);
}

// Both callbacks get the caller's vector through user, and returning true lets the enumeration go
// on to the next entry.
bool ListSection(CConfigStore*, CONFIGSECTION*, const char* name, void* user) {
  static_cast<vector<string>*>(user)->push_back(name);
  return true;
}

bool ListKey(CConfigStore*, const char*, CONFIGKEY* key, const char* name, void* user) {
  static_cast<vector<string>*>(user)->push_back(string(name) + "=" + key->value);
  return true;
}

TEST_F(ConfigStoreTest, EnumerationsSkipDeletedAndPrefixKeepsCase) {
  ASSERT_TRUE(store_.Set("Loriat.Buttons.A", "X", "1"));
  ASSERT_TRUE(store_.Set("loriat.Buttons.B", "X", "1"));
  ASSERT_TRUE(store_.Set("Loriat.Buttons.C", "X", "1"));
  ASSERT_TRUE(store_.Set("Loriat", "K1", "a"));
  ASSERT_TRUE(store_.Set("Loriat", "K2", "b"));
  store_.Delete("Loriat", "K1");
  store_.DeleteSection("Loriat.Buttons.C");
  vector<string> sections;
  store_.EnumerateSectionsWithPrefix("Loriat.Buttons.", ListSection, &sections);
  // B drops out because its name starts with a small l and the prefix is compared by case. C drops
  // out because it is marked deleted, although no Save has run. Finding the section for
  // EnumerateKeys below ignores case again.
  EXPECT_EQ(sections, (vector<string>{"Loriat.Buttons.A"}));
  vector<string> keys;
  store_.EnumerateKeys("LORIAT", ListKey, &keys);
  EXPECT_EQ(keys, (vector<string>{"K2=b"}));
}

TEST_F(ConfigStoreTest, MergeCopiesLiveKeysWithoutDirtyMarks) {
  CConfigStore other;
  other.Init(&kRecorder);
  ASSERT_TRUE(other.Set("loriat", "FontSize", "12"));
  ASSERT_TRUE(other.Set("Loriat", "_Secret", "x"));
  ASSERT_TRUE(other.Set("New", "K", "v"));
  // Without a Save the key is only marked as deleted and would still answer "x", so Merge has to
  // look at the mark and not just at the value.
  other.Delete("Loriat", "_Secret");
  ASSERT_TRUE(store_.Set("Loriat", "FontSize", "9"));
  store_.SetDirtyAll(false);
  ASSERT_TRUE(store_.Merge(other));
  // Released before the checks, so the merged values read below must not depend on memory of the
  // other store.
  other.Release();
  EXPECT_STREQ(store_.Get("Loriat", "FontSize"), "12");
  EXPECT_STREQ(store_.Get("Loriat", "_Secret"), "");
  EXPECT_STREQ(store_.Get("New", "K"), "v");
  EXPECT_FALSE(store_.IsDirty());
  EXPECT_TRUE(store_.Save("x"));
  EXPECT_TRUE(g_writes.empty());
}

// The profile-file backend against real INI files.
class ProfileStoreTest : public ::testing::Test {
 protected:
  ProfileStoreTest() : folder_("profile") {}
  // The tests here make their own store and release it as their last step, before TearDown counts
  // again.
  void SetUp() override { blocks_ = CurrentBlocks(); }
  void TearDown() override { EXPECT_EQ(CurrentBlocks(), blocks_) << "allocator blocks leaked"; }
  string Ini() const { return folder_.File("user.ini"); }
  CTestFolder folder_;
  uint64_t blocks_ = 0;
};

TEST_F(ProfileStoreTest, MissingFileIsAnEmptySourceAndCleanSaveCreatesNothing) {
  CConfigStore store;
  store.Init(&g_profileBackend);
  EXPECT_TRUE(store.Load(Ini().c_str()));
  EXPECT_EQ(store.FirstSection(), nullptr);
  ASSERT_TRUE(store.Set("Loriat", "FontSize", "9"));
  // Leaves a store with content but nothing to write, so Save has no reason to create the file.
  store.SetDirtyAll(false);
  EXPECT_TRUE(store.Save(Ini().c_str()));
  EXPECT_EQ(GetFileAttributesA(Ini().c_str()), INVALID_FILE_ATTRIBUTES);
  store.Release();
}

TEST_F(ProfileStoreTest, LongValuesAndManyNamesLoadWhole) {
  // The value has 5003 characters, and the "end" at its tail would be missing if reading cut it
  // short.
  string longValue(5000, 'v');
  longValue += "end";
  string text = "[Loriat]\r\nLong=" + longValue + "\r\n";
  // The names Key0 to Key299 with their NULs take 1990 bytes (10 of 5, 90 of 6, 200 of 7), so a
  // list of names cut at a small buffer would lose the last ones checked below.
  for (int i = 0; i < 300; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 150; ++i) text += "[Section" + std::to_string(i) + "]\r\nK=" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(WriteWholeFile(Ini(), text));
  CConfigStore store;
  store.Init(&g_profileBackend);
  ASSERT_TRUE(store.Load(Ini().c_str()));
  EXPECT_EQ(store.Get("Loriat", "Long"), longValue);
  EXPECT_STREQ(store.Get("Loriat", "Key299"), "299");
  EXPECT_STREQ(store.Get("Section149", "K"), "149");
  vector<string> keys;
  store.EnumerateKeys("Loriat", ListKey, &keys);
  // Long plus the 300 numbered keys. They come in file order, so Long is at index 0 and Key0 at
  // index 1.
  ASSERT_EQ(keys.size(), 301u);
  EXPECT_EQ(keys[1], "Key0=0");
  store.Release();
}

TEST_F(ProfileStoreTest, SaveSetsAndDeletesLinesInTheFile) {
  ASSERT_TRUE(WriteWholeFile(Ini(), "[Loriat]\r\nUserName=player\r\nCheckSave=1\r\n"));
  CConfigStore store;
  store.Init(&g_profileBackend);
  ASSERT_TRUE(store.Load(Ini().c_str()));
  store.Delete("Loriat", "UserName");
  ASSERT_TRUE(store.Set("Loriat", "CheckSave", "0"));
  ASSERT_TRUE(store.Save(Ini().c_str()));
  EXPECT_STREQ(store.Get("Loriat", "UserName"), "");
  string after;
  // Read back from disk, since the store's own answers cannot show what reached the file.
  ASSERT_TRUE(ReadWholeFile(Ini(), &after));
  EXPECT_EQ(after.find("UserName"), string::npos) << after;
  EXPECT_NE(after.find("CheckSave=0"), string::npos) << after;
  store.Release();
}

}  // namespace
