// Figures of the patch engine (not a test):
//   patch_benchmark list                       parse and select a list of 100,000 lines
//   patch_benchmark download URL [SLOW_URL [CURL_SECONDS]]
//                                              a patch file's download into the store at
//                                              fixed pieces and the launcher's own, beside a
//                                              plain WinINet loop; progress gaps and cancels
//                                              (SLOW_URL: the same below a slow location)
//   patch_benchmark plain URL...               plain WinINet loops with 1 MiB reads
//   patch_benchmark plain-kept URL FILE        one of them into FILE, which stays
// run_patch_benchmark.sh runs them with nginx on 127.0.0.1, curl for comparison, and
// the headless run of a 200 MiB file and a 480 MB GRF patch beside its floor.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "patcher/patch_download.h"
#include "patcher/patch_job.h"
#include "patcher/patch_list.h"
#include "patcher/transfer.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// One list of 100,000 lines with the given line ending, parsed and selected.
int BenchmarkList(const char* ending, const char* endingName) {
  const unsigned kLines = 100000;
  std::string text = std::string("// generated list") + ending;
  for (unsigned i = 0; i < kLines; ++i) {
    // Shuffled indexes, some with flags, as large operator lists look.
    unsigned index = (i * 7919u) % kLines + 1;
    // 7919 has no factor in common with 100,000, so each index from 1 to 100,000 comes up exactly
    // once: i = 0 gives 1, i = 1 gives 7920, i = 13 gives 2948. The largest product, about 792
    // million, fits 32 bits.
    text += std::to_string(index) + " data/folder" + std::to_string(i % 97) + "/patch" +
            std::to_string(index) + (i % 10 == 0 ? ".gpf delete" : ".gpf") + ending;
  }
  const int kRounds = 5;
  double best = 1e9;
  size_t kept = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The parser is handed a writable buffer, so each round gets a fresh copy, made before the
    // clock starts.
    std::string copy = text;
    CPatchList list(PatchListStep(copy.c_str(), copy.size()));
    uint32_t line = 0;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (ParsePatchListText(&copy[0], copy.size(), 1, &list, &line) != PatchListResult::Ok) {
      fprintf(stderr, "list: syntax error on line %u\n", line);
      return 1;
    }
    SelectNewPatches(&list, kLines / 2, 0, 0);
    // Taken before the entries are counted, so only parsing and selecting are measured.
    double took = SecondsSince(start);
    kept = list.Count();
    // The shortest round is the one least disturbed by other work on the machine.
    if (took < best) best = took;
  }
  printf("list: %u lines (%.1f MB, %s endings) parsed and selected in %.1f ms (best of %d), "
         "%zu new entries\n",
         kLines, text.size() / 1e6, endingName, best * 1000, kRounds, kept);
  return 0;
}

int BenchmarkList() {
  int result = BenchmarkList("\r\n", "CR LF");
  // The second ending runs only if the first went through, so a syntax error becomes the exit
  // code.
  if (result == 0) result = BenchmarkList("\r", "CR");
  return result;
}

// Empty receivers give the job something to call without adding work of their own to the measured
// time.
void IgnoreText(const char*, void*) {}
void IgnoreValue(uint32_t, void*) {}
void IgnoreStatus(PatchStatus, void*) {}
void IgnoreProgress(uint32_t, uint32_t, void*) {}

// How evenly progress came: the longest wait between two progress events.
struct PROGRESSWATCH {
  LARGE_INTEGER last;
  double longest;
  uint32_t events;
};

void WatchProgress(uint32_t, uint32_t, void* context) {
  PROGRESSWATCH* watch = static_cast<PROGRESSWATCH*>(context);
  if (watch->events++) {
    double gap = SecondsSince(watch->last);
    if (gap > watch->longest) watch->longest = gap;
  }
  QueryPerformanceCounter(&watch->last);
}

