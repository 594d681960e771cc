#pragma once
// The block transform of old GRF versions and the entry decryption built on it.
#include <stddef.h>
#include <stdint.h>

// One round of DES with a round key of zeros, between the initial and the final
// permutation and without exchanging the halves: its own inverse. 8 bytes in place.
void DesOneRound(uint8_t* block);

// The DES building blocks, bits numbered as in the standard (bit 1 is the most
// significant): exposed so tests can check them against full DES.
uint64_t DesInitialPermutation(uint64_t block);
uint64_t DesFinalPermutation(uint64_t block);
// f(R, K) of one round: expansion, key mixing, S-boxes, permutation P.
uint32_t DesRoundFunction(uint32_t right, uint64_t roundKey48);

// The cycle of mixed encryption for an entry of this compressed size.
uint32_t GrfMixCycle(uint32_t compressedSize);
// Decrypts aligned entry data in place according to the entry flags (size: a multiple
// of 8; a trailing partial block is left as it is).
void GrfDecryptEntry(uint8_t* data, size_t size, uint8_t flags, uint32_t compressedSize);
