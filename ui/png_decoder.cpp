// The chunk reader: signature, chunk framing and CRC, the order rules, and the image
// data fed through inflate into scanlines.
#include "ui/png_decoder.h"

#include <string.h>

#include <utility>

#include "support/allocator.h"
#include "support/crc32.h"
#include "support/stream.h"
#include "ui/png_image.h"

namespace {

// Decodes a PNG held in a stream. DecodePng starts from a zeroed PngImage, and DecodeChunks checks
// the signature and loops over ReadChunk until IEND. Each chunk is read whole and its CRC compared
// before InterpretChunk passes it to a handler. The handlers share the PngImage: chunksSeen
// carries the order rules, and bytesLeft bounds what may be allocated. Image data runs through
// InflateChunk into currentRow, and FinishRow turns each full scanline into a pixel row. An error
// code from any step travels up to DecodePng, which releases the partial image.
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kTypeIHDR = 0x49484452;
constexpr uint32_t kTypePLTE = 0x504C5445;
constexpr uint32_t kTypeIDAT = 0x49444154;
constexpr uint32_t kTypeIEND = 0x49454E44;
constexpr uint32_t kTypeTRNS = 0x74524E53;
constexpr uint32_t kAncillaryBit = 0x20000000;  // bit 5 of the first type letter
constexpr uint32_t kPrivateBit = 0x00200000;    // bit 5 of the second

// Stands for a stream that does not tell its size. ReadCounted never subtracts from this value, so
// it stays recognisable during the whole decode.
constexpr uint64_t kUnknown = UINT64_MAX;
// Deflate cannot expand its input more than 1032 times (a 258-byte match coded in two
// one-bit codes), so no stream can inflate to more than this many bytes per byte.
constexpr uint64_t kMaxInflateRatio = 1032;
// The first pixel allocation is this many times the compressed bytes the stream can
// still hold; later ones follow the rate at which the data has decoded so far.
constexpr uint64_t kFirstPixelRatio = 2;
// A header can claim an enormous width, so the row buffer starts small and grows only as inflated
// bytes really arrive.
constexpr size_t kFirstRowPiece = 4096;
// Without a known stream size a chunk's bytes are read in pieces that double.
constexpr size_t kFirstChunkPiece = 64 * 1024;

// The bytes are widened to 32 unsigned bits before shifting; as a plain int, a first byte of 0x80
// or more would be shifted into the sign bit.
uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  // b exceeds UINT64_MAX / a exactly when the product would not fit; the test for zero protects
  // the division.
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}
// Compares with the space left above a, because testing a + b itself could already have wrapped.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Bits per pixel of a colour type and bit depth; 0 for a pair the format does not have.
uint8_t BitsPerPixel(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case PNGCOLOUR_GREY:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? depth : 0;
    case PNGCOLOUR_TRUECOLOUR:
      // The largest results, 3 x 16 = 48 here and 4 x 16 = 64 for truecolour with alpha, fit in
      // the 8-bit return type.
      return depth == 8 || depth == 16 ? static_cast<uint8_t>(3 * depth) : 0;
    case PNGCOLOUR_PALETTE:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 ? depth : 0;
    case PNGCOLOUR_GREY_ALPHA:
      return depth == 8 || depth == 16 ? static_cast<uint8_t>(2 * depth) : 0;
    case PNGCOLOUR_TRUECOLOUR_ALPHA:
      return depth == 8 || depth == 16 ? static_cast<uint8_t>(4 * depth) : 0;
    default:
      return 0;
  }
}

// On failure the buffer's fields stay as they were, so the later release still finds the old
// pointer. The first growth passes a null pointer to Reallocate.
bool ResizeBuffer(PNGBUFFER* buffer, size_t capacity) {
  void* bytes = Reallocate(capacity, buffer->bytes);
  if (!bytes) return false;
  buffer->bytes = static_cast<uint8_t*>(bytes);
  buffer->capacity = capacity;
  return true;
}

