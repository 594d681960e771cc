#pragma once
// The RGZ format: a gzip stream (one or more members) whose content is a sequence of
// records, each a type byte ('d' directory, 'f' file, 'e' end), a name length N
// (including the terminating zero), N name bytes and, for files, a 32-bit
// little-endian size followed by that many data bytes.
#include <stdint.h>
#include "support/result.h"

class CStream;

constexpr RESULT RGZ_E_ENDED = (RESULT)0xA0000001;     // next record asked after the end record
constexpr RESULT RGZ_E_BADNAME = (RESULT)0xA0000002;   // unsafe or invalid name
constexpr RESULT RGZ_E_NONAME = (RESULT)0xA0000003;    // name empty or not terminated
constexpr RESULT RGZ_E_BADTYPE = (RESULT)0xA0000004;   // type other than d, e, f
constexpr RESULT RGZ_E_NOSIZE = (RESULT)0xA0000005;    // size field missing
constexpr RESULT RGZ_E_SHORT = (RESULT)0xA0000006;     // record header cut short
constexpr RESULT RGZ_E_NOTFILE = (RESULT)0xA0000007;   // data asked for a record that is no file
constexpr RESULT RGZ_E_COPY = (RESULT)0xA0000008;      // copying the data failed

constexpr char RGZTYPE_NONE = 0;
constexpr char RGZTYPE_DIRECTORY = 'd';
constexpr char RGZTYPE_FILE = 'f';
constexpr char RGZTYPE_END = 'e';

struct RGZREADER {
  CStream* stream;     // the decompressed content (one reference)
  uint64_t next;       // position of the next record
  uint64_t dataStart;  // position of the current file record's data
  char name[256];      // current record's name, "\" as separator
  uint32_t size;       // current file record's size
  char type;           // current record's type, RGZTYPE_NONE before the first
  RESULT result;       // the last result
};

// Rewinds both streams, decompresses the whole download into temp (checking every
// member's CRC-32 and length) and makes a reader over it. Failure leaves *out null;
// the reader holds its own reference to temp. Release with RgzClose.
RESULT RgzOpen(CStream* download, CStream* temp, RGZREADER** out);
// Reads the record at the current position and makes it current.
RESULT RgzNext(RGZREADER* reader);
// Copies the current file record's data to the destination.
RESULT RgzExtract(RGZREADER* reader, CStream* destination);
// Releases the reader and clears *reader (null is allowed).
void RgzClose(RGZREADER** reader);

// The record name check: "\" and "/" are both separators; true when the name may be
// used as a path below the current folder.
bool IsSafeRgzName(const char* name);
