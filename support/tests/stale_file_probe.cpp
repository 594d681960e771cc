// A process that is ended while it holds one of the files a killed launcher could
// leave behind, for the stale file tests:
//   stale_file_probe replace TARGET MARKER   a replacement of TARGET begun and written
//   stale_file_probe media MARKER            a built-in clip's temporary copy, held
// Each writes MARKER (the temporary file's path for "media") once it is ready, then
// waits to be ended.
#include <windows.h>
#include <string.h>

#include "media/builtin_media.h"
#include "support/file_replace.h"
#include "support/file_stream.h"
#include "support/stream.h"

namespace {

bool WriteMarker(const char* marker, const char* text) {
  HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok;
}

int Replace(const char* target, const char* marker) {
  CFileReplace replace;
  CStream* stream = nullptr;
  if (!replace.Begin(target, FILE_ATTRIBUTE_NORMAL, 0, &stream)) return 2;
  static const char kNew[] = "the new content, only half written";
  size_t done = 0;
  if (!stream->Write(kNew, sizeof(kNew) - 1, &done)) return 3;
  if (!WriteMarker(marker, replace.Target())) return 4;
  Sleep(INFINITE);
  return 0;
}

int Media(const char* marker) {
  char path[MAX_PATH + 1];
  HANDLE holder = INVALID_HANDLE_VALUE;
  if (!WriteBuiltInMedia(GetModuleHandleA(nullptr), "PROBE.MP4", path, sizeof(path), &holder)) return 2;
  if (!WriteMarker(marker, path)) return 4;
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "replace") == 0) return Replace(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "media") == 0) return Media(argv[2]);
  return 1;
}
