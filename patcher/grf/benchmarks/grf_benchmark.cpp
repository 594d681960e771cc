// Figures of the GRF archive code (not a test):
//   grf_benchmark make-workload MAIN PATCH SEED     the archive of an operator and a patch for it:
//                                                   500,000 entries in 7,600 folders (about 2 GB,
//                                                   3.6 GB of real data) and 20,000 entries (about
//                                                   480 MB), 8,000 of which replace entries of MAIN
//   grf_benchmark open ARCHIVE floor|readonly|reuse inflating its table alone, or opening it
//   grf_benchmark merge MAIN PATCH                  deferred merge, flush and commit
//   grf_benchmark copy FROM TO                      the bytes alone, read, written and flushed
//   grf_benchmark extract-floor ARCHIVE DIR naive|bare
//                                                   every entry decoded and written as a file by the
//                                                   plainest code: naive creates each entry's folders
//                                                   anew, bare only the folders not made yet
// Prints times, the allocator's peak and the process's peak working set.
// run_grf_benchmark.sh makes the workload and sets every figure beside its floor.
#include <windows.h>
#include <psapi.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_archive_state.h"
#include "patcher/grf/grf_update.h"
#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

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

int Fail(const char* what, RESULT r) {
  fprintf(stderr, "%s failed: %08X\n", what, static_cast<unsigned>(r));
  return 1;
}

// Seeded and fast: the workload is the same for the same seed.
class CRandom {
 public:
  explicit CRandom(uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 0x1234567) {}
  uint64_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }

 private:
  uint64_t x_;
};

// Entry data like a game's: words of a small vocabulary with random bytes between
// (noise is the share of random runs), or random bytes alone (noise 100: music, video).
struct VOCABULARY {
  char words[400][12];
  VOCABULARY() {
    CRandom r(77);
    for (auto& w : words) {
      uint32_t length = r.Between(3, 10);
      for (uint32_t i = 0; i < length; ++i) w[i] = static_cast<char>('a' + r.Below(26));
      w[length] = ' ';
      w[length + 1] = 0;
    }
  }
};

void FillData(CRandom* r, uint8_t* p, size_t n, uint32_t noise) {
  static const VOCABULARY vocabulary;  // made once, by whichever thread comes first
  size_t i = 0;
  while (i < n) {
    if (r->Below(100) < noise) {
      for (uint32_t k = r->Between(4, 24); k && i < n; --k) p[i++] = static_cast<uint8_t>(r->Next() >> 24);
      continue;
    }
    for (const char* w = vocabulary.words[r->Below(400)]; *w && i < n; ++w) p[i++] = static_cast<uint8_t>(*w);
  }
}

struct BLOB {
  std::vector<uint8_t> packed;
  uint32_t real;
};

struct POOLJOB {
  std::vector<BLOB>* blobs;
  uint32_t first, step;
  uint32_t low, high, noise;
  uint64_t seed;
};

DWORD WINAPI MakeBlobs(void* context) {
  POOLJOB* job = static_cast<POOLJOB*>(context);
  std::vector<uint8_t> raw;
  for (uint32_t i = job->first; i < job->blobs->size(); i += job->step) {
    CRandom r(job->seed * 1000003 + i);
    BLOB& blob = (*job->blobs)[i];
    blob.real = r.Between(job->low, job->high);
    raw.resize(blob.real);
    FillData(&r, raw.data(), raw.size(), job->noise);
    uLongf length = compressBound(blob.real);
    blob.packed.resize(length);
    compress2(blob.packed.data(), &length, raw.data(), blob.real, Z_DEFAULT_COMPRESSION);
    blob.packed.resize(length);
  }
  return 0;
}

// count distinct entries of real sizes low..high, compressed once on every processor;
// the archives reuse them under many names.
std::vector<BLOB> MakePool(uint32_t count, uint32_t low, uint32_t high, uint32_t noise, uint64_t seed) {
  std::vector<BLOB> blobs(count);
  const uint32_t threads = 8;
  POOLJOB jobs[threads];
  HANDLE handles[threads];
  for (uint32_t t = 0; t < threads; ++t) {
    jobs[t] = {&blobs, t, threads, low, high, noise, seed};
    handles[t] = CreateThread(nullptr, 0, MakeBlobs, &jobs[t], 0, nullptr);
  }
  WaitForMultipleObjects(threads, handles, TRUE, INFINITE);
  for (HANDLE h : handles) CloseHandle(h);
  return blobs;
}

struct CLASSSPEC {
  uint32_t count;
  const std::vector<BLOB>* pool;
};

