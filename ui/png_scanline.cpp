// One scanline at a time: undo its filter, then turn its samples into RGBA pixels.
#include <string.h>

#include "ui/png_image.h"

namespace {

// Turns a complete inflated scanline into RGBA pixels in two passes that must run in this order:
// UnfilterRow adds the predicted bytes back in place, then ConvertRow picks a converter by colour
// type and writes the pixel row. The passes share the state in PngImage. Unfiltering needs the row
// before it already unfiltered and not yet converted in place, so the converters only read the
// scanline and write to the separate pixel buffer. Samples of 16 bits are cut to their high-order
// byte in the output.
enum : uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4 };

// Picks the neighbour closest to left + up - upperLeft. For 10, 20 and 12 the estimate is 18, the
// distances are 8, 2 and 6, and the result is 20. On equal distances left wins over up and up over
// upperLeft; another order would decode wrong bytes.
inline uint8_t Paeth(int left, int up, int upperLeft) {
  int distanceLeft = up - upperLeft;          // |p - left| with p = left + up - upperLeft
  int distanceUp = left - upperLeft;          // |p - up|
  // Summed while both differences still have their signs, so this must precede the absolute
  // values.
  int distanceUpperLeft = distanceLeft + distanceUp;  // |p - upperLeft|
  if (distanceLeft < 0) distanceLeft = -distanceLeft;
  if (distanceUp < 0) distanceUp = -distanceUp;
  if (distanceUpperLeft < 0) distanceUpperLeft = -distanceUpperLeft;
  if (distanceLeft <= distanceUp && distanceLeft <= distanceUpperLeft) return static_cast<uint8_t>(left);
  if (distanceUp <= distanceUpperLeft) return static_cast<uint8_t>(up);
  return static_cast<uint8_t>(upperLeft);
}

// The sample of `depth` bits (1, 2 or 4) number x of a packed row, most significant first.
inline unsigned PackedSample(const uint8_t* samples, uint32_t x, unsigned depth) {
  // Depth 2 and x = 5 give bit 10, which is byte 1 with a shift of 4. These depths divide 8, so a
  // sample never crosses a byte.
  size_t bit = static_cast<size_t>(x) * depth;
  unsigned shift = 8 - depth - static_cast<unsigned>(bit & 7);
  return (samples[bit >> 3] >> shift) & ((1u << depth) - 1);
}

inline uint16_t Sample16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline void Put(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

void ConvertGrey(const PngImage* image, const uint8_t* s, uint8_t* out) {
  const uint32_t width = image->width;
  const unsigned depth = image->bitDepth;
  const bool key = image->hasKey;
  if (depth == 16) {
    for (uint32_t x = 0; x < width; ++x, s += 2, out += 4) {
      // The key is compared at full 16 bits: with key 0x1234, a sample 0x12FF stays opaque
      // although both come out as grey 0x12.
      uint8_t alpha = key && Sample16(s) == image->greyKey16 ? 0 : 255;
      Put(out, s[0], s[0], s[0], alpha);
    }
    return;
  }
  if (depth == 8) {
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      uint8_t alpha = key && s[x] == image->greyKey8 ? 0 : 255;
      Put(out, s[x], s[x], s[x], alpha);
    }
    return;
  }
  const unsigned scale = 255 / ((1u << depth) - 1);  // 1 bit: 255, 2 bits: 85, 4 bits: 17
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    unsigned v = PackedSample(s, x, depth);
    uint8_t grey = static_cast<uint8_t>(v * scale);
    // The key is matched against the raw sample, not the scaled grey: in 4 bits, key 5 matches v =
    // 5, which is stored as 85.
    Put(out, grey, grey, grey, key && v == image->greyKey8 ? 0 : 255);
  }
}

void ConvertTruecolour(const PngImage* image, const uint8_t* s, uint8_t* out) {
  const uint32_t width = image->width;
  const bool key = image->hasKey;
  if (image->bitDepth == 16) {
    for (uint32_t x = 0; x < width; ++x, s += 6, out += 4) {
      bool keyed = key && Sample16(s) == image->rgbKey16[0] && Sample16(s + 2) == image->rgbKey16[1] &&
                   Sample16(s + 4) == image->rgbKey16[2];
      Put(out, s[0], s[2], s[4], keyed ? 0 : 255);
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, s += 3, out += 4) {
    bool keyed = key && s[0] == image->rgbKey8[0] && s[1] == image->rgbKey8[1] && s[2] == image->rgbKey8[2];
    Put(out, s[0], s[1], s[2], keyed ? 0 : 255);
  }
}

RESULT ConvertPalette(const PngImage* image, const uint8_t* s, uint8_t* out) {
  const uint32_t width = image->width;
  const unsigned depth = image->bitDepth;
  const uint32_t count = image->paletteCount;
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    unsigned index = depth == 8 ? s[x] : PackedSample(s, x, depth);
    // Without a PLTE chunk the count is 0, so the first pixel already fails here.
    if (index >= count) return PNG_E_PALETTE_INDEX;
    memcpy(out, image->palette[index], 4);
  }
  return PNG_OK;
}

