#include "support/stream_bytes.h"

#include <windows.h>

#include <utility>

#include "support/file_stream.h"
#include "support/stream.h"

bool ReadStreamBytes(CStream* stream, uint64_t limit, CAllocPtr* bytes, size_t* size) {
  uint64_t length = 0;
  if (!stream->GetSize(&length) || length > limit || length >= SIZE_MAX) return false;
  CAllocPtr buffer(Allocate(static_cast<size_t>(length) + 1));
  if (!buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (length && !stream->ReadAtExact(0, buffer.get(), static_cast<size_t>(length))) return false;
  buffer.as<char>()[length] = '\0';
  *bytes = std::move(buffer);
  *size = static_cast<size_t>(length);
  return true;
}

bool ReadFileBytes(const char* path, uint64_t limit, CAllocPtr* bytes, size_t* size) {
  CStreamRef stream;
  if (!OpenReadStream(path, FILE_ATTRIBUTE_NORMAL, nullptr, stream.put())) return false;
  return ReadStreamBytes(stream.get(), limit, bytes, size);
}