// Writes an archive of the given entries: names[i] with blob picks[i].
bool WriteArchive(const char* path, const std::vector<std::string>& names, const std::vector<const BLOB*>& picks,
                  uint64_t* packedBytes, uint64_t* realBytes) {
  DeleteFileA(path);
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(path, 0, &result, &a)) return Fail("create", result) == 0;
  *packedBytes = *realBytes = 0;
  GrfBeginAppends(a, static_cast<size_t>(8) << 20);
  for (size_t i = 0; i < names.size(); ++i) {
    const BLOB* b = picks[i];
    if (!GrfAddEntry(a, names[i].c_str(), b->packed.data(), static_cast<uint32_t>(b->packed.size()), b->real,
                     GRF_ENTRY_FILE))
      return Fail("add", GrfResult(a)) == 0;
    *packedBytes += b->packed.size();
    *realBytes += b->real;
  }
  if (!GrfEndAppends(a, true) || !GrfCommit(a)) return Fail("commit", GrfResult(a)) == 0;
  GrfClose(&a);
  return true;
}

// Entries of each class in a seeded order.
std::vector<const BLOB*> Picks(CRandom* r, const std::vector<CLASSSPEC>& classes) {
  std::vector<const BLOB*> picks;
  for (const CLASSSPEC& c : classes)
    for (uint32_t i = 0; i < c.count; ++i) picks.push_back(&(*c.pool)[r->Below(static_cast<uint32_t>(c.pool->size()))]);
  for (size_t i = picks.size(); i > 1; --i) std::swap(picks[i - 1], picks[r->Below(static_cast<uint32_t>(i))]);
  return picks;
}

