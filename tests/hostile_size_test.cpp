// Every reader of outside data under one rule: a small file that claims a huge size
// gets the reader's code for damaged input, and the allocator's peak stays within a few
// times the file's size. The allocator raises on a failed request (as the launcher's
// out-of-memory box would come up), so a reader that asked for the claimed size would
// end this program. Each reader's own tests go through its cases in detail; this table
// holds them all to the same rule.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "config/tests/config_test_util.h"
#include "patcher/grf/grf_archive.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "patcher/handlers/rgz_reader.h"
#include "patcher/handlers/sevenzip_reader.h"
#include "patcher/handlers/tests/archive_test_support.h"
#include "patcher/handlers/zip_reader.h"
#include "patcher/patch_list.h"
#include "patcher/signed_sums.h"
#include "patcher/repair/repair_manifest.h"
#include "support/allocator.h"
#include "support/stream.h"
#include "tests/helpers/gzip_bytes.h"
#include "tests/helpers/test_env.h"
#include "ui/png_decoder.h"

namespace {

// A reader run over bytes in memory; its result.
typedef std::function<RESULT(CStream* stream, std::string* bytes)> READER;

RESULT ReadBIni(CStream*, std::string* bytes) { return CMemoryDocument(*bytes).Load(); }

RESULT ReadPatchList(CStream*, std::string* bytes) {
  CPatchList list(PatchListStep(bytes->data(), bytes->size()));
  uint32_t line = 0;
  return ParsePatchListText(&(*bytes)[0], bytes->size(), 0, &list, &line) == PatchListResult::Ok ? SUP_OK
                                                                                               : SUP_E_BADDATA;
}

// The signed sums of a patch list, parsed as the launcher parses them once verified.
RESULT ReadSignedSums(CStream*, std::string* bytes) {
  char* copy = static_cast<char*>(Duplicate(bytes->data(), bytes->size() + 1));
  if (!copy) return SUP_E_OUTOFMEMORY;
  CSignedSums sums;
  uint32_t line = 0;
  return sums.Adopt(copy, bytes->size(), &line) == SignedSumsResult::Ok ? SUP_OK : SUP_E_BADDATA;
}

RESULT ReadGrf(CStream* stream, std::string*) {
  RESULT result = GRF_OK;
  uint32_t detail = 0;
  GRFARCHIVE* archive = nullptr;
  if (GrfOpenStream(stream, GRF_READONLY, &result, &detail, &archive)) GrfClose(&archive);
  return result;
}

RESULT ReadManifest(CStream* stream, std::string*) {
  CRepairManifest manifest;
  MANIFESTERROR error;
  return manifest.Read(stream, &error) ? REPAIR_OK : error.result;
}

RESULT ReadPng(CStream* stream, std::string*) {
  PngImage* image = nullptr;
  RESULT result = DecodePng(stream, 0, &image);
  if (image) ReleasePngImage(image);
  return result;
}

bool SkipEntry(const char*, const FILETIME*, uint32_t, uint64_t, void*, uint32_t*, CStream** output) {
  *output = nullptr;
  return true;
}

RESULT ReadZip(CStream* stream, std::string*) { return ZipForEach(stream, SkipEntry, nullptr); }
RESULT Read7z(CStream* stream, std::string*) { return SevenZipForEach(stream, SkipEntry, nullptr); }

RESULT ReadRgz(CStream* stream, std::string*) {
  CStreamRef temp;
  if (!CreateTempStream("~rgz", 0, nullptr, temp.put())) return SUP_E_IO;
  RGZREADER* reader = nullptr;
  RESULT result = RgzOpen(stream, temp.get(), &reader, nullptr);
  while (Succeeded(result)) result = RgzNext(reader);
  RgzClose(&reader);
  return result;
}

std::string Fixture(const char* relative) {
  std::string bytes;
  EXPECT_TRUE(ReadFixture(relative, &bytes)) << relative;
  return bytes;
}

std::string PngFixture(const char* name) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(BinaryPath((std::string("fixtures\\png\\") + name).c_str()), &bytes)) << name;
  return bytes;
}