void ConvertGreyAlpha(const PngImage* image, const uint8_t* s, uint8_t* out) {
  const size_t step = image->bitDepth == 16 ? 2 : 1;  // high-order byte of 16-bit samples
  for (uint32_t x = 0; x < image->width; ++x, s += 2 * step, out += 4) Put(out, s[0], s[0], s[0], s[step]);
}

void ConvertTruecolourAlpha(const PngImage* image, const uint8_t* s, uint8_t* out) {
  if (image->bitDepth == 8) {
    memcpy(out, s, static_cast<size_t>(image->width) * 4);
    return;
  }
  for (uint32_t x = 0; x < image->width; ++x, s += 8, out += 4) Put(out, s[0], s[2], s[4], s[6]);
}

}  // namespace

// Expects rowBytes + 1 bytes in currentRow. Sums wrap modulo 256, as the filters require.
RESULT UnfilterRow(PngImage* image) {
  uint8_t* row = image->currentRow.bytes;
  const uint8_t type = row[0];
  row[0] = 0;
  if (type > FILTER_PAETH) return PNG_E_FILTER;

  uint8_t* x = row + 1;
  const size_t n = image->rowBytes;
  // Distance to the same byte of the pixel to the left, at least 1: 8 for 16-bit RGBA, 1 for
  // packed samples, where the left neighbour is the whole previous byte.
  const size_t step = image->bitsPerPixel < 8 ? 1 : image->bitsPerPixel / 8;
  const uint8_t* up = image->previousRow.length ? image->previousRow.bytes + 1 : nullptr;
  size_t first = step < n ? step : n;  // bytes without a left neighbour
  switch (type) {
    case FILTER_NONE:
      break;
    case FILTER_SUB:
      // Runs upwards because x[i - step] must already be unfiltered.
      for (size_t i = step; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - step]);
      break;
    case FILTER_UP:
      // Above the first row all bytes count as zero, so this filter leaves that row unchanged.
      if (up)
        for (size_t i = 0; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
      break;
    case FILTER_AVERAGE:
      if (up) {
        for (size_t i = 0; i < first; ++i) x[i] = static_cast<uint8_t>(x[i] + (up[i] >> 1));
        // The sum is formed in int and keeps its carry: 200 and 100 average to 150.
        for (size_t i = step; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + ((x[i - step] + up[i]) >> 1));
      } else {
        for (size_t i = step; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + (x[i - step] >> 1));
      }
      break;
    case FILTER_PAETH:
      if (up) {
        // Without a left neighbour the predictor is the byte above.
        for (size_t i = 0; i < first; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
        for (size_t i = step; i < n; ++i)
          x[i] = static_cast<uint8_t>(x[i] + Paeth(x[i - step], up[i], up[i - step]));
      } else {
        // Without a row above the predictor is the left byte.
        for (size_t i = step; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - step]);
      }
      break;
  }
  return PNG_OK;
}

RESULT ConvertRow(PngImage* image) {
  const uint8_t* samples = image->currentRow.bytes + 1;
  // Computed anew for each row, since growing the pixel buffer may move it.
  uint8_t* out = image->pixels.bytes + static_cast<size_t>(image->rowsDone) * image->width * 4;
  switch (image->colourType) {
    case PNGCOLOUR_GREY:
      ConvertGrey(image, samples, out);
      return PNG_OK;
    case PNGCOLOUR_TRUECOLOUR:
      ConvertTruecolour(image, samples, out);
      return PNG_OK;
    case PNGCOLOUR_PALETTE:
      return ConvertPalette(image, samples, out);
    case PNGCOLOUR_GREY_ALPHA:
      ConvertGreyAlpha(image, samples, out);
      return PNG_OK;
    // The header check admits no other colour type than truecolour with alpha here.
    default:
      ConvertTruecolourAlpha(image, samples, out);
      return PNG_OK;
  }
}