int MakeWorkload(const char* mainPath, const char* patchPath, uint64_t seed) {
  const double start = NowSeconds();
  // Small compressible files (textures, sprites, text), medium ones (models, maps),
  // large nearly incompressible ones (sound); the patch brings larger ones still.
  const std::vector<BLOB> small = MakePool(8192, 512, 4700, 8, seed + 1);
  const std::vector<BLOB> medium = MakePool(2048, 21000, 83000, 9, seed + 2);
  const std::vector<BLOB> large = MakePool(256, 200000, 700000, 100, seed + 3);
  const std::vector<BLOB> patchLarge = MakePool(96, 880000, 1700000, 100, seed + 4);
  CRandom r(seed);
  static const char* const kKinds[] = {"texture", "sprite", "model", "wav", "effect", "palette", "imf"};
  static const char* const kExtensions[] = {".bmp", ".spr", ".rsm", ".wav", ".str", ".pal", ".imf"};
  static const char* const kPlaces[] = {"town", "field", "dungeon", "indoor", "monster", "item", "npc", "skill",
                                        "weather", "interface", "map", "guild", "castle", "sea", "desert", "snow",
                                        "forest", "cave", "tower", "ruins"};
  std::vector<std::string> folders;
  std::vector<uint32_t> folderKinds;
  for (uint32_t i = 0; i < 7600; ++i) {
    const uint32_t kind = i % 7, place = (i / 7) % 20;
    char folder[96];
    wsprintfA(folder, "data\\%s\\%s\\d%03u", kKinds[kind], kPlaces[place], i / 140);
    folders.push_back(folder);
    folderKinds.push_back(kind);
  }
  const std::vector<const BLOB*> mainPicks = Picks(&r, {{459000, &small}, {40000, &medium}, {1000, &large}});
  std::vector<std::string> mainNames;
  for (uint32_t i = 0; i < mainPicks.size(); ++i) {
    const uint32_t f = r.Below(7600);
    mainNames.push_back(folders[f] + "\\file" + std::to_string(i) + kExtensions[folderKinds[f]]);
  }
  uint64_t packed = 0, real = 0;
  if (!WriteArchive(mainPath, mainNames, mainPicks, &packed, &real)) return 1;
  printf("made %s: %zu entries in %zu folders, %.1f MiB stored, %.1f MiB real\n", mainPath, mainNames.size(),
         folders.size(), MiB(packed), MiB(real));

  const std::vector<const BLOB*> patchPicks = Picks(&r, {{17000, &small}, {2700, &medium}, {300, &patchLarge}});
  std::vector<std::string> patchNames;
  std::vector<bool> replaced(mainNames.size());
  for (uint32_t i = 0; i < patchPicks.size(); ++i) {
    if (i < 8000) {
      uint32_t victim;
      do victim = r.Below(static_cast<uint32_t>(mainNames.size()));
      while (replaced[victim]);
      replaced[victim] = true;
      std::string name = mainNames[victim];
      if (i % 2) CharUpperA(&name[0]);  // names match without regard to case
      patchNames.push_back(name);
    } else {
      const uint32_t f = r.Below(7600);
      patchNames.push_back(folders[f] + "\\new" + std::to_string(i) + kExtensions[folderKinds[f]]);
    }
  }
  if (!WriteArchive(patchPath, patchNames, patchPicks, &packed, &real)) return 1;
  printf("made %s: %zu entries (8000 replacing), %.1f MiB stored, %.1f MiB real, in %.1f s\n", patchPath,
         patchNames.size(), MiB(packed), MiB(real), NowSeconds() - start);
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

// One way of opening, once (the file is in the cache: the run made it); prints the time
// until the archive can be used, the time with the close, and the memory it took. One
// process per way and round keeps the peaks apart.
int Open(const char* path, const char* way) {
  uint32_t table = 0, entries = 0;
  uint64_t held = 0;
  const double start = NowSeconds();
  double opened = 0;
  if (strcmp(way, "floor") == 0) {
    if (!InflateTableOnly(path, &table)) return Fail("inflate", 0);
    opened = NowSeconds() - start;
  } else {
    const uint64_t before = AllocatorCurrent();
    GRFARCHIVE* a = nullptr;
    RESULT result = 0;
    if (!GrfOpenFile(path, strcmp(way, "reuse") == 0 ? GRF_REUSESPACE : GRF_READONLY, &result, &a))
      return Fail("open", result);
    opened = NowSeconds() - start;
    entries = GrfIndexCount(a);
    held = AllocatorCurrent() - before;
    GrfClose(&a);
  }
  const double closed = NowSeconds() - start;
  printf("open %s: %.3f s (%.3f s with the close), allocator peak %.1f MiB", way, opened, closed, MiB(AllocatorPeak()));
  if (table) printf(", table %.1f MiB inflated", MiB(table));
  if (entries) printf(", %u entries, %.1f MiB held while open", entries, MiB(held));
  printf(", process peak working set %.1f MiB\n", MiB(PeakWorkingSet()));
  printf("seconds %.4f\n", opened);
  return 0;
}

int Merge(const char* mainPath, const char* patchPath) {
  const double start = NowSeconds();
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
  const double opened = NowSeconds();
  if (!GrfFlushPending(target, nullptr, nullptr)) return Fail("flush", GrfResult(target));
  const double flushed = NowSeconds();
  if (!GrfCommit(target)) return Fail("commit", GrfResult(target));
  const double committed = NowSeconds();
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
  const double start = NowSeconds();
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
  printf("copy: %.1f MiB in %.3f s with the flush\n", MiB(offset), NowSeconds() - start);
  printf("seconds %.3f\n", NowSeconds() - start);
  return 0;
}

// The plainest extractor: every entry read and decoded, then written with one
// CreateFileA, WriteFile and CloseHandle by its full path. naive creates the entry's
// folders every time (CreateDirectoryA on each component); bare remembers the ones
// made, leaving the system's own cost of creating files.
int ExtractFloor(const char* archivePath, const char* folder, const char* way) {
  const double start = NowSeconds();
  const bool naive = strcmp(way, "naive") == 0;
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(archivePath, GRF_READONLY, &result, &a)) return Fail("open", result);
  std::vector<const GRFENTRY*> entries;
  if (!GrfForEachEntry(a, [](uint32_t, uint32_t, const GRFENTRY* e, void* c) {
        static_cast<std::vector<const GRFENTRY*>*>(c)->push_back(e);
        return true;
      }, &entries, GRF_EACH_SORTED))
    return Fail("list", GrfResult(a));
  std::vector<uint8_t> data;
  std::set<std::string> made;
  uint64_t bytes = 0;
  CreateDirectoryA(folder, nullptr);
  for (const GRFENTRY* e : entries) {
    data.resize(e->realSize ? e->realSize : 1);
    if (!GrfReadEntry(a, e, data.data(), e->realSize)) return Fail("read", GrfResult(a));
    const std::string path = std::string(folder) + "\\" + e->name;
    for (size_t cut = path.find('\\', strlen(folder) + 1); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
      const std::string parent = path.substr(0, cut);
      if (naive || made.insert(parent).second) CreateDirectoryA(parent.c_str(), nullptr);
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("create", GetLastError());
    DWORD written = 0;
    if (e->realSize && !WriteFile(file, data.data(), e->realSize, &written, nullptr)) return Fail("write", GetLastError());
    CloseHandle(file);
    bytes += e->realSize;
  }
  GrfClose(&a);
  printf("extract-floor %s: %zu files, %.1f MiB in %.1f s\n", way, entries.size(), MiB(bytes), NowSeconds() - start);
  printf("seconds %.3f\n", NowSeconds() - start);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "idle") == 0) return 0;
  if (argc == 5 && strcmp(argv[1], "make-workload") == 0)
    return MakeWorkload(argv[2], argv[3], strtoull(argv[4], nullptr, 10));
  if (argc == 4 && strcmp(argv[1], "open") == 0) return Open(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "merge") == 0) return Merge(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "extract-floor") == 0) return ExtractFloor(argv[2], argv[3], argv[4]);
  fprintf(stderr,
          "usage: grf_benchmark make-workload MAIN PATCH SEED | open ARCHIVE floor|readonly|reuse |\n"
          "       merge MAIN PATCH | copy FROM TO | extract-floor ARCHIVE DIR naive|bare\n");
  return 2;
}
