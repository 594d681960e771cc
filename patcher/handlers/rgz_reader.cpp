#include "patcher/handlers/rgz_reader.h"

#include <string.h>

#include "patcher/handlers/archive_path.h"
#include "support/allocator.h"
#include "support/inflate_glue.h"
#include "support/stream.h"

namespace {

RESULT Remember(RGZREADER* reader, RESULT result) {
  reader->result = result;
  return result;
}

}  // namespace

bool IsSafeRgzName(const char* name) {
  char copy[256];
  size_t length = strlen(name);
  if (length >= sizeof(copy)) return false;
  memcpy(copy, name, length + 1);
  for (char* p = copy; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return IsSafeArchivePath(copy);
}

RESULT RgzOpen(CStream* download, CStream* temp, RGZREADER** out) {
  *out = nullptr;
  size_t moved = 0;
  if (!download->ReadAt(0, nullptr, 0, &moved) || !temp->WriteAt(0, nullptr, 0, &moved)) {
    return PATCH_E_NORESULT;
  }
  if (!DecodeGzip(StreamReadCallback, download, nullptr, StreamWriteCallback, temp, nullptr)) {
    return PATCH_E_NORESULT;
  }
  RGZREADER* reader = static_cast<RGZREADER*>(AllocateZeroed(sizeof(RGZREADER)));
  if (!reader) return PATCH_E_NORESULT;
  temp->AddRef(&reader->stream);
  reader->type = RGZTYPE_NONE;
  reader->result = PATCH_OK;
  *out = reader;
  return PATCH_OK;
}

RESULT RgzNext(RGZREADER* reader) {
  if (reader->type == RGZTYPE_END) return Remember(reader, RGZ_E_ENDED);
  unsigned char head[2];
  uint64_t pos = reader->next;
  if (!reader->stream->ReadAtExact(pos, head, sizeof(head))) return Remember(reader, RGZ_E_SHORT);
  pos += sizeof(head);
  char type = static_cast<char>(head[0]);
  size_t length = head[1];
  char name[256];
  if (length > 0 && !reader->stream->ReadAtExact(pos, name, length)) {
    return Remember(reader, RGZ_E_SHORT);
  }
  pos += length;
  uint32_t size = 0;
  if (type == RGZTYPE_FILE) {
    unsigned char bytes[4];
    if (!reader->stream->ReadAtExact(pos, bytes, sizeof(bytes))) return Remember(reader, RGZ_E_NOSIZE);
    pos += sizeof(bytes);
    size = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  if (type != RGZTYPE_DIRECTORY && type != RGZTYPE_FILE && type != RGZTYPE_END) {
    return Remember(reader, RGZ_E_BADTYPE);
  }
  if (length < 1 || name[length - 1] != '\0' || name[0] == '\0') return Remember(reader, RGZ_E_NONAME);
  // A zero inside the name would hide its tail from every later check.
  if (strlen(name) != length - 1) return Remember(reader, RGZ_E_BADNAME);
  for (char* p = name; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  if (!IsSafeRgzName(name)) return Remember(reader, RGZ_E_BADNAME);
  memcpy(reader->name, name, length);
  reader->type = type;
  reader->size = size;
  reader->dataStart = pos;
  reader->next = pos + size;
  return Remember(reader, PATCH_OK);
}

RESULT RgzExtract(RGZREADER* reader, CStream* destination) {
  if (reader->type != RGZTYPE_FILE) return Remember(reader, RGZ_E_NOTFILE);
  size_t moved = 0;
  if (!reader->stream->ReadAt(reader->dataStart, nullptr, 0, &moved) ||
      !reader->stream->CopyTo(destination, reader->size, COPY_NO_END_CHECK)) {
    return Remember(reader, RGZ_E_COPY);
  }
  return Remember(reader, PATCH_OK);
}

void RgzClose(RGZREADER** reader) {
  if (!*reader) return;
  StreamRelease(&(*reader)->stream);
  Free(*reader);
  *reader = nullptr;
}
