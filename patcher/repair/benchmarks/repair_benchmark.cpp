// Figures of the repair (not a test):
//   repair_benchmark inflate-floor ARCHIVE          every entry read in offset order and inflated
//                                                   once with zlib on one thread: what a check of
//                                                   the archive cannot do without
//   repair_benchmark verify MANIFEST FOLDER         the repair's check of FOLDER against MANIFEST
//   repair_benchmark damage ARCHIVE COUNT RANGES    flips bytes in COUNT entries spread over the
//                                                   archive; RANGES gets "offset last" of each
//   repair_benchmark fetch-ranges URL RANGES        those ranges one after another with the repair's
//                                                   range fetch alone
//   repair_benchmark repair PROTOCOL HOST MANIFEST-PATH FOLDER-PATH FOLDER
//                                                   the whole repair; the time of its fetching and
//                                                   writing phase on its own line
// Prints "seconds N" (the figure), the allocator's peak and the process's peak working set.
// run_repair_benchmark.sh uses the archive of the GRF benchmark (500,000 entries).
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/repair/range_fetch.h"
#include "patcher/repair/repair_run.h"
#include "patcher/transfer.h"
#include "patcher/repair/repair_verify.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Both peaks cover the whole life of the process, so memory used to read a manifest counts as well
// as the step being timed.
void PrintMemory() {
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  printf("allocator peak %.1f MiB, peak working set %.1f MiB\n", static_cast<double>(stats.peakBytes) / 1048576.0,
         static_cast<double>(counters.PeakWorkingSetSize) / 1048576.0);
}

// Pointers to the archive's entries, not copies. Both users of the list finish with them before
// they call GrfClose.
struct ENTRIES {
  std::vector<const GRFENTRY*> list;
};

bool Collect(uint32_t, uint32_t, const GRFENTRY* e, void* context) {
  static_cast<ENTRIES*>(context)->list.push_back(e);
  return true;
}

// Entries sorted by offset are packed into reads of about 8 MiB, and each is then inflated
// straight from the shared read buffer. The reads fall inside the timed part, so the figure holds
// reading and inflating but no hashing.
int InflateFloor(const char* path) {
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(path, GRF_READONLY, &result, &a)) return fprintf(stderr, "cannot open %s\n", path), 1;
  ENTRIES entries;
  // The table is read before the clock starts: the check reads it too, but so does any opening.
  if (!GrfForEachEntry(a, Collect, &entries, GRF_EACH_SORTED)) return 1;
  CStreamRef stream;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream.put())) return 1;
  const size_t kBatch = 8 << 20;
  std::vector<uint8_t> batch(kBatch), out(1 << 20);
  double start = NowSeconds();
  uint64_t bytes = 0;
  size_t i = 0;
  while (i < entries.list.size()) {
    const GRFENTRY* first = entries.list[i];
    size_t end = i;
    uint64_t span = 0;
    while (end < entries.list.size()) {
      const GRFENTRY* e = entries.list[end];
      uint64_t reach = e->offset + e->alignedSize - first->offset;
      // The test end > i lets the first entry in whatever its size, so each round of the outer
      // loop moves forward. For example, with entries at 0 and 5000000 of 5000000 and 4000000
      // bytes, the second reaches 9000000, past 8388608, and so begins the next batch.
      if (end > i && reach > kBatch) break;
      // Sorting is by offset, so a later entry may end before an earlier one; span keeps the
      // furthest end.
      span = reach > span ? reach : span;
      ++end;
    }
    if (span > batch.size()) batch.resize(static_cast<size_t>(span));
    size_t read = 0;
    if (span && !stream->ReadAt(first->offset, batch.data(), static_cast<size_t>(span), &read)) return 1;
    for (; i < end; ++i) {
      const GRFENTRY* e = entries.list[i];
      if (!(e->flags & GRF_ENTRY_FILE) || e->realSize == 0) continue;
      if (e->realSize > out.size()) out.resize(e->realSize);
      uLongf length = e->realSize;
      // length goes in as the room allowed and comes back as the bytes produced. An entry is found
      // by its distance from the first one: with the first at 1000 and this one at 1640, its data
      // starts 640 bytes into batch.
      if (uncompress(out.data(), &length, batch.data() + (e->offset - first->offset), e->compressedSize) != Z_OK)
        return fprintf(stderr, "entry %s does not inflate\n", e->name), 1;
      bytes += length;
    }
  }
  double seconds = NowSeconds() - start;
  printf("inflated %zu entries, %.1f MiB of content\n", entries.list.size(), static_cast<double>(bytes) / 1048576.0);
  printf("seconds %.3f\n", seconds);
  GrfClose(&a);
  return 0;
}

