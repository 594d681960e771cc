#pragma once
// Drives zlib's inflate between two callbacks.
#include <stddef.h>
#include <stdint.h>
#include "support/result.h"

constexpr RESULT INFLATE_E_READ = (RESULT)0xA0000001;
constexpr RESULT INFLATE_E_WRITE = (RESULT)0xA0000002;
constexpr RESULT INFLATE_E_BADDATA = (RESULT)0xA0000003;
constexpr RESULT INFLATE_E_TRUNCATED = (RESULT)0xA0000004;
constexpr RESULT INFLATE_E_NOMEMORY = (RESULT)0xA0000005;

// False on a read error; *count below size means the input ended. When count is
// null the callback must deliver exactly size bytes or fail.
typedef bool (*READCALLBACK)(void* reader, void* buffer, size_t size, size_t* count, void* arg);
// False to stop.
typedef bool (*WRITECALLBACK)(void* writer, const void* data, size_t length, void* arg);

// Raw deflate (window bits -15); a patch-family code.
RESULT InflateRaw(READCALLBACK read, void* reader, void* readArg, WRITECALLBACK write,
                  void* writer, void* writeArg);
// One or more gzip members, each checked by CRC-32 and length; garbage after the last
// member is ignored.
bool DecodeGzip(READCALLBACK read, void* reader, void* readArg, WRITECALLBACK write,
                void* writer, void* writeArg);
// Exactly count bytes from read to write: PATCH_OK, INFLATE_E_READ, INFLATE_E_WRITE.
RESULT CopyBytes(uint64_t count, READCALLBACK read, void* reader, void* readArg,
                 WRITECALLBACK write, void* writer, void* writeArg);

// Callbacks over CStream (reader/writer is the CStream*).
bool StreamReadCallback(void* reader, void* buffer, size_t size, size_t* count, void* arg);
bool StreamWriteCallback(void* writer, const void* data, size_t length, void* arg);
