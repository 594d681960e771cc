#pragma once
// GRF archives: one file holding many named, compressed (in old versions encrypted)
// entries and a file table that lists them. This header covers opening, looking up and
// reading entries; grf_update.h covers changing an archive in place.
//
// An archive object is reference counted (a plain count: an archive is used by one
// thread at a time). GrfOpenFile / GrfOpenStream hand out one reference; GrfClose takes
// the caller's pointer, clears it and drops that reference.
#include <stddef.h>
#include <stdint.h>

#include "support/result.h"

class CStream;
struct GRFARCHIVE;

// Result codes (GrfResult).
constexpr RESULT GRF_OK = PATCH_OK;
constexpr RESULT GRF_S_REFERENCED = 0x20000001;  // close: other references remain
constexpr RESULT GRF_S_NOTHINGTOWRITE = 0x20000004;  // commit: not modified
constexpr RESULT GRF_E_OUTOFMEMORY = (RESULT)0xA0000001;
constexpr RESULT GRF_E_DAMAGED = (RESULT)0xA0000002;  // table or entry sizes, names, lengths
constexpr RESULT GRF_E_IO = (RESULT)0xA0000003;  // a read or write of the stream failed
constexpr RESULT GRF_E_APPEND = (RESULT)0xA0000004;  // writing a new header / appending failed
constexpr RESULT GRF_E_NOTFOUND = (RESULT)0xA0000006;
constexpr RESULT GRF_E_VERSION = (RESULT)0xA0000008;  // unsupported, or a forbidden upgrade
constexpr RESULT GRF_E_NOTBEGUN = (RESULT)0xA0000009;  // flush without a deferred merge
constexpr RESULT GRF_E_NAMEENCODING = (RESULT)0xA000000A;
constexpr RESULT GRF_E_STOPPED = (RESULT)0xA000000C;  // a callback answered false
constexpr RESULT GRF_E_REFUSED = (RESULT)0xA000000D;  // read-only, or an iteration runs
constexpr RESULT GRF_E_BUFFERTOOSMALL = (RESULT)0xA000000E;
constexpr RESULT GRF_E_ALREADYBEGUN = (RESULT)0xA0000010;
constexpr RESULT GRF_E_OPENREAD = (RESULT)0xA0000011;
constexpr RESULT GRF_E_OPENWRITE = (RESULT)0xA0000012;
constexpr RESULT GRF_E_TOOLARGE = (RESULT)0xA0000013;  // beyond 32 bits, or a name too long
constexpr RESULT GRF_E_COMPRESSLIB = (RESULT)0xA0000014;
constexpr RESULT GRF_E_COMPRESS = (RESULT)0xA0FFFFFF;  // also "no result recorded yet"

// Detail codes: which check failed (diagnostics only).
enum : uint32_t {
  GRFD_NONE = 0,
  GRFD_STREAM_SIZE = 1,       // the stream's size could not be read
  GRFD_CREATE = 2,            // writing the empty archive failed
  GRFD_NO_HEADER = 3,         // no known header or trailer
  GRFD_HEADER_READ = 4,
  GRFD_TABLE_OFFSET = 5,      // the table offset is not below the file size
  GRFD_VERSION = 6,
  GRFD_TABLE_RANGE = 7,       // the table's sizes do not fit in the file
  GRFD_TABLE_READ = 8,
  GRFD_TABLE_EMPTY = 9,       // compressed size 0 with entries
  GRFD_TABLE_INFLATE = 10,
  GRFD_TABLE_LENGTH = 11,     // the table did not inflate to its stated size
  GRFD_RECORD_SHORT = 12,     // a record's fixed part runs past the table
  GRFD_NAME_UNTERMINATED = 13,
  GRFD_NAME_ENCODING = 14,
  GRFD_RECORD_COUNT = 15,     // fewer records than the entry count
  GRFD_ENTRY_SIZES = 16,      // compressed above aligned, or aligned 0 with data
  GRFD_ENTRY_READ = 17,
  GRFD_ENTRY_INFLATE = 18,
  GRFD_ENTRY_LENGTH = 19,     // the entry did not decode to its real size
  GRFD_ENTRY_LZSS = 20,
  GRFD_NOT_LOADED = 21,       // the table was never read
  GRFD_NAME_LENGTH = 22,
  GRFD_OFFSET_32 = 23,        // an offset beyond 32 bits in the 0x200 form
  GRFD_TABLE_WRITE = 24,
  GRFD_HEADER_WRITE = 25,
  GRFD_FLUSH = 26,
  GRFD_ENTRY_WRITE = 27,
  GRFD_SAME_ARCHIVE = 28,     // an archive merged into itself
  GRFD_ENTRY_CRYPT = 29,      // encrypted data that is not a whole number of blocks
  GRFD_ENTRY_RANGE = 30,      // the entry's bytes run past the end of the file
  GRFD_ENTRY_EXPANSION = 31,  // a real size its stored bytes cannot decode to
  GRFD_TABLE_EXPANSION = 32,  // a table size its stored bytes cannot decode to
};