bool ReadManifest(const char* path, CRepairManifest* manifest) {
  CStreamRef stream;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  MANIFESTERROR error;
  if (!manifest->Read(stream.get(), &error)) {
    fprintf(stderr, "manifest line %llu: %s\n", static_cast<unsigned long long>(error.line), error.reason);
    return false;
  }
  return true;
}

// Reading the manifest is timed on its own line, so the seconds figure covers VerifyInstallation
// alone.
int Verify(const char* manifestPath, const char* folder) {
  CRepairManifest manifest;
  double read = NowSeconds();
  if (!ReadManifest(manifestPath, &manifest)) return 1;
  printf("manifest of %zu entries read in %.3f s\n", manifest.TotalEntries(), NowSeconds() - read);
  CRepairFindings findings;
  VERIFYREQUEST request = {folder, nullptr, nullptr, nullptr, nullptr, 0};
  double start = NowSeconds();
  if (VerifyInstallation(manifest, request, &findings) != VerifyResult::Done) return 1;
  double seconds = NowSeconds() - start;
  printf("%zu damaged\n", findings.DamagedCount(manifest));
  printf("seconds %.3f\n", seconds);
  PrintMemory();
  return 0;
}

// Chooses the entries while the archive is open, copies the offsets and sizes it needs and closes
// the archive. Only then does it open the file for writing, with share mode 0, which asks for sole
// access.
int DamageEntries(const char* path, unsigned count, const char* rangesPath) {
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(path, GRF_READONLY, &result, &a)) return 1;
  ENTRIES entries;
  if (!GrfForEachEntry(a, Collect, &entries, GRF_EACH_SORTED)) return 1;
  std::vector<std::pair<uint64_t, uint32_t>> chosen;
  // Spreads the choice evenly, starting half a step in: 500000 entries and a COUNT of 100 give a
  // step of 5000 and the indexes 2500, 7500 and so on up to 497500.
  size_t step = entries.list.size() / count;
  for (size_t i = step / 2; i < entries.list.size() && chosen.size() < count; i += step) {
    const GRFENTRY* e = entries.list[i];
    // The flipped byte is the fifth of the entry, so entries under 8 stored bytes are passed over
    // to keep it inside the compressed data. Fewer than COUNT may then be chosen, and the last
    // line printed gives the real number.
    if (e->compressedSize < 8) continue;
    chosen.push_back({e->offset, e->alignedSize});
  }
  GrfClose(&a);
  CStreamRef stream;
  if (!OpenFileStream(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr,
                      nullptr, stream.put()))
    return 1;
  FILE* ranges = fopen(rangesPath, "w");
  if (!ranges) return 1;
  for (const auto& c : chosen) {
    uint8_t byte = 0;
    if (!stream->ReadAtExact(c.first + 4, &byte, 1)) return 1;
    // A xor with a nonzero value changes the byte whatever it was, and doing it again restores it.
    byte ^= 0x5A;
    if (!stream->WriteAtExact(c.first + 4, &byte, 1)) return 1;
    // The second number is the last byte itself, not the one after it: an entry at 1000 with an
    // aligned size of 640 gives 1000 1639.
    fprintf(ranges, "%llu %llu\n", static_cast<unsigned long long>(c.first), static_cast<unsigned long long>(c.first + c.second - 1));
  }
  fclose(ranges);
  printf("%zu entries damaged\n", chosen.size());
  return 0;
}

