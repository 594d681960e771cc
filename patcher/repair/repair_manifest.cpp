/*
 * Turns a compressed text manifest into checked records in memory, and escapes and unescapes the
 * names in it. CRepairManifest::Read pulls lines from CLineReader, which inflates the stream piece
 * by piece; ParseLine splits each into fields and hands it to the parser for its record kind.
 * Those parsers share one PARSE, which carries the line number, the record count and the entries
 * the current archive still owes, and they store through the public Add methods. Names are copied
 * into blocks that stay put, so the records and the duplicate sets can hold bare pointers until
 * Clear.
 */
#include "patcher/repair/repair_manifest.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <new>

#include "patcher/grf/grf_archive.h"
#include "patcher/handlers/archive_path.h"
#include "support/stream.h"

namespace {

constexpr char kHeader[] = "tovanel-manifest 1";
constexpr size_t kMaxLine = 16384;   // a name of 4096 bytes, all escaped, and the numbers
constexpr size_t kMaxName = 4096;
constexpr size_t kBlockSize = 256 * 1024;

// Fields of one line, split at single blanks.
struct FIELDS {
  // Pointers into the reader's line buffer, not NUL-terminated, so each needs its length; they go
  // stale with the next line.
  const char* at[10];
  size_t length[10];
  size_t count;
};

// The end of the line closes the last field as a blank would: "end 12" gives "end" (3) and "12"
// (2). A leading, trailing or doubled blank, or an empty line, makes an empty field and is
// refused, so success means at least one field.
bool SplitFields(const char* line, size_t length, FIELDS* f) {
  f->count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && line[i] != ' ') continue;
    if (i == start || f->count == 10) return false;  // an empty field, or too many
    f->at[f->count] = line + start;
    f->length[f->count++] = i - start;
    start = i + 1;
  }
  return true;
}

bool ParseDecimal(const char* text, size_t length, uint64_t limit, uint64_t* out) {
  if (length == 0 || length > 20) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so value * 10 + digit never passes limit or wraps: with limit
    // 4294967295, value 429496729 and digit 6, (limit - 6) / 10 is 429496728 and the number is
    // refused. limit must be at least 9.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

bool ParseHex32(const char* text, size_t length, uint32_t* out) {
  if (length == 0 || length > 8) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    unsigned digit = (c >= '0' && c <= '9') ? static_cast<unsigned>(c - '0')
                     : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                     : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10) : 16u;
    if (digit > 15) return false;
    value = value << 4 | digit;
  }
  *out = value;
  return true;
}

bool FieldIs(const FIELDS& f, size_t i, const char* word) {
  return f.length[i] == strlen(word) && memcmp(f.at[i], word, f.length[i]) == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A set of names compared as the GRF index compares them (A-Z as a-z), so that two
// names one archive cannot hold apart are found; the same fold for paths, which
// Windows compares without case.
class CNameSet {
 public:
  ~CNameSet() { if (slots_) Free(slots_); }
  // Slot counts are powers of two, which the mask in Place relies on; 1024 expected names give
  // 2048 slots.
  bool Reset(size_t expected) {
    if (slots_) Free(slots_);
    size_t size = 64;
    while (size < expected * 2 && size < (SIZE_MAX / sizeof(const char*)) / 2) size *= 2;
    slots_ = static_cast<const char**>(AllocateZeroed(size * sizeof(const char*)));
    size_ = slots_ ? size : 0;
    used_ = 0;
    return slots_ != nullptr;
  }
  // False when the name is there already; *failed when memory ran out.
  bool Insert(const char* name, bool* failed) {
    // Keeps at least half the slots empty, so a probe in Place ends: 2048 slots take 1024 names
    // and the next one doubles them. *failed is only ever set, so the caller clears it first; name
    // is held by pointer and must outlive the set's use of it.
    if ((used_ + 1) * 2 > size_ && !Grow()) {
      *failed = true;
      return false;
    }
    return Place(slots_, size_, name);
  }

 private:
  static char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
  // Hashes the folded bytes, so names that Equal accepts begin their probe at the same slot.
  static uint32_t Hash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(Fold(*p))) * 16777619u;
    return h;
  }
  static bool Equal(const char* a, const char* b) {
    for (; *a && Fold(*a) == Fold(*b); ++a, ++b) {}
    return Fold(*a) == Fold(*b);
  }
  bool Place(const char** slots, size_t size, const char* name) {
    for (size_t i = Hash(name) & (size - 1);; i = (i + 1) & (size - 1)) {
      if (!slots[i]) {
        slots[i] = name;
        // Grow places the old names in a table that is not yet slots_, so they are not counted
        // twice.
        if (slots == slots_) ++used_;
        return true;
      }
      if (Equal(slots[i], name)) return false;
    }
  }
  bool Grow() {
    size_t size = size_ * 2;
    const char** slots = static_cast<const char**>(AllocateZeroed(size * sizeof(const char*)));
    if (!slots) return false;
    for (size_t i = 0; i < size_; ++i)
      if (slots_[i]) Place(slots, size, slots_[i]);
    Free(slots_);
    slots_ = slots;
    size_ = size;
    return true;
  }
  const char** slots_ = nullptr;
  size_t size_ = 0, used_ = 0;
};

