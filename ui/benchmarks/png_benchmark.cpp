// Figures of the PNG decoder (not a test):
//   png_benchmark FILE [ROUNDS]   decodes FILE from a file stream ROUNDS times (default 5)
//   png_benchmark idle            only starts (Wine's own footprint)
// Prints the fastest round, the image's size, the allocator's peak and the process's
// peak working set. run_png_benchmark.sh makes the images and runs a reference decoder.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"
#include "ui/png_decoder.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "idle") == 0) return 0;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: png_benchmark FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? atoi(argv[2]) : 5;
  double best = 1e30;
  uint32_t width = 0, height = 0;
  for (int round = 0; round < rounds; ++round) {
    CStreamRef stream;
    if (!OpenReadStream(argv[1], FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream.put())) {
      fprintf(stderr, "cannot open %s (%lu)\n", argv[1], GetLastError());
      return 1;
    }
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    PngImage* image = nullptr;
    RESULT r = DecodePng(stream.get(), 0, &image);
    double took = SecondsSince(start);
    if (Failed(r)) {
      fprintf(stderr, "decoding failed with %08X\n", static_cast<unsigned>(r));
      return 1;
    }
    width = PngWidth(image);
    height = PngHeight(image);
    ReleasePngImage(image);
    if (took < best) best = took;
  }
  MEMSTATS stats;
  GetAllocatorStatistics(&stats);
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  printf("decoded %ux%u in %.4f s (fastest of %d), allocator peak %.1f MB in %llu blocks, "
         "peak working set %.1f MB\n",
         width, height, best, rounds, stats.peakBytes / 1e6, static_cast<unsigned long long>(stats.peakBlocks),
         counters.PeakWorkingSetSize / 1e6);
  printf("seconds %.6f\n", best);
  return 0;
}
