// Damaged archives: thousands of mutants of real archives of every version (bytes
// changed, fields set to extreme values, tables and files cut short). Opening and
// reading them must give the archive's own error codes, never read outside an entry's
// range, and merging them as patches must leave the main archive's entries intact.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/grf/tests/grf_fixtures.h"
#include "support/stream.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> CONTENTS;

// A xorshift generator with a fixed seed, so every run makes the same mutants and the mutant
// number in a failure message is enough to find one again.
class CRandom {
 public:
  // A state of zero would yield zeros for ever; the added constant keeps seed 0 away from it.
  explicit CRandom(uint32_t seed) : x_(seed * 2654435761u + 12345) {}
  uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  // The result is in 0 to n-1. For n of 0 it returns 0 without drawing, so callers must not use
  // that as an index into an empty range.
  size_t Below(size_t n) { return n ? Next() % n : 0; }

 private:
  uint32_t x_;
};

// Needs four bytes from at onward within the string. The value goes in with the machine's byte
// order, little-endian on Windows.
void Set32(std::string* s, size_t at, uint32_t v) { memcpy(&(*s)[at], &v, 4); }

struct BASE {
  const char* what;
  std::string image;
  bool compressedTable;  // 0x200 / 0x300: mutate the inflated table too
};

// Picks numbers at which size and offset checks tend to break: the signed and unsigned 32-bit
// limits, and values at or near the end of the file.
uint32_t Interesting(CRandom* r, uint32_t fileSize) {
  const uint32_t values[] = {0, 1, 7, 8, 46, 0xFFFFFFFF, 0xFFFFFFF8, 0x7FFFFFFF, 0x80000000,
                             fileSize, fileSize - 46, fileSize + 1, 1097, 1812, 1372, 0x10000};
  return values[r->Below(sizeof(values) / sizeof(values[0]))];
}

// Applies one random kind of damage to the bytes from `from` up to, but not including, `to`. An
// empty range is left as it is.
void MutateBytes(CRandom* r, std::string* bytes, size_t from, size_t to, uint32_t fileSize) {
  if (to <= from) return;
  switch (r->Below(4)) {
    case 0:  // a few random bytes
      for (size_t n = 1 + r->Below(4); n > 0; --n) (*bytes)[from + r->Below(to - from)] = static_cast<char>(r->Next());
      break;
    case 1:  // a 32-bit field set to an extreme
      // The minus 3 keeps the whole field inside the range: for the 46 header bytes the start lies
      // in 0 to 42, and a field at 42 ends with byte 45.
      if (to - from >= 4) Set32(bytes, from + r->Below(to - from - 3), Interesting(r, fileSize));
      break;
    case 2:  // cut short
      // Drops everything after the cut, including bytes beyond `to`. The new length is below `to`,
      // and can be 0 when `from` is 0, which gives an empty file.
      bytes->resize(from + r->Below(to - from));
      break;
    default:  // one bit
      (*bytes)[from + r->Below(to - from)] ^= static_cast<char>(1 << r->Below(8));
      break;
  }
}

// Damage to compressed bytes is mostly caught while inflating and never reaches the record parser.
// So about half the mutants of the compressed versions have their inflated table changed and
// compressed again, which puts bad names, sizes and offsets in front of the parser.
std::string Mutant(CRandom* r, const BASE& base) {
  std::string image = base.image;
  const uint32_t size = static_cast<uint32_t>(image.size());
  size_t tableAt = 0, headerSize = 0;
  std::string raw;
  if (base.compressedTable && r->Below(2) == 0 && SplitModernTable(image, &tableAt, &headerSize, &raw)) {
    MutateBytes(r, &raw, 0, raw.size(), size);
    return JoinModernTable(image, tableAt, headerSize, raw);
  }
  // Two of the three choices aim at the header and the last 300 bytes, where the structure is;
  // over the whole file most changes would land in entry data.
  switch (r->Below(3)) {
    case 0: MutateBytes(r, &image, 0, 46 < size ? 46 : size, size); break;           // the header
    case 1: MutateBytes(r, &image, size > 300 ? size - 300 : 0, size, size); break;  // table, trailer
    default: MutateBytes(r, &image, 0, size, size); break;
  }
  return image;
}

bool Allowed(RESULT r, std::initializer_list<RESULT> codes) {
  for (RESULT c : codes)
    if (r == c) return true;
  return false;
}

