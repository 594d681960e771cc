#include "patcher/handlers/zip_reader.h"

#include <string.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/crc32.h"
#include "support/inflate_glue.h"
#include "support/stream.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kEndSize = 22;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kLocatorSize = 20;
constexpr size_t kCopyPiece = 64 * 1024;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr unsigned kMaxVersionNeeded = 32;
constexpr unsigned kHostMsDos = 0;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct ZIPENTRY {
  uint16_t madeBy;
  uint16_t flags;
  uint16_t method;
  uint16_t time;
  uint16_t date;
  uint32_t crc;
  uint32_t packedSize;
  uint32_t size;
  uint32_t attributes;
  uint32_t localOffset;
};

ZIPENTRY ParseCentralHeader(const unsigned char* h) {
  ZIPENTRY e;
  e.madeBy = Get16(h + 4);
  e.flags = Get16(h + 8);
  e.method = Get16(h + 10);
  e.time = Get16(h + 12);
  e.date = Get16(h + 14);
  e.crc = Get32(h + 16);
  e.packedSize = Get32(h + 20);
  e.size = Get32(h + 24);
  e.attributes = Get32(h + 38);
  e.localOffset = Get32(h + 42);
  return e;
}

// A saturated field together with a ZIP64 extra block means the real value lives
// there, in 64 bits.
bool NeedsZip64(const ZIPENTRY& e, uint16_t diskStart, const unsigned char* extra,
                size_t extraLength) {
  if (e.packedSize != 0xFFFFFFFF && e.size != 0xFFFFFFFF && e.localOffset != 0xFFFFFFFF &&
      diskStart != 0xFFFF) {
    return false;
  }
  size_t pos = 0;
  while (extraLength - pos >= 4) {
    uint16_t id = Get16(extra + pos);
    uint16_t length = Get16(extra + pos + 2);
    if (id == kZip64ExtraId) return true;
    pos += 4;
    if (length > extraLength - pos) break;
    pos += length;
  }
  return false;
}

// The walk's working state: the archive, the caller's callback and one copy buffer
// shared by every stored entry.
struct ZIPWALK {
  CStream* archive;
  ArchiveEntryCallback callback;
  void* context;
  unsigned char* copyBuffer;
  size_t copyBufferSize;
};

// Reads the compressed bytes of one entry for the inflater.
struct ENTRYINPUT {
  CStream* archive;
  uint64_t pos;
  uint64_t remaining;
};

// Collects what the inflater produces: CRC-32 and length, written to the entry's file.
struct ENTRYOUTPUT {
  CStream* output;
  uint64_t limit;
  uint64_t length;
  uint32_t crc;
  bool tooLong;
};

bool ReadEntryInput(void* reader, void* buffer, size_t size, size_t* count, void*) {
  ENTRYINPUT* in = static_cast<ENTRYINPUT*>(reader);
  size_t want = size < in->remaining ? size : static_cast<size_t>(in->remaining);
  size_t done = 0;
  if (want && !in->archive->ReadAt(in->pos, buffer, want, &done)) return false;
  in->pos += done;
  in->remaining -= done;
  if (count) {
    *count = done;
    return true;
  }
  return done == size;
}

bool WriteEntryOutput(void* writer, const void* data, size_t length, void*) {
  ENTRYOUTPUT* out = static_cast<ENTRYOUTPUT*>(writer);
  // Stop a stream that inflates beyond its declared size instead of filling the disk.
  if (length > out->limit - out->length) {
    out->tooLong = true;
    return false;
  }
  if (!out->output->WriteExact(data, length)) return false;
  out->crc = Crc32Update(out->crc, data, length);
  out->length += length;
  return true;
}

RESULT InflateEntry(const ZIPENTRY& e, uint64_t dataStart, ZIPWALK* walk, ENTRYOUTPUT* out) {
  ENTRYINPUT in = {walk->archive, dataStart, e.packedSize};
  RESULT r = InflateRaw(ReadEntryInput, &in, nullptr, WriteEntryOutput, out, nullptr);
  switch (r) {
    case PATCH_OK:
      return PATCH_OK;
    case INFLATE_E_READ:
      return ZIP_E_READ;
    case INFLATE_E_WRITE:
      return out->tooLong ? ZIP_E_BADENTRY : ZIP_E_WRITE;
    case INFLATE_E_NOMEMORY:
      return ZIP_E_NOMEMORY;
    case INFLATE_E_TRUNCATED:
      return ZIP_E_SHORT;
    default:
      return ZIP_E_BADENTRY;  // damaged or encrypted data
  }
}