// The most a stored byte can decode to: zlib's deflate expands at most 1032 times, the
// LZSS of version 0x12 at most 8 times. Sizes claimed beyond these are damage, found
// before anything of that size is allocated.
constexpr uint64_t GRF_ZLIB_EXPANSION = 1032;
constexpr uint64_t GRF_LZSS_EXPANSION = 8;

// Open flags and state bits.
constexpr uint32_t GRF_READONLY = 0x1;  // no change allowed; files are opened for reading only
constexpr uint32_t GRF_SHORTNAMES = 0x8;  // added names may have at most 251 characters
constexpr uint32_t GRF_REUSESPACE = 0x10;  // keep a free map and place new data in free ranges
constexpr uint32_t GRF_DEFERLOAD = 0x20;  // the table is read only by GrfLoadDirectory
constexpr uint32_t GRF_NOUPGRADE = 0x100;  // never change the archive's version
constexpr uint32_t GRF_OPENFLAGS = 0x1FF;
constexpr uint32_t GRF_STATE_ITERATING = 0x10000;
constexpr uint32_t GRF_STATE_CLOSING = 0x20000;
constexpr uint32_t GRF_STATE_MODIFIED = 0x40000;
constexpr uint32_t GRF_STATE_LOADED = 0x80000;  // the table was read
constexpr uint32_t GRF_STATE_UNCERTAIN = 0x100000; // a header write or the flush after it failed: never cut the file back

// Entry flags.
constexpr uint8_t GRF_ENTRY_FILE = 0x01;  // the data is compressed
constexpr uint8_t GRF_ENTRY_MIXCRYPT = 0x02;
constexpr uint8_t GRF_ENTRY_HEADERCRYPT = 0x04;

// Header kinds.
constexpr uint32_t GRF_KIND_TRAILER = 1;  // version 0x12, a 9-byte trailer at the end
constexpr uint32_t GRF_KIND_RAZORO = 2;  // "Razoro da Vozid": 0x100-0x103, 0x200
constexpr uint32_t GRF_KIND_VARUV = 3;  // "Varuv Azirivo": 0x300, 64-bit offsets

constexpr uint32_t GRF_HEADER_SIZE = 46;
constexpr uint32_t GRF_TRAILER_SIZE = 9;
constexpr size_t GRF_SHORTNAME_MAX = 251;

// One indexed entry; the name is stored inline after the record.
struct GRFENTRY {
  uint64_t offset;  // absolute
  uint32_t compressedSize;
  uint32_t alignedSize;  // compressed size rounded up to 8: the bytes it occupies
  uint32_t realSize;
  uint32_t nameLength;  // without the terminator
  uint8_t flags;
  char name[1];  // NUL-terminated, nameLength + 1 bytes
};