// Reads the inflated text line by line.
class CLineReader {
 public:
  explicit CLineReader(CStream* stream) : stream_(stream) {}
  ~CLineReader() {
    if (begun_) inflateEnd(&z_);
  }
  // May fail part way; Release then frees what was allocated, and begun_ keeps the destructor from
  // ending a stream that never began.
  bool Init() {
    memset(&z_, 0, sizeof(z_));
    in_ = static_cast<uint8_t*>(Allocate(kInSize));
    out_ = static_cast<uint8_t*>(Allocate(kOutSize));
    line_ = static_cast<char*>(Allocate(kMaxLine + 1));
    if (!in_ || !out_ || !line_) return false;
    begun_ = inflateInit2(&z_, 15 + 32) == Z_OK;  // gzip or zlib, told by the header
    return begun_;
  }
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;
  // Next line without its LF; false at the end (*error false) or on damage.
  bool Next(const char** line, size_t* length, const char** error) {
    // line_ collects a line that may span several inflated pieces, and the caller's pointer into
    // it lasts until the next call. A CR is kept as part of the line.
    size_t used = 0;
    for (;;) {
      if (outPos_ == outLen_ && !Fill(error)) {
        if (*error) return false;
        if (used) {
          *error = "the last line has no line end";
          return false;
        }
        return false;
      }
      while (outPos_ < outLen_) {
        char c = static_cast<char>(out_[outPos_++]);
        if (c == '\n') {
          line_[used] = 0;
          *line = line_;
          *length = used;
          return true;
        }
        if (used == kMaxLine) {
          *error = "a line is too long";
          return false;
        }
        line_[used++] = c;
      }
    }
  }

 private:
  static constexpr size_t kInSize = 65536;
  static constexpr size_t kOutSize = 65536;
  // Inflates the next piece; false at the end of the data (error null) or on damage.
  bool Fill(const char** error) {
    *error = nullptr;
    outPos_ = outLen_ = 0;
    // inflate may take input, such as a header, and give no output yet, so this repeats until
    // there are bytes or the data stops.
    while (outLen_ == 0) {
      if (ended_) {
        // Input left after the stream's end is refused, a second gzip member included.
        if (z_.avail_in || MoreInput()) {
          *error = "data follows the end of the compressed manifest";
        }
        return false;
      }
      if (z_.avail_in == 0 && !MoreInput()) {
        *error = readFailed_ ? "the manifest could not be read" : "the manifest is truncated";
        return false;
      }
      z_.next_out = out_;
      z_.avail_out = kOutSize;
      int rc = inflate(&z_, Z_NO_FLUSH);
      outLen_ = kOutSize - z_.avail_out;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && outLen_)) {
        *error = "the manifest's compressed data is damaged";
        return false;
      }
    }
    return true;
  }
  // Reads by its own position rather than the stream's. False means either the end or a failed
  // read; readFailed_ tells them apart.
  bool MoreInput() {
    size_t done = 0;
    if (!stream_->ReadAt(position_, in_, kInSize, &done)) {
      readFailed_ = true;
      return false;
    }
    position_ += done;
    z_.next_in = in_;
    z_.avail_in = static_cast<uInt>(done);
    return done != 0;
  }

  CStream* stream_;
  uint64_t position_ = 0;
  z_stream z_;
  bool begun_ = false, ended_ = false, readFailed_ = false;
  uint8_t* in_ = nullptr;
  uint8_t* out_ = nullptr;
  size_t outPos_ = 0, outLen_ = 0;
  char* line_ = nullptr;

 public:
  // Frees the buffers, which the destructor does not; call it once no line from Next is in use.
  void Release() {
    if (in_) Free(in_);
    if (out_) Free(out_);
    if (line_) Free(line_);
    in_ = nullptr;
    out_ = nullptr;
    line_ = nullptr;
  }
};

}  // namespace

