#include "media/builtin_media.h"

#include <string.h>

#include "support/file_stream.h"
#include "support/text.h"

namespace {

constexpr size_t kMaxExtension = 8;

// The name's extension when it is short and plain, else "tmp".
void MediaExtension(const char* name, char* out, size_t size) {
  // Set first, so each early return leaves it: "clip.MP4" gives "mp4", while "clip", "clip." and
  // "clip.m-4" keep "tmp".
  CopyTruncate(out, "tmp", size);
  const char* dot = FindLastChar(name, '.');
  if (!dot || strlen(dot + 1) == 0 || strlen(dot + 1) > kMaxExtension) return;
  for (const char* p = dot + 1; *p; ++p) {
    bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    if (!plain) return;
  }
  CopyTruncate(out, dot + 1, size);
  ToLower(out);
}

}  // namespace

bool WriteBuiltInMedia(HMODULE module, const char* name, char* path, size_t size, HANDLE* holder) {
  *holder = INVALID_HANDLE_VALUE;
  DWORD length = 0;
  const void* bytes = nullptr;
  if (!LoadResourceBytes(module, kMediaResourceType, name, &length, &bytes) || length == 0) return false;
  char extension[kMaxExtension + 1];
  MediaExtension(name, extension, sizeof(extension));
  // Shared for reading only, so that the holder can open it before the writer closes:
  // the file is never without a handle that keeps it from being deleted.
  CHandle file(MakeTempFileName("~mpv", extension, FILE_SHARE_READ, true, path, size));
  if (!file.IsValid()) return false;
  DWORD written = 0;
  bool complete = WriteFile(file.get(), bytes, length, &written, nullptr) && written == length;
  // Read access only: the players open the file for reading, sharing only reads.
  CHandle held(complete ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr)
                        : INVALID_HANDLE_VALUE);
  file.Close();
  if (!held.IsValid()) {
    DeleteFileA(path);
    return false;
  }
  *holder = held.Detach();
  return true;
}