RESULT CopyStoredEntry(const ZIPENTRY& e, uint64_t dataStart, ZIPWALK* walk, ENTRYOUTPUT* out) {
  uint64_t pos = dataStart;
  uint64_t remaining = e.size;
  while (remaining > 0) {
    size_t piece = remaining < walk->copyBufferSize ? static_cast<size_t>(remaining)
                                                     : walk->copyBufferSize;
    size_t done = 0;
    if (!walk->archive->ReadAt(pos, walk->copyBuffer, piece, &done)) return ZIP_E_READ;
    if (done != piece) return ZIP_E_SHORT;
    if (!WriteEntryOutput(out, walk->copyBuffer, piece, nullptr)) return ZIP_E_WRITE;
    pos += piece;
    remaining -= piece;
  }
  return PATCH_OK;
}

bool ToUtcTime(uint16_t date, uint16_t time, FILETIME* out) {
  FILETIME local;
  return DosDateTimeToFileTime(date, time, &local) && LocalFileTimeToFileTime(&local, out);
}

// Names flagged as UTF-8 are brought into the ANSI code page, without best-fit
// guesses, so that the name checks see what the file system will get.
char* EntryName(const unsigned char* raw, size_t length, bool utf8) {
  if (memchr(raw, 0, length)) return nullptr;
  if (!utf8) {
    char* name = static_cast<char*>(Allocate(length + 1));
    if (!name) return nullptr;
    memcpy(name, raw, length);
    name[length] = '\0';
    return name;
  }
  wchar_t* wide = nullptr;
  int count = 0;
  if (!ToWideAlloc(CP_UTF8, reinterpret_cast<const char*>(raw), static_cast<int>(length), &wide,
                   &count)) {
    return nullptr;
  }
  char* name = nullptr;
  bool converted = ToAnsiAlloc(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, count, &name, nullptr);
  Free(wide);
  return converted ? name : nullptr;
}

RESULT ProcessEntry(const ZIPENTRY& e, const char* name, ZIPWALK* walk) {
  unsigned char local[kLocalSize];
  if (!walk->archive->ReadAtExact(e.localOffset, local, sizeof(local))) return ZIP_E_READ;
  if (Get32(local) != kLocalSignature) return ZIP_E_BADENTRY;
  uint64_t dataStart = static_cast<uint64_t>(e.localOffset) + kLocalSize + Get16(local + 26) +
                       Get16(local + 28);
  if (e.method != kMethodStored && e.method != kMethodDeflated) return ZIP_E_UNSUPPORTED;
  if (e.method == kMethodStored && e.packedSize != e.size) return ZIP_E_BADENTRY;

  FILETIME modified;
  bool hasTime = ToUtcTime(e.date, e.time, &modified);
  uint32_t attributes = (e.madeBy >> 8) == kHostMsDos ? e.attributes : 0;
  uint32_t flags = 0;
  CStream* output = nullptr;
  if (!walk->callback(name, hasTime ? &modified : nullptr, attributes, e.size, walk->context,
                      &flags, &output)) {
    StreamRelease(&output);
    return ZIP_E_REFUSED;
  }
  if (!output) return PATCH_OK;  // a directory, or an entry the callback skips
  CStreamRef owned(output);
  if (flags & ARCHIVEENTRY_SKIP) return PATCH_OK;

  ENTRYOUTPUT out = {output, e.size, 0, 0, false};
  RESULT r = e.method == kMethodDeflated ? InflateEntry(e, dataStart, walk, &out)
                                         : CopyStoredEntry(e, dataStart, walk, &out);
  if (Failed(r)) return r;
  if (out.length != e.size || out.crc != e.crc) return ZIP_E_BADENTRY;
  return PATCH_OK;
}

