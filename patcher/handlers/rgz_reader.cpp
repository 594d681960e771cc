#include "patcher/handlers/rgz_reader.h"

#include <windows.h>
#include <string.h>

#include "patcher/handlers/archive_path.h"
#include "support/allocator.h"
#include "support/charset.h"
#include "support/disk_space.h"
#include "support/inflate_glue.h"
#include "support/stream.h"

namespace {

constexpr size_t kCopyBuffer = 256 * 1024;

RESULT Remember(RGZREADER* reader, RESULT result) {
  reader->result = result;
  return result;
}

// One parsed record header.
struct RGZHEADER {
  char type;
  char name[256];
  uint32_t size;
  size_t length;  // bytes of the header
};

// The header's length once its first two bytes are known (0 before).
size_t HeaderLength(const unsigned char* bytes, size_t available) {
  if (available < 2) return 0;
  return 2 + bytes[1] + (bytes[0] == RGZTYPE_FILE ? 4 : 0);
}

// The checks of a record header, in the order the format gives their codes; the
// reader and the check while decompressing share them, so both see the same fault.
RESULT ParseHeader(const unsigned char* bytes, size_t available, RGZHEADER* out) {
  if (available < 2) return RGZ_E_SHORT;
  char type = static_cast<char>(bytes[0]);
  size_t length = bytes[1];
  if (available - 2 < length) return RGZ_E_SHORT;
  const char* name = reinterpret_cast<const char*>(bytes + 2);
  uint32_t size = 0;
  if (type == RGZTYPE_FILE) {
    if (available - 2 - length < 4) return RGZ_E_NOSIZE;
    const unsigned char* s = bytes + 2 + length;
    size = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
  }
  if (type != RGZTYPE_DIRECTORY && type != RGZTYPE_FILE && type != RGZTYPE_END) return RGZ_E_BADTYPE;
  if (length < 1 || name[length - 1] != '\0' || name[0] == '\0') return RGZ_E_NONAME;
  // A zero inside the name would hide its tail from every later check.
  if (strlen(name) != length - 1) return RGZ_E_BADNAME;
  memcpy(out->name, name, length);
  ReplaceAnsiChar(out->name, '/', '\\');
  if (!IsSafeRgzName(out->name)) return RGZ_E_BADNAME;
  out->type = type;
  out->size = size;
  out->length = 2 + length + (type == RGZTYPE_FILE ? 4 : 0);
  return PATCH_OK;
}

// Sits between the gzip decoder and the temporary file and follows the records as
// they appear, so a small download cannot fill the temporary folder with data no
// record will ever use.
struct RGZSCAN {
  CStream* temp;
  CSpaceBudget* space;
  uint64_t written;
  uint64_t dataLeft;           // of the current file record
  unsigned char header[RGZ_MAXHEADER];
  size_t headerFill;
  bool storing;                // false after the end record or a bad record
  bool noRoom;
};

bool Store(RGZSCAN* scan, const void* data, size_t length) {
  if (!scan->temp->WriteExact(data, length)) return false;
  scan->written += length;
  return true;
}

// A complete header was collected: store it, and decide what follows.
bool EndHeader(RGZSCAN* scan) {
  RGZHEADER header;
  RESULT r = ParseHeader(scan->header, scan->headerFill, &header);
  if (!Store(scan, scan->header, scan->headerFill)) return false;
  scan->headerFill = 0;
  if (Failed(r) || header.type == RGZTYPE_END) {
    scan->storing = false;  // the reader stops at this record
    return true;
  }
  if (header.type == RGZTYPE_FILE && scan->space && !scan->space->Take(header.size)) {
    scan->noRoom = true;
    return false;
  }
  scan->dataLeft = header.type == RGZTYPE_FILE ? header.size : 0;
  return true;
}

bool ScanWrite(void* writer, const void* data, size_t length, void*) {
  RGZSCAN* scan = static_cast<RGZSCAN*>(writer);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (length > 0 && scan->storing) {
    if (scan->dataLeft > 0) {
      size_t piece = length < scan->dataLeft ? length : static_cast<size_t>(scan->dataLeft);
      if (!Store(scan, bytes, piece)) return false;
      scan->dataLeft -= piece;
      bytes += piece;
      length -= piece;
      continue;
    }
    size_t need = HeaderLength(scan->header, scan->headerFill);
    if (need == 0) need = 2;
    size_t piece = need - scan->headerFill < length ? need - scan->headerFill : length;
    memcpy(scan->header + scan->headerFill, bytes, piece);
    scan->headerFill += piece;
    bytes += piece;
    length -= piece;
    if (scan->headerFill == HeaderLength(scan->header, scan->headerFill) && !EndHeader(scan)) {
      return false;
    }
  }
  return true;  // past the records: still decoded, so the gzip checks cover it
}

}  // namespace

