#pragma once
// Archives of every version built byte by byte from the format description, without
// the product's writer, and streams that fail on purpose.
#include <stdint.h>

#include <string>
#include <vector>

#include "patcher/grf/grf_archive.h"

class CStream;

struct FIXTUREENTRY {
  std::string name;
  std::string data;       // the real bytes
  bool directory = false; // a directory record (counted, never listed)
  uint8_t type = 1;       // version 0x12: the record type
};

// Version 0x200 ("Razoro da Vozid") or 0x300 ("Varuv Azirivo"): zlib-compressed data
// and table. version may be any number to test refusals.
std::string BuildModernArchive(const std::vector<FIXTUREENTRY>& entries, uint32_t version);
// Versions 0x100-0x103: encrypted data, encoded names, biased sizes, an uncompressed
// table that runs to the end of the file.
std::string BuildOldArchive(const std::vector<FIXTUREENTRY>& entries, uint32_t version);
// Version 0x12: LZSS data (types other than 1 stored as they are), a 9-byte trailer.
std::string BuildTrailerArchive(const std::vector<FIXTUREENTRY>& entries);

// The test's own LZSS encoder and the inverse of the mixed/header entry encryption.
std::string LzssEncode(const std::string& data);
void EncryptEntry(uint8_t* data, size_t size, uint8_t flags, uint32_t compressedSize);
std::string ZlibCompress(const std::string& data);

// Version 0x200 / 0x300 images: where the table lies (its small header included) and
// its inflated records; false when it does not inflate.
bool SplitModernTable(const std::string& image, size_t* tableAt, size_t* headerSize, std::string* raw);
// The image up to the table's records, followed by raw compressed anew.
std::string JoinModernTable(const std::string& image, size_t tableAt, size_t headerSize, const std::string& raw);

// A stream over another one that accepts only `budget` more written bytes: the write
// that crosses it fails, and of its bytes only whole sectors (512 bytes) before the cut
// reach the file. With dead set, from then on every write, size
// change and flush fails too, as if the process had died there; otherwise only writes
// fail (a full disk). Reads keep working; with reads given, every positioned read is
// logged as (offset, count).
struct FAULTOPTIONS {
  uint64_t budget = UINT64_MAX;
  bool dead = true;
  std::vector<std::pair<uint64_t, uint64_t>>* reads = nullptr;
  // Instead of an inner stream: a file image in memory that grows as it is written.
  std::string* image = nullptr;
  // The n-th flush through the stream and every later one fail (0: none does).
  uint32_t failFlushFrom = 0;
};
bool CreateFaultStream(CStream* inner, const FAULTOPTIONS& options, CStream** out);
// Bytes written through the fault stream so far / whether it tripped.
uint64_t FaultStreamWritten(CStream* stream);
bool FaultStreamTripped(CStream* stream);

// Opens an archive over an image in memory (which must outlive it); null on failure.
GRFARCHIVE* OpenImage(std::string* image, uint32_t flags, RESULT* result = nullptr);
// The same through a fault stream with the given options (options.image set).
GRFARCHIVE* OpenFaultyImage(const FAULTOPTIONS& options, uint32_t flags, RESULT* result = nullptr);
// As DescribeArchiveFile, for an image in memory.
std::string DescribeImage(std::string* image, std::vector<std::pair<std::string, std::string>>* entries);

// Every entry of the archive read back, by name (lower case) -> bytes; false when any
// entry fails to read.
bool ReadAllEntries(GRFARCHIVE* archive, std::vector<std::pair<std::string, std::string>>* out);
// Opens a file read-only and reads every entry; "" on success, else a description.
std::string DescribeArchiveFile(const std::string& path,
                                std::vector<std::pair<std::string, std::string>>* entries);

std::string PatternBytes(size_t size, uint32_t seed);
