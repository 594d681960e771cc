#pragma once
// Compressing a large file table on several threads into one zlib stream, so that
// committing an archive of half a million entries does not wait a second for zlib.
// Not for callers outside patcher/grf.
#include <stddef.h>
#include <stdint.h>

// Compresses size bytes of raw table into a new block (freed by the caller) with room
// for reserve bytes before the stream. The stream is standard zlib: its parts are raw
// deflate, each primed with the 32 KiB before it and flushed to a byte boundary, the
// way parallel gzip tools join theirs; any reader takes it. False when memory or
// threads ran out (the caller compresses by itself then).
bool GrfDeflateTable(const uint8_t* raw, size_t size, size_t reserve, uint8_t** out, uint32_t* outSize,
                     size_t* outCapacity);
