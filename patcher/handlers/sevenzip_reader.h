#pragma once
// The 7z reader: drives the LZMA SDK's C 7z decoder through the archive entry
// callback contract of the ZIP reader. The SDK allocates through the program's
// allocator and reads through a CStream.
#include "patcher/handlers/archive_entry.h"
#include "support/result.h"

class CStream;

constexpr RESULT SEVENZIP_E_FAIL = (RESULT)0xA0000000;         // SDK failure; an entry without a name
constexpr RESULT SEVENZIP_E_DAMAGED = (RESULT)0xA0000001;      // damaged data, CRC error, not a 7z archive
constexpr RESULT SEVENZIP_E_NOMEMORY = (RESULT)0xA0000002;     // also: a name that cannot be converted
constexpr RESULT SEVENZIP_E_UNSUPPORTED = (RESULT)0xA0000003;  // method or feature
constexpr RESULT SEVENZIP_E_PARAM = (RESULT)0xA0000004;        // bad parameter, bad seek
constexpr RESULT SEVENZIP_E_TRUNCATED = (RESULT)0xA0000005;    // archive cut short
constexpr RESULT SEVENZIP_E_READ = (RESULT)0xA0000006;         // reading the stream failed
constexpr RESULT SEVENZIP_E_WRITE = (RESULT)0xA0000007;        // output failed, writing an entry failed
constexpr RESULT SEVENZIP_E_STOPPED = (RESULT)0xA0000008;
constexpr RESULT SEVENZIP_E_THREAD = (RESULT)0xA0000009;
constexpr RESULT SEVENZIP_E_REFUSED = (RESULT)0xA000000A;      // the entry callback refused the entry

// The program's code for an SDK result (SZ_OK, SZ_ERROR_*).
RESULT MapSevenZipResult(int sdkResult);

// Opens the archive and offers every entry in archive order: the name converted from
// UTF-16 to the ANSI code page without best-fit mapping (characters the code page
// lacks become "?"), the modification time when stored, the attributes when stored
// (else 0) with FILE_ATTRIBUTE_DIRECTORY added for directories, and the size. Entries
// with an output stream are extracted into it. A solid block is decompressed once into
// one buffer that serves all its entries; memory use is bounded by the largest block.
// Before a block is decompressed its size is checked: more than its packed bytes can
// expand to is SEVENZIP_E_DAMAGED, more than the available memory SEVENZIP_E_NOMEMORY
// (refused, never asked of the allocator). written (may be null) hears of every entry
// whose data was extracted.
RESULT SevenZipForEach(CStream* archive, ArchiveEntryCallback callback, void* context,
                       ArchiveEntryWritten written = nullptr);
