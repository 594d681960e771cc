#include "support/p256_curve.h"

namespace {

// 256-bit numbers as eight 32-bit words, least significant first.
constexpr int kWords = 8;
struct FIELD {
  uint32_t w[kWords];
};

// p = 2^256 - 2^224 + 2^192 + 2^96 - 1 and the curve's constant b (FIPS 186-4, D.1.2.3).
constexpr FIELD kPrime = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000,
                           0x00000001, 0xFFFFFFFF}};
constexpr FIELD kB = {{0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55,
                       0xAA3A93E7, 0x5AC635D8}};

FIELD FromBigEndian(const uint8_t bytes[P256_COORDINATE_SIZE]) {
  FIELD f;
  for (int i = 0; i < kWords; ++i) {
    const uint8_t* b = bytes + 4 * (kWords - 1 - i);
    f.w[i] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
             static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  return f;
}

// -1, 0 or 1 as a is below, equal to or above b.
int Compare(const FIELD& a, const FIELD& b) {
  for (int i = kWords - 1; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

// a - b over 256 bits; the borrow out.
uint32_t Subtract(const FIELD& a, const FIELD& b, FIELD* r) {
  uint64_t borrow = 0;
  for (int i = 0; i < kWords; ++i) {
    uint64_t d = static_cast<uint64_t>(a.w[i]) - b.w[i] - borrow;
    r->w[i] = static_cast<uint32_t>(d);
    borrow = (d >> 63) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

// (a + b) mod p for a, b below p.
FIELD AddMod(const FIELD& a, const FIELD& b) {
  FIELD r;
  uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    uint64_t s = static_cast<uint64_t>(a.w[i]) + b.w[i] + carry;
    r.w[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  if (carry || Compare(r, kPrime) >= 0) Subtract(r, kPrime, &r);
  return r;
}

// (a - b) mod p for a, b below p.
FIELD SubMod(const FIELD& a, const FIELD& b) {
  FIELD r;
  if (!Subtract(a, b, &r)) return r;
  uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    uint64_t s = static_cast<uint64_t>(r.w[i]) + kPrime.w[i] + carry;
    r.w[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}

// (a * b) mod p by doubling and adding, from the top bit of b: slow, but it runs once
// per key and is plain enough to check by eye.
FIELD MulMod(const FIELD& a, const FIELD& b) {
  FIELD r = {};
  for (int bit = 32 * kWords - 1; bit >= 0; --bit) {
    r = AddMod(r, r);
    if ((b.w[bit / 32] >> (bit % 32)) & 1) r = AddMod(r, a);
  }
  return r;
}

}  // namespace

bool IsOnP256Curve(const uint8_t xBytes[P256_COORDINATE_SIZE], const uint8_t yBytes[P256_COORDINATE_SIZE]) {
  FIELD x = FromBigEndian(xBytes);
  FIELD y = FromBigEndian(yBytes);
  if (Compare(x, kPrime) >= 0 || Compare(y, kPrime) >= 0) return false;
  FIELD left = MulMod(y, y);
  FIELD threeX = AddMod(AddMod(x, x), x);
  FIELD right = AddMod(SubMod(MulMod(MulMod(x, x), x), threeX), kB);
  return Compare(left, right) == 0;
}
