#pragma once
// MD5 (RFC 1321) through the system's cryptography provider.
#include <stddef.h>
#include <stdint.h>

constexpr size_t MD5_DIGEST_SIZE = 16;

// False with the Windows last error set when the provider is unavailable.
bool ComputeMd5(const void* data, size_t size, uint8_t digest[MD5_DIGEST_SIZE]);
