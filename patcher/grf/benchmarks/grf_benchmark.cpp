// Figures of the GRF archive code (not a test):
//   grf_benchmark make-table ARCHIVE COUNT          an archive of COUNT small entries
//   grf_benchmark open ARCHIVE floor|readonly|reuse inflating its table alone, or opening it
//   grf_benchmark make-merge MAIN PATCH MAINMB PATCHMB PATCHCOUNT
//                                                   a main archive and a patch, half of whose
//                                                   entries replace entries of the main one
//   grf_benchmark merge MAIN PATCH                  deferred merge, flush and commit
//   grf_benchmark copy FROM TO                      the bytes alone, read, written and flushed
// Prints times, the allocator's peak and the process's peak working set.
// run_grf_benchmark.sh makes the archives and compares the merge with cp.
#include <windows.h>
#include <psapi.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

double Now() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

uint64_t PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize;
}

uint64_t AllocatorPeak() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  return stats.peakBytes;
}

uint64_t AllocatorCurrent() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  return stats.currentBytes;
}

// Fast filler: random-looking bytes (the data is stored, not compressed).
void Fill(uint8_t* p, size_t n, uint64_t seed) {
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    memcpy(p + i, &x, 8);
  }
  for (; i < n; ++i) p[i] = static_cast<uint8_t>(x >> (i % 8));
}

int Fail(const char* what, RESULT r) {
  fprintf(stderr, "%s failed: %08X\n", what, static_cast<unsigned>(r));
  return 1;
}

// Entries whose data is zlib in stored blocks: as cheap to make as a copy, and read by
// every reader like any other compressed entry.
bool AddStoredZlib(GRFARCHIVE* a, const char* name, const uint8_t* data, uint32_t size, std::vector<uint8_t>* work) {
  uLongf length = compressBound(size);
  work->resize(length);
  if (compress2(work->data(), &length, data, size, 0) != Z_OK) return false;
  return GrfAddEntry(a, name, work->data(), static_cast<uint32_t>(length), size, GRF_ENTRY_FILE);
}

bool CreateFresh(const char* path, GRFARCHIVE** out) {
  DeleteFileA(path);
  RESULT result = 0;
  if (!GrfOpenFile(path, 0, &result, out)) {
    Fail("create", result);
    return false;
  }
  return true;
}

int MakeTable(const char* path, uint32_t count) {
  GRFARCHIVE* a = nullptr;
  if (!CreateFresh(path, &a)) return 1;
  std::vector<uint8_t> data(64), work;
  char name[96];
  for (uint32_t i = 0; i < count; ++i) {
    Fill(data.data(), data.size(), i);
    wsprintfA(name, "data\\texture\\effect\\dir%03u\\sprite_%06u_%s.bmp", i % 700, i, (i & 1) ? "a" : "bb");
    if (!AddStoredZlib(a, name, data.data(), 16 + i % 48, &work)) return Fail("add", GrfResult(a));
  }
  if (!GrfCommit(a)) return Fail("commit", GrfResult(a));
  GrfClose(&a);
  printf("made %s: %u entries\n", path, count);
  return 0;
}

// The floor: read the compressed table and inflate it, nothing else.
bool InflateTableOnly(const char* path, uint32_t* tableBytes) {
  CStreamRef s;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, s.put())) return false;
  uint8_t head[46 + 8];
  if (!s->ReadAtExact(0, head, 46)) return false;
  uint32_t relative = 0;
  memcpy(&relative, head + 30, 4);
  if (!s->ReadAtExact(46 + relative, head + 46, 8)) return false;
  uint32_t packed = 0, size = 0;
  memcpy(&packed, head + 46, 4);
  memcpy(&size, head + 50, 4);
  CAllocPtr in(Allocate(packed)), out(Allocate(size));
  if (!in || !out || !s->ReadAtExact(46 + relative + 8, in.get(), packed)) return false;
  uLongf length = size;
  if (uncompress(out.as<Bytef>(), &length, in.as<Bytef>(), packed) != Z_OK || length != size) return false;
  *tableBytes = size;
  return true;
}

// One way of opening, three times (the file is in the cache after the first); prints
// the best time and the allocator's peak. One process per way keeps the peaks apart.
int Open(const char* path, const char* way) {
  double best = 1e9;
  uint32_t table = 0, entries = 0;
  uint64_t held = 0;
  for (int round = 0; round < 3; ++round) {
    const double start = Now();
    if (strcmp(way, "floor") == 0) {
      if (!InflateTableOnly(path, &table)) return Fail("inflate", 0);
    } else {
      const uint64_t before = AllocatorCurrent();
      GRFARCHIVE* a = nullptr;
      RESULT result = 0;
      if (!GrfOpenFile(path, strcmp(way, "reuse") == 0 ? GRF_REUSESPACE : GRF_READONLY, &result, &a))
        return Fail("open", result);
      entries = GrfIndexCount(a);
      held = AllocatorCurrent() - before;
      GrfClose(&a);
    }
    const double took = Now() - start;
    if (took < best) best = took;
  }
  printf("open %s: %.3f s, allocator peak %.1f MiB", way, best, MiB(AllocatorPeak()));
  if (table) printf(", table %.1f MiB inflated", MiB(table));
  if (entries) printf(", %u entries, %.1f MiB held while open", entries, MiB(held));
  printf(", process peak working set %.1f MiB\n", MiB(PeakWorkingSet()));
  printf("seconds %.4f\n", best);
  return 0;
}