// Room for one more byte of the current row: the row buffer doubles from 4 KB up to
// the row's size as inflated data arrives.
bool MakeRowRoom(PngImage* image) {
  PNGBUFFER& row = image->currentRow;
  const size_t rowSize = image->rowBytes + 1;
  if (row.length < row.capacity) return true;
  size_t capacity = row.capacity ? row.capacity : kFirstRowPiece;
  if (row.capacity) capacity = row.capacity > SIZE_MAX / 2 ? SIZE_MAX : row.capacity * 2;
  // Capped at the row size, filter byte included, so a full buffer is exactly one scanline. For a
  // row of 10001 bytes the capacities are 4096, 8192 and 10001.
  return ResizeBuffer(&row, capacity < rowSize ? capacity : rowSize);
}

// Leaves the buffer empty with a null pointer, so freeing it a second time does nothing.
void FreeBuffer(PNGBUFFER* buffer) {
  if (buffer->bytes) Free(buffer->bytes);
  *buffer = PNGBUFFER{};
}

// Runs when the compressed stream ends and again from ReleasePngImage. The flag keeps inflateEnd
// away from a stream that was never set up or is already closed.
void EndInflater(PngImage* image) {
  if (image->inflaterAlive) inflateEnd(&image->inflater);
  image->inflaterAlive = false;
  FreeBuffer(&image->currentRow);
  FreeBuffer(&image->previousRow);
}

// Exactly count bytes; streams may deliver them in pieces.
bool ReadCounted(PngImage* image, CStream* stream, void* buffer, size_t count) {
  for (size_t done = 0; done < count;) {
    size_t got = 0;
    // A read of zero bytes counts as failure; otherwise a stream at its end would keep this loop
    // running forever.
    if (!stream->Read(static_cast<uint8_t*>(buffer) + done, count - done, &got) || got == 0) return false;
    done += got;
  }
  // Stops at zero instead of wrapping, in case the stream delivers more than the size it reported.
  if (image->bytesLeft != kUnknown) image->bytesLeft -= count < image->bytesLeft ? count : image->bytesLeft;
  return true;
}

// A chunk's data, read whole. A length beyond what the stream can still hold fails
// before anything is allocated for it.
RESULT ReadChunkData(PngImage* image, CStream* stream, uint32_t length, CAllocPtr* out) {
  bool sizeKnown = image->bytesLeft != kUnknown;
  if (sizeKnown && length > image->bytesLeft) return PNG_E_READ;
  // A length that has passed the test against the known size is allocated at once. Otherwise the
  // claim is unproven and memory follows the data: a length of 200000 is read with capacities
  // 65536, 131072 and 200000.
  size_t capacity = sizeKnown || length < kFirstChunkPiece ? length : kFirstChunkPiece;
  CAllocPtr data(Allocate(capacity));
  if (!data) return PNG_E_NOMEMORY;
  size_t done = 0;
  while (done < length) {
    if (done == capacity) {
      // Comparing with half the length avoids overflow in the doubling and makes the last piece
      // end exactly at the chunk's end.
      size_t grown = capacity > length / 2 ? length : capacity * 2;
      void* bigger = Reallocate(grown, data.get());
      if (!bigger) return PNG_E_NOMEMORY;
      // The old block now belongs to the reallocation, so the pointer is given up without freeing
      // before the new one is stored. If Reallocate fails, data still owns the old block and frees
      // it on return.
      data.release();
      data.reset(bigger);
      capacity = grown;
    }
    if (!ReadCounted(image, stream, data.as<uint8_t>() + done, capacity - done)) return PNG_E_READ;
    done = capacity;
  }
  *out = std::move(data);
  return PNG_OK;
}

