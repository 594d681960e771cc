/*
 * Turns a scale mode, a video size and an area size into a rectangle by integer arithmetic alone,
 * touching no window.
 */
#include "media/media_placement.h"

#include <stdint.h>

namespace {

// A size larger than the area gives negative offsets: 1066 wide in 800 starts at -133.
RECT Centred(LONG width, LONG height, LONG areaWidth, LONG areaHeight) {
  LONG left = (areaWidth - width) / 2;
  LONG top = (areaHeight - height) / 2;
  return RECT{left, top, left + width, top + height};
}

// 64-bit products: video sizes times window sizes overflow 32 bits for large values.
LONG Scale(LONG value, LONG multiplier, LONG divisor) {
  return static_cast<LONG>(static_cast<int64_t>(value) * multiplier / divisor);
}

// For 1920 x 1080 in 800 x 600 the width at full height is 1066. Fit gives 800 x 450 from (0, 75),
// cover 1066 x 600 from (-133, 0).
RECT AspectPlaced(bool cover, LONG w, LONG h, LONG W, LONG H) {
  LONG widthAtFullHeight = Scale(w, H, h);
  bool fullWidth = cover ? widthAtFullHeight < W : W < widthAtFullHeight;
  if (fullWidth) return Centred(W, Scale(h, W, w), W, H);
  return Centred(widthAtFullHeight, H, W, H);
}

}  // namespace

RECT PlaceVideo(int scaleMode, LONG videoWidth, LONG videoHeight, LONG areaWidth, LONG areaHeight) {
  RECT whole = {0, 0, areaWidth, areaHeight};
  // Also keeps zero out of the divisors in AspectPlaced.
  if (videoWidth <= 0 || videoHeight <= 0) return whole;
  switch (scaleMode) {
    case MPSCALE_NATIVE:
    case MPSCALE_NATIVE_RESIZE: return RECT{0, 0, videoWidth, videoHeight};
    case MPSCALE_FIT: return AspectPlaced(false, videoWidth, videoHeight, areaWidth, areaHeight);
    case MPSCALE_COVER: return AspectPlaced(true, videoWidth, videoHeight, areaWidth, areaHeight);
    default: return whole;
  }
}
