// Figures of the archive handlers (not a test):
//   archive_benchmark zip|7z|rgz ARCHIVE FOLDER   unpacks ARCHIVE into FOLDER with the handler
//   archive_benchmark minimal PACK FOLDER         the floor: the same files written by the
//                                                 plainest loop (see WriteMinimal)
//   archive_benchmark minimal-beside PACK FOLDER  the floor of a safe replacement: each
//                                                 file written beside and moved over
//   archive_benchmark idle                        only starts (Wine's own footprint)
// Prints the time, the allocator's peak and the process's peak working set.
// run_archive_benchmark.sh makes the archives and compares with the tools and the floor.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include "patcher/handlers/handler_factories.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

IVornHan* MakeHandler(const char* kind) {
  if (strcmp(kind, "zip") == 0) return CreateZipHandler();
  if (strcmp(kind, "7z") == 0) return Create7ZipHandler();
  if (strcmp(kind, "rgz") == 0) return CreateRgzHandler();
  return nullptr;
}

uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What an extractor cannot do with less: for every file of the pack (records of a
// 16-bit name length, the name with "\" separators, a 32-bit size and the data, all
// read into memory first) one CreateFileA with CREATE_ALWAYS, one WriteFile and one
// CloseHandle, and one CreateDirectoryA for each folder the first time it is named.
// beside: each file is written as "<name>.new" and moved over the name with one
// MoveFileExA, the least a replacement that never loses the old file costs.
bool WriteMinimal(const unsigned char* pack, size_t size, bool beside) {
  char folder[MAX_PATH] = "";
  for (size_t pos = 0; pos + 2 <= size;) {
    size_t length = static_cast<size_t>(pack[pos] | pack[pos + 1] << 8);
    pos += 2;
    char name[MAX_PATH];
    if (length >= sizeof(name) || size - pos < length + 4) return false;
    memcpy(name, pack + pos, length);
    name[length] = '\0';
    pos += length;
    uint32_t bytes = Get32(pack + pos);
    pos += 4;
    if (size - pos < bytes) return false;
    char* slash = strrchr(name, '\\');
    if (slash) {
      *slash = '\0';
      if (strcmp(folder, name) != 0) {
        for (char* p = name; *p; ++p) {
          if (*p != '\\') continue;
          *p = '\0';
          CreateDirectoryA(name, nullptr);
          *p = '\\';
        }
        CreateDirectoryA(name, nullptr);
        strcpy(folder, name);
      }
      *slash = '\\';
    }
    char written[MAX_PATH + 4];
    snprintf(written, sizeof(written), beside ? "%s.new" : "%s", name);
    HANDLE file = CreateFileA(written, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD count = 0;
    bool ok = WriteFile(file, pack + pos, bytes, &count, nullptr) && count == bytes;
    CloseHandle(file);
    if (!ok || (beside && !MoveFileExA(written, name, MOVEFILE_REPLACE_EXISTING))) return false;
    pos += bytes;
  }
  return true;
}

bool RunMinimal(CStream* pack, bool beside, double* took) {
  uint64_t size = 0;
  if (!pack->GetSize(&size) || size > 1u << 30) return false;
  CAllocPtr bytes(Allocate(static_cast<size_t>(size) + 1));
  if (!bytes || !pack->ReadAtExact(0, bytes.get(), static_cast<size_t>(size))) return false;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  bool ok = WriteMinimal(bytes.as<unsigned char>(), static_cast<size_t>(size), beside);
  *took = SecondsSince(start);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "idle") == 0) return 0;
  if (argc != 4) {
    fprintf(stderr, "usage: archive_benchmark zip|7z|rgz|minimal|minimal-beside ARCHIVE FOLDER\n");
    return 2;
  }
  bool beside = strcmp(argv[1], "minimal-beside") == 0;
  bool minimal = beside || strcmp(argv[1], "minimal") == 0;
  IVornHan* handler = minimal ? nullptr : MakeHandler(argv[1]);
  if (!minimal && !handler) {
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
  double took = 0;
  bool ok = false;
  if (minimal) {
    ok = RunMinimal(archive.get(), beside, &took);
  } else {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    ok = handler->Process(name, "", 0, archive.get());
    took = SecondsSince(start);
    handler->Release(&handler);
  }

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
