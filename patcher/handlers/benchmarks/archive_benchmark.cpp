// Figures of the archive handlers (not a test):
//   archive_benchmark zip|7z|rgz ARCHIVE FOLDER   unpacks ARCHIVE into FOLDER with the handler
//   archive_benchmark idle                        only starts (Wine's own footprint)
// Prints the time, the allocator's peak and the process's peak working set.
// run_archive_benchmark.sh makes the archives and compares with the 7z and unzip tools.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include "patcher/handlers/handler_factories.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

double Seconds(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

IVornHan* MakeHandler(const char* kind) {
  if (strcmp(kind, "zip") == 0) return CreateZipHandler();
  if (strcmp(kind, "7z") == 0) return Create7ZipHandler();
  if (strcmp(kind, "rgz") == 0) return CreateRgzHandler();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "idle") == 0) return 0;
  if (argc != 4) {
    fprintf(stderr, "usage: archive_benchmark zip|7z|rgz ARCHIVE FOLDER\n");
    return 2;
  }
  IVornHan* handler = MakeHandler(argv[1]);
  if (!handler) {
    fprintf(stderr, "unknown kind %s\n", argv[1]);
    return 2;
  }
  CStreamRef archive;
  if (!OpenReadStream(argv[2], FILE_ATTRIBUTE_NORMAL, nullptr, archive.put())) {
    fprintf(stderr, "cannot open %s (%lu)\n", argv[2], GetLastError());
    return 1;
  }
  CreateFolderPath(argv[3]);
  if (!SetCurrentDirectoryA(argv[3])) {
    fprintf(stderr, "cannot enter %s (%lu)\n", argv[3], GetLastError());
    return 1;
  }
  const char* name = strrchr(argv[2], '\\');
  name = name ? name + 1 : argv[2];
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  bool ok = handler->Process(name, "", 0, archive.get());
  double took = Seconds(start);
  handler->Release(&handler);

  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  printf("%s %s: %s in %.3f s, allocator peak %.1f MB in %llu blocks, peak working set %.1f MB\n",
         argv[1], name, ok ? "unpacked" : "FAILED", took, stats.peakBytes / 1e6,
         static_cast<unsigned long long>(stats.peakBlocks), counters.PeakWorkingSetSize / 1e6);
  return ok ? 0 : 1;
}
