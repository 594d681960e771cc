#pragma once
// Where a video of a native size goes in the media window, by scale mode.
#include <windows.h>

enum : int {
  MPSCALE_NATIVE = 0,         // native size at the top-left corner
  MPSCALE_NATIVE_RESIZE = 1,  // native size; the window is resized to it
  MPSCALE_FIT = 2,            // largest size inside the window, aspect kept, centred
  MPSCALE_STRETCH = 3,        // the whole window (the launcher's mode)
  MPSCALE_COVER = 4,          // smallest size covering the window, aspect kept, centred
};

// The video's rectangle in an area of areaWidth x areaHeight for a video of
// videoWidth x videoHeight. Fit and cover follow the integer rules
//   fit:   W < w*H/h  ->  W x h*W/w,  else  w*H/h x H
//   cover: w*H/h < W  ->  W x h*W/w,  else  w*H/h x H
// and are centred (a covering rectangle reaches outside the area). A video without a
// size (0 wide or high) is stretched over the area. Unknown modes stretch too.
RECT PlaceVideo(int scaleMode, LONG videoWidth, LONG videoHeight, LONG areaWidth, LONG areaHeight);