bool EscapeManifestName(const char* name, char* out, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = 0;
  // Unsigned bytes matter here: as signed char, bytes from 0x80 up would be negative and get
  // escaped.
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p; ++p) {
    bool escape = *p <= 0x20 || *p == '%' || *p == 0x7F;
    size_t need = escape ? 3 : 1;
    // Strictly more than need must be left, which keeps a byte for the NUL: "a b" becomes "a%20b"
    // and needs size 6, while size 5 fails at the "b".
    if (size - used <= need) return false;
    if (escape) {
      out[used++] = '%';
      out[used++] = kHex[*p >> 4];
      out[used++] = kHex[*p & 0xF];
    } else {
      out[used++] = static_cast<char>(*p);
    }
  }
  if (used >= size) return false;
  out[used] = 0;
  return true;
}

// Any byte but NUL may come escaped, so "%41" and "A" give the same name. size must be at least 1,
// since empty text still writes the NUL.
bool UnescapeManifestName(const char* text, size_t textLength, char* out, size_t size, size_t* length) {
  size_t used = 0;
  for (size_t i = 0; i < textLength; ++i) {
    char c = text[i];
    if (c == '%') {
      if (textLength - i < 3) return false;
      int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
      c = static_cast<char>(high << 4 | low);
      i += 2;
    }
    if (used + 1 >= size) return false;
    out[used++] = c;
  }
  out[used] = 0;
  *length = used;
  return true;
}

bool IsSafeManifestPath(const char* path) {
  if (!IsSafeArchivePath(path)) return false;
  // No empty step, which the archive rule allows for directory entries.
  size_t length = strlen(path);
  if (path[length - 1] == '/') return false;
  return strstr(path, "//") == nullptr;
}

CRepairManifest::~CRepairManifest() { Clear(); }

// Every path and name handed out points into blocks_, so all of them die here together with the
// records. With blockLeft_ at 0 the next Keep starts a new block.
void CRepairManifest::Clear() {
  for (size_t i = 0; i < blocks_.Count(); ++i) Free(blocks_[i]);
  blocks_.Reset();
  states_.Reset();
  files_.Reset();
  archives_.Reset();
  entries_.Reset();
  block_ = nullptr;
  blockLeft_ = 0;
}

// Packs copies one after another into blocks that never move, so kept pointers stay valid while
// the record arrays are reallocated. What is left of a block is given up when the next name does
// not fit; a name of 300000 bytes gets a block of 300001 to itself.
const char* CRepairManifest::Keep(const char* text, size_t length) {
  if (length + 1 > blockLeft_) {
    size_t size = length + 1 > kBlockSize ? length + 1 : kBlockSize;
    char* block = static_cast<char*>(Allocate(size));
    if (!block) return nullptr;
    if (!blocks_.Append(block)) {
      Free(block);
      return nullptr;
    }
    block_ = block;
    blockLeft_ = size;
  }
  char* kept = block_;
  memcpy(kept, text, length);
  kept[length] = 0;
  block_ += length + 1;
  blockLeft_ -= length + 1;
  return kept;
}

bool CRepairManifest::AddState(const char* path, uint32_t number) {
  const char* kept = Keep(path, strlen(path));
  return kept && states_.Append({kept, number});
}

bool CRepairManifest::SetState(const char* path, uint32_t number) {
  for (size_t i = 0; i < states_.Count(); ++i) {
    const char* a = states_[i].path;
    const char* b = path;
    // Stops at the first difference, so only two strings both at their end match; "Data\A.ini"
    // matches "data/a.ini". The unsigned casts are needed because tolower is not defined for the
    // negative values that double-byte names would give.
    while (*a && *b && (tolower(static_cast<unsigned char>(*a)) == tolower(static_cast<unsigned char>(*b)) ||
                        ((*a == '/' || *a == '\\') && (*b == '/' || *b == '\\'))))
      ++a, ++b;
    if (*a || *b) continue;
    states_[i].number = number;
    return true;
  }
  return AddState(path, number);
}

bool CRepairManifest::AddFile(const char* path, uint64_t size, const CONTENTHASH& hash) {
  const char* kept = Keep(path, strlen(path));
  return kept && files_.Append({kept, size, hash});
}

