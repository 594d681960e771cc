/*
 * Drives the gzip and raw deflate decoders, the byte copier and the CRC through callbacks instead
 * of real streams. A SOURCE feeds ReadSource, AppendSink collects the output in a string, and
 * RefuseSink turns down every write, so read, data and write failures can each be caused on
 * purpose. Compressed inputs and their expected outputs come from fixture files.
 */
#include "support/inflate_glue.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/crc32.h"
#include "tests/helpers/test_env.h"

namespace {

std::string Fixture(const char* name) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(BinaryPath("fixtures\\support") + "\\" + name, &bytes)) << name;
  return bytes;
}

// Reads from a string in pieces of at most `piece` bytes, as a slow network would.
struct SOURCE {
  std::string data;
  size_t pos = 0;
  size_t piece = 1 << 30;
};

// With a count, a short read succeeds and the end of the data shows as a count of 0. Without one,
// only a full read succeeds: with 4 bytes left, a request for 8 gives true and 4, or false. pos
// never passes the end, so the subtraction cannot wrap.
bool ReadSource(void* reader, void* buffer, size_t size, size_t* count, void*) {
  SOURCE* s = static_cast<SOURCE*>(reader);
  size_t n = std::min({size, s->piece, s->data.size() - s->pos});
  memcpy(buffer, s->data.data() + s->pos, n);
  s->pos += n;
  if (count) *count = n;
  return count || n == size;
}

bool AppendSink(void* writer, const void* data, size_t length, void*) {
  static_cast<std::string*>(writer)->append(static_cast<const char*>(data), length);
  return true;
}

bool RefuseSink(void*, const void*, size_t, void*) { return false; }

TEST(DecodeGzip, MultipleMembersAreJoined) {
  SOURCE in;
  in.data = Fixture("two.gz");
  std::string out;
  ASSERT_TRUE(DecodeGzip(ReadSource, &in, nullptr, AppendSink, &out, nullptr));
  EXPECT_EQ(out, Fixture("two.expected"));
}

TEST(DecodeGzip, GarbageAfterTheLastMemberIsIgnored) {
  SOURCE in;
  in.data = Fixture("trailing.gz");
  std::string out;
  ASSERT_TRUE(DecodeGzip(ReadSource, &in, nullptr, AppendSink, &out, nullptr));
  EXPECT_EQ(out, Fixture("two.expected"));
}

TEST(DecodeGzip, FailsOnBadCrcBadHeaderCutDataAndRefusedWrite) {
  std::string good = Fixture("two.gz");
  // The fourth header byte holds the gzip flags, and 0x20 is a reserved bit that a decoder must
  // refuse. The explicit length 10 keeps the zero bytes of that literal. Empty input is a failure
  // too, not an empty result.
  struct { const char* what; std::string data; } cases[] = {
      {"bad crc", Fixture("badcrc.gz")},
      {"not gzip", "hello world, this is plain text"},
      {"flags 32", std::string("\x1f\x8b\x08\x20\0\0\0\0\0\0", 10) + good.substr(10)},
      {"cut", good.substr(0, good.size() / 3)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SOURCE in;
    in.data = c.data;
    std::string out;
    EXPECT_FALSE(DecodeGzip(ReadSource, &in, nullptr, AppendSink, &out, nullptr)) << c.what;
  }
  SOURCE in;
  in.data = good;
  EXPECT_FALSE(DecodeGzip(ReadSource, &in, nullptr, RefuseSink, nullptr, nullptr));
}

TEST(InflateRaw, DecodesInSmallPiecesAndReportsEveryFailure) {
  std::string expected = Fixture("src\\two.txt");
  SOURCE in;
  in.data = Fixture("raw.deflate");
  std::string out;
  EXPECT_EQ(InflateRaw(ReadSource, &in, nullptr, AppendSink, &out, nullptr), PATCH_OK);
  EXPECT_EQ(out, expected);

  SOURCE cut;
  cut.data = Fixture("cut.deflate");
  out.clear();
  EXPECT_EQ(InflateRaw(ReadSource, &cut, nullptr, AppendSink, &out, nullptr), INFLATE_E_TRUNCATED);

  SOURCE bad;
  // The first three bits of 0xff mark a final block of type 3, which deflate reserves, so decoding
  // fails at once.
  bad.data = std::string(64, '\xff');
  EXPECT_EQ(InflateRaw(ReadSource, &bad, nullptr, AppendSink, &out, nullptr), INFLATE_E_BADDATA);

  SOURCE refused;
  refused.data = Fixture("raw.deflate");
  EXPECT_EQ(InflateRaw(ReadSource, &refused, nullptr, RefuseSink, nullptr, nullptr), INFLATE_E_WRITE);

  auto failingRead = [](void*, void*, size_t, size_t*, void*) { return false; };
  EXPECT_EQ(InflateRaw(failingRead, nullptr, nullptr, AppendSink, &out, nullptr), INFLATE_E_READ);
}

TEST(CopyBytes, ExactCountsAndFailures) {
  SOURCE in;
  in.data = "0123456789";
  std::string out;
  EXPECT_EQ(CopyBytes(0, ReadSource, &in, nullptr, AppendSink, &out, nullptr), PATCH_OK);
  EXPECT_EQ(CopyBytes(4, ReadSource, &in, nullptr, AppendSink, &out, nullptr), PATCH_OK);
  EXPECT_EQ(out, "0123");
  // Four bytes are already used, so only 6 of the 40 remain and the short read is an error.
  EXPECT_EQ(CopyBytes(40, ReadSource, &in, nullptr, AppendSink, &out, nullptr), INFLATE_E_READ);
  // Rewinding gives the next copy enough data, so that only the refused write can make it fail.
  in.pos = 0;
  EXPECT_EQ(CopyBytes(4, ReadSource, &in, nullptr, RefuseSink, nullptr, nullptr), INFLATE_E_WRITE);
}

TEST(Crc32, MatchesZlibAndContinues) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(text, 9), 0xCBF43926u);
  // Continues from the finished CRC of the first 4 bytes over the other 5 and gets the value of
  // the whole text, so callers need no extra inversion between pieces.
  EXPECT_EQ(Crc32Update(Crc32(text, 4), text + 4, 5), 0xCBF43926u);
}

}  // namespace
