#pragma once
// A whole stream or file read into one allocation.
#include <stddef.h>
#include <stdint.h>

#include "support/allocator.h"

class CStream;

// Every byte of stream from offset 0 to its size, wherever its position was (the reads
// are positioned: a file stream's position is then undefined), followed by a NUL byte
// that *size does not count, so that text can be parsed in place. False when its size cannot be read or is above limit (the
// buffer is never asked for then), when memory runs out (ERROR_NOT_ENOUGH_MEMORY), or
// when a read fails or comes short (the read's error).
bool ReadStreamBytes(CStream* stream, uint64_t limit, CAllocPtr* bytes, size_t* size);
// The same for the file at path, opened with OpenReadStream (its error when it cannot be
// opened).
bool ReadFileBytes(const char* path, uint64_t limit, CAllocPtr* bytes, size_t* size);
