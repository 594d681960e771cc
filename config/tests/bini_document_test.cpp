/*
 * Checks the binary configuration document against bytes built by hand: loading, saving, lookups,
 * enumerations, compression and the hash. The expected images are a 16-byte header followed by a
 * body of index records and a pool of NUL-terminated strings. Tests with CMemoryDocument load such
 * bytes, while those with CTempDocument build a document through SetValue and compare or reload
 * what Saved returns. The fixture compares allocator blocks before and after a test, so documents
 * have to be gone when the test body ends.
 */
#include "config/bini_document.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "config/tests/config_test_util.h"

namespace {

using std::string;

// Index bytes 0, 1 and 2 name the section, the key and the value; the first 0xFF ends the keys and
// the second ends the sections. The pool takes 7 + 9 + 2 bytes and one closing NUL, 19 in all, so
// the body has 5 + 19 = 24. The length is passed because the text contains NUL bytes.
const string kExampleBody("\x00\x01\x02\xFF\xFF" "Loriat\0FontSize\0" "9\0\0", 24);

string Example() { return Header(1, 0, 0, 24, 24) + kExampleBody; }

// A body of one section "S" with the pairs K=V and E (empty), written with index width w.
string BodyWithWidth(unsigned w) {
  // Writes v in w bytes, the low byte first.
  auto index = [w](uint32_t v) {
    string s;
    for (unsigned i = 0; i < w; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  // The end marker has all bits set: 0xFF for width 1, 0xFFFF for width 2. Width 4 is handled
  // apart because shifting a 32-bit value by 32 is undefined.
  uint32_t end = w == 4 ? 0xFFFFFFFF : (1u << (8 * w)) - 1;
  // Section 0, key 1 with value 2, key 3 whose value is the end marker and so empty, then the end
  // of the keys and the end of the sections.
  return index(0) + index(1) + index(2) + index(3) + index(end) + index(end) + index(end) +
         string("S\0K\0V\0E\0\0", 9);
}

// For uncompressed bodies only: both size fields get the body's length.
string Plain(const string& body, unsigned widthCode = 0) {
  return Header(1, 0, static_cast<uint8_t>(widthCode), static_cast<uint32_t>(body.size()),
                static_cast<uint32_t>(body.size())) + body;
}

class BIniDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = CurrentBlocks(); }
  void TearDown() override {
    EXPECT_EQ(CurrentBlocks(), blocks_) << "allocator blocks leaked";
    EXPECT_FALSE(HasErrors());
  }
  uint64_t blocks_ = 0;
};

TEST_F(BIniDocumentTest, WorkedExampleSavesByteForByte) {
  CTempDocument document;
  ASSERT_NE(document.get(), nullptr);
  ASSERT_EQ(document->SetValue("Loriat", "FontSize", "9"), SUP_OK);
  EXPECT_EQ(document.Saved(false), Example());
}

TEST_F(BIniDocumentTest, WorkedExampleLoads) {
  CMemoryDocument document(Example());
  ASSERT_EQ(document.Load(), SUP_OK);
  EXPECT_EQ(document->StringCount(), 3u);
  EXPECT_EQ(GetValueText(document.get(), "Loriat", "FontSize"), "9");
  // Lookups are case-sensitive; the store adds case-insensitive matching on top.
  char* value = nullptr;
  EXPECT_EQ(document->GetValue("loriat", "FontSize", &value), SUP_E_NOTFOUND);
  EXPECT_EQ(document->GetValue("Loriat", "fontsize", &value), SUP_E_NOTFOUND);
  EXPECT_EQ(value, nullptr);
}

TEST_F(BIniDocumentTest, HeaderChecks) {
  string bad = Example();
  bad[0] = 'b';
  // The cuts follow the layout of the 24-byte body: 23 bytes lack only the pool's closing NUL, 5
  // hold the records without a pool, and 4 lose the marker that ends the sections. The first two
  // are bad data, the third is a short read. Version 0 is accepted, and width code 4 is the first
  // one refused.
  struct CASE {
    const char* what;
    string bytes;
    RESULT expected;
  } cases[] = {
      {"version 0", Header(0, 0, 0, 24, 24) + kExampleBody, SUP_OK},
      {"version 2", Header(2, 0, 0, 24, 24) + kExampleBody, SUP_E_NOTSUPPORTED},
      {"compression 2", Header(1, 2, 0, 24, 24) + kExampleBody, SUP_E_NOTSUPPORTED},
      {"width byte 0x04", Header(1, 0, 4, 24, 24) + kExampleBody, SUP_E_NOTSUPPORTED},
      {"magic", bad, SUP_E_BADDATA},
      {"15-byte header", Example().substr(0, 15), SUP_E_SHORTREAD},
      {"empty stream", string(), SUP_E_SHORTREAD},
      {"plain sizes differ", Header(1, 0, 0, 23, 24) + kExampleBody, SUP_E_BADDATA},
      {"stored beyond the end", Header(1, 0, 0, 25, 25) + kExampleBody, SUP_E_SHORTREAD},
      {"stored size of 4 GiB", Header(1, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF) + kExampleBody, SUP_E_SHORTREAD},
      {"pool without closing string", Plain(kExampleBody.substr(0, 23)), SUP_E_BADDATA},
      {"pool missing", Plain(kExampleBody.substr(0, 5)), SUP_E_BADDATA},
      {"cut in the sections", Plain(kExampleBody.substr(0, 4)), SUP_E_SHORTREAD},
  };
  for (const CASE& c : cases) {
    CMemoryDocument document(c.bytes);
    EXPECT_EQ(document.Load(), c.expected) << c.what;
  }
}

TEST_F(BIniDocumentTest, ZeroSizesLoadAsEmptyWithoutReadingOn) {
  // One of the two sizes is zero in each header, and either is enough to make the document empty.
  for (const string& header : {Header(1, 0, 0, 0, 24), Header(1, 1, 0, 24, 0)}) {
    CMemoryDocument document(header + "garbage that is never read");
    EXPECT_EQ(document.Load(), SUP_OK);
    EXPECT_EQ(document->SectionCount(), 0u);
    EXPECT_EQ(document->StringCount(), 0u);
  }
}

TEST_F(BIniDocumentTest, EveryIndexWidthLoads) {
  for (unsigned w = 1; w <= 4; ++w) {
    // The header stores the width less one.
    CMemoryDocument document(Plain(BodyWithWidth(w), w - 1));
    ASSERT_EQ(document.Load(), SUP_OK) << "width " << w;
    EXPECT_EQ(GetValueText(document.get(), "S", "K"), "V") << "width " << w;
    EXPECT_EQ(GetValueText(document.get(), "S", "E"), "") << "width " << w;
  }
}

TEST_F(BIniDocumentTest, WriterPicksTheIndexWidthFromTheStringCount) {
  // All bits set is reserved for the end marker: 255 strings use the indexes 0 to 254 and fit in
  // one byte, while a 256th would need 255, the marker itself.
  EXPECT_EQ(BIniIndexWidth(255), 1u);
  EXPECT_EQ(BIniIndexWidth(256), 2u);
  EXPECT_EQ(BIniIndexWidth(65535), 2u);
  EXPECT_EQ(BIniIndexWidth(65536), 3u);
  EXPECT_EQ(BIniIndexWidth(16777215), 3u);
  EXPECT_EQ(BIniIndexWidth(16777216), 4u);
  for (int total : {255, 256}) {
    CTempDocument document;
    // One section name plus (total - 1) / 2 key/value pairs, and a last key when odd.
    int strings = 1;
    for (int i = 0; strings < total; ++i) {
      string key = "k" + std::to_string(i);
      // With 256 as the total, 127 pairs bring the count to 255. One place is left, so the last
      // key gets an empty value, which adds no string.
      string value = strings + 2 <= total ? "v" + std::to_string(i) : "";
      ASSERT_EQ(document->SetValue("S", key.c_str(), value.c_str()), SUP_OK);
      strings += value.empty() ? 1 : 2;
    }
    ASSERT_EQ(document->StringCount(), static_cast<uint32_t>(total));
    string saved = document.Saved(false);
    ASSERT_GT(saved.size(), 16u);
    EXPECT_EQ(static_cast<uint8_t>(saved[6]), total == 255 ? 0 : 1) << total;
    // END never collides with a valid index, so the saved document reads back whole.
    CMemoryDocument loaded(saved);
    ASSERT_EQ(loaded.Load(), SUP_OK);
    EXPECT_EQ(loaded->StringCount(), static_cast<uint32_t>(total));
    EXPECT_EQ(GetValueText(loaded.get(), "S", "k0"), "v0");
  }
}

TEST_F(BIniDocumentTest, EmptyDocumentSavesEndAndOneNul) {
  CTempDocument document;
  string saved = document.Saved(false);
  EXPECT_EQ(saved, Header(1, 0, 0, 2, 2) + string("\xFF\0", 2));
  CMemoryDocument loaded(saved);
  EXPECT_EQ(loaded.Load(), SUP_OK);
  EXPECT_EQ(loaded->SectionCount(), 0u);
}

TEST_F(BIniDocumentTest, EmptyValueIsEndAndReadsAsEmptyText) {
  CTempDocument document;
  ASSERT_EQ(document->SetValue("S", "K", ""), SUP_OK);
  string saved = document.Saved(false);
  // The third byte is the empty value: the same marker as the two ends after it, told apart by its
  // position. The pool holds only "S" and "K".
  EXPECT_EQ(saved, Plain(string("\x00\x01\xFF\xFF\xFF" "S\0K\0\0", 10)));
  CMemoryDocument loaded(saved);
  ASSERT_EQ(loaded.Load(), SUP_OK);
  EXPECT_EQ(GetValueText(loaded.get(), "S", "K"), "");
}

TEST_F(BIniDocumentTest, EqualTextsShareOneString) {
  CTempDocument document;
  ASSERT_EQ(document->SetValue("S", "Same", "Same"), SUP_OK);
  ASSERT_EQ(document->SetValue("S", "Other", "S"), SUP_OK);
  EXPECT_EQ(document->StringCount(), 3u);  // "S", "Same", "Other"
}

TEST_F(BIniDocumentTest, ReplacedValueStaysInThePool) {
  CTempDocument document;
  ASSERT_EQ(document->SetValue("S", "K", "old"), SUP_OK);
  ASSERT_EQ(document->SetValue("S", "K", "new"), SUP_OK);
  EXPECT_EQ(GetValueText(document.get(), "S", "K"), "new");
  string saved = document.Saved(false);
  // A replacement adds its text behind the old one, so the pool grows with each new text.
  EXPECT_NE(saved.find(string("old\0new\0\0", 9)), string::npos);
}

TEST_F(BIniDocumentTest, BytesAfterThePoolAreIgnored) {
  CMemoryDocument document(Plain(kExampleBody + "tail\0\0", 0));
  ASSERT_EQ(document.Load(), SUP_OK);
  EXPECT_EQ(document->StringCount(), 3u);
  // The empty string after "9" closes the pool, whatever follows it.
  EXPECT_EQ(document->PoolLength(), 19u);
}

TEST_F(BIniDocumentTest, SavingToAMemoryStreamFails) {
  CMemoryDocument document(Example());
  ASSERT_EQ(document.Load(), SUP_OK);
  EXPECT_EQ(document->Save(false), SUP_E_WRITE);
}

TEST_F(BIniDocumentTest, EmptyNamesAreRefused) {
  CTempDocument document;
  EXPECT_EQ(document->SetValue("", "K", "V"), SUP_E_INVALIDARG);
  EXPECT_EQ(document->SetValue("S", "", "V"), SUP_E_INVALIDARG);
}

TEST_F(BIniDocumentTest, CompressedBodyIsZlibLevel9AndReadsBack) {
  CTempDocument document;
  for (int i = 0; i < 200; ++i) {
    string key = "Key" + std::to_string(i);
    // Only seven different values occur, so with 200 keys and 2 section names the pool holds 209
    // strings and the index width stays 1.
    string value = "a value that repeats itself " + std::to_string(i % 7);
    ASSERT_EQ(document->SetValue(i % 2 ? "Loriat" : "Loriat.Patchers.MAIN", key.c_str(), value.c_str()), SUP_OK);
  }
  string plain = document.Saved(false);
  string packed = document.Saved(true);
  ASSERT_GT(plain.size(), 16u);
  ASSERT_GT(packed.size(), 16u);
  EXPECT_EQ(packed[5], 1);
  EXPECT_LT(packed.size(), plain.size());
  // The stored bytes are exactly compress2 at level 9 of the plain body.
  string body = plain.substr(16);
  std::vector<Bytef> expected(compressBound(static_cast<uLong>(body.size())));
  uLongf length = static_cast<uLongf>(expected.size());
  ASSERT_EQ(compress2(expected.data(), &length, reinterpret_cast<const Bytef*>(body.data()),
                      static_cast<uLong>(body.size()), 9), Z_OK);
  // The match is exact, so a change of the compression level or of the body's layout between the
  // two saves shows here.
  EXPECT_EQ(packed.substr(16), string(reinterpret_cast<const char*>(expected.data()), length));
  EXPECT_EQ(packed.substr(8, 4), plain.substr(8, 4));  // uncompressed size

  CMemoryDocument loaded(packed);
  ASSERT_EQ(loaded.Load(), SUP_OK);
  EXPECT_EQ(GetValueText(loaded.get(), "Loriat", "Key199"), "a value that repeats itself 3");
  EXPECT_EQ(GetValueText(loaded.get(), "Loriat.Patchers.MAIN", "Key0"), "a value that repeats itself 0");
}

TEST_F(BIniDocumentTest, ZlibFailuresMapToResultCodes) {
  EXPECT_EQ(BIniZlibResult(Z_OK), SUP_OK);
  EXPECT_EQ(BIniZlibResult(Z_ERRNO), SUP_E_IO);
  EXPECT_EQ(BIniZlibResult(Z_STREAM_ERROR), SUP_E_INVALIDARG);
  EXPECT_EQ(BIniZlibResult(Z_DATA_ERROR), SUP_E_BADDATA);
  EXPECT_EQ(BIniZlibResult(Z_MEM_ERROR), SUP_E_OUTOFMEMORY);
  EXPECT_EQ(BIniZlibResult(Z_BUF_ERROR), SUP_E_BUFFERTOOSMALL);
  EXPECT_EQ(BIniZlibResult(Z_VERSION_ERROR), SUP_E_VERSION);
  EXPECT_EQ(BIniZlibResult(Z_NEED_DICT), SUP_E_FAIL);

  CTempDocument document;
  ASSERT_EQ(document->SetValue("Loriat", "FontSize", "9"), SUP_OK);
  string packed = document.Saved(true);
  ASSERT_GT(packed.size(), 16u);
  auto withPlainSize = [&](uint32_t size) {
    // Bytes 8 to 11 hold the uncompressed size, so only the claim changes and the stream stays
    // intact.
    string s = packed;
    memcpy(&s[8], &size, 4);
    return s;
  };
  string damaged = packed;
  damaged[16] = 0x00;  // no zlib header any more
  // The stream inflates to 24 bytes. A claim of 23 leaves no room for the last one, and a claim of
  // 25 is not reached when the stream ends.
  struct CASE {
    const char* what;
    string bytes;
    RESULT expected;
  } cases[] = {
      {"damaged stream", damaged, SUP_E_BADDATA},
      {"claims one byte less", withPlainSize(23), SUP_E_BUFFERTOOSMALL},
      {"claims one byte more", withPlainSize(25), SUP_E_BADDATA},
      {"claims far more than deflate can give", withPlainSize(0x7FFFFFFF), SUP_E_BADDATA},
  };
  for (const CASE& c : cases) {
    CMemoryDocument loaded(c.bytes);
    EXPECT_EQ(loaded.Load(), c.expected) << c.what;
  }
}

bool CountKey(CBIniDocument*, const char*, const char*, const char*, uint32_t, void* user) {
  ++*static_cast<uint32_t*>(user);
  return true;
}

// Small documents that claim, or inflate to, far more than they hold: a clear result,
// and the allocator's peak stays within a few times the file's size.
TEST_F(BIniDocumentTest, SmallDocumentsNeverAskForMemoryOutOfProportion) {
  string example = PackBody(kExampleBody);
  ASSERT_FALSE(example.empty());
  string claimsHuge = example;
  uint32_t huge = 0xFFFFFFF0;
  memcpy(&claimsHuge[8], &huge, 4);
  const string pool("\xFF" "Loriat\0FontSize\0" "9\0\0", 20);
  // The last two bodies repeat a two-byte record 20,000,000 times, which makes 40,000,000 bytes,
  // and have to fold into a single section or a single key.
  struct CASE {
    const char* what;
    string bytes;
    RESULT expected;
    uint32_t sections;
    uint32_t keys;  // of "Loriat"
  } cases[] = {
      {"claims 4 GiB", claimsHuge, SUP_E_BADDATA, 0, 0},
      {"claims 1,000 times what it inflates to", PackBody(kExampleBody, string(40000, '\0'), 40000000),
       SUP_E_BADDATA, 1, 1},
      {"20,000,000 empty records of one section", PackBody(RepeatedRecords(string("\x00\xFF", 2), 20000000, pool)),
       SUP_OK, 1, 0},
      {"one key 20,000,000 times", PackBody(string(1, '\0') + RepeatedRecords("\x01\x02", 20000000, "\xFF" + pool)),
       SUP_OK, 1, 1},
  };
  for (const CASE& c : cases) {
    ASSERT_GT(c.bytes.size(), 16u) << c.what;
    CMemoryDocument document(c.bytes);
    CPeakMeasure peak;
    EXPECT_EQ(document.Load(), c.expected) << c.what;
    // The limit follows the stored size, not the inflated one: keeping the 40,000,000 bytes of the
    // repeated records whole would break it.
    EXPECT_LT(peak.Peak(), 4 * c.bytes.size() + 1024) << c.what << ", a file of " << c.bytes.size() << " bytes";
    EXPECT_EQ(document->SectionCount(), c.sections) << c.what;
    uint32_t keys = 0;
    document->EnumerateKeys("Loriat", CountKey, &keys);
    // A failed load reports no keys, even where a section is counted.
    EXPECT_EQ(keys, c.expected == SUP_OK ? c.keys : 0u) << c.what;
  }
}

struct SEEN {
  std::vector<string> items;
  size_t stopAfter = 100;
};

bool SeeSection(CBIniDocument*, const char* section, uint32_t number, void* user) {
  auto* seen = static_cast<SEEN*>(user);
  seen->items.push_back(std::to_string(number) + ":" + section);
  // Tested after the item is stored, so stopAfter = 1 records one item and then stops.
  return seen->items.size() < seen->stopAfter;
}

bool SeeKey(CBIniDocument*, const char* section, const char* key, const char* value, uint32_t number,
            void* user) {
  auto* seen = static_cast<SEEN*>(user);
  seen->items.push_back(std::to_string(number) + ":" + section + "/" + key + "=" + value);
  return seen->items.size() < seen->stopAfter;
}

TEST_F(BIniDocumentTest, EnumerationsKeepOrderAndStopOnRequest) {
  CTempDocument document;
  ASSERT_EQ(document->SetValue("B", "x", "1"), SUP_OK);
  ASSERT_EQ(document->SetValue("A", "y", ""), SUP_OK);
  ASSERT_EQ(document->SetValue("B", "z", "2"), SUP_OK);
  SEEN sections;
  EXPECT_EQ(document->EnumerateSections(SeeSection, &sections), SUP_OK);
  EXPECT_EQ(sections.items, (std::vector<string>{"0:B", "1:A"}));
  SEEN keys;
  EXPECT_EQ(document->EnumerateKeys("B", SeeKey, &keys), SUP_OK);
  // Numbers count within the section: z is the second key of B although A was created in between.
  EXPECT_EQ(keys.items, (std::vector<string>{"0:B/x=1", "1:B/z=2"}));
  SEEN empty;
  EXPECT_EQ(document->EnumerateKeys("A", SeeKey, &empty), SUP_OK);
  EXPECT_EQ(empty.items, (std::vector<string>{"0:A/y="}));
  SEEN stopped;
  stopped.stopAfter = 1;
  EXPECT_EQ(document->EnumerateSections(SeeSection, &stopped), SUP_E_STOPPED);
  EXPECT_EQ(document->EnumerateKeys("B", SeeKey, &stopped), SUP_E_STOPPED);
  // The callback would stop the walk at once and give SUP_E_STOPPED, so SUP_E_NOTFOUND shows that
  // it was not reached.
  EXPECT_EQ(document->EnumerateKeys("C", SeeKey, &stopped), SUP_E_NOTFOUND);
}

TEST_F(BIniDocumentTest, IndexesOutsideThePoolNameNothing) {
  // Pool "S", "K", "V". Section 0 has key 9 (outside) and key 1 with value 7 (outside);
  // section 8 (outside) has key 1 = 2.
  string body("\x00\x09\x02\x01\x07\xFF\x08\x01\x02\xFF\xFF" "S\0K\0V\0\0", 18);
  CMemoryDocument document(Plain(body));
  ASSERT_EQ(document.Load(), SUP_OK);
  SEEN sections;
  EXPECT_EQ(document->EnumerateSections(SeeSection, &sections), SUP_OK);
  EXPECT_EQ(sections.items, (std::vector<string>{"0:S"}));
  SEEN keys;
  EXPECT_EQ(document->EnumerateKeys("S", SeeKey, &keys), SUP_OK);
  // Number 1, not 0: the skipped key 9 still takes its place in the count. The value index 7 lies
  // outside the pool and reads as empty text.
  EXPECT_EQ(keys.items, (std::vector<string>{"1:S/K="}));
  EXPECT_EQ(GetValueText(document.get(), "S", "K"), "");
}

TEST_F(BIniDocumentTest, LoadCutInTheSectionsKeepsWhatWasReadButNoStrings) {
  // Section 0, key 1 with value 2, then key 1 with its value missing.
  CMemoryDocument document(Plain(string("\x00\x01\x02\x01", 4)));
  EXPECT_EQ(document.Load(), SUP_E_SHORTREAD);
  EXPECT_EQ(document->SectionCount(), 1u);
  SEEN sections;
  EXPECT_EQ(document->EnumerateSections(SeeSection, &sections), SUP_OK);
  // The pool was not reached, so the counted section has no name to report.
  EXPECT_TRUE(sections.items.empty());
  // A new load starts from a clear document.
  EXPECT_EQ(document.Load(), SUP_E_SHORTREAD);
  EXPECT_EQ(document->SectionCount(), 1u);
}

// Records that repeat a section or a key add to the first: what every lookup finds.
TEST_F(BIniDocumentTest, RepeatedSectionsAndKeysContinueTheFirst) {
  // Pool "S", "K", "V", "W", "L". Section S: K=V; section L: K=W; section S again: K=W, L=V.
  string body("\x00\x01\x02\xFF" "\x04\x01\x03\xFF" "\x00\x01\x03\x04\x02\xFF" "\xFF"
              "S\0K\0V\0W\0L\0\0", 26);
  CMemoryDocument document(Plain(body));
  ASSERT_EQ(document.Load(), SUP_OK);
  EXPECT_EQ(document->SectionCount(), 2u);
  SEEN keys;
  EXPECT_EQ(document->EnumerateKeys("S", SeeKey, &keys), SUP_OK);
  // The first value given to K wins; the later K=W of the same section is ignored, while L=V is
  // new and takes number 1. Index 4 serves both as a section name and as a key name.
  EXPECT_EQ(keys.items, (std::vector<string>{"0:S/K=V", "1:S/L=V"}));
  EXPECT_EQ(GetValueText(document.get(), "L", "K"), "W");
}

TEST(BIniHash, FollowsTheDefinition) {
  // Without any bytes the start value itself is the result.
  EXPECT_EQ(BIniHash(""), 0x42);
  // h = ~'A' ^ (0x42 << 3) = 0xBE ^ 0x10 (low byte of 0x210) = 0xAE
  EXPECT_EQ(BIniHash("A"), 0xAE);
  // Case-sensitive; early bytes leave the 8-bit hash after a few more.
  EXPECT_NE(BIniHash("xL"), BIniHash("xl"));
  // A change of letter case flips bit 0x20; one byte later the shift by 3 makes it 0x100, outside
  // the 8 bits. Equal hashes therefore do not prove equal names.
  EXPECT_EQ(BIniHash("Loriat"), BIniHash("loriat"));
}

}  // namespace