RESULT HandleHeader(PngImage* image, const uint8_t* data, uint32_t length) {
  if (image->chunksSeen & (PNGCHUNK_IHDR | PNGCHUNK_PLTE | PNGCHUNK_IDAT | PNGCHUNK_TRNS))
    return PNG_E_CHUNK_ORDER;
  image->chunksSeen |= PNGCHUNK_IHDR;
  image->lastChunk = PNGCHUNK_IHDR;
  // Must come before the fields are read: data is null for an empty chunk, and the reads below go
  // up to byte 12.
  if (length != 13) return PNG_E_CHUNK_LENGTH;
  image->width = BigEndian32(data);
  image->height = BigEndian32(data + 4);
  image->bitDepth = data[8];
  image->colourType = data[9];
  image->compressionMethod = data[10];
  image->filterMethod = data[11];
  image->interlaceMethod = data[12];
  // Zero marks a pair the format does not have, such as a palette image of 16 bits, and the next
  // test refuses it.
  image->bitsPerPixel = BitsPerPixel(image->colourType, image->bitDepth);
  if (image->width == 0 || image->height == 0 || image->bitsPerPixel == 0 ||
      image->compressionMethod != 0 || image->filterMethod != 0 || image->interlaceMethod > 1)
    return PNG_E_HEADER;
  // Tested last, so a header that is also invalid in another way reports PNG_E_HEADER.
  if (image->interlaceMethod == 1) return PNG_E_INTERLACED;
  return PNG_OK;
}

RESULT HandlePalette(PngImage* image, const uint8_t* data, uint32_t length) {
  if (!(image->chunksSeen & PNGCHUNK_IHDR) || (image->chunksSeen & (PNGCHUNK_PLTE | PNGCHUNK_IDAT)))
    return PNG_E_CHUNK_ORDER;
  if (image->colourType == PNGCOLOUR_GREY || image->colourType == PNGCOLOUR_GREY_ALPHA)
    return PNG_E_PALETTE_TYPE;
  if (length % 3 != 0) return PNG_E_CHUNK_LENGTH;
  // Also keeps the copy below inside the fixed array of 256 entries.
  if (length / 3 > 256) return PNG_E_PALETTE_SIZE;
  image->paletteCount = length / 3;
  for (uint32_t i = 0; i < image->paletteCount; ++i) {
    memcpy(image->palette[i], data + 3 * i, 3);
    // Entries are opaque until a tRNS chunk says otherwise.
    image->palette[i][3] = 255;
  }
  image->chunksSeen |= PNGCHUNK_PLTE;
  image->lastChunk = PNGCHUNK_PLTE;
  return PNG_OK;
}

RESULT HandleTransparency(PngImage* image, const uint8_t* data, uint32_t length) {
  if (!(image->chunksSeen & PNGCHUNK_IHDR) || (image->chunksSeen & (PNGCHUNK_IDAT | PNGCHUNK_TRNS)))
    return PNG_E_CHUNK_ORDER;
  // Keys of images below 16 bits are the low-order bits of the stored value.
  const uint16_t sampleMask = image->bitDepth == 16 ? 0xFFFF : static_cast<uint16_t>((1u << image->bitDepth) - 1);
  switch (image->colourType) {
    case PNGCOLOUR_GREY:
      if (length != 2) return PNG_E_CHUNK_LENGTH;
      image->greyKey16 = BigEndian16(data);
      // At depth 4 the mask is 15, so a stored 0x0123 gives the key 3. For 16-bit images the full
      // value is in greyKey16.
      image->greyKey8 = static_cast<uint8_t>(image->greyKey16 & sampleMask);
      image->hasKey = true;
      break;
    case PNGCOLOUR_TRUECOLOUR:
      if (length != 6) return PNG_E_CHUNK_LENGTH;
      for (int c = 0; c < 3; ++c) {
        image->rgbKey16[c] = BigEndian16(data + 2 * c);
        image->rgbKey8[c] = static_cast<uint8_t>(image->rgbKey16[c] & sampleMask);
      }
      image->hasKey = true;
      break;
    case PNGCOLOUR_PALETTE:
      // The palette must be there first: its count limits the length, and HandlePalette would
      // overwrite the alpha values set here.
      if (!(image->chunksSeen & PNGCHUNK_PLTE)) return PNG_E_CHUNK_ORDER;
      if (length > image->paletteCount) return PNG_E_TRNS_SIZE;
      // A chunk shorter than the palette is allowed; the remaining entries keep the 255 from
      // HandlePalette.
      for (uint32_t i = 0; i < length; ++i) image->palette[i][3] = data[i];
      break;
    default:
      return PNG_E_TRNS_TYPE;
  }
  image->chunksSeen |= PNGCHUNK_TRNS;
  image->lastChunk = PNGCHUNK_TRNS;
  return PNG_OK;
}