bool CRepairManifest::AddArchive(const char* path, uint64_t size, const CONTENTHASH& hash, uint32_t version) {
  const char* kept = Keep(path, strlen(path));
  // firstEntry is an index because entries_ may move as it grows. Entries go only to the last
  // archive, so each archive's run stays contiguous.
  MANIFESTARCHIVE archive = {kept, size, hash, version, entries_.Count(), 0};
  return kept && archives_.Append(archive);
}

bool CRepairManifest::AddEntry(const MANIFESTENTRY& entry) {
  if (archives_.Count() == 0) return false;
  // entry.name may point into a buffer that is reused, as ParseEntry's does, so the copy gets a
  // kept name. The count rises last and so covers only entries that were stored.
  MANIFESTENTRY copy = entry;
  copy.name = Keep(entry.name, strlen(entry.name));
  if (!copy.name || !entries_.Append(copy)) return false;
  ++archives_[archives_.Count() - 1].entryCount;
  return true;
}

namespace {

// The parser's state over the lines of one manifest.
struct PARSE {
  CRepairManifest* manifest;
  MANIFESTERROR* error;
  uint64_t line;
  uint64_t records;
  size_t entriesLeft;  // of the current archive
  uint64_t archiveSize;
  CNameSet paths;
  CNameSet names;  // of the current archive
  char name[kMaxName + 1];
};

bool Fail(PARSE* p, RESULT result, const char* reason) {
  p->error->result = result;
  p->error->line = p->line;
  _snprintf(p->error->reason, sizeof(p->error->reason), "%s", reason);
  // _snprintf adds no NUL when the text fills the buffer.
  p->error->reason[sizeof(p->error->reason) - 1] = 0;
  return false;
}

bool ReadName(PARSE* p, const FIELDS& f, size_t i, bool isPath) {
  size_t length = 0;
  if (!UnescapeManifestName(f.at[i], f.length[i], p->name, sizeof(p->name), &length) || length == 0)
    return Fail(p, REPAIR_E_MANIFEST, "a name is malformed");
  // Checked after unescaping, so "%2E%2E/x" is judged as "../x".
  if (isPath && !IsSafeManifestPath(p->name))
    return Fail(p, REPAIR_E_UNSAFEPATH, "a path leaves the game folder or is no plain file name");
  return true;
}

bool ReadHashField(PARSE* p, const FIELDS& f, size_t i, CONTENTHASH* hash) {
  return ParseSha256Hex(f.at[i], f.length[i], hash->bytes) ? true : Fail(p, REPAIR_E_MANIFEST, "a hash is malformed");
}

// kept must be the manifest's copy, since the set stores the pointer and p->name changes with the
// next line. Files and archives share this set, so they cannot both claim one path.
bool KeepPath(PARSE* p, const char* kept) {
  bool failed = false;
  if (p->paths.Insert(kept, &failed)) return true;
  return failed ? Fail(p, REPAIR_E_MEMORY, "out of memory") : Fail(p, REPAIR_E_DUPLICATE, "a path is listed twice");
}

bool ParseState(PARSE* p, const FIELDS& f) {
  uint64_t number = 0;
  if (f.count != 3) return Fail(p, REPAIR_E_MANIFEST, "a state line has the wrong number of fields");
  if (!ReadName(p, f, 1, true)) return false;
  if (!ParseDecimal(f.at[2], f.length[2], UINT32_MAX, &number)) return Fail(p, REPAIR_E_MANIFEST, "a patch number is malformed");
  if (!p->manifest->AddState(p->name, static_cast<uint32_t>(number))) return Fail(p, REPAIR_E_MEMORY, "out of memory");
  return true;
}

bool ParseFile(PARSE* p, const FIELDS& f) {
  uint64_t size = 0;
  CONTENTHASH hash;
  if (f.count != 4) return Fail(p, REPAIR_E_MANIFEST, "a file line has the wrong number of fields");
  if (!ReadName(p, f, 1, true)) return false;
  // Parsed up to UINT64_MAX so that a well-formed but too large number is reported as a size
  // error, not a malformed one.
  if (!ParseDecimal(f.at[2], f.length[2], UINT64_MAX, &size)) return Fail(p, REPAIR_E_MANIFEST, "a size is malformed");
  if (size > kManifestMaxFileSize) return Fail(p, REPAIR_E_SIZE, "a file size no disk can hold");
  if (!ReadHashField(p, f, 3, &hash)) return false;
  if (!p->manifest->AddFile(p->name, size, hash)) return Fail(p, REPAIR_E_MEMORY, "out of memory");
  return KeepPath(p, p->manifest->File(p->manifest->FileCount() - 1).path);
}

bool ParseArchive(PARSE* p, const FIELDS& f) {
  uint64_t size = 0, count = 0;
  uint32_t version = 0;
  CONTENTHASH hash;
  if (f.count != 6) return Fail(p, REPAIR_E_MANIFEST, "an archive line has the wrong number of fields");
  if (!ReadName(p, f, 1, true)) return false;
  if (!ParseDecimal(f.at[2], f.length[2], UINT64_MAX, &size)) return Fail(p, REPAIR_E_MANIFEST, "a size is malformed");
  if (size > kManifestMaxFileSize) return Fail(p, REPAIR_E_SIZE, "an archive size no disk can hold");
  if (!ReadHashField(p, f, 3, &hash)) return false;
  if (!ParseHex32(f.at[4], f.length[4], &version)) return Fail(p, REPAIR_E_MANIFEST, "a version is malformed");
  if (!ParseDecimal(f.at[5], f.length[5], UINT32_MAX, &count)) return Fail(p, REPAIR_E_MANIFEST, "an entry count is malformed");
  // Every entry takes a few bytes at least: an archive of this size cannot hold more.
  if (count > size / 8 + 1) return Fail(p, REPAIR_E_SIZE, "more entries than the archive can hold");
  if (!p->manifest->AddArchive(p->name, size, hash, version)) return Fail(p, REPAIR_E_MEMORY, "out of memory");
  p->entriesLeft = static_cast<size_t>(count);
  p->archiveSize = size;
  // Sized by what the lines read so far show, not by the count alone.
  if (!p->names.Reset(count < 1024 ? static_cast<size_t>(count) : 1024)) return Fail(p, REPAIR_E_MEMORY, "out of memory");
  return KeepPath(p, p->manifest->Archive(p->manifest->ArchiveCount() - 1).path);
}

bool ParseEntry(PARSE* p, const FIELDS& f) {
  // Also catches an entry beyond the archive's count, as each accepted one lowers entriesLeft.
  if (p->entriesLeft == 0) return Fail(p, REPAIR_E_MANIFEST, "an entry line outside an archive");
  if (f.count != 8) return Fail(p, REPAIR_E_MANIFEST, "an entry line has the wrong number of fields");
  if (!ReadName(p, f, 1, false)) return false;
  if (strlen(p->name) > GRF_SHORTNAME_MAX) return Fail(p, REPAIR_E_MANIFEST, "an entry name is too long");
  uint64_t real = 0, offset = 0, compressed = 0, aligned = 0;
  uint32_t flags = 0;
  MANIFESTENTRY e = {};
  if (!ParseDecimal(f.at[2], f.length[2], UINT64_MAX, &real) || !ParseDecimal(f.at[4], f.length[4], UINT64_MAX, &offset) ||
      !ParseDecimal(f.at[5], f.length[5], UINT64_MAX, &compressed) ||
      !ParseDecimal(f.at[6], f.length[6], UINT64_MAX, &aligned) || !ParseHex32(f.at[7], f.length[7], &flags))
    return Fail(p, REPAIR_E_MANIFEST, "an entry's numbers are malformed");
  if (!ReadHashField(p, f, 3, &e.hash)) return false;
  if (real > UINT32_MAX || compressed > UINT32_MAX || aligned > UINT32_MAX || flags > 0xFF)
    return Fail(p, REPAIR_E_SIZE, "an entry size no archive can hold");
  if (compressed > aligned) return Fail(p, REPAIR_E_SIZE, "an entry stores more bytes than it occupies");
  // offset is held against archiveSize first so that the subtraction cannot wrap, and no sum is
  // formed that could overflow. In an archive of 1000 bytes, offset 900 with 200 aligned bytes
  // fails because 200 > 100.
  if (aligned && (offset < GRF_HEADER_SIZE || offset > p->archiveSize || aligned > p->archiveSize - offset))
    return Fail(p, REPAIR_E_SIZE, "an entry lies outside its archive");
  if (aligned == 0 && real != 0) return Fail(p, REPAIR_E_SIZE, "an entry without stored bytes has content");
  // An entry flagged as a file is bounded by what its compressed bytes can inflate to, any other
  // by the bytes it occupies.
  const uint64_t expansion = (flags & GRF_ENTRY_FILE) ? compressed * GRF_ZLIB_EXPANSION : aligned;
  if (real > expansion) return Fail(p, REPAIR_E_SIZE, "an entry size its stored bytes cannot decode to");
  e.name = p->name;
  e.realSize = static_cast<uint32_t>(real);
  e.compressedSize = static_cast<uint32_t>(compressed);
  e.alignedSize = static_cast<uint32_t>(aligned);
  e.offset = offset;
  e.flags = static_cast<uint8_t>(flags);
  if (!p->manifest->AddEntry(e)) return Fail(p, REPAIR_E_MEMORY, "out of memory");
  --p->entriesLeft;
  bool failed = false;
  // Looked up after AddEntry, whose append may move the array.
  const MANIFESTENTRY* kept = p->manifest->Entries(p->manifest->Archive(p->manifest->ArchiveCount() - 1)) +
                              (p->manifest->Archive(p->manifest->ArchiveCount() - 1).entryCount - 1);
  if (p->names.Insert(kept->name, &failed)) return true;
  return failed ? Fail(p, REPAIR_E_MEMORY, "out of memory") : Fail(p, REPAIR_E_DUPLICATE, "an entry is listed twice");
}

bool ParseLine(PARSE* p, const char* line, size_t length, bool* ended) {
  FIELDS f;
  if (!SplitFields(line, length, &f)) return Fail(p, REPAIR_E_MANIFEST, "a line is malformed");
  // Applies to the end line too, so it cannot cut an archive's entries short.
  if (p->entriesLeft && !FieldIs(f, 0, "entry")) return Fail(p, REPAIR_E_MANIFEST, "an archive has fewer entries than it says");
  if (FieldIs(f, 0, "end")) {
    uint64_t records = 0;
    if (f.count != 2 || !ParseDecimal(f.at[1], f.length[1], UINT64_MAX, &records))
      return Fail(p, REPAIR_E_MANIFEST, "the end line is malformed");
    // The end line itself is not counted: an archive with two entries and nothing else ends with
    // "end 3".
    if (records != p->records) return Fail(p, REPAIR_E_MANIFEST, "the record count does not match");
    *ended = true;
    return true;
  }
  ++p->records;
  if (FieldIs(f, 0, "entry")) return ParseEntry(p, f);
  if (FieldIs(f, 0, "file")) return ParseFile(p, f);
  if (FieldIs(f, 0, "archive")) return ParseArchive(p, f);
  if (FieldIs(f, 0, "state")) return ParseState(p, f);
  return Fail(p, REPAIR_E_MANIFEST, "an unknown record");
}

}  // namespace

