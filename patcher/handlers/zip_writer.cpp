#include "patcher/handlers/zip_writer.h"

#include <string.h>
#include <zlib.h>

#include "support/allocator.h"
#include "support/charset.h"
#include "support/crc32.h"
#include "support/stream.h"

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// 2.0: what deflate and folders need; made on MS-DOS (host 0), so that the external
// attributes are the Windows ones the handler reads.
constexpr uint16_t kVersion = 20;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kPiece = 1 << 20;
constexpr size_t kMaxNameLength = 0xFFFF;
constexpr uint16_t kDos1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

void DosTime(const FILETIME* modified, uint16_t* time, uint16_t* date) {
  *time = 0;
  *date = kDos1980;
  FILETIME local;
  WORD d = 0, t = 0;
  if (!modified || !FileTimeToLocalFileTime(modified, &local) || !FileTimeToDosDateTime(&local, &d, &t)) return;
  *time = t;
  *date = d;
}

bool IsAscii(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

}  // namespace

CZipWriter::CZipWriter(CStream* archive) : archive_(nullptr) { archive->AddRef(&archive_); }

CZipWriter::~CZipWriter() {
  StreamRelease(&archive_);
  if (central_) Free(central_);
  if (in_) Free(in_);
  if (out_) Free(out_);
}

bool CZipWriter::Fail(RESULT result) {
  if (Succeeded(result_)) result_ = result;
  return false;
}

bool CZipWriter::Buffers() {
  if (!in_) in_ = static_cast<uint8_t*>(Allocate(kPiece));
  if (!out_) out_ = static_cast<uint8_t*>(Allocate(kPiece));
  return in_ && out_;
}

bool CZipWriter::MakeName(const char* name, bool folder, NAME* out) {
  memset(out, 0, sizeof(*out));
  if (!name || !*name) return false;
  const char* bytes = name;
  size_t length = strlen(name);
  char* utf8 = nullptr;
  if (!IsAscii(name)) {
    wchar_t* wide = nullptr;
    int count = 0;
    if (!ToWideAlloc(CP_ACP, name, static_cast<int>(length), &wide, &count)) return false;
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
    utf8 = size > 0 ? static_cast<char*>(Allocate(static_cast<size_t>(size) + 2)) : nullptr;
    bool converted = utf8 && WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, size, nullptr, nullptr) == size;
    Free(wide);
    if (!converted) {
      if (utf8) Free(utf8);
      return false;
    }
    bytes = utf8;
    length = static_cast<size_t>(size);
    out->utf8 = true;
  }
  if (length + 1 > kMaxNameLength) {
    if (utf8) Free(utf8);
    return false;
  }
  out->bytes = static_cast<char*>(Allocate(length + 2));
  if (!out->bytes) {
    if (utf8) Free(utf8);
    return false;
  }
  memcpy(out->bytes, bytes, length);
  if (folder && out->bytes[length - 1] != '/') out->bytes[length++] = '/';
  out->bytes[length] = 0;
  out->length = length;
  if (utf8) Free(utf8);
  return true;
}

bool CZipWriter::WriteLocalHeader(uint64_t at, const NAME& name, uint16_t method, uint32_t crc, uint64_t packed,
                                  uint64_t size, uint16_t time, uint16_t date) {
  uint8_t h[kLocalSize];
  Put32(h, kLocalSignature);
  Put16(h + 4, kVersion);
  Put16(h + 6, name.utf8 ? kFlagUtf8 : 0);
  Put16(h + 8, method);
  Put16(h + 10, time);
  Put16(h + 12, date);
  Put32(h + 14, crc);
  Put32(h + 18, static_cast<uint32_t>(packed));
  Put32(h + 22, static_cast<uint32_t>(size));
  Put16(h + 26, static_cast<uint32_t>(name.length));
  Put16(h + 28, 0);
  if (!archive_->WriteAtExact(at, h, sizeof(h)) || !archive_->WriteAtExact(at + kLocalSize, name.bytes, name.length))
    return Fail(ZIPW_E_WRITE);
  return true;
}