// At the first IDAT: sizes, the plausibility of the claimed image, and the inflater.
RESULT StartImageData(PngImage* image, uint32_t length) {
  // Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2. In 64 bits even the widest
  // image at 64 bits per pixel cannot overflow.
  const uint64_t rowBytes = (static_cast<uint64_t>(image->width) * image->bitsPerPixel + 7) / 8;
  image->filteredSize = SaturatingMultiply(rowBytes + 1, image->height);
  const uint64_t stride = static_cast<uint64_t>(image->width) * 4;
  uint64_t firstPixels = stride;
  if (image->bytesLeft != kUnknown) {
    // ReadChunk has already taken this chunk's data off bytesLeft, so its length is added back to
    // bound all compressed bytes.
    uint64_t compressed = SaturatingAdd(length, image->bytesLeft);
    // With 100 bytes left at most 103200 can come out, so a 1000 x 1000 image of 32 bits, needing
    // 4001 x 1000 bytes, is refused here.
    if (image->filteredSize > SaturatingMultiply(compressed, kMaxInflateRatio)) return PNG_E_SHORT_DATA;
    firstPixels = SaturatingMultiply(compressed, kFirstPixelRatio);
  }
  const uint64_t pixelBytes = SaturatingMultiply(stride, image->height);
  // After this test width x 4 x height is known to fit in size_t, which the plain multiplications
  // in MakePixelRoom and the copy functions rely on.
  if (pixelBytes == UINT64_MAX || pixelBytes > SIZE_MAX || rowBytes + 1 > SIZE_MAX) return PNG_E_NOMEMORY;
  image->rowBytes = static_cast<size_t>(rowBytes);
  image->firstPixelBytes = static_cast<size_t>(firstPixels < pixelBytes ? firstPixels : pixelBytes);
  image->compressedBound = image->bytesLeft == kUnknown ? kUnknown : SaturatingAdd(length, image->bytesLeft);

  // Null allocator fields make zlib use its own, and inflateInit2 requires the input fields to be
  // set as well.
  memset(&image->inflater, 0, sizeof(image->inflater));
  int z = inflateInit2(&image->inflater, MAX_WBITS);
  if (z == Z_MEM_ERROR) return PNG_E_NOMEMORY;
  if (z != Z_OK) return PNG_E_INFLATE;
  // Set only after success, since EndInflater calls inflateEnd on the strength of this flag.
  image->inflaterAlive = true;
  return PNG_OK;
}

// Room in the pixels for the row about to be converted. The buffer grows with the rows
// decoded: it doubles, or, when the data decodes at a steady rate, goes at once to
// what all the compressed bytes would give at that rate (never beyond the image).
bool MakePixelRoom(PngImage* image) {
  const size_t stride = static_cast<size_t>(image->width) * 4;
  const size_t total = stride * image->height;
  const size_t needed = stride * (image->rowsDone + 1);
  const PNGBUFFER& pixels = image->pixels;
  if (needed <= pixels.capacity) return true;
  uint64_t target = pixels.capacity ? SaturatingMultiply(pixels.capacity, 2) : image->firstPixelBytes;
  if (pixels.capacity && image->compressedBound != kUnknown) {
    uint64_t consumed = image->inflater.total_in ? image->inflater.total_in : 1;
    // If 40000 bytes are needed after 1000 of 10000 compressed bytes, the projection is 400000,
    // and the added eighth makes it 450000. The margin avoids another growth when later rows
    // compress a little better.
    uint64_t projected = SaturatingMultiply(needed, image->compressedBound) / consumed;
    projected = SaturatingAdd(projected, projected / 8);
    if (projected > target) target = projected;
  }
  // The lower bound comes first and the image size last; needed never exceeds total, because
  // FinishRow calls this only while rows are missing.
  if (target < needed) target = needed;
  if (target > total) target = total;
  return ResizeBuffer(&image->pixels, static_cast<size_t>(target));
}

