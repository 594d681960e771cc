// Small archives that claim sizes they cannot hold: each is refused with its format's
// code for damage before anything is written, without the allocator ever being asked
// for the claimed size (a failed allocation would raise and end this program, as it
// brings up the out-of-memory box in the launcher). A program of its own, so the
// allocator's peak belongs to these cases alone.
#include <gtest/gtest.h>

#include "patcher/handlers/handler_factories.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "support/allocator.h"

namespace {

struct CLAIM {
  const char* fixture;
  IVornHan* (*factory)();
  const char* error;
};

TEST(ArchiveClaims, ImpossibleSizesAreDamageNotAllocations) {
  SetAllocatorOptions(MEMOPT_RAISE);
  const CLAIM cases[] = {
      // A record of 0xFFFFFFF0 bytes with three behind it.
      {"rgz/claim.rgz", CreateRgzHandler, "ProcessFailed A0000006 claim.rgz"},
      // A central directory of 4 GiB.
      {"claims/directory.zip", CreateZipHandler, "ProcessFailed A0000002 directory.zip"},
      // A few deflated bytes that would inflate to 4 GiB.
      {"claims/deflated.zip", CreateZipHandler, "ProcessFailed A0000002 deflated.zip"},
      // 4 GiB of stored data in a file of 127 bytes.
      {"claims/stored.zip", CreateZipHandler, "ProcessFailed A0000002 stored.zip"},
      // 64 entries sharing one stream.
      {"claims/shared.zip", CreateZipHandler, "ProcessFailed A0000002 shared.zip"},
      // A solid block of 1 TiB, and an encoded header of 1 TiB.
      {"7z/huge.7z", Create7ZipHandler, "ProcessFailed A0000001 huge.7z"},
      {"claims/header.7z", Create7ZipHandler, "ProcessFailed A0000001 header.7z"},
  };
  for (const CLAIM& c : cases) {
    std::string bytes;
    ASSERT_TRUE(ReadFixture(c.fixture, &bytes)) << c.fixture;
    CGameFolder game("claims");
    CRecordingSink sink;
    bool applied = true;
    uint64_t rise = AllocatorRise([&] { applied = ApplyFixture(c.factory, c.fixture, 0, &sink); });
    EXPECT_FALSE(applied) << c.fixture;
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{c.error}) << c.fixture << "\n" << sink.All();
    EXPECT_LT(rise, 4 * bytes.size() + (1u << 20)) << c.fixture;
    EXPECT_TRUE(game.List().empty()) << c.fixture;
  }
}

}  // namespace