// A plain WinINet loop: a synchronous session, InternetOpenUrl and 1 MiB reads into
// path, the floor of what WinINet itself delivers. keep: the file stays (as a download
// that is handed on must), else it is deleted once the time is taken.
double PlainWinInetSeconds(const char* url, const char* path, bool keep, uint64_t* size) {
  HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  HINTERNET request = session ? InternetOpenUrlA(session, url, nullptr, 0,
                                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                              : nullptr;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string buffer(1u << 20, '\0');
  *size = 0;
  DWORD read = 0;
  while (request && InternetReadFile(request, &buffer[0], static_cast<DWORD>(buffer.size()), &read) && read) {
    DWORD written = 0;
    WriteFile(file, buffer.data(), read, &written, nullptr);
    *size += read;
  }
  if (request) InternetCloseHandle(request);
  CloseHandle(file);
  double took = SecondsSince(start);
  if (session) InternetCloseHandle(session);
  if (!keep) DeleteFileA(path);
  return took;
}

double PlainWinInetSeconds(const char* url, uint64_t* size) {
  char path[MAX_PATH];
  GetTempPathA(sizeof(path), path);
  strcat(path, "wininet-loop.bin");
  return PlainWinInetSeconds(url, path, false, size);
}

// One plain loop of url into path, which stays: "seconds S".
int BenchmarkPlainKept(const char* url, const char* path) {
  uint64_t size = 0;
  double took = PlainWinInetSeconds(url, path, true, &size);
  printf("plain: %llu bytes in %.3f s %s\nseconds %.3f\n", static_cast<unsigned long long>(size), took, url, took);
  return size ? 0 : 1;
}

// The best of three plain loops of each URL: "plain: N bytes in S s URL".
int BenchmarkPlain(int count, char** urls) {
  for (int i = 0; i < count; ++i) {
    double best = 1e9;
    uint64_t size = 0;
    for (int round = 0; round < 3; ++round) {
      double took = PlainWinInetSeconds(urls[i], &size);
      if (took < best) best = took;
    }
    printf("plain: %llu bytes in %.3f s %s\n", static_cast<unsigned long long>(size), best, urls[i]);
  }
  return 0;
}

struct CANCELTIMER {
  HANDLE event;
  DWORD afterMs;
  LARGE_INTEGER signalled;
};

DWORD WINAPI CancelLater(void* parameter) {
  CANCELTIMER* timer = static_cast<CANCELTIMER*>(parameter);
  Sleep(timer->afterMs);
  QueryPerformanceCounter(&timer->signalled);
  SetEvent(timer->event);
  return 0;
}

struct DOWNLOADFIGURES {
  double seconds;
  uint64_t size;
  double longestGap;  // between progress events
  uint32_t events;
};

// One download of file into the store of the working directory, as patch files are
// fetched; the stored item is removed again.
bool TimedDownload(PATCHJOB* job, const char* file, DOWNLOADFIGURES* figures) {
  PROGRESSWATCH watch = {};
  job->events.FileProgress = WatchProgress;
  job->events.context = &watch;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  CStream* stream = nullptr;
  bool ok = DownloadPatchEntry(job, file, job->webSite, &stream);
  figures->seconds = SecondsSince(start);
  figures->size = 0;
  if (ok) stream->GetSize(&figures->size);
  StreamRelease(&stream);
  ForgetPatchEntry(job, file, job->webSite);
  figures->longestGap = watch.longest;
  figures->events = watch.events;
  return ok;
}

// The time from a cancel, asked for afterMs into a download, until the download
// returned; *longestGap: between the progress events before it.
double CancelSeconds(PATCHJOB* job, const char* file, DWORD afterMs, double* longestGap) {
  CANCELTIMER timer = {CreateEventA(nullptr, TRUE, FALSE, nullptr), afterMs, {}};
  job->cancelEvent = timer.event;
  HANDLE thread = CreateThread(nullptr, 0, CancelLater, &timer, 0, nullptr);
  DOWNLOADFIGURES figures;
  bool ok = TimedDownload(job, file, &figures);
  *longestGap = figures.longestGap;
  LARGE_INTEGER end;
  QueryPerformanceCounter(&end);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  job->cancelEvent = nullptr;
  CloseHandle(timer.event);
  if (ok) return -1;  // done before the cancel came
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(end.QuadPart - timer.signalled.QuadPart) / frequency.QuadPart;
}

int BenchmarkDownload(const char* url, const char* slowUrl, double curlSeconds) {
  // "http://host/path/file": the job's protocol and host, the path "/" and the rest as
  // the file; the slow URL is on the same host.
  std::string text = url;
  size_t scheme = text.find("://");
  size_t slash = scheme == std::string::npos ? std::string::npos : text.find('/', scheme + 3);
  if (slash == std::string::npos) {
    fprintf(stderr, "download: bad URL %s\n", url);
    return 2;
  }
  std::string protocol = text.substr(0, scheme);
  std::string host = text.substr(scheme + 3, slash - scheme - 3);
  std::string path = "/";
  std::string file = text.substr(slash + 1);
  std::string slowFile = slowUrl && strlen(slowUrl) > slash ? std::string(slowUrl + slash + 1) : std::string();
  PATCHEVENTS events = {IgnoreText, IgnoreValue, IgnoreStatus, IgnoreProgress, IgnoreProgress,
                        nullptr};
  PATCHRUNSTATE run = {};
  PATCHJOBTEXTS texts = {"none.inf", "data.grf", file.c_str(), path.c_str(), host.c_str(),
                         protocol.c_str()};
  PATCHJOBNUMBERS numbers = {0, 0, 0, 0, false};
  PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, events, &run);
  job->session = OpenInternetSession();
  uint64_t plainSize = 0;
  double plain = 1e9;
  for (int round = 0; round < 3; ++round) {
    double took = PlainWinInetSeconds(url, &plainSize);
    if (took < plain) plain = took;
  }
  printf("download: plain WinINet loop, 1 MiB reads: %.1f MB in %.3f s, %.0f MB/s (best of 3)\n",
         plainSize / 1e6, plain, plainSize / 1e6 / plain);
  // Fixed pieces, then the launcher's own choice (0); each best of three, into the
  // download store as patch files go; beside it the longest wait between progress
  // events and how long a cancel took to end the transfer.
  double adaptive = 0;
  for (uint32_t piece : {8u << 10, 64u << 10, 256u << 10, 1u << 20, 0u}) {
    SetDownloadPieceSizeForTesting(piece);
    DOWNLOADFIGURES best = {1e9, 0, 0, 0};
    for (int round = 0; round < 3; ++round) {
      DOWNLOADFIGURES figures;
      if (!TimedDownload(job, file.c_str(), &figures)) {
        fprintf(stderr, "download: failed\n");
        return 1;
      }
      if (figures.seconds < best.seconds) best = figures;
    }
    double gap = 0, slowGap = 0;
    double cancel = CancelSeconds(job, file.c_str(), 150, &gap);
    double slowCancel = slowFile.empty() ? -1 : CancelSeconds(job, slowFile.c_str(), 3000, &slowGap);
    char name[32];
    if (piece) _snprintf(name, sizeof(name), "%4u KiB pieces", piece >> 10);
    else _snprintf(name, sizeof(name), "launcher's pieces");
    name[sizeof(name) - 1] = 0;
    printf("download: %s: %.1f MB in %.3f s, %.0f MB/s, %.2f x plain; %u progress events, longest gap "
           "%.0f ms; cancel took %.0f ms; at 256 KB/s: longest gap %.0f ms, cancel took %.0f ms\n",
           name, best.size / 1e6, best.seconds, best.size / 1e6 / best.seconds, best.seconds / plain,
           best.events, best.longestGap * 1000, cancel * 1000, slowGap * 1000, slowCancel * 1000);
    if (!piece) adaptive = best.seconds;
  }
  SetDownloadPieceSizeForTesting(0);
  InternetCloseHandle(job->session);
  job->session = nullptr;
  FreePatchJob(job);
  if (curlSeconds > 0)
    printf("download: curl took %.3f s; launcher / curl time ratio %.2f\n", curlSeconds,
           adaptive / curlSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "list") == 0) return BenchmarkList();
  if (argc >= 3 && strcmp(argv[1], "download") == 0)
    return BenchmarkDownload(argv[2], argc >= 4 && argv[3][0] ? argv[3] : nullptr,
                             argc >= 5 ? atof(argv[4]) : 0);
  if (argc == 4 && strcmp(argv[1], "plain-kept") == 0) return BenchmarkPlainKept(argv[2], argv[3]);
  if (argc >= 3 && strcmp(argv[1], "plain") == 0) return BenchmarkPlain(argc - 2, argv + 2);
  fprintf(stderr, "usage: patch_benchmark list | download URL [SLOW_URL [CURL_SECONDS]] | plain URL...\n");
  return 2;
}
