#pragma once
// The one piece of curve arithmetic the program does itself: whether a point lies on
// the NIST P-256 curve. Windows' BCrypt refuses a key off the curve when it imports
// it, but not every implementation of it does (Wine's takes any point), and the
// operator tool runs on both; signing and verifying stay with BCrypt.
#include <stdint.h>

constexpr unsigned P256_COORDINATE_SIZE = 32;

// x and y are big-endian; true when both are below the field prime and
// y^2 = x^3 - 3x + b (mod p).
bool IsOnP256Curve(const uint8_t x[P256_COORDINATE_SIZE], const uint8_t y[P256_COORDINATE_SIZE]);