bool IsSafeRgzName(const char* name) {
  char copy[256];
  size_t length = strlen(name);
  if (length >= sizeof(copy)) return false;
  memcpy(copy, name, length + 1);
  ReplaceAnsiChar(copy, '\\', '/');
  return IsSafeArchivePath(copy);
}

RESULT RgzOpen(CStream* download, CStream* temp, RGZREADER** out, CSpaceBudget* tempSpace) {
  *out = nullptr;
  size_t moved = 0;
  if (!download->ReadAt(0, nullptr, 0, &moved) || !temp->WriteAt(0, nullptr, 0, &moved)) {
    return PATCH_E_NORESULT;
  }
  RGZSCAN* scan = static_cast<RGZSCAN*>(AllocateZeroed(sizeof(RGZSCAN)));
  if (!scan) return PATCH_E_NORESULT;
  CAllocPtr ownedScan(scan);
  scan->temp = temp;
  scan->space = tempSpace;
  scan->storing = true;
  temp->Control(STREAMCTL_RESET, STREAMCTL_LASTERROR, nullptr, 0, nullptr);
  if (!DecodeGzip(StreamReadCallback, download, nullptr, ScanWrite, scan, nullptr)) {
    SetLastError(scan->noRoom ? ERROR_DISK_FULL : temp->LastError());
    return PATCH_E_NORESULT;
  }
  // Whatever the last header still lacked: the reader reports it as cut short.
  if (scan->headerFill && !Store(scan, scan->header, scan->headerFill)) {
    SetLastError(temp->LastError());
    return PATCH_E_NORESULT;
  }
  RGZREADER* reader = static_cast<RGZREADER*>(AllocateZeroed(sizeof(RGZREADER) + kCopyBuffer));
  if (!reader) return PATCH_E_NORESULT;
  reader->buffer = reinterpret_cast<unsigned char*>(reader + 1);
  reader->bufferSize = kCopyBuffer;
  temp->AddRef(&reader->stream);
  reader->end = scan->written;
  reader->type = RGZTYPE_NONE;
  reader->result = PATCH_OK;
  *out = reader;
  return PATCH_OK;
}

RESULT RgzNext(RGZREADER* reader) {
  if (reader->type == RGZTYPE_END) return Remember(reader, RGZ_E_ENDED);
  uint64_t pos = reader->next;
  unsigned char bytes[RGZ_MAXHEADER];
  uint64_t left = reader->end > pos ? reader->end - pos : 0;
  size_t available = left < sizeof(bytes) ? static_cast<size_t>(left) : sizeof(bytes);
  size_t done = 0;
  if (available && (!reader->stream->ReadAt(pos, bytes, available, &done) || done != available)) {
    return Remember(reader, RGZ_E_SHORT);
  }
  RGZHEADER header;
  RESULT r = ParseHeader(bytes, available, &header);
  if (Failed(r)) return Remember(reader, r);
  // Checked before any of the data is written: a record cannot claim more than follows.
  if (header.size > left - header.length) return Remember(reader, RGZ_E_SHORT);
  memcpy(reader->name, header.name, sizeof(reader->name));
  reader->type = header.type;
  reader->size = header.size;
  reader->dataStart = pos + header.length;
  reader->next = reader->dataStart + header.size;
  return Remember(reader, PATCH_OK);
}

RESULT RgzExtract(RGZREADER* reader, CStream* destination) {
  if (reader->type != RGZTYPE_FILE) return Remember(reader, RGZ_E_NOTFILE);
  uint64_t pos = reader->dataStart;
  uint64_t left = reader->size;
  while (left > 0) {
    size_t piece = left < reader->bufferSize ? static_cast<size_t>(left) : reader->bufferSize;
    if (!reader->stream->ReadAtExact(pos, reader->buffer, piece) ||
        !destination->WriteExact(reader->buffer, piece)) {
      return Remember(reader, RGZ_E_COPY);
    }
    pos += piece;
    left -= piece;
  }
  return Remember(reader, PATCH_OK);
}

void RgzClose(RGZREADER** reader) {
  if (!*reader) return;
  StreamRelease(&(*reader)->stream);
  Free(*reader);
  *reader = nullptr;
}