// Routines shaped like zlib's compress and uncompress: (destination, destination length
// in and out, source, source length), zlib's result codes (0, -5 too small, -4 memory).
typedef int (*GRFZLIBROUTINE)(unsigned char* destination, unsigned long* destinationLength,
                              const unsigned char* source, unsigned long sourceLength);

// (1-based position, total, entry, context); false stops.
typedef bool (*GRFENTRYCALLBACK)(uint32_t position, uint32_t total, const GRFENTRY* entry,
                                 void* context);

// GrfForEachEntry modes.
constexpr uint32_t GRF_EACH_DIRECT = 0x1;  // walk the index itself instead of a copied array
constexpr uint32_t GRF_EACH_STOPFAILS = 0x2;  // an early stop is a failure (GRF_E_STOPPED)
constexpr uint32_t GRF_EACH_SORTED = 0x4;  // in ascending offset order

// Opens a file: read-only with GRF_READONLY, otherwise for reading and writing (created
// when missing, shared for reading). *result gets the code also on failure.
[[nodiscard]] bool GrfOpenFile(const char* path, uint32_t flags, RESULT* result, GRFARCHIVE** out);
// Makes an archive over a stream (taking its own reference to it) and identifies it; a
// stream of size 0 becomes an empty version-0x200 archive. On failure nothing is
// returned and *result / *detail say why.
[[nodiscard]] bool GrfOpenStream(CStream* stream, uint32_t flags, RESULT* result, uint32_t* detail,
                                 GRFARCHIVE** out);
// Reads the table when GRF_DEFERLOAD postponed it; without effect when already read.
[[nodiscard]] bool GrfLoadDirectory(GRFARCHIVE* archive);
// Null restores the built-in zlib routine.
void GrfSetCompressor(GRFARCHIVE* archive, GRFZLIBROUTINE routine);
void GrfSetDecompressor(GRFARCHIVE* archive, GRFZLIBROUTINE routine);

// The entry of that name (A-Z compared as a-z), or null.
const GRFENTRY* GrfFindEntry(GRFARCHIVE* archive, const char* name);
[[nodiscard]] bool GrfForEachEntry(GRFARCHIVE* archive, GRFENTRYCALLBACK callback, void* context,
                                   uint32_t mode);
// Whether the entry's sizes can be right: its bytes lie inside the file and its real
// size is one they can decode to. GRF_E_DAMAGED when not. GrfReadEntry checks this
// itself; a caller that allocates the real size first checks it before.
[[nodiscard]] bool GrfCheckEntry(GRFARCHIVE* archive, const GRFENTRY* entry);
// Reads, decrypts and decodes the entry to exactly its real size into destination.
// GRF_E_BUFFERTOOSMALL when size is below the real size.
[[nodiscard]] bool GrfReadEntry(GRFARCHIVE* archive, const GRFENTRY* entry, void* destination,
                                size_t size);

RESULT GrfResult(const GRFARCHIVE* archive);
uint32_t GrfDetail(const GRFARCHIVE* archive);
uint32_t GrfVersion(const GRFARCHIVE* archive);
uint32_t GrfHeaderKind(const GRFARCHIVE* archive);
// The count of the header (directory records included) until the next commit.
uint32_t GrfEntryCount(const GRFARCHIVE* archive);
// Entries in the index.
uint32_t GrfIndexCount(const GRFARCHIVE* archive);
uint64_t GrfCommittedSize(const GRFARCHIVE* archive);
bool GrfIsModified(const GRFARCHIVE* archive);

// Raises the count and stores the archive in *out.
void GrfAddRef(GRFARCHIVE* archive, GRFARCHIVE** out);
// Drops the caller's reference and clears *archive. The last reference destroys any
// deferred merge, cuts an uncommitted archive back to its committed size and frees it;
// GRF_S_REFERENCED when other references remain.
RESULT GrfClose(GRFARCHIVE** archive);
