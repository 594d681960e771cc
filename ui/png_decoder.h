#pragma once
// The skin's PNG reader: non-interlaced PNG of every colour type and bit depth, with
// palette and single-colour transparency, decoded into straight RGBA (4 bytes a pixel,
// rows top-down without gaps). Every chunk's CRC is checked.
#include <stddef.h>
#include <stdint.h>

#include "support/result.h"

class CStream;
struct PngImage;

constexpr RESULT PNG_OK = 0x20000000;
constexpr RESULT PNG_E_NOMEMORY = (RESULT)0xA0000001;
constexpr RESULT PNG_E_INTERLACED = (RESULT)0xA0000002;         // Adam7 is not read
constexpr RESULT PNG_E_READ = (RESULT)0xA0000003;               // stream ended early or failed
constexpr RESULT PNG_E_SIGNATURE = (RESULT)0xA0000004;
constexpr RESULT PNG_E_CRC = (RESULT)0xA0000005;
constexpr RESULT PNG_E_PRIVATE_CRITICAL = (RESULT)0xA0000006;     // unknown, 2nd letter lower case
constexpr RESULT PNG_E_UNSUPPORTED_CRITICAL = (RESULT)0xA0000007; // unknown, 2nd letter upper case
constexpr RESULT PNG_E_CHUNK_LENGTH = (RESULT)0xA0000008;       // IHDR, PLTE or tRNS length
constexpr RESULT PNG_E_IEND_LENGTH = (RESULT)0xA0000009;
constexpr RESULT PNG_E_CHUNK_ORDER = (RESULT)0xA000000A;
constexpr RESULT PNG_E_HEADER = (RESULT)0xA000000B;             // invalid IHDR values
constexpr RESULT PNG_E_PALETTE_SIZE = (RESULT)0xA000000C;       // more than 256 entries
constexpr RESULT PNG_E_PALETTE_TYPE = (RESULT)0xA000000D;       // PLTE in a grey image
constexpr RESULT PNG_E_PALETTE_INDEX = (RESULT)0xA000000E;      // index not below the count
constexpr RESULT PNG_E_TRNS_SIZE = (RESULT)0xA000000F;          // tRNS longer than the palette
constexpr RESULT PNG_E_TRNS_TYPE = (RESULT)0xA0000010;          // tRNS with an alpha channel
constexpr RESULT PNG_E_INFLATE = (RESULT)0xA0000011;
constexpr RESULT PNG_E_SHORT_DATA = (RESULT)0xA0000012;         // fewer rows than the height
constexpr RESULT PNG_E_FILTER = (RESULT)0xA0000013;             // scanline filter above 4
constexpr RESULT PNG_E_TRAILING_DATA = (RESULT)0xA0000014;

// Bytes after IEND are allowed.
constexpr uint32_t PNGDECODE_TRAILING_OK = 0x01;

// Reads one PNG from the stream's current position. On success *out is a new image
// (free it with ReleasePngImage); on failure *out is null. A file that claims more
// image data than its remaining bytes could inflate to fails with PNG_E_SHORT_DATA
// before anything is allocated for it, and the pixel buffer grows with the rows
// actually decoded, so damaged input never asks for memory out of proportion to it.
[[nodiscard]] RESULT DecodePng(CStream* stream, uint32_t options, PngImage** out);
// The size an image claims, read from its signature and header chunk (CRC checked) at
// the stream's current position, without decoding anything: for a caller that must
// refuse images too large for it before their pixels are asked for.
[[nodiscard]] RESULT ReadPngSize(CStream* stream, uint32_t* width, uint32_t* height);
// Frees the pixels, any row buffers and the object; null is allowed.
void ReleasePngImage(PngImage* image);

uint32_t PngWidth(const PngImage* image);
uint32_t PngHeight(const PngImage* image);
// Width x height pixels of R, G, B, A (straight alpha), row 0 at the top.
const uint8_t* PngPixels(const PngImage* image);

// Strides of the bottom-up blocks below: width x 3, and width, rounded up to 4.
size_t PngRgbStride(const PngImage* image);
size_t PngAlphaStride(const PngImage* image);
// The colour part as a 24-bit bottom-up DIB block (B, G, R), height x PngRgbStride bytes.
void CopyRgbBottomUp(const PngImage* image, void* destination);
// The alpha part as an 8-bit bottom-up DIB block, height x PngAlphaStride bytes.
void CopyAlphaBottomUp(const PngImage* image, void* destination);
