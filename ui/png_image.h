#pragma once
// The decoded image and, while decoding, the decoder's state. Shared by the chunk
// reader (png_decoder.cpp) and the scanline code (png_scanline.cpp) only.
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "ui/png_decoder.h"

// Chunk kinds that the order rules look at.
enum : uint32_t {
  PNGCHUNK_IHDR = 0x01,
  PNGCHUNK_PLTE = 0x02,
  PNGCHUNK_IDAT = 0x04,
  PNGCHUNK_TRNS = 0x10,
};

enum : uint8_t {
  PNGCOLOUR_GREY = 0,
  PNGCOLOUR_TRUECOLOUR = 2,
  PNGCOLOUR_PALETTE = 3,
  PNGCOLOUR_GREY_ALPHA = 4,
  PNGCOLOUR_TRUECOLOUR_ALPHA = 6,
};

// A byte buffer that grows up to a known limit as data arrives.
struct PNGBUFFER {
  uint8_t* bytes;
  size_t capacity;
  size_t length;
};

struct PngImage {
  uint32_t width, height;
  uint8_t bitDepth, colourType, compressionMethod, filterMethod, interlaceMethod;
  uint8_t bitsPerPixel;

  uint32_t paletteCount;
  uint8_t palette[256][4];  // R, G, B, A
  bool hasKey;              // a tRNS key of a grey or truecolour image
  uint8_t greyKey8;
  uint16_t greyKey16;
  uint8_t rgbKey8[3];
  uint16_t rgbKey16[3];

  PNGBUFFER pixels;        // grows with the rows decoded; width x height x 4 when complete
  size_t firstPixelBytes;    // size of the first pixel allocation
  uint64_t compressedBound;  // at most this many compressed bytes (UINT64_MAX when unknown)

  uint32_t options;
  uint32_t chunksSeen;
  uint32_t lastChunk;

  // Image data: alive from the first IDAT until the compressed stream ends.
  z_stream inflater;
  bool inflaterAlive;
  bool compressedEnded;
  size_t rowBytes;       // without the filter byte
  uint64_t filteredSize; // (rowBytes + 1) x height
  PNGBUFFER currentRow;  // the scanline being assembled; byte 0 is its filter type
  PNGBUFFER previousRow; // the last unfiltered scanline; length 0 before the first
  uint32_t rowsDone;

  // Upper bound of the bytes the stream still holds (UINT64_MAX when unknown).
  uint64_t bytesLeft;
};

// Unfilters the complete current row in place against the previous row.
[[nodiscard]] RESULT UnfilterRow(PngImage* image);
// Converts the unfiltered current row into pixel row `rowsDone` (which must fit).
[[nodiscard]] RESULT ConvertRow(PngImage* image);
