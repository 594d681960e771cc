// Decoded PNG images turned into GDI bitmaps.
#include "ui/png_bitmap.h"

#include <limits.h>

#include "support/allocator.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "ui/png_decoder.h"

namespace {

// The screen's device context, released on scope exit.
class CScreenDc {
 public:
  CScreenDc() : dc_(GetDC(nullptr)) {}
  ~CScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  CScreenDc(const CScreenDc&) = delete;
  CScreenDc& operator=(const CScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// Owns a decoded image.
class CPngImagePtr {
 public:
  CPngImagePtr() = default;
  ~CPngImagePtr() { ReleasePngImage(image_); }
  CPngImagePtr(const CPngImagePtr&) = delete;
  CPngImagePtr& operator=(const CPngImagePtr&) = delete;
  PngImage* get() const { return image_; }
  PngImage** put() {
    ReleasePngImage(image_);
    image_ = nullptr;
    return &image_;
  }

 private:
  PngImage* image_ = nullptr;
};

struct GREYBITMAPINFO {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

typedef void (*BLOCKFILLER)(const PngImage* image, void* destination);

void Describe(const PngImage* image, WORD bitCount, BITMAPINFOHEADER* header) {
  *header = BITMAPINFOHEADER{};
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(PngWidth(image));
  header->biHeight = static_cast<LONG>(PngHeight(image));  // positive: bottom-up rows
  header->biPlanes = 1;
  header->biBitCount = bitCount;
  header->biCompression = BI_RGB;
}

// One bitmap of the image: a DIB section filled in place, or a bitmap compatible with
// the screen filled from a temporary block.
HBITMAP MakeBitmap(HDC screen, const BITMAPINFO* info, size_t stride, BLOCKFILLER fill,
                   const PngImage* image, bool dibSection) {
  const int width = static_cast<int>(PngWidth(image));
  const int height = static_cast<int>(PngHeight(image));
  if (dibSection) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    fill(image, bits);
    GdiFlush();
    return bitmap;
  }
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  if (!bitmap) return nullptr;
  CAllocPtr block(Allocate(stride * static_cast<size_t>(height)));
  if (!block) {
    DeleteObject(bitmap);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  fill(image, block.get());
  // A bitmap whose pixels could not be set is not handed out.
  if (SetDIBits(screen, bitmap, 0, static_cast<UINT>(height), block.get(), info, DIB_RGB_COLORS) != height) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

HBITMAP MakeColourBitmap(HDC screen, const PngImage* image, bool dibSection) {
  BITMAPINFO info = {};
  Describe(image, 24, &info.bmiHeader);
  return MakeBitmap(screen, &info, PngRgbStride(image), CopyRgbBottomUp, image, dibSection);
}

HBITMAP MakeAlphaBitmap(HDC screen, const PngImage* image, bool dibSection) {
  GREYBITMAPINFO info = {};
  Describe(image, 8, &info.header);
  for (int i = 0; i < 256; ++i) {
    BYTE level = static_cast<BYTE>(i);
    info.colours[i] = RGBQUAD{level, level, level, 0};
  }
  return MakeBitmap(screen, reinterpret_cast<const BITMAPINFO*>(&info), PngAlphaStride(image),
                    CopyAlphaBottomUp, image, dibSection);
}

// The stream of the image: the file, or a memory stream over the resource's bytes.
bool OpenSource(HMODULE module, const char* name, uint32_t flags, CStreamRef* stream) {
  if (flags & PNGLOAD_FROMFILE) {
    if (module || !name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    return OpenReadStream(name, FILE_FLAG_SEQUENTIAL_SCAN, nullptr, stream->put());
  }
  DWORD size = 0;
  const void* bytes = nullptr;
  if (!LoadResourceBytes(module, "PNG", name, &size, &bytes)) return false;
  // The memory stream is only read from; resource bytes are never written.
  return CreateMemoryStream(const_cast<void*>(bytes), size, stream->put());
}

}  // namespace

HBITMAP LoadPngBitmap(HMODULE module, const char* name, uint32_t flags, HBITMAP* alpha) {
  if (flags & ~(PNGLOAD_FROMFILE | PNGLOAD_DIBSECTION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CPngImagePtr image;
  {
    CStreamRef stream;
    if (!OpenSource(module, name, flags, &stream)) return nullptr;
    if (Failed(DecodePng(stream.get(), PNGDECODE_TRAILING_OK, image.put()))) return nullptr;
  }
  // GDI describes sizes in signed 32 bits.
  if (PngWidth(image.get()) > INT_MAX || PngHeight(image.get()) > INT_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  CScreenDc screen;
  if (!screen.get()) return nullptr;
  const bool dibSection = (flags & PNGLOAD_DIBSECTION) != 0;
  HBITMAP colour = MakeColourBitmap(screen.get(), image.get(), dibSection);
  if (alpha) *alpha = MakeAlphaBitmap(screen.get(), image.get(), dibSection);
  return colour;
}

HBITMAP LoadPngBitmapWithin(HMODULE module, const char* name, uint32_t flags, SIZE limit, SIZE* size,
                            HBITMAP* alpha) {
  *size = SIZE{0, 0};
  {
    CStreamRef stream;
    if (!OpenSource(module, name, flags, &stream)) return nullptr;
    uint32_t width = 0, height = 0;
    // A header that does not read is the decoder's to report.
    if (Succeeded(ReadPngSize(stream.get(), &width, &height))) {
      size->cx = width > INT_MAX ? INT_MAX : static_cast<LONG>(width);
      size->cy = height > INT_MAX ? INT_MAX : static_cast<LONG>(height);
      if (size->cx > limit.cx || size->cy > limit.cy) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
    }
  }
  return LoadPngBitmap(module, name, flags, alpha);
}