// Times set by OnPhase and read by Repair after RunRepair returns. Zero means the phase was not
// reported.
double g_repairStart = 0, g_commitStart = 0;
void OnPhase(RepairPhase phase, void*) {
  if (phase == RepairPhase::Repairing) g_repairStart = NowSeconds();
  if (phase == RepairPhase::Committing) g_commitStart = NowSeconds();
}

int Repair(const char* protocol, const char* host, const char* manifest, const char* folderPath, const char* folder) {
  REPAIRREQUEST request = {};
  request.site = {protocol, host, manifest, folderPath};
  request.folder = folder;
  request.events = {OnPhase, nullptr, nullptr, nullptr};
  request.repair = true;
  REPAIRREPORT report;
  double start = NowSeconds();
  bool ok = RunRepair(request, &report);
  double end = NowSeconds();
  if (!ok) return fprintf(stderr, "repair failed: %08X %s\n", static_cast<unsigned>(report.result), report.subject), 1;
  printf("%zu repaired, %llu bytes in %u requests\n", report.repaired, static_cast<unsigned long long>(report.bytesFetched),
         report.requests);
  printf("whole repair %.3f s\n", end - start);
  if (g_repairStart && g_commitStart)
    printf("fetching %.3f s, committing %.3f s\n", g_commitStart - g_repairStart, end - g_commitStart);
  // Counted from the start of the Repairing phase to the end of the run, so committing is included
  // and earlier work is not. Without that phase the figure is 0.
  printf("seconds %.3f\n", g_repairStart ? end - g_repairStart : 0.0);
  PrintMemory();
  return 0;
}

// Accepts each piece and throws it away, so that the figure of FetchRanges has no cost of decoding
// or writing in it.
bool Discard(const void*, uint32_t, void*) { return true; }

// The ranges of RANGES fetched one after another with the repair's range fetch alone.
int FetchRanges(const char* url, const char* rangesPath) {
  FILE* file = fopen(rangesPath, "r");
  if (!file) return 1;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  unsigned long long first = 0, last = 0;
  while (fscanf(file, "%llu %llu", &first, &last) == 2) ranges.push_back({first, last});
  fclose(file);
  HINTERNET session = OpenInternetSession();
  if (!session) return 1;
  double start = NowSeconds();
  for (const auto& r : ranges) {
    RANGEFETCHINFO info = {};
    // RANGES holds inclusive ends, while the fetch takes a length, hence the + 1: 1000 1639 asks
    // for 640 bytes. One failed range ends the run without a figure.
    if (FetchUrlRange(session, url, r.first, r.second - r.first + 1, Discard, nullptr, &info) != RangeFetchResult::Ok)
      return fprintf(stderr, "range %llu failed: %u %08X\n", static_cast<unsigned long long>(r.first), info.httpStatus,
                     info.systemError), 1;
  }
  printf("seconds %.3f\n", NowSeconds() - start);
  InternetCloseHandle(session);
  return 0;
}

}  // namespace

// A mode is taken only with its exact number of arguments; argc counts the program and the mode
// too, so verify with two operands is 4. Bad usage returns 2, a failure inside a mode returns 1.
int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "inflate-floor") == 0) return InflateFloor(argv[2]);
  if (argc == 4 && strcmp(argv[1], "verify") == 0) return Verify(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "damage") == 0) return DamageEntries(argv[2], static_cast<unsigned>(atoi(argv[3])), argv[4]);
  if (argc == 4 && strcmp(argv[1], "fetch-ranges") == 0) return FetchRanges(argv[2], argv[3]);
  if (argc == 7 && strcmp(argv[1], "repair") == 0) return Repair(argv[2], argv[3], argv[4], argv[5], argv[6]);
  fprintf(stderr,
          "usage: repair_benchmark inflate-floor ARCHIVE | verify MANIFEST FOLDER | damage ARCHIVE COUNT RANGES |\n"
          "       repair PROTOCOL HOST MANIFEST-PATH FOLDER-PATH FOLDER\n");
  return 2;
}
