#pragma once
// The RGZ format: a gzip stream (one or more members) whose content is a sequence of
// records, each a type byte ('d' directory, 'f' file, 'e' end), a name length N
// (including the terminating zero), N name bytes and, for files, a 32-bit
// little-endian size followed by that many data bytes.
#include <stddef.h>
#include <stdint.h>
#include "support/result.h"

class CStream;
class CSpaceBudget;

constexpr RESULT RGZ_E_ENDED = (RESULT)0xA0000001;     // next record asked after the end record
constexpr RESULT RGZ_E_BADNAME = (RESULT)0xA0000002;   // unsafe or invalid name
constexpr RESULT RGZ_E_NONAME = (RESULT)0xA0000003;    // name empty or not terminated
constexpr RESULT RGZ_E_BADTYPE = (RESULT)0xA0000004;   // type other than d, e, f
constexpr RESULT RGZ_E_NOSIZE = (RESULT)0xA0000005;    // size field missing
constexpr RESULT RGZ_E_SHORT = (RESULT)0xA0000006;     // record header or data cut short
constexpr RESULT RGZ_E_NOTFILE = (RESULT)0xA0000007;   // data asked for a record that is no file
constexpr RESULT RGZ_E_COPY = (RESULT)0xA0000008;      // copying the data failed

constexpr char RGZTYPE_NONE = 0;
constexpr char RGZTYPE_DIRECTORY = 'd';
constexpr char RGZTYPE_FILE = 'f';
constexpr char RGZTYPE_END = 'e';

// The longest record header: type, name length, 255 name bytes, size.
constexpr size_t RGZ_MAXHEADER = 2 + 255 + 4;

struct RGZREADER {
  CStream* stream;     // the decompressed content (one reference)
  uint64_t end;        // its length
  uint64_t next;       // position of the next record
  uint64_t dataStart;  // position of the current file record's data
  char name[256];      // current record's name, "\" as separator
  uint32_t size;       // current file record's size
  char type;           // current record's type, RGZTYPE_NONE before the first
  RESULT result;       // the last result
  unsigned char* buffer;  // for copying file data, kept across records
  size_t bufferSize;
};

// Rewinds both streams, decompresses the download into temp (checking every member's
// CRC-32 and length) and makes a reader over it. Every record is checked as it is
// decompressed: what follows the end record or the first bad record is checked but
// not stored (the reader stops there anyway), and a file record whose data does not
// fit into tempSpace (may be null) ends the decompression. Failure leaves *out null
// and sets the Windows error: ERROR_DISK_FULL when temp lacked the room, the temporary
// file's error when writing it failed, 0 for damaged gzip data. The reader holds its
// own reference to temp. Release with RgzClose.
RESULT RgzOpen(CStream* download, CStream* temp, RGZREADER** out, CSpaceBudget* tempSpace);
// Reads the record at the current position and makes it current. A file record
// whose data would run past the end of the content is cut short (RGZ_E_SHORT).
RESULT RgzNext(RGZREADER* reader);
// Copies the current file record's data to the destination, in pieces through the
// reader's own buffer (no per-record allocation or memory query).
RESULT RgzExtract(RGZREADER* reader, CStream* destination);
// Releases the reader and clears *reader (null is allowed).
void RgzClose(RGZREADER** reader);

// The record name check: "\" and "/" are both separators; true when the name may be
// used as a path below the current folder.
bool IsSafeRgzName(const char* name);
