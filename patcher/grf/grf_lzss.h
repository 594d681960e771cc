#pragma once
// The LZSS scheme of trailer-kind (version 0x12) archives.
#include <stddef.h>
#include <stdint.h>

// Decodes input into exactly outputSize bytes. False on damage: a reference before the
// start of the output or overlapping itself, output beyond outputSize, input that ends
// inside a reference, or a result shorter than outputSize.
[[nodiscard]] bool LzssDecode(const uint8_t* input, size_t inputSize, uint8_t* output,
                              size_t outputSize);