std::vector<BASE> Bases() {
  std::vector<FIXTUREENTRY> entries(6);
  entries[0].name = "data\\texture\\wall.bmp";
  entries[0].data = PatternBytes(9000, 1);
  entries[1].name = "data\\model.gnd";
  entries[1].data = PatternBytes(20000, 2);
  entries[2].name = "data\\sprite.spr";
  entries[2].data = PatternBytes(30000, 3);
  entries[3].name = "data\\x.txt";
  entries[3].data = "x";
  // Folds to the same name as entry 3, so the images carry a duplicate and the readers must cope
  // with it.
  entries[4].name = "DATA\\X.TXT";
  entries[4].data = "replaced x";
  entries[5].name = "data\\sound.wav";
  entries[5].data = PatternBytes(3000, 5);
  FIXTUREENTRY dir;
  dir.name = "data\\texture";
  dir.directory = true;
  std::vector<FIXTUREENTRY> withDir = entries;
  withDir.push_back(dir);

  std::vector<BASE> bases;
  // The product's own writer, with a stored entry, an empty one and a replaced one.
  std::string own;
  GRFARCHIVE* a = OpenImage(&own, GRF_REUSESPACE);
  for (const FIXTUREENTRY& e : entries) EXPECT_TRUE(GrfAddData(a, e.name.c_str(), e.data.data(), e.data.size()));
  // Both sizes are 12, the length of the text, and the flags are 0, so this entry is neither
  // compressed nor encrypted.
  EXPECT_TRUE(GrfAddEntry(a, "data\\stored.bin", "stored bytes", 12, 12, 0));
  EXPECT_TRUE(GrfAddData(a, "data\\empty.txt", "", 0));
  EXPECT_TRUE(GrfCommit(a));
  GrfClose(&a);
  bases.push_back({"own 0x200", own, true});
  bases.push_back({"0x300", BuildModernArchive(withDir, 0x300), true});
  bases.push_back({"0x103", BuildOldArchive(withDir, 0x103), false});
  bases.push_back({"0x100", BuildOldArchive(withDir, 0x100), false});
  std::vector<FIXTUREENTRY> trailer = entries;
  trailer[5].type = 0;  // stored
  bases.push_back({"0x12", BuildTrailerArchive(trailer), false});
  return bases;
}

// Reads every entry, checking codes and that each read stays inside the entry.
void ReadEverything(GRFARCHIVE* archive, std::vector<std::pair<uint64_t, uint64_t>>* reads, const char* what,
                    uint32_t mutant) {
  // The callback is a plain function pointer, so the lambda can capture nothing and gets its data
  // through the void pointer.
  struct CONTEXT {
    GRFARCHIVE* archive;
    std::vector<std::pair<uint64_t, uint64_t>>* reads;
    const char* what;
    uint32_t mutant;
  } context = {archive, reads, what, mutant};
  bool ok = GrfForEachEntry(archive, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
    CONTEXT* ctx = static_cast<CONTEXT*>(c);
    // Empties the log before each entry, so the ranges checked below belong to this entry alone
    // and not to the table or the entry before.
    ctx->reads->clear();
    const size_t limit = 1 << 22;
    // A damaged size could ask for gigabytes. Above 4 MiB a 16-byte buffer is passed instead,
    // which is why GRF_E_BUFFERTOOSMALL is among the permitted codes.
    std::string out(e->realSize <= limit ? e->realSize : 16, '\0');
    bool read = GrfReadEntry(ctx->archive, e, out.empty() ? nullptr : &out[0], out.size());
    RESULT r = GrfResult(ctx->archive);
    EXPECT_TRUE(read || Allowed(r, {GRF_E_DAMAGED, GRF_E_IO, GRF_E_OUTOFMEMORY, GRF_E_BUFFERTOOSMALL}))
        << ctx->what << " mutant " << ctx->mutant << " " << std::hex << r;
    for (const auto& range : *ctx->reads) {
      // Compares by subtraction, so huge damaged values cannot wrap around. For an entry at 1000
      // with 64 bytes, a read of 24 at 1040 passes (40 <= 40) and one of 25 fails (40 <= 39).
      bool inside = range.first >= e->offset && range.second <= e->alignedSize &&
                    range.first - e->offset <= e->alignedSize - range.second;
      EXPECT_TRUE(inside) << ctx->what << " mutant " << ctx->mutant << " read " << range.first << "+" << range.second
                          << " entry " << e->offset << "+" << e->alignedSize;
    }
    return true;
  }, &context, GRF_EACH_SORTED);
  EXPECT_TRUE(ok);
}

