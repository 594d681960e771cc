#pragma once
// The ZIP writer: archives that the ZIP handler (zip_reader.h) applies and that unzip and
// 7-Zip read. Entries are stored, or deflated (raw deflate, zlib) when that saves
// space; CRC-32 and sizes stand in both the local and the central header (no data
// descriptors). Names come in the ANSI code page with "/" between folders; a name
// beyond ASCII is written as UTF-8 with the language flag (bit 11), which the ZIP
// handler turns back into the player's code page. No ZIP64: at most 65,535 entries,
// and every size and offset below 4 GiB.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "support/result.h"

class CStream;

constexpr RESULT ZIPW_E_WRITE = (RESULT)0xA0270001;     // writing the archive failed
constexpr RESULT ZIPW_E_READ = (RESULT)0xA0270002;      // reading an entry's source failed or ended early
constexpr RESULT ZIPW_E_TOOLARGE = (RESULT)0xA0270003;  // beyond 4 GiB, or more than 65,535 entries
constexpr RESULT ZIPW_E_NAME = (RESULT)0xA0270004;      // an empty name, one too long, or not of the code page
constexpr RESULT ZIPW_E_NOMEMORY = (RESULT)0xA0270005;
constexpr RESULT ZIPW_E_DEFLATE = (RESULT)0xA0270006;   // zlib refused
constexpr RESULT ZIPW_E_FINISHED = (RESULT)0xA0270007;  // an entry after Finish

// The most entries and bytes one archive holds.
constexpr uint32_t kZipMaxEntries = 0xFFFF;
constexpr uint64_t kZipMaxSize = 0xFFFFFFFFull;
// Bytes an entry adds besides its data and twice its (UTF-8) name: both headers.
constexpr uint64_t kZipEntryOverhead = 30 + 46;
constexpr uint64_t kZipEndSize = 22;

class CZipWriter {
 public:
  // Writes from offset 0 of archive (an empty stream); keeps its own reference.
  explicit CZipWriter(CStream* archive);
  ~CZipWriter();
  CZipWriter(const CZipWriter&) = delete;
  CZipWriter& operator=(const CZipWriter&) = delete;

  // A file entry of size bytes read from source at offset 0 (null with size 0: an
  // empty entry). modified may be null (1980-01-01 then).
  [[nodiscard]] bool AddFile(const char* name, CStream* source, uint64_t size, const FILETIME* modified);
  // A folder entry; "/" is added to the name.
  [[nodiscard]] bool AddFolder(const char* name, const FILETIME* modified);
  // Writes the central directory and its end, flushes and cuts the stream there.
  [[nodiscard]] bool Finish();

  // The bytes written so far, and what an entry of the name and size would add at most.
  uint64_t Size() const { return position_; }
  uint32_t Count() const { return count_; }
  RESULT Result() const { return result_; }

 private:
  struct NAME {
    char* bytes;  // as written (UTF-8 beyond ASCII), freed with Free
    size_t length;
    bool utf8;
  };
  bool Fail(RESULT result);
  bool MakeName(const char* name, bool folder, NAME* out);
  bool WriteLocalHeader(uint64_t at, const NAME& name, uint16_t method, uint32_t crc, uint64_t packed,
                        uint64_t size, uint16_t time, uint16_t date);
  bool Deflate(CStream* source, uint64_t size, uint64_t at, uint64_t* packed, uint32_t* crc);
  bool Store(CStream* source, uint64_t size, uint64_t at, uint32_t* crc);
  bool AddCentral(const NAME& name, uint16_t method, uint32_t crc, uint64_t packed, uint64_t size, uint16_t time,
                  uint16_t date, uint32_t attributes, uint64_t localOffset);
  bool AddEntry(const char* name, bool folder, CStream* source, uint64_t size, const FILETIME* modified);
  bool Buffers();

  CStream* archive_;
  uint64_t position_ = 0;
  uint32_t count_ = 0;
  RESULT result_ = PATCH_OK;
  bool finished_ = false;
  uint8_t* central_ = nullptr;  // the central directory, built up in memory
  size_t centralSize_ = 0;
  size_t centralCapacity_ = 0;
  uint8_t* in_ = nullptr;  // read and deflate buffers, made for the first file
  uint8_t* out_ = nullptr;
};
