#include "patcher/handlers/zip_reader.h"

#include <stdlib.h>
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
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kLocatorSize = 20;
constexpr size_t kCopyPiece = 64 * 1024;
constexpr size_t kSearchBlock = 256 * 1024;
// Deflate turns at most 2 bits into 258 bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1024;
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
  uint64_t archiveSize;
  ArchiveEntryCallback callback;
  void* context;
  ArchiveEntryWritten written;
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
  // Sizes the archive cannot hold are refused before the entry is offered, so that a
  // small download never has a file made for what it only claims.
  if (dataStart > walk->archiveSize || e.packedSize > walk->archiveSize - dataStart) return ZIP_E_SHORT;
  if (e.method == kMethodDeflated && e.size > e.packedSize * kMaxDeflateRatio + kDeflateSlack) {
    return ZIP_E_SHORT;
  }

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
  owned = CStreamRef();
  if (walk->written && !walk->written(walk->context)) return ZIP_E_REFUSED;
  return PATCH_OK;
}

// One central directory header with its variable fields, all inside the directory.
struct CENTRALHEADER {
  ZIPENTRY entry;
  uint16_t diskStart;
  const unsigned char* name;
  size_t nameLength;
  const unsigned char* extra;
  size_t extraLength;
  size_t length;  // of the whole record
};

RESULT ReadCentralHeader(const unsigned char* directory, size_t size, size_t pos,
                         CENTRALHEADER* out) {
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
  out->entry = ParseCentralHeader(h);
  out->diskStart = Get16(h + 34);
  out->name = h + kCentralSize;
  out->nameLength = nameLength;
  out->extra = out->name + nameLength;
  out->extraLength = extraLength;
  out->length = kCentralSize + nameLength + extraLength + commentLength;
  return PATCH_OK;
}

struct SPAN {
  uint64_t start;
  uint64_t end;
};

int EarlierFirst(const void* a, const void* b) {
  uint64_t x = static_cast<const SPAN*>(a)->start;
  uint64_t y = static_cast<const SPAN*>(b)->start;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Entries whose local records overlap share their data: a few kilobytes of one
// stream listed many times over would unpack to any size. No writer makes such
// archives, so they are refused before the first entry. A damaged header ends the
// look; the walk reports it where it stands.
RESULT CheckNoSharedData(const unsigned char* directory, size_t size) {
  CAllocPtr buffer(Allocate((size / kCentralSize + 1) * sizeof(SPAN)));
  if (!buffer) return ZIP_E_NOMEMORY;
  SPAN* spans = buffer.as<SPAN>();
  size_t count = 0;
  CENTRALHEADER header;
  for (size_t pos = 0; pos < size && Succeeded(ReadCentralHeader(directory, size, pos, &header));
       pos += header.length) {
    // Saturated ZIP64 fields say nothing of where the data lies; the walk refuses them.
    if (NeedsZip64(header.entry, header.diskStart, header.extra, header.extraLength)) break;
    spans[count].start = header.entry.localOffset;
    spans[count].end = spans[count].start + kLocalSize + header.entry.packedSize;
    ++count;
  }
  if (count > 1) qsort(spans, count, sizeof(SPAN), EarlierFirst);
  for (size_t i = 1; i < count; ++i) {
    if (spans[i].start < spans[i - 1].end) return ZIP_E_SHORT;
  }
  return PATCH_OK;
}

RESULT WalkCentralDirectory(const unsigned char* directory, size_t size, ZIPWALK* walk) {
  RESULT r = CheckNoSharedData(directory, size);
  if (Failed(r)) return r;
  size_t pos = 0;
  for (;;) {
    CENTRALHEADER header;
    r = ReadCentralHeader(directory, size, pos, &header);
    if (Failed(r)) return r;
    const ZIPENTRY& e = header.entry;
    if (NeedsZip64(e, header.diskStart, header.extra, header.extraLength)) return ZIP_E_UNSUPPORTED;
    CAllocPtr name(EntryName(header.name, header.nameLength, (e.flags & kFlagUtf8) != 0));
    if (!name) return memchr(header.name, 0, header.nameLength) ? ZIP_E_BADENTRY : ZIP_E_NOMEMORY;
    r = ProcessEntry(e, name.as<char>(), walk);
    if (Failed(r)) return r;
    pos += header.length;
    if (pos == size) return PATCH_OK;
  }
}

// Backwards from the end in large blocks, down to the start of the file: a comment
// of any length is found, and a large file that holds no record costs one pass.
RESULT FindEndRecord(CStream* archive, uint64_t size, uint64_t* position, unsigned char* record) {
  CAllocPtr buffer(Allocate(kSearchBlock + kEndSize));
  if (!buffer) return ZIP_E_NOMEMORY;
  unsigned char* bytes = buffer.as<unsigned char>();
  uint64_t high = size - kEndSize + 1;  // one past the highest offset still to try
  while (high > 0) {
    uint64_t low = high > kSearchBlock ? high - kSearchBlock : 0;
    size_t length = static_cast<size_t>(high - 1 + kEndSize - low);
    if (!archive->ReadAtExact(low, bytes, length)) return ZIP_E_READ;
    for (uint64_t at = high; at-- > low;) {
      const unsigned char* candidate = bytes + (at - low);
      if (Get32(candidate) == kEndSignature) {
        memcpy(record, candidate, kEndSize);
        *position = at;
        return PATCH_OK;
      }
    }
    high = low;
  }
  return ZIP_E_NOEND;
}

}  // namespace

RESULT ZipForEach(CStream* archive, ArchiveEntryCallback callback, void* context,
                  ArchiveEntryWritten written) {
  uint64_t size = 0;
  if (!archive->GetSize(&size)) return ZIP_E_NOSIZE;
  if (size < kEndSize) return ZIP_E_SHORT;
  unsigned char end[kEndSize];
  uint64_t endPos = 0;
  RESULT r = FindEndRecord(archive, size, &endPos, end);
  if (Failed(r)) return r;

  // One disk, whatever its number: some writers number a single disk 1.
  if (Get16(end + 4) != Get16(end + 6) || Get16(end + 8) != Get16(end + 10)) {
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
  ZIPWALK walk = {archive, size, callback, context, written,
                  copyBuffer ? copyBuffer.as<unsigned char>() : small,
                  copyBuffer ? kCopyPiece : sizeof(small)};
  return WalkCentralDirectory(directory.as<unsigned char>(), directorySize, &walk);
}