bool CRepairManifest::Read(CStream* stream, MANIFESTERROR* error) {
  Clear();
  error->result = REPAIR_OK;
  error->line = 0;
  error->reason[0] = 0;
  CAllocPtr state(AllocateZeroed(sizeof(PARSE)));
  if (!state) {
    error->result = REPAIR_E_MEMORY;
    _snprintf(error->reason, sizeof(error->reason), "out of memory");
    return false;
  }
  PARSE* p = new (state.get()) PARSE();
  p->manifest = this;
  p->error = error;
  bool ok = p->paths.Reset(1024);
  CLineReader reader(stream);
  ok = ok && reader.Init();
  if (!ok) Fail(p, REPAIR_E_MEMORY, "out of memory");
  bool ended = false;
  const char* line = nullptr;
  size_t length = 0;
  const char* problem = nullptr;
  // Reading goes on past the end line, because only that shows whether lines follow, the
  // compressed data is whole and its checksum holds.
  while (ok) {
    if (!reader.Next(&line, &length, &problem)) {
      if (problem) {
        ok = Fail(p, REPAIR_E_MANIFEST, problem);
      } else if (!ended) {
        ok = Fail(p, REPAIR_E_MANIFEST, p->line == 0 ? "the manifest is empty" : "the manifest is truncated");
      }
      break;
    }
    ++p->line;
    if (ended) {
      ok = Fail(p, REPAIR_E_MANIFEST, "lines follow the end line");
    } else if (p->line == 1) {
      if (length != strlen(kHeader) || memcmp(line, kHeader, length) != 0)
        ok = Fail(p, REPAIR_E_MANIFEST, "not a repair manifest of this version");
    } else {
      ok = ParseLine(p, line, length, &ended);
    }
  }
  reader.Release();
  // Placement new brings no automatic destructor call; this one frees the slots of the two name
  // sets.
  p->~PARSE();
  // Records were stored as their lines were read, so a late failure has to drop them.
  if (!ok) Clear();
  return ok;
}
