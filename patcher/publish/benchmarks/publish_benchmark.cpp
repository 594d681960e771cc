// Figures of publishing a release (not a test):
//   publish_benchmark phases OLD NEW STAGED   the compare of OLD and NEW, the plan, the
//                                             release's files written into STAGED and the
//                                             repair manifest of NEW, each timed
//   publish_benchmark copy-floor ARCHIVE PATCH OUT
//                                             the floor: the stored bytes of the entries
//                                             PATCH names, read from ARCHIVE in their offset
//                                             order and written once into OUT, flushed
// Prints times, the allocator's peak and the process's peak working set.
// run_publish_benchmark.sh makes the workload and sets the figures beside the floor.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/publish/release_diff.h"
#include "patcher/publish/release_plan.h"
#include "patcher/publish/release_writer.h"
#include "patcher/repair/manifest_writer.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// 1572864 bytes print as 1.5: the divisor is 1048576, not a million.
double MiB(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Both figures are peaks since the process started, so they cannot be split between the phases.
// Phases calls this after its last clock reading, which keeps the queries out of the times.
void PrintMemory() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  printf("  allocator peak %.1f MiB, process peak working set %.1f MiB\n", MiB(stats.peakBytes),
         MiB(counters.PeakWorkingSetSize));
}

// Runs the steps on one diff and one plan, so each needs the one before it. The clock is read
// between steps, and each time is the difference of two neighbouring readings. A failed step
// prints its message and returns 1 through the comma expression, without any figures.
int Phases(const char* oldFolder, const char* newFolder, const char* staged) {
  const char* states[] = {"state.inf"};
  char message[1024];
  const double start = NowSeconds();
  CReleaseDiff diff;
  DIFFREQUEST compare = {oldFolder, newFolder, "data.grf", states, 1};
  if (!diff.Compare(compare, message, sizeof(message))) return fprintf(stderr, "compare: %s\n", message), 1;
  const double compared = NowSeconds();
  CReleasePlan plan;
  // List version 1 and first number 1, as for a new site; version 0 could not name removals.
  PLANREQUEST request = {&diff, 1, 1, kPublishPartLimit};
  if (!plan.Make(request, message, sizeof(message))) return fprintf(stderr, "plan: %s\n", message), 1;
  const double planned = NowSeconds();
  WRITEREQUEST write = {&diff, &plan, newFolder, staged};
  uint64_t written = 0;
  // The items go straight into STAGED: no list, signature or move into a web folder is part of the
  // write time.
  for (size_t i = 0; i < plan.ItemCount(); ++i) {
    if (!WriteReleaseItem(write, &plan.Item(i), message, sizeof(message))) return fprintf(stderr, "write: %s\n", message), 1;
    written += plan.Item(i).size;
  }
  const double wrote = NowSeconds();
  const char* archives[] = {"data.grf"};
  MANIFESTOPTIONS options = {};
  options.archives = archives;
  options.archiveCount = 1;
  options.states = states;
  options.stateCount = 1;
  CRepairManifest manifest;
  if (!BuildFolderManifest(newFolder, options, &manifest, message, sizeof(message)))
    return fprintf(stderr, "manifest: %s\n", message), 1;
  const double done = NowSeconds();
  CHANGECOUNT changed = diff.Entries(Change::Changed), added = diff.Entries(Change::Added);
  printf("publish: %u entries changed, %u added, %zu patch files, %.1f MiB written\n", changed.count, added.count,
         plan.ItemCount(), MiB(written));
  printf("  compare %.3f s, plan %.3f s, write %.3f s, manifest %.3f s\n", compared - start, planned - compared,
         wrote - planned, done - wrote);
  PrintMemory();
  // One name and one number to a line, for a script to pick out. Planning has no line of its own
  // here but is counted in seconds, which runs from start to done.
  printf("compare %.3f\nwrite %.3f\nmanifest %.3f\nseconds %.3f\n", compared - start, wrote - planned, done - wrote,
         done - start);
  return 0;
}

struct RANGE {
  uint64_t offset;
  uint32_t size;
};

struct NAMES {
  GRFARCHIVE* archive;
  std::vector<RANGE>* ranges;
};

// The name comes from the patch, but offset and size are those of the archive's own entry. A name
// the archive lacks, or one without stored bytes, adds no range.
bool OnPatchEntry(uint32_t, uint32_t, const GRFENTRY* e, void* context) {
  NAMES* n = static_cast<NAMES*>(context);
  const GRFENTRY* found = GrfFindEntry(n->archive, e->name);
  if (found && found->alignedSize) n->ranges->push_back({found->offset, found->alignedSize});
  return true;
}

int CopyFloor(const char* archivePath, const char* patchPath, const char* outPath) {
  GRFARCHIVE* archive = nullptr;
  GRFARCHIVE* patch = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(archivePath, GRF_READONLY, &result, &archive) || !GrfOpenFile(patchPath, GRF_READONLY, &result, &patch))
    return fprintf(stderr, "open: %08X\n", static_cast<unsigned>(result)), 1;
  std::vector<RANGE> ranges;
  NAMES names = {archive, &ranges};
  if (!GrfForEachEntry(patch, OnPatchEntry, &names, 0)) return fprintf(stderr, "list the patch\n"), 1;
  // ranges holds copies of the numbers, so both archives can be closed before the file is opened
  // again as a plain stream.
  GrfClose(&patch);
  GrfClose(&archive);
  // Sorted by offset, the reads run forward through the archive whatever order the patch has. The
  // sort lies before the clock and is not part of the floor.
  std::sort(ranges.begin(), ranges.end(), [](const RANGE& a, const RANGE& b) { return a.offset < b.offset; });
  const double start = NowSeconds();
  CStreamRef in, out;
  if (!OpenReadStream(archivePath, FILE_ATTRIBUTE_NORMAL, nullptr, in.put()) ||
      !CreateWriteStream(outPath, FILE_ATTRIBUTE_NORMAL, nullptr, out.put()))
    return fprintf(stderr, "open streams\n"), 1;
  std::vector<uint8_t> buffer;
  uint64_t at = 0;
  for (const RANGE& r : ranges) {
    buffer.resize(r.size);
    if (!in->ReadAtExact(r.offset, buffer.data(), r.size) || !out->WriteExact(buffer.data(), r.size))
      return fprintf(stderr, "copy\n"), 1;
    at += r.size;
  }
  // The flush comes before the last clock reading, so its cost belongs to the floor.
  if (!out->Flush()) return fprintf(stderr, "flush\n"), 1;
  const double done = NowSeconds();
  printf("copy floor: %zu entries, %.1f MiB read and written once, flushed, %.3f s\n", ranges.size(), MiB(at),
         done - start);
  printf("seconds %.3f\n", done - start);
  return 0;
}

}  // namespace

// An argc of 5 is the program's name, the mode and three paths. The exit code is 0 when the
// figures were printed, 1 when a step failed and 2 for a wrong command line.
int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "phases") == 0) return Phases(argv[2], argv[3], argv[4]);
  if (argc == 5 && strcmp(argv[1], "copy-floor") == 0) return CopyFloor(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: publish_benchmark phases OLD NEW STAGED | copy-floor ARCHIVE PATCH OUT\n");
  return 2;
}