// Deflates size bytes of source into the archive at at; false with *packed left at
// what it reached when the output grows past the input (then the entry is stored).
bool CZipWriter::Deflate(CStream* source, uint64_t size, uint64_t at, uint64_t* packed, uint32_t* crc) {
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Fail(ZIPW_E_DEFLATE);
  uint64_t read = 0;
  *packed = 0;
  *crc = 0;
  bool ok = true, done = false;
  while (ok && !done) {
    int flush = Z_NO_FLUSH;
    if (z.avail_in == 0) {
      size_t want = size - read < kPiece ? static_cast<size_t>(size - read) : kPiece;
      if (want && !source->ReadAtExact(read, in_, want)) {
        ok = Fail(ZIPW_E_READ);
        break;
      }
      *crc = Crc32Update(*crc, in_, want);
      read += want;
      z.next_in = in_;
      z.avail_in = static_cast<uInt>(want);
    }
    if (read == size) flush = Z_FINISH;
    do {
      z.next_out = out_;
      z.avail_out = static_cast<uInt>(kPiece);
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        ok = Fail(ZIPW_E_DEFLATE);
        break;
      }
      size_t produced = kPiece - z.avail_out;
      if (*packed + produced >= size) {  // no gain: stored instead
        deflateEnd(&z);
        *packed = size;
        return false;
      }
      if (produced && !archive_->WriteAtExact(at + *packed, out_, produced)) {
        ok = Fail(ZIPW_E_WRITE);
        break;
      }
      *packed += produced;
      if (rc == Z_STREAM_END) done = true;
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return ok && done;
}

bool CZipWriter::Store(CStream* source, uint64_t size, uint64_t at, uint32_t* crc) {
  *crc = 0;
  for (uint64_t done = 0; done < size;) {
    size_t want = size - done < kPiece ? static_cast<size_t>(size - done) : kPiece;
    if (!source->ReadAtExact(done, in_, want)) return Fail(ZIPW_E_READ);
    if (!archive_->WriteAtExact(at + done, in_, want)) return Fail(ZIPW_E_WRITE);
    *crc = Crc32Update(*crc, in_, want);
    done += want;
  }
  return true;
}

bool CZipWriter::AddCentral(const NAME& name, uint16_t method, uint32_t crc, uint64_t packed, uint64_t size,
                            uint16_t time, uint16_t date, uint32_t attributes, uint64_t localOffset) {
  size_t needed = centralSize_ + kCentralSize + name.length;
  if (needed > centralCapacity_) {
    size_t capacity = centralCapacity_ ? centralCapacity_ : 64 * 1024;
    while (capacity < needed) capacity *= 2;
    uint8_t* grown = static_cast<uint8_t*>(Reallocate(capacity, central_));
    if (!grown) return Fail(ZIPW_E_NOMEMORY);
    central_ = grown;
    centralCapacity_ = capacity;
  }
  uint8_t* h = central_ + centralSize_;
  memset(h, 0, kCentralSize);
  Put32(h, kCentralSignature);
  Put16(h + 4, kVersion);
  Put16(h + 6, kVersion);
  Put16(h + 8, name.utf8 ? kFlagUtf8 : 0);
  Put16(h + 10, method);
  Put16(h + 12, time);
  Put16(h + 14, date);
  Put32(h + 16, crc);
  Put32(h + 20, static_cast<uint32_t>(packed));
  Put32(h + 24, static_cast<uint32_t>(size));
  Put16(h + 28, static_cast<uint32_t>(name.length));
  Put32(h + 38, attributes);
  Put32(h + 42, static_cast<uint32_t>(localOffset));
  memcpy(h + kCentralSize, name.bytes, name.length);
  centralSize_ = needed;
  return true;
}

bool CZipWriter::AddEntry(const char* name, bool folder, CStream* source, uint64_t size, const FILETIME* modified) {
  if (finished_) return Fail(ZIPW_E_FINISHED);
  if (Failed(result_)) return false;
  if (count_ >= kZipMaxEntries) return Fail(ZIPW_E_TOOLARGE);
  if (size && !source) return Fail(ZIPW_E_READ);
  NAME entryName;
  if (!MakeName(name, folder, &entryName)) return Fail(ZIPW_E_NAME);
  CAllocPtr owned(entryName.bytes);
  const uint64_t at = position_;
  const uint64_t dataStart = at + kLocalSize + entryName.length;
  // Everything of this entry, the central directory and its end must stay below 4 GiB.
  const uint64_t room = kZipMaxSize - kZipEndSize;
  if (size > room || dataStart + size + centralSize_ + kCentralSize + entryName.length > room)
    return Fail(ZIPW_E_TOOLARGE);
  uint16_t time = 0, date = 0;
  DosTime(modified, &time, &date);
  if (size && !Buffers()) return Fail(ZIPW_E_NOMEMORY);
  uint16_t method = kMethodStored;
  uint64_t packed = size;
  uint32_t crc = 0;
  if (size && Deflate(source, size, dataStart, &packed, &crc)) {
    method = kMethodDeflated;
  } else if (size) {
    if (Failed(result_) || !Store(source, size, dataStart, &crc)) return false;
    packed = size;
  }
  if (!WriteLocalHeader(at, entryName, method, crc, packed, size, time, date)) return false;
  uint32_t attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (!AddCentral(entryName, method, crc, packed, size, time, date, attributes, at)) return false;
  position_ = dataStart + packed;
  ++count_;
  return true;
}

bool CZipWriter::AddFile(const char* name, CStream* source, uint64_t size, const FILETIME* modified) {
  return AddEntry(name, false, source, size, modified);
}

bool CZipWriter::AddFolder(const char* name, const FILETIME* modified) {
  return AddEntry(name, true, nullptr, 0, modified);
}

bool CZipWriter::Finish() {
  if (finished_) return Fail(ZIPW_E_FINISHED);
  if (Failed(result_)) return false;
  finished_ = true;
  if (position_ + centralSize_ + kZipEndSize > kZipMaxSize) return Fail(ZIPW_E_TOOLARGE);
  if (centralSize_ && !archive_->WriteAtExact(position_, central_, centralSize_)) return Fail(ZIPW_E_WRITE);
  uint8_t end[kZipEndSize] = {};
  Put32(end, kEndSignature);
  Put16(end + 8, count_);
  Put16(end + 10, count_);
  Put32(end + 12, static_cast<uint32_t>(centralSize_));
  Put32(end + 16, static_cast<uint32_t>(position_));
  position_ += centralSize_;
  if (!archive_->WriteAtExact(position_, end, sizeof(end))) return Fail(ZIPW_E_WRITE);
  position_ += sizeof(end);
  // A deflate attempt given up for storing may have written past the entry's end.
  if (!archive_->SetSize(position_) || !archive_->Flush()) return Fail(ZIPW_E_WRITE);
  return true;
}
