#pragma once
// CRC-32 of ISO-HDLC (zlib, ZIP, gzip, PNG).
#include <stddef.h>
#include <stdint.h>

uint32_t Crc32(const void* data, size_t length);
uint32_t Crc32Update(uint32_t previous, const void* data, size_t length);
