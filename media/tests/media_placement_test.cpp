#include <gtest/gtest.h>

#include "media/media_placement.h"

namespace {

struct PLACECASE {
  int mode;
  LONG w, h, W, H;
  RECT expected;
};

// Fit and cover by their integer rules, centred with truncating division.
const PLACECASE kCases[] = {
    {MPSCALE_FIT, 320, 240, 800, 544, {37, 0, 762, 544}},       // 320*544/240 = 725 < 800: full height
    {MPSCALE_FIT, 320, 240, 400, 600, {0, 150, 400, 450}},      // 800 > 400: full width, 240*400/320
    {MPSCALE_FIT, 100, 33, 200, 100, {0, 17, 200, 83}},         // 303 > 200: 33*200/100 = 66 high
    {MPSCALE_FIT, 320, 240, 640, 480, {0, 0, 640, 480}},        // same aspect: the whole area
    {MPSCALE_COVER, 320, 240, 800, 544, {0, -28, 800, 572}},    // 725 < 800: full width, 600 high
    {MPSCALE_COVER, 320, 240, 400, 600, {-200, 0, 600, 600}},   // 800 x 600 centred
    {MPSCALE_COVER, 100, 33, 200, 100, {-51, 0, 252, 100}},     // 303 wide, (200-303)/2 = -51
    {MPSCALE_COVER, 320, 240, 640, 480, {0, 0, 640, 480}},
    // 64-bit products: 40000*50000 does not fit 32 bits.
    {MPSCALE_FIT, 40000, 30000, 60000, 50000, {0, 2500, 60000, 47500}},
    {MPSCALE_NATIVE, 320, 240, 800, 544, {0, 0, 320, 240}},
    {MPSCALE_NATIVE_RESIZE, 320, 240, 100, 100, {0, 0, 320, 240}},
    {MPSCALE_STRETCH, 320, 240, 800, 544, {0, 0, 800, 544}},
    {7, 320, 240, 800, 544, {0, 0, 800, 544}},                  // unknown mode: stretched
    // A video without a size never divides by zero: the whole area.
    {MPSCALE_FIT, 0, 240, 800, 544, {0, 0, 800, 544}},
    {MPSCALE_COVER, 320, 0, 800, 544, {0, 0, 800, 544}},
};

TEST(MediaPlacement, ScaleModesFollowTheIntegerRules) {
  for (const PLACECASE& c : kCases) {
    RECT r = PlaceVideo(c.mode, c.w, c.h, c.W, c.H);
    EXPECT_EQ(r.left, c.expected.left) << c.mode << ": " << c.w << "x" << c.h << " in " << c.W << "x" << c.H;
    EXPECT_EQ(r.top, c.expected.top) << c.mode << ": " << c.w << "x" << c.h << " in " << c.W << "x" << c.H;
    EXPECT_EQ(r.right, c.expected.right) << c.mode << ": " << c.w << "x" << c.h << " in " << c.W << "x" << c.H;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.mode << ": " << c.w << "x" << c.h << " in " << c.W << "x" << c.H;
  }
}

}  // namespace
