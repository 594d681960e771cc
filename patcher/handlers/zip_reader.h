#pragma once
// The ZIP reader: walks the central directory and hands every entry's data to a
// per-entry callback. Supported: stored (0) and deflated (8) entries, version needed
// to extract up to 3.2, 32-bit sizes and offsets on one disk. Sizes and CRC-32 come
// from the central directory; data descriptors are never read.
#include "patcher/handlers/archive_entry.h"
#include "support/result.h"

class CStream;

constexpr RESULT ZIP_E_NOSIZE = (RESULT)0xA0000001;       // the stream size cannot be read
constexpr RESULT ZIP_E_SHORT = (RESULT)0xA0000002;        // structure cut short, sizes inconsistent
constexpr RESULT ZIP_E_READ = (RESULT)0xA0000004;         // reading the stream failed
constexpr RESULT ZIP_E_WRITE = (RESULT)0xA0000005;        // writing an entry's data failed
constexpr RESULT ZIP_E_NOEND = (RESULT)0xA0000006;        // no end of central directory record
constexpr RESULT ZIP_E_BADENTRY = (RESULT)0xA0000007;     // bad local header, empty name, size or CRC mismatch
constexpr RESULT ZIP_E_REFUSED = (RESULT)0xA0000008;      // the entry callback refused the entry
constexpr RESULT ZIP_E_UNSUPPORTED = (RESULT)0xA0000009;  // ZIP64, multi-disk, version, method
constexpr RESULT ZIP_E_NOMEMORY = (RESULT)0xA000000A;

// Offers every entry in central-directory order and extracts it into the stream the
// callback returns. The attributes are the external attributes of entries made on
// MS-DOS/Windows, else 0. Entry names with the UTF-8 flag are converted to the ANSI
// code page (characters it lacks become "?"). written (may be null) hears of every
// entry whose data was extracted and checked. The first failure ends the walk;
// entries before it stay extracted. Sizes the archive cannot hold (data past its end,
// more than deflate can expand to, entries sharing their data) are refused as
// ZIP_E_SHORT before the entry is offered.
RESULT ZipForEach(CStream* archive, ArchiveEntryCallback callback, void* context,
                  ArchiveEntryWritten written = nullptr);