// Opens 400 mutants of each of the five bases read-only. A refusal must carry a permitted code and
// a detail; an archive that opens must stay within its entries on every read and write nothing.
TEST(GrfMutation, DamagedArchivesGiveArchiveCodesAndStayWithinTheirEntries) {
  int opened = 0, refused = 0;
  std::map<RESULT, int> seen;
  for (const BASE& base : Bases()) {
    CRandom random(static_cast<uint32_t>(base.image.size()));
    for (uint32_t m = 0; m < 400; ++m) {
      std::string image = Mutant(&random, base);
      std::vector<std::pair<uint64_t, uint64_t>> reads;
      FAULTOPTIONS options;
      options.image = &image;
      options.reads = &reads;
      options.budget = 0;  // a read-only archive never writes
      CStreamRef stream;
      ASSERT_TRUE(CreateFaultStream(nullptr, options, stream.put()));
      GRFARCHIVE* archive = nullptr;
      RESULT result = 0;
      uint32_t detail = 0;
      if (!GrfOpenStream(stream.get(), GRF_READONLY, &result, &detail, &archive)) {
        ++refused;
        ++seen[result];
        // A file cut to nothing cannot become an empty archive while read-only.
        if (image.empty()) {
          EXPECT_EQ(result, GRF_E_REFUSED);
        } else {
          EXPECT_TRUE(Allowed(result, {GRF_E_DAMAGED, GRF_E_IO, GRF_E_VERSION, GRF_E_NAMEENCODING, GRF_E_OUTOFMEMORY}))
              << base.what << " mutant " << m << " " << std::hex << result;
        }
        EXPECT_NE(detail, GRFD_NONE) << base.what << " mutant " << m;
        continue;
      }
      ++opened;
      ReadEverything(archive, &reads, base.what, m);
      GrfClose(&archive);
      EXPECT_EQ(FaultStreamWritten(stream.get()), 0u);
    }
  }
  // The mutants reach both outcomes and more than one kind of refusal.
  EXPECT_GT(opened, 200);
  // Without these floors the test could pass while every mutant was refused, or while none was
  // damaged enough to matter.
  EXPECT_GT(refused, 200);
  EXPECT_GE(seen.size(), 2u);
}

TEST(GrfMutation, HostilePatchesCannotHarmTheMainArchive) {
  std::map<std::string, std::string> mainEntries;
  // No base uses the main folder, so a patch entry is not expected to replace one of these. The
  // sizes run from 2000 to 5300 bytes.
  for (int i = 0; i < 12; ++i) mainEntries["main\\file" + std::to_string(i) + ".txt"] = PatternBytes(2000 + 300 * i, 50 + i);
  std::string mainImage;
  GRFARCHIVE* a = OpenImage(&mainImage, GRF_REUSESPACE);
  for (const auto& e : mainEntries) ASSERT_TRUE(GrfAddData(a, e.first.c_str(), e.second.data(), e.second.size()));
  ASSERT_TRUE(GrfCommit(a));
  GrfClose(&a);

  int merged = 0;
  for (const BASE& base : Bases()) {
    CRandom random(static_cast<uint32_t>(base.image.size()) + 7);
    for (uint32_t m = 0; m < 80; ++m) {
      std::string patch = Mutant(&random, base);
      // Loading the table is put off to a call of its own, as a step that can fail separately. A
      // mutant that fails at either step has nothing to merge and is skipped.
      GRFARCHIVE* source = OpenImage(&patch, GRF_READONLY | GRF_DEFERLOAD);
      if (!source) continue;
      if (!GrfLoadDirectory(source)) {
        GrfClose(&source);
        continue;
      }
      // Each mutant gets its own copy, so harm done by one cannot hide in or spread to the next.
      std::string work = mainImage;
      GRFARCHIVE* target = OpenImage(&work, GRF_REUSESPACE | GRF_SHORTNAMES);
      ASSERT_NE(target, nullptr);
      bool ok = GrfBeginDeferredMerge(target) && GrfMerge(target, source);
      // Closed before the flush on purpose of order: the recorded entries still need the patch's
      // bytes, so the target must hold on to the source itself. The image in `patch` lives until
      // the end of this round.
      GrfClose(&source);
      ok = ok && GrfFlushPending(target, nullptr, nullptr);
      // When any step failed, nothing is committed and closing drops the recorded changes. The
      // check below runs in both cases.
      if (ok && GrfCommit(target)) ++merged;
      GrfClose(&target);
      // The main archive opens, and its own entries read back exactly.
      GRFARCHIVE* check = OpenImage(&work, GRF_READONLY);
      ASSERT_NE(check, nullptr) << base.what << " mutant " << m;
      for (const auto& e : mainEntries) {
        const GRFENTRY* entry = GrfFindEntry(check, e.first.c_str());
        ASSERT_NE(entry, nullptr) << base.what << " mutant " << m << " " << e.first;
        std::string out(entry->realSize, '\0');
        ASSERT_TRUE(GrfReadEntry(check, entry, &out[0], out.size())) << base.what << " mutant " << m;
        EXPECT_TRUE(out == e.second) << base.what << " mutant " << m << " " << e.first;
      }
      GrfClose(&check);
    }
  }
  // Out of at most 400 mutants more than 50 must really be merged, or the checks above would
  // mostly look at an archive nobody touched.
  EXPECT_GT(merged, 50);
}

}  // namespace