RESULT WalkCentralDirectory(const unsigned char* directory, size_t size, ZIPWALK* walk) {
  size_t pos = 0;
  for (;;) {
    size_t remaining = size - pos;
    if (remaining < kCentralSize) return ZIP_E_SHORT;
    const unsigned char* h = directory + pos;
    if ((Get16(h + 6) & 0xFF) > kMaxVersionNeeded) return ZIP_E_UNSUPPORTED;
    size_t nameLength = Get16(h + 28);
    size_t extraLength = Get16(h + 30);
    size_t commentLength = Get16(h + 32);
    remaining -= kCentralSize;
    if (nameLength > remaining) return ZIP_E_SHORT;
    if (nameLength == 0) return ZIP_E_BADENTRY;
    remaining -= nameLength;
    if (extraLength > remaining || commentLength > remaining - extraLength) return ZIP_E_SHORT;

    ZIPENTRY e = ParseCentralHeader(h);
    const unsigned char* extra = h + kCentralSize + nameLength;
    if (NeedsZip64(e, Get16(h + 34), extra, extraLength)) return ZIP_E_UNSUPPORTED;
    CAllocPtr name(EntryName(h + kCentralSize, nameLength, (e.flags & kFlagUtf8) != 0));
    if (!name) return memchr(h + kCentralSize, 0, nameLength) ? ZIP_E_BADENTRY : ZIP_E_NOMEMORY;
    RESULT r = ProcessEntry(e, name.as<char>(), walk);
    if (Failed(r)) return r;

    pos += kCentralSize + nameLength + extraLength + commentLength;
    if (pos == size) return PATCH_OK;
  }
}

// The end record sits within the last 22 + 65,535 bytes (the longest comment); the
// search reads that tail once and looks for the signature from its end backwards.
RESULT FindEndRecord(CStream* archive, uint64_t size, uint64_t* position, unsigned char* record) {
  size_t tail = size < kEndSize + kMaxComment ? static_cast<size_t>(size) : kEndSize + kMaxComment;
  CAllocPtr buffer(Allocate(tail));
  if (!buffer) return ZIP_E_NOMEMORY;
  unsigned char* bytes = buffer.as<unsigned char>();
  uint64_t start = size - tail;
  if (!archive->ReadAtExact(start, bytes, tail)) return ZIP_E_READ;
  for (size_t i = tail - kEndSize + 1; i-- > 0;) {
    if (Get32(bytes + i) == kEndSignature) {
      memcpy(record, bytes + i, kEndSize);
      *position = start + i;
      return PATCH_OK;
    }
  }
  return ZIP_E_NOEND;
}

}  // namespace

RESULT ZipForEach(CStream* archive, ArchiveEntryCallback callback, void* context) {
  uint64_t size = 0;
  if (!archive->GetSize(&size)) return ZIP_E_NOSIZE;
  if (size < kEndSize) return ZIP_E_SHORT;
  unsigned char end[kEndSize];
  uint64_t endPos = 0;
  RESULT r = FindEndRecord(archive, size, &endPos, end);
  if (Failed(r)) return r;

  uint16_t disk = Get16(end + 4);
  uint16_t directoryDisk = Get16(end + 6);
  if (disk != directoryDisk || disk != 0 || Get16(end + 8) != Get16(end + 10)) {
    return ZIP_E_UNSUPPORTED;
  }
  unsigned char locator[4];
  if (endPos >= kLocatorSize && archive->ReadAtExact(endPos - kLocatorSize, locator, 4) &&
      Get32(locator) == kZip64LocatorSignature) {
    return ZIP_E_UNSUPPORTED;
  }
  uint32_t directorySize = Get32(end + 12);
  uint32_t directoryOffset = Get32(end + 16);
  if (directorySize == 0) return PATCH_OK;
  if (directoryOffset > endPos || directorySize > endPos - directoryOffset) return ZIP_E_SHORT;

  CAllocPtr directory(Allocate(directorySize));
  if (!directory) return ZIP_E_NOMEMORY;
  if (!archive->ReadAtExact(directoryOffset, directory.get(), directorySize)) return ZIP_E_READ;

  unsigned char small[4096];
  CAllocPtr copyBuffer(Allocate(kCopyPiece));
  ZIPWALK walk = {archive, callback, context,
                  copyBuffer ? copyBuffer.as<unsigned char>() : small,
                  copyBuffer ? kCopyPiece : sizeof(small)};
  return WalkCentralDirectory(directory.as<unsigned char>(), directorySize, &walk);
}
