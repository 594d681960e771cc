/*
 * Builds a region from the pixels of a bitmap that have one colour. RegionFromBitmap copies the
 * bitmap to a plain 24-bit layout, scans each row for unbroken runs of that colour and passes them
 * to CRunCollector. The collector unites them batch by batch in a separate region. The caller's
 * region is combined with it only at the very end, which is why a failure on the way leaves it
 * unchanged.
 */
#include "ui/skin_region.h"


#include "support/allocator.h"
#include "ui/gdi.h"

namespace {

// Runs are handed to ExtCreateRegion in batches of this many rectangles and the
// batches united, which is far quicker than uniting one rectangle at a time.
constexpr DWORD kBatchRects = 4000;

// The runs of matching pixels, gathered into one region.
class CRunCollector {
 public:
  // The target is borrowed: it must outlive the collector and is not deleted by it.
  explicit CRunCollector(HRGN target) : target_(target) {}
  ~CRunCollector() { Free(data_); }
  CRunCollector(const CRunCollector&) = delete;
  CRunCollector& operator=(const CRunCollector&) = delete;

  // Must succeed before the first Add, which writes into this buffer unchecked.
  bool Init() {
    data_ = static_cast<RGNDATA*>(Allocate(sizeof(RGNDATAHEADER) + kBatchRects * sizeof(RECT)));
    return data_ != nullptr;
  }
  // The right edge is exclusive, as in any RECT: pixels 3 to 6 of row 2 come as Add(3, 7, 2) and
  // are stored as (3, 2, 7, 3). A full buffer is flushed at once, so there is room on every entry.
  bool Add(int left, int right, int y) {
    RECT* rects = reinterpret_cast<RECT*>(data_->Buffer);
    SetRect(&rects[count_++], left, y, right, y + 1);
    return count_ < kBatchRects || Flush();
  }
  // Has to be called once more after the last Add for the batch that is still open. With nothing
  // gathered it succeeds, so a bitmap without a match is no error.
  bool Flush() {
    if (count_ == 0) return true;
    data_->rdh.dwSize = sizeof(RGNDATAHEADER);
    data_->rdh.iType = RDH_RECTANGLES;
    data_->rdh.nCount = count_;
    data_->rdh.nRgnSize = count_ * sizeof(RECT);
    // UnionRect ignores an empty rectangle, so the bounds start out as exactly the first run.
    SetRectEmpty(&data_->rdh.rcBound);
    const RECT* rects = reinterpret_cast<const RECT*>(data_->Buffer);
    for (DWORD i = 0; i < count_; ++i) UnionRect(&data_->rdh.rcBound, &data_->rdh.rcBound, &rects[i]);
    CRegion batch(ExtCreateRegion(nullptr, sizeof(RGNDATAHEADER) + count_ * sizeof(RECT), data_));
    count_ = 0;
    return batch && CombineRgn(target_, target_, batch.get(), RGN_OR) != ERROR;
  }

 private:
  HRGN target_;
  RGNDATA* data_ = nullptr;
  DWORD count_ = 0;
};

}  // namespace

bool RegionFromBitmap(HRGN region, HBITMAP bitmap, COLORREF key, RegionMode mode) {
  BITMAP info;
  if (!region || !bitmap || !GetObjectA(bitmap, sizeof(info), &info)) return false;
  const int width = info.bmWidth;
  const int height = info.bmHeight;
  if (width <= 0 || height <= 0) return false;

  // A 24-bit bottom-up copy of the pixels, rows padded to 4 bytes.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  // The stride rounds up to a multiple of 4: a width of 5 has 15 bytes of pixels and takes 16.
  CAllocPtr block(Allocate(stride * static_cast<size_t>(height)));
  if (!block) return false;
  CWindowDC screen(nullptr);
  if (!screen) return false;
  CMemoryDC memory(screen.get());
  if (!memory) return false;
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = width;
  // A positive height asks for bottom-up rows.
  header.bmiHeader.biHeight = height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  header.bmiHeader.biCompression = BI_RGB;
  // Fewer lines than asked for count as failure. GetDIBits needs a bitmap that is not selected
  // into a device context at the time.
  if (GetDIBits(memory.get(), bitmap, 0, static_cast<UINT>(height), block.get(), &header, DIB_RGB_COLORS) != height)
    return false;

  CRegion matching(CreateRectRgn(0, 0, 0, 0));
  CRunCollector runs(matching.get());
  if (!matching || !runs.Init()) return false;
  const BYTE blue = GetBValue(key), green = GetGValue(key), red = GetRValue(key);
  const BYTE* pixels = block.as<BYTE>();
  // From the bottom scanline up, each from left to right.
  for (int row = 0; row < height; ++row) {
    const BYTE* p = pixels + stride * static_cast<size_t>(row);
    // Row 0 in memory is the lowest one: with a height of 10 it becomes y = 9.
    const int y = height - 1 - row;
    // -1 means that no run is open.
    int runStart = -1;
    for (int x = 0; x < width; ++x, p += 3) {
      // A 24-bit DIB stores each pixel as blue, green, red.
      bool match = p[0] == blue && p[1] == green && p[2] == red;
      if (match && runStart < 0) runStart = x;
      if (!match && runStart >= 0) {
        if (!runs.Add(runStart, x, y)) return false;
        runStart = -1;
      }
    }
    // A run that reaches the right edge meets no differing pixel, so it is closed here.
    if (runStart >= 0 && !runs.Add(runStart, width, y)) return false;
  }
  if (!runs.Flush()) return false;
  int combined = mode == REGION_REMOVE_KEY ? CombineRgn(region, region, matching.get(), RGN_DIFF)
                                           : CombineRgn(region, matching.get(), nullptr, RGN_COPY);
  return combined != ERROR;
}