int MakeMerge(const char* mainPath, const char* patchPath, uint32_t mainMb, uint32_t patchMb, uint32_t patchCount) {
  const uint64_t patchBytes = static_cast<uint64_t>(patchMb) << 20;
  const uint32_t entrySize = static_cast<uint32_t>(patchBytes / patchCount);
  const uint32_t mainCount = static_cast<uint32_t>((static_cast<uint64_t>(mainMb) << 20) / entrySize);
  std::vector<uint8_t> data(entrySize * 2), work;
  char name[96];
  GRFARCHIVE* a = nullptr;
  if (!CreateFresh(mainPath, &a)) return 1;
  for (uint32_t i = 0; i < mainCount; ++i) {
    uint32_t size = entrySize / 2 + (i * 7919u) % entrySize;
    Fill(data.data(), size, i);
    wsprintfA(name, "data\\main\\dir%03u\\file%06u.bin", i % 500, i);
    if (!AddStoredZlib(a, name, data.data(), size, &work)) return Fail("add", GrfResult(a));
  }
  if (!GrfCommit(a)) return Fail("commit", GrfResult(a));
  GrfClose(&a);
  if (!CreateFresh(patchPath, &a)) return 1;
  for (uint32_t i = 0; i < patchCount; ++i) {
    uint32_t size = entrySize / 2 + (i * 104729u) % entrySize;
    Fill(data.data(), size, 1000000 + i);
    // Half replace entries of the main archive, half are new.
    if (i % 2 == 0 && i / 2 < mainCount) wsprintfA(name, "DATA\\MAIN\\DIR%03u\\FILE%06u.BIN", (i / 2) % 500, i / 2);
    else wsprintfA(name, "data\\patch\\dir%03u\\new%06u.bin", i % 300, i);
    if (!AddStoredZlib(a, name, data.data(), size, &work)) return Fail("add", GrfResult(a));
  }
  if (!GrfCommit(a)) return Fail("commit", GrfResult(a));
  GrfClose(&a);
  printf("made %s (%u entries) and %s (%u entries)\n", mainPath, mainCount, patchPath, patchCount);
  return 0;
}

int Merge(const char* mainPath, const char* patchPath) {
  const double start = Now();
  GRFARCHIVE* target = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(mainPath, GRF_DEFERLOAD | GRF_REUSESPACE | GRF_SHORTNAMES | GRF_NOUPGRADE, &result, &target))
    return Fail("open main", result);
  if (!GrfLoadDirectory(target) || !GrfBeginDeferredMerge(target)) return Fail("load main", GrfResult(target));
  GRFARCHIVE* patch = nullptr;
  if (!GrfOpenFile(patchPath, GRF_READONLY | GRF_DEFERLOAD, &result, &patch)) return Fail("open patch", result);
  if (!GrfLoadDirectory(patch) || !GrfMerge(target, patch)) return Fail("record", GrfResult(target));
  GrfClose(&patch);
  const uint32_t count = GrfPendingCount(target);
  const double opened = Now();
  if (!GrfFlushPending(target, nullptr, nullptr)) return Fail("flush", GrfResult(target));
  const double flushed = Now();
  if (!GrfCommit(target)) return Fail("commit", GrfResult(target));
  const double committed = Now();
  const uint32_t entries = GrfIndexCount(target);
  const uint64_t size = GrfCommittedSize(target);
  GrfClose(&target);
  printf("merge: %u patch entries into %u, archive now %.1f MiB\n", count, entries, MiB(size));
  printf("  open and record %.3f s, flush %.3f s, commit %.3f s, total %.3f s\n", opened - start, flushed - opened,
         committed - flushed, committed - start);
  printf("  allocator peak %.1f MiB, process peak working set %.1f MiB\n", MiB(AllocatorPeak()),
         MiB(PeakWorkingSet()));
  printf("seconds %.3f\n", committed - start);
  return 0;
}

// The same bytes through this process without any archive work: read and written in
// pieces of 4 MiB, then flushed to the disk as the commit does.
int Copy(const char* from, const char* to) {
  const double start = Now();
  CStreamRef in, out;
  if (!OpenReadStream(from, FILE_ATTRIBUTE_NORMAL, nullptr, in.put())) return Fail("open", 0);
  if (!CreateWriteStream(to, FILE_ATTRIBUTE_NORMAL, nullptr, out.put())) return Fail("create", 0);
  const size_t piece = static_cast<size_t>(4) << 20;
  CAllocPtr buffer(Allocate(piece));
  uint64_t offset = 0;
  for (;;) {
    size_t done = 0;
    if (!buffer || !in->ReadAt(offset, buffer.get(), piece, &done)) return Fail("read", 0);
    if (done == 0) break;
    if (!out->WriteAtExact(offset, buffer.get(), done)) return Fail("write", 0);
    offset += done;
  }
  if (!out->Flush()) return Fail("flush", 0);
  printf("copy: %.1f MiB in %.3f s with the flush\n", MiB(offset), Now() - start);
  printf("seconds %.3f\n", Now() - start);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "idle") == 0) return 0;
  if (argc == 4 && strcmp(argv[1], "make-table") == 0) return MakeTable(argv[2], strtoul(argv[3], nullptr, 10));
  if (argc == 4 && strcmp(argv[1], "open") == 0) return Open(argv[2], argv[3]);
  if (argc == 7 && strcmp(argv[1], "make-merge") == 0)
    return MakeMerge(argv[2], argv[3], strtoul(argv[4], nullptr, 10), strtoul(argv[5], nullptr, 10),
                     strtoul(argv[6], nullptr, 10));
  if (argc == 4 && strcmp(argv[1], "merge") == 0) return Merge(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
  fprintf(stderr,
          "usage: grf_benchmark make-table ARCHIVE COUNT | open ARCHIVE floor|readonly|reuse |\n"
          "       make-merge MAIN PATCH MAINMB PATCHMB PATCHCOUNT | merge MAIN PATCH | copy FROM TO\n");
  return 2;
}