// A version 0x200 archive whose table claims to inflate to 4 GiB: the table sits at
// the header's offset (byte 30) past the 46-byte header, its stored size first.
std::string GrfClaimingATable() {
  std::string bytes = BuildModernArchive({FIXTUREENTRY{"a.txt", "x"}}, 0x200);
  uint32_t tableOffset = 0, claim = 0xFFFFFFF0;
  memcpy(&tableOffset, &bytes[30], 4);
  memcpy(&bytes[46 + tableOffset + 4], &claim, 4);
  return bytes;
}

struct HOSTILE {
  const char* what;
  std::string bytes;
  READER read;
  RESULT expected;
  size_t fixedCost;  // buffers the reader needs whatever the input (none is a claim)
};

TEST(HostileSizes, EveryReaderRefusesClaimsWithoutAllocatingThem) {
  SetAllocatorOptions(MEMOPT_RAISE);
  const HOSTILE cases[] = {
      {"configuration claiming 4 GiB", PackBody("x", std::string(), 0xFFFFFFF0), ReadBIni, SUP_E_BADDATA, 1 << 10},
      // A list has no size to claim; what it can do is reserve room for lines that are
      // not entries. It parses, in memory of its own size.
      {"patch list of 200,000 empty lines", "1 a.txt\n" + std::string(200000, '\n'), ReadPatchList, SUP_OK, 1 << 10},
      {"GRF table inflating to 4 GiB", GrfClaimingATable(), ReadGrf, GRF_E_DAMAGED, 32 << 10},
      {"PNG chunk of 4 GiB", PngFixture("claim_chunk_length.png"), ReadPng, PNG_E_READ, 16 << 10},
      {"RGZ record of 4 GiB", Fixture("rgz/claim.rgz"), ReadRgz, RGZ_E_SHORT, 320 << 10},
      {"ZIP entry inflating to 4 GiB", Fixture("claims/deflated.zip"), ReadZip, ZIP_E_SHORT, 512 << 10},
      {"ZIP central directory of 4 GiB", Fixture("claims/directory.zip"), ReadZip, ZIP_E_SHORT, 512 << 10},
      {"7z block of 1 TiB", Fixture("7z/huge.7z"), Read7z, SEVENZIP_E_DAMAGED, 1 << 20},
      // The repair manifest keeps what its lines hold; a count it is told is no claim.
      {"repair manifest of 4 billion entries", GzipBytes("tovanel-manifest 1\narchive data.grf 99999999999 " +
                                                        std::string(64, 'a') + " 200 4000000000\nend 1\n"),
       ReadManifest, REPAIR_E_MANIFEST, 600 << 10},
      {"repair manifest of a 1 EiB file", GzipBytes("tovanel-manifest 1\nfile a.bin 1152921504606846976 " +
                                                   std::string(64, 'a') + "\nend 1\n"),
       ReadManifest, REPAIR_E_SIZE, 600 << 10},
      // Sums take room only for lines long enough to be one; the copy counts too. Last:
      // the rise is measured from the run's peak, which the larger text raises.
      {"signed sums of 200,000 short lines", std::string(64, 'a') + "  a.txt\n" + std::string(200000, '\n'),
       ReadSignedSums, SUP_E_BADDATA, 1 << 10},
      {"signed sums of 20,000 lines", [] {
         std::string text;
         for (int i = 0; i < 20000; ++i) text += std::string(64, 'b') + "  f/" + std::to_string(i) + "\n";
         return text;
       }(), ReadSignedSums, SUP_OK, 1 << 10},
  };
  for (const HOSTILE& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    std::string bytes = c.bytes;
    CStreamRef stream;
    ASSERT_TRUE(CreateMemoryStream(&bytes[0], bytes.size(), stream.put()));
    RESULT result = SUP_OK;
    uint64_t rise = AllocatorRise([&] { result = c.read(stream.get(), &bytes); });
    EXPECT_EQ(result, c.expected) << std::hex << result;
    EXPECT_LT(rise, 4 * c.bytes.size() + c.fixedCost) << "a file of " << c.bytes.size() << " bytes";
  }
}

}  // namespace
