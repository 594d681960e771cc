// Figures of the patch engine (not a test):
//   patch_benchmark list                       parse and select a list of 100,000 lines
//   patch_benchmark download URL [CURL_SECONDS] one download through DownloadPatchFile
// run_patch_benchmark.sh runs both, with nginx on 127.0.0.1 and curl for comparison.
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
    text += std::to_string(index) + " data/folder" + std::to_string(i % 97) + "/patch" +
            std::to_string(index) + (i % 10 == 0 ? ".gpf delete" : ".gpf") + ending;
  }
  const int kRounds = 5;
  double best = 1e9;
  size_t kept = 0;
  for (int round = 0; round < kRounds; ++round) {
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
    double took = SecondsSince(start);
    kept = list.Count();
    if (took < best) best = took;
  }
  printf("list: %u lines (%.1f MB, %s endings) parsed and selected in %.1f ms (best of %d), "
         "%zu new entries\n",
         kLines, text.size() / 1e6, endingName, best * 1000, kRounds, kept);
  return 0;
}

int BenchmarkList() {
  int result = BenchmarkList("\r\n", "CR LF");
  if (result == 0) result = BenchmarkList("\r", "CR");
  return result;
}

void IgnoreText(const char*, void*) {}
void IgnoreValue(uint32_t, void*) {}
void IgnoreStatus(PatchStatus, void*) {}
void IgnoreProgress(uint32_t, uint32_t, void*) {}

// A plain WinINet loop: a synchronous session, InternetOpenUrl and 1 MiB reads into a
// file, the floor of what WinINet itself delivers.
double PlainWinInetSeconds(const char* url, uint64_t* size) {
  HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  HINTERNET request = session ? InternetOpenUrlA(session, url, nullptr, 0,
                                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                              : nullptr;
  char path[MAX_PATH];
  GetTempPathA(sizeof(path), path);
  strcat(path, "wininet-loop.bin");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  std::string buffer(1u << 20, '\0');
  *size = 0;
  DWORD read = 0;
  while (request && InternetReadFile(request, &buffer[0], static_cast<DWORD>(buffer.size()), &read) && read) {
    DWORD written = 0;
    WriteFile(file, buffer.data(), read, &written, nullptr);
    *size += read;
  }
  double took = SecondsSince(start);
  CloseHandle(file);
  if (request) InternetCloseHandle(request);
  if (session) InternetCloseHandle(session);
  return took;
}

int BenchmarkDownload(const char* url, double curlSeconds) {
  // "http://host/path/file": the job's protocol, host and path, and the file.
  std::string text = url;
  size_t scheme = text.find("://");
  size_t slash = scheme == std::string::npos ? std::string::npos : text.find('/', scheme + 3);
  size_t last = text.rfind('/');
  if (slash == std::string::npos) {
    fprintf(stderr, "download: bad URL %s\n", url);
    return 2;
  }
  std::string protocol = text.substr(0, scheme);
  std::string host = text.substr(scheme + 3, slash - scheme - 3);
  std::string path = text.substr(slash, last - slash + 1);
  std::string file = text.substr(last + 1);
  PATCHEVENTS events = {IgnoreText, IgnoreValue, IgnoreStatus, IgnoreProgress, IgnoreProgress,
                        nullptr};
  PATCHRUNSTATE run = {};
  PATCHJOBTEXTS texts = {"none.inf", "data.grf", file.c_str(), path.c_str(), host.c_str(),
                         protocol.c_str()};
  PATCHJOBNUMBERS numbers = {0, 0, 0, 0, false};
  PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, events, &run);
  job->session = OpenInternetSession();
  double best = 1e9;
  uint64_t size = 0;
  // The rate at fixed piece sizes, to show the choice of the adaptive one.
  for (uint32_t piece : {8u << 10, 64u << 10, 256u << 10, 1u << 20}) {
    SetDownloadPieceSizeForTesting(piece);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    CStream* stream = nullptr;
    if (!DownloadPatchFile(job, file.c_str(), job->webSite, &stream)) return 1;
    double took = SecondsSince(start);
    stream->GetSize(&size);
    StreamRelease(&stream);
    printf("download: %4u KiB pieces: %.1f MB in %.3f s, %.0f MB/s\n", piece >> 10, size / 1e6, took,
           size / 1e6 / took);
  }
  SetDownloadPieceSizeForTesting(0);
  uint64_t plainSize = 0;
  double plain = PlainWinInetSeconds(url, &plainSize);
  printf("download: plain WinINet loop, 1 MiB reads: %.1f MB in %.3f s, %.0f MB/s\n", plainSize / 1e6,
         plain, plainSize / 1e6 / plain);
  for (int round = 0; round < 3; ++round) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    CStream* stream = nullptr;
    if (!DownloadPatchFile(job, file.c_str(), job->webSite, &stream)) {
      fprintf(stderr, "download: failed\n");
      return 1;
    }
    double took = SecondsSince(start);
    stream->GetSize(&size);
    StreamRelease(&stream);  // deletes the temporary file
    if (took < best) best = took;
  }
  InternetCloseHandle(job->session);
  job->session = nullptr;
  FreePatchJob(job);
  printf("download: %.1f MB in %.3f s (best of 3), %.0f MB/s, adaptive pieces into a ~vor file\n",
         size / 1e6, best, size / 1e6 / best);
  printf("download: launcher / plain WinINet loop time ratio %.2f\n", best / plain);
  if (curlSeconds > 0)
    printf("download: curl took %.3f s; launcher / curl time ratio %.2f\n", curlSeconds,
           best / curlSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "list") == 0) return BenchmarkList();
  if (argc >= 3 && strcmp(argv[1], "download") == 0)
    return BenchmarkDownload(argv[2], argc >= 4 ? atof(argv[3]) : 0);
  fprintf(stderr, "usage: patch_benchmark list | download URL [CURL_SECONDS]\n");
  return 2;
}