// A complete scanline: unfiltered and converted while rows are missing; inflated
// data beyond the last row is dropped.
RESULT FinishRow(PngImage* image) {
  if (image->rowsDone < image->height) {
    // The order matters: unfiltering needs the previous row, conversion needs the unfiltered bytes
    // and the room made for them, and rowsDone names the target row until it is incremented.
    RESULT r = UnfilterRow(image);
    if (Failed(r)) return r;
    if (!MakePixelRoom(image)) return PNG_E_NOMEMORY;
    r = ConvertRow(image);
    if (Failed(r)) return r;
    ++image->rowsDone;
    // The two buffers change places instead of being copied. The finished row keeps its length,
    // which marks it as present for the next unfiltering; after the first row currentRow gets the
    // still empty buffer and MakeRowRoom allocates it.
    PNGBUFFER done = image->currentRow;
    image->currentRow = image->previousRow;
    image->previousRow = done;
  }
  image->currentRow.length = 0;
  return PNG_OK;
}

RESULT EndImageData(PngImage* image, uInt inputLeft) {
  image->compressedEnded = true;
  // Done before the checks so that the inflater and row buffers go on failure too. A partly filled
  // last scanline is dropped with them.
  EndInflater(image);
  if (image->rowsDone != image->height) return PNG_E_SHORT_DATA;
  if (inputLeft != 0) return PNG_E_INFLATE;  // compressed bytes after the end of the stream
  return PNG_OK;
}

// Feeds one chunk to the inflater, whose state lives in the image, so a scanline or a deflate code
// may be split between IDAT chunks. Output is limited to the rest of the current row buffer, so
// one call to inflate never crosses into the next scanline.
RESULT InflateChunk(PngImage* image, const uint8_t* data, uint32_t length) {
  z_stream& z = image->inflater;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = length;
  const size_t rowSize = image->rowBytes + 1;
  for (;;) {
    PNGBUFFER& row = image->currentRow;
    if (!MakeRowRoom(image)) return PNG_E_NOMEMORY;
    size_t room = row.capacity - row.length;
    if (room > 0x40000000u) room = 0x40000000u;  // inflate counts in 32 bits
    z.next_out = row.bytes + row.length;
    z.avail_out = static_cast<uInt>(room);
    int r = inflate(&z, Z_NO_FLUSH);
    size_t produced = room - z.avail_out;
    // Z_BUF_ERROR only means that no progress was possible and is judged below; any other code,
    // including a request for a preset dictionary, fails.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return PNG_E_INFLATE;
    row.length += produced;
    if (row.length == rowSize) {
      RESULT finished = FinishRow(image);
      if (Failed(finished)) return finished;
    }
    // Checked after the row, because the same call can deliver the last scanline and the end of
    // the stream.
    if (r == Z_STREAM_END) return EndImageData(image, z.avail_in);
    // The normal way out: the loop goes on after the input is used up, since inflate may still
    // hold output, until a call yields nothing. Input left over at that point means the stream is
    // stuck.
    if (r == Z_BUF_ERROR && produced == 0) return z.avail_in == 0 ? PNG_OK : PNG_E_INFLATE;
  }
}

RESULT HandleImageData(PngImage* image, const uint8_t* data, uint32_t length) {
  if (!(image->chunksSeen & PNGCHUNK_IHDR)) return PNG_E_CHUNK_ORDER;
  if ((image->chunksSeen & PNGCHUNK_IDAT) && image->lastChunk != PNGCHUNK_IDAT) return PNG_E_CHUNK_ORDER;
  // Sizes and inflater are set up once; later IDAT chunks continue the same stream.
  if (!(image->chunksSeen & PNGCHUNK_IDAT)) {
    RESULT r = StartImageData(image, length);
    if (Failed(r)) return r;
  }
  image->chunksSeen |= PNGCHUNK_IDAT;
  image->lastChunk = PNGCHUNK_IDAT;
  // Image data after the end of the compressed stream.
  if (image->compressedEnded) return length ? PNG_E_INFLATE : PNG_OK;
  return InflateChunk(image, data, length);
}

