// Damaged copies of a real configuration document: every load must end with a result
// code, read nothing outside its buffers (the allocator's guards stay intact), and
// give back every block.
#include <gtest/gtest.h>

#include <string>

#include "config/bini_backend.h"
#include "config/config_store.h"
#include "config/tests/config_test_util.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

// Touches everything the document offers, as the configuration store would.
bool WalkKey(CBIniDocument* document, const char* section, const char* key, const char* value,
             uint32_t, void* user) {
  // On success GetValue hands over a block that must be given back with Free. A copy left behind
  // would raise the block count that TearDown compares.
  char* copy = nullptr;
  if (Succeeded(document->GetValue(section, key, &copy))) Free(copy);
  *static_cast<size_t*>(user) += strlen(key) + strlen(value);
  return true;
}

// The result of EnumerateKeys is dropped on purpose: a section that cannot be read must not keep
// the walk from reaching the next one.
bool WalkSection(CBIniDocument* document, const char* section, uint32_t, void* user) {
  document->EnumerateKeys(section, WalkKey, user);
  return true;
}

// The result of Load is not checked, because damaged bytes may be refused or accepted. The walk
// follows in both cases, so a document whose load failed must still be fit to enumerate.
void LoadAndWalk(const string& bytes, bool throughStore) {
  CMemoryDocument document(bytes);
  ASSERT_NE(document.get(), nullptr);
  document.Load();
  size_t seen = 0;
  document->EnumerateSections(WalkSection, &seen);
  if (!throughStore) return;

  // The stream takes a writable buffer, so the store gets its own copy. For empty input the buffer
  // has one byte while the size passed stays 0.
  string copy = bytes.empty() ? string(1, '\0') : bytes;
  CStreamRef stream;
  ASSERT_TRUE(CreateMemoryStream(&copy[0], bytes.size(), stream.put()));
  BVIONAME name;
  MakeBvioName(stream.get(), &name);
  CConfigStore store;
  store.Init(&g_biniBackend);
  // Damage is no failure at this level: the store must report true whatever the bytes are.
  EXPECT_TRUE(store.Load(reinterpret_cast<const char*>(&name)));
  store.Release();
}

// Here user is the target document. A failed SetValue returns false, and CopySection passes the
// failure on, so SetUp sees an incomplete copy.
bool CopyKey(CBIniDocument*, const char* section, const char* key, const char* value, uint32_t,
             void* user) {
  return Succeeded(static_cast<CBIniDocument*>(user)->SetValue(section, key, value));
}

bool CopySection(CBIniDocument* document, const char* section, uint32_t, void* user) {
  return Succeeded(document->EnumerateKeys(section, CopyKey, user));
}

class BIniMutationTest : public ::testing::Test {
 protected:
  // The sample configuration the build compiled, and the same document uncompressed.
  void SetUp() override {
    // RandomDamage writes to offsets 0 to 15 without looking at the size, so both documents must
    // be longer than 16 bytes.
    ASSERT_TRUE(ReadWholeFile(BinaryPath("resources\\sample\\sample.bini"), &packed_));
    ASSERT_GT(packed_.size(), 16u);
    {
      CMemoryDocument original(packed_);
      ASSERT_EQ(original.Load(), SUP_OK);
      CTempDocument plain;
      ASSERT_EQ(original->EnumerateSections(CopySection, plain.get()), SUP_OK);
      plain_ = plain.Saved(false);
    }
    ASSERT_GT(plain_.size(), packed_.size());
    // Read after the inner scope has destroyed both documents, so their blocks are not part of the
    // baseline.
    blocks_ = CurrentBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(CurrentBlocks(), blocks_) << "allocator blocks leaked";
    EXPECT_FALSE(HasErrors()) << "a guard was damaged or a bad free happened";
  }
  string packed_, plain_;
  uint64_t blocks_ = 0;
};

TEST_F(BIniMutationTest, EverySingleByteChange) {
  // XOR with a nonzero value changes the byte in every case; 0xFF flips all its bits.
  const uint8_t kChanges[] = {0x01, 0x02, 0x10, 0x80, 0xFF};
  for (const string* original : {&plain_, &packed_}) {
    for (size_t i = 0; i < original->size(); ++i) {
      for (uint8_t change : kChanges) {
        string bytes = *original;
        bytes[i] = static_cast<char>(bytes[i] ^ change);
        LoadAndWalk(bytes, i % 16 == 0);
      }
      string zero = *original;
      zero[i] = 0;
      LoadAndWalk(zero, false);
    }
  }
}

TEST_F(BIniMutationTest, EveryTruncation) {
  // Lengths run from 0 to one less than the whole, so the empty document is covered.
  for (const string* original : {&plain_, &packed_})
    for (size_t n = 0; n < original->size(); ++n) LoadAndWalk(original->substr(0, n), n % 8 == 0);
}

TEST_F(BIniMutationTest, RandomDamage) {
  uint32_t seed = 0x2545F491;
  // The fixed seed makes a failing round repeatable. The shift drops the low bits, which repeat
  // after short periods in a generator that wraps at 2^32.
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 20000; ++round) {
    string bytes = round % 2 ? plain_ : packed_;
    int changes = 1 + static_cast<int>(next() % 8);
    for (int c = 0; c < changes; ++c) {
      // Header fields more often than the body: that is where sizes and widths live.
      size_t at = next() % 3 == 0 ? next() % 16 : next() % bytes.size();
      bytes[at] = static_cast<char>(next());
    }
    if (next() % 4 == 0) bytes.resize(next() % bytes.size());
    LoadAndWalk(bytes, round % 10 == 0);
  }
}

}  // namespace
