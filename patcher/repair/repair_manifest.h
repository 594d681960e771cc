#pragma once
// The repair manifest: what a reference installation holds, file by file and, for
// GRF archives, entry by entry, with where each entry's stored bytes lie in the
// reference archive (so one entry can be fetched from it with a range request).
//
// On disk it is text compressed with gzip (zlib streams are read too), one record a
// line, fields separated by one blank:
//
//   tovanel-manifest 1
//   state PATH NUMBER                 a patch state file and its number at making time
//   file PATH SIZE SHA256             a plain file
//   archive PATH SIZE SHA256 VERSION COUNT
//   entry NAME SIZE SHA256 OFFSET STORED ALIGNED FLAGS     COUNT lines after "archive"
//   end RECORDS                       the number of records above (the header excluded)
//
// PATH is relative to the game folder with "/" between folders; NAME is a GRF entry
// name as the archive holds it. Both are kept byte for byte (double-byte names in the
// client's code page included); only the bytes 0x00-0x20, "%" and 0x7F are written
// as "%XX". Numbers are decimal, VERSION and FLAGS hexadecimal, SHA256 64 hexadecimal
// digits. For an entry, SIZE and SHA256 are of its uncompressed content; OFFSET is
// absolute in the reference archive, STORED and ALIGNED its stored and occupied bytes.
#include <stddef.h>
#include <stdint.h>

#include "support/allocator.h"
#include "support/result.h"
#include "support/sha256.h"

class CStream;

// The SHA-256 of a file's or an entry's content, held by value in the records.
struct CONTENTHASH {
  uint8_t bytes[SHA256_DIGEST_SIZE];
};