// IEND: an image is complete only when its compressed stream ended with every row.
RESULT HandleEnd(const PngImage* image, uint32_t length) {
  if (length != 0) return PNG_E_IEND_LENGTH;
  // Also catches a file without any IDAT, where compressedEnded was never set.
  if (!image->compressedEnded || image->rowsDone != image->height) return PNG_E_SHORT_DATA;
  return PNG_OK;
}

RESULT InterpretChunk(PngImage* image, uint32_t type, const uint8_t* data, uint32_t length) {
  switch (type) {
    case kTypeIHDR:
      return HandleHeader(image, data, length);
    case kTypePLTE:
      return HandlePalette(image, data, length);
    case kTypeTRNS:
      return HandleTransparency(image, data, length);
    case kTypeIDAT:
      return HandleImageData(image, data, length);
    case kTypeIEND:
      return HandleEnd(image, length);
    default:
      // Unknown chunks with a lower-case first letter, such as tEXt, are optional and skipped; an
      // upper-case one means the image cannot be understood without it.
      if (type & kAncillaryBit) return PNG_OK;
      return type & kPrivateBit ? PNG_E_PRIVATE_CRITICAL : PNG_E_UNSUPPORTED_CRITICAL;
  }
}

// Reads, checks and interprets one chunk; *end is set when it was IEND.
RESULT ReadChunk(PngImage* image, CStream* stream, bool* end) {
  uint8_t head[8];
  if (!ReadCounted(image, stream, head, sizeof(head))) return PNG_E_READ;
  const uint32_t length = BigEndian32(head);
  const uint32_t type = BigEndian32(head + 4);
  // The checksum covers the type and the data but not the length, and is carried on from one call
  // to the next.
  uint32_t crc = Crc32Update(0, head + 4, 4);
  CAllocPtr data;
  if (length != 0) {
    RESULT r = ReadChunkData(image, stream, length, &data);
    if (Failed(r)) return r;
    crc = Crc32Update(crc, data.get(), length);
  }
  uint8_t stored[4];
  if (!ReadCounted(image, stream, stored, sizeof(stored))) return PNG_E_READ;
  // Compared before interpretation, so no handler works on damaged bytes. For an empty chunk the
  // handlers get a null pointer and must look at the length first.
  if (BigEndian32(stored) != crc) return PNG_E_CRC;
  *end = type == kTypeIEND;
  return InterpretChunk(image, type, data.as<uint8_t>(), length);
}

RESULT DecodeChunks(PngImage* image, CStream* stream) {
  uint8_t signature[8];
  if (!ReadCounted(image, stream, signature, sizeof(signature))) return PNG_E_READ;
  if (memcmp(signature, kSignature, sizeof(signature)) != 0) return PNG_E_SIGNATURE;
  for (bool end = false; !end;) {
    RESULT r = ReadChunk(image, stream, &end);
    if (Failed(r)) return r;
  }
  if (!(image->options & PNGDECODE_TRAILING_OK)) {
    uint8_t extra;
    size_t got = 0;
    // A failed read or one of zero bytes counts as the end of the file; only a byte really
    // delivered is an error.
    if (stream->Read(&extra, 1, &got) && got == 1) return PNG_E_TRAILING_DATA;
  }
  return PNG_OK;
}

}  // namespace

// Success moves the stream on by 33 bytes. DecodePng expects the signature, so the stream must be
// put back before decoding from it.
RESULT ReadPngSize(CStream* stream, uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  // Signature, then IHDR: length, type, 13 bytes of data, CRC.
  uint8_t head[8 + 8 + 13 + 4];
  size_t got = 0;
  size_t done = 0;
  while (done < sizeof(head)) {
    if (!stream->Read(head + done, sizeof(head) - done, &got) || got == 0) return PNG_E_READ;
    done += got;
  }
  if (memcmp(head, kSignature, sizeof(kSignature)) != 0) return PNG_E_SIGNATURE;
  const uint8_t* chunk = head + 8;
  if (BigEndian32(chunk + 4) != kTypeIHDR) return PNG_E_CHUNK_ORDER;
  if (BigEndian32(chunk) != 13) return PNG_E_CHUNK_LENGTH;
  // The checksum covers the 17 bytes of type and data from chunk + 4; the stored value follows at
  // chunk + 21.
  if (BigEndian32(chunk + 8 + 13) != Crc32Update(0, chunk + 4, 4 + 13)) return PNG_E_CRC;
  uint32_t w = BigEndian32(chunk + 8), h = BigEndian32(chunk + 12);
  if (w == 0 || h == 0) return PNG_E_HEADER;
  *width = w;
  *height = h;
  return PNG_OK;
}

RESULT DecodePng(CStream* stream, uint32_t options, PngImage** out) {
  *out = nullptr;
  // The decoder relies on the zeroes: no chunks seen, no rows done, null buffers and no live
  // inflater, which also lets ReleasePngImage run after a failure at any point.
  PngImage* image = static_cast<PngImage*>(AllocateZeroed(sizeof(PngImage)));
  if (!image) return PNG_E_NOMEMORY;
  image->options = options;
  uint64_t size = 0;
  image->bytesLeft = stream->GetSize(&size) ? size : kUnknown;
  RESULT r = DecodeChunks(image, stream);
  if (Failed(r)) {
    ReleasePngImage(image);
    return r;
  }
  *out = image;
  return PNG_OK;
}

void ReleasePngImage(PngImage* image) {
  if (!image) return;
  EndInflater(image);
  FreeBuffer(&image->pixels);
  Free(image);
}

uint32_t PngWidth(const PngImage* image) { return image->width; }
uint32_t PngHeight(const PngImage* image) { return image->height; }
// The pointer belongs to the image and ends with ReleasePngImage.
const uint8_t* PngPixels(const PngImage* image) { return image->pixels.bytes; }

// Adding 3 and clearing the low two bits rounds up to a multiple of 4: a width of 5 gives 15, then
// 16.
size_t PngRgbStride(const PngImage* image) { return (static_cast<size_t>(image->width) * 3 + 3) & ~static_cast<size_t>(3); }
size_t PngAlphaStride(const PngImage* image) { return (static_cast<size_t>(image->width) + 3) & ~static_cast<size_t>(3); }

void CopyRgbBottomUp(const PngImage* image, void* destination) {
  const size_t stride = PngRgbStride(image);
  const size_t used = static_cast<size_t>(image->width) * 3;
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* source = image->pixels.bytes + static_cast<size_t>(y) * image->width * 4;
    uint8_t* target = static_cast<uint8_t*>(destination) + static_cast<size_t>(image->height - 1 - y) * stride;
    for (uint32_t x = 0; x < image->width; ++x, source += 4, target += 3) {
      // Red and blue change places because the source is R, G, B, A and a DIB stores B, G, R.
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
    // target now stands just after the last pixel, so this clears the 0 to 3 padding bytes of the
    // line.
    memset(target, 0, stride - used);
  }
}

void CopyAlphaBottomUp(const PngImage* image, void* destination) {
  const size_t stride = PngAlphaStride(image);
  for (uint32_t y = 0; y < image->height; ++y) {
    // Starts at the fourth byte of the row's first pixel, its alpha, and then steps a whole pixel
    // at a time.
    const uint8_t* source = image->pixels.bytes + static_cast<size_t>(y) * image->width * 4 + 3;
    uint8_t* target = static_cast<uint8_t*>(destination) + static_cast<size_t>(image->height - 1 - y) * stride;
    for (uint32_t x = 0; x < image->width; ++x, source += 4) target[x] = *source;
    memset(target + image->width, 0, stride - image->width);
  }
}