inline bool SameHash(const CONTENTHASH& a, const CONTENTHASH& b) {
  for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

// Result codes of the manifest and the repair (patch family).
constexpr RESULT REPAIR_OK = PATCH_OK;
constexpr RESULT REPAIR_E_MANIFEST = (RESULT)0xA0260001;    // damaged or truncated manifest
constexpr RESULT REPAIR_E_UNSAFEPATH = (RESULT)0xA0260002;  // a path that leaves the game folder
constexpr RESULT REPAIR_E_SIZE = (RESULT)0xA0260003;        // a size nothing can hold
constexpr RESULT REPAIR_E_MEMORY = (RESULT)0xA0260004;
constexpr RESULT REPAIR_E_IO = (RESULT)0xA0260005;          // reading or writing a local file
constexpr RESULT REPAIR_E_DUPLICATE = (RESULT)0xA0260006;   // a path or entry named twice

// The largest plain file the manifest may claim (the most NTFS holds with 4 KiB
// clusters); larger claims are damage.
constexpr uint64_t kManifestMaxFileSize = static_cast<uint64_t>(1) << 44;

struct MANIFESTSTATE {
  const char* path;
  uint32_t number;
};

struct MANIFESTFILE {
  const char* path;
  uint64_t size;
  CONTENTHASH hash;
};

struct MANIFESTENTRY {
  const char* name;
  uint32_t realSize;
  uint32_t compressedSize;
  uint32_t alignedSize;
  uint8_t flags;
  uint64_t offset;  // absolute, in the reference archive
  CONTENTHASH hash;
};

struct MANIFESTARCHIVE {
  const char* path;
  uint64_t size;  // of the reference archive file
  CONTENTHASH hash;
  uint32_t version;
  size_t firstEntry;  // index into the manifest's entries
  size_t entryCount;
};

// Where reading stopped: the line and what was wrong with it.
struct MANIFESTERROR {
  RESULT result;
  uint64_t line;  // 0 when not about a line (the stream, memory)
  char reason[96];
};

// A growable array of plain records; doubles its room.
template <class T>
class CManifestArray {
 public:
  CManifestArray() = default;
  ~CManifestArray() { if (items_) Free(items_); }
  CManifestArray(const CManifestArray&) = delete;
  CManifestArray& operator=(const CManifestArray&) = delete;
  size_t Count() const { return count_; }
  void Reset() {
    if (items_) Free(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }
  T* Items() { return items_; }
  const T* Items() const { return items_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  bool Append(const T& item) {
    if (count_ == capacity_) {
      size_t wanted = capacity_ ? capacity_ * 2 : 16;
      if (wanted > SIZE_MAX / sizeof(T)) return false;
      void* grown = Reallocate(wanted * sizeof(T), items_);
      if (!grown) return false;
      items_ = static_cast<T*>(grown);
      capacity_ = wanted;
    }
    items_[count_++] = item;
    return true;
  }

 private:
  T* items_ = nullptr;
  size_t count_ = 0, capacity_ = 0;
};

class CRepairManifest {
 public:
  CRepairManifest() = default;
  ~CRepairManifest();
  CRepairManifest(const CRepairManifest&) = delete;
  CRepairManifest& operator=(const CRepairManifest&) = delete;

  // Reads a whole manifest from the stream, from its start. Every line is checked before anything
  // is kept: the header, the record kinds and their fields, paths that stay inside the
  // game folder (the archive handlers' rule), sizes that can be held, entries that
  // lie inside their archive, no path or entry named twice, the final count. False
  // with *error telling which line and why; the manifest is then empty.
  [[nodiscard]] bool Read(CStream* stream, MANIFESTERROR* error);

  // Building (the writer and tests): names are copied.
  bool AddState(const char* path, uint32_t number);
  // The state of that path (letters without case, either separator) becomes number; a
  // path not yet recorded is added.
  bool SetState(const char* path, uint32_t number);
  bool AddFile(const char* path, uint64_t size, const CONTENTHASH& hash);
  bool AddArchive(const char* path, uint64_t size, const CONTENTHASH& hash, uint32_t version);
  // To the archive added last.
  bool AddEntry(const MANIFESTENTRY& entry);

  size_t StateCount() const { return states_.Count(); }
  size_t FileCount() const { return files_.Count(); }
  size_t ArchiveCount() const { return archives_.Count(); }
  const MANIFESTSTATE& State(size_t i) const { return states_[i]; }
  const MANIFESTFILE& File(size_t i) const { return files_[i]; }
  const MANIFESTARCHIVE& Archive(size_t i) const { return archives_[i]; }
  const MANIFESTENTRY* Entries(const MANIFESTARCHIVE& archive) const {
    return entries_.Items() + archive.firstEntry;
  }
  size_t TotalEntries() const { return entries_.Count(); }

  void Clear();

 private:
  const char* Keep(const char* text, size_t length);

  CManifestArray<MANIFESTSTATE> states_;
  CManifestArray<MANIFESTFILE> files_;
  CManifestArray<MANIFESTARCHIVE> archives_;
  CManifestArray<MANIFESTENTRY> entries_;
  CManifestArray<char*> blocks_;  // the names
  char* block_ = nullptr;
  size_t blockLeft_ = 0;
};

// Writes the manifest as gzip to the stream (at its position). False when a write or
// the compressor failed.
[[nodiscard]] bool WriteRepairManifest(const CRepairManifest& manifest, CStream* stream);

// "%XX" for the bytes 0x00-0x20, "%" and 0x7F; false when it does not fit in size.
// Room for any name of the manifest (4096 bytes) escaped.
constexpr size_t kEscapedNameSize = 3 * 4096 + 1;
bool EscapeManifestName(const char* name, char* out, size_t size);
// The reverse; false for a malformed escape or an escaped NUL. out holds the result
// and a NUL; *length its length.
bool UnescapeManifestName(const char* text, size_t textLength, char* out, size_t size, size_t* length);

// A game folder path of the manifest: "/" between folders, the archive handlers' rule
// for what stays inside the folder (no "..", no absolute path, no device name, no
// alternate stream), no empty folder step and no trailing "/".
bool IsSafeManifestPath(const char* path);
