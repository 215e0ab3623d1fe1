#include "platform/cairo/imagepaint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The colour at (x, y) of an RGB24 surface, as 0xRRGGBB.
uint32_t At(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
}

struct Canvas {
  Canvas() : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 12, 8)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 0, 0, 1);  // blue where nothing is painted
    cairo_paint(cr);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

TEST(ImagePaint, ScaledByNearestPixelsInOnePaint) {
  // 1 bit, white first: columns 2 to 4 of a 16-wide band, scaled 2 x 1.5 at (1, 2).
  std::vector<uint8_t> bits = {0x28, 0x00, 0x10, 0x00};  // row 0: pixel 2 and 4 set; row 1: pixel 3
  dc::Band band;
  band.width = 16;
  band.height = 2;
  band.depth = 1;
  band.rowBytes = 2;
  band.bits = bits.data();
  band.palette = {0xFFFFFF, 0x000000};
  Canvas c;
  ASSERT_TRUE(PaintBandScaled(c.cr, band, 2, 3, 2, 1 << 16, 2 << 16, 2 << 16, 3 << 15));
  const uint32_t k = 0x000000, w = 0xFFFFFF, b = 0x0000FF;
  const uint32_t expected[5][8] = {
      {b, b, b, b, b, b, b, b},  // y 1
      {b, k, k, w, w, k, k, b},  // y 2: row 0
      {b, k, k, w, w, k, k, b},  // y 3
      {b, w, w, k, k, w, w, b},  // y 4: row 1 (rows end at 2 + 3)
      {b, b, b, b, b, b, b, b},  // y 5
  };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(c.surface, x, y + 1), expected[y][x]) << x << "," << y + 1;
}

TEST(ImagePaint, GreyAndColourBands) {
  std::vector<uint8_t> grey = {0, 1};
  dc::Band g;
  g.width = 2;
  g.height = 1;
  g.depth = 8;
  g.rowBytes = 4;
  g.bits = grey.data();
  g.palette = {dc::Rgb(10, 20, 30), dc::Rgb(200, 100, 50)};
  Canvas c;
  ASSERT_TRUE(PaintBandScaled(c.cr, g, 0, 2, 1, 0, 0, 1 << 16, 1 << 16));
  EXPECT_EQ(At(c.surface, 0, 0), 0x0A141Eu);
  EXPECT_EQ(At(c.surface, 1, 0), 0xC86432u);
  std::vector<uint8_t> bgr = {30, 20, 10, 50, 100, 200};  // blue, green, red per pixel
  dc::Band rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.depth = 24;
  rgb.rowBytes = 8;
  rgb.bits = bgr.data();
  ASSERT_TRUE(PaintBandScaled(c.cr, rgb, 1, 1, 1, 5 << 16, 5 << 16, 1 << 16, 1 << 16));
  EXPECT_EQ(At(c.surface, 5, 5), 0xC86432u);
  // What it cannot read.
  EXPECT_FALSE(PaintBandScaled(c.cr, rgb, 1, 2, 1, 0, 0, 1 << 16, 1 << 16));
  rgb.depth = 4;
  EXPECT_FALSE(PaintBandScaled(c.cr, rgb, 0, 1, 1, 0, 0, 1 << 16, 1 << 16));
}

}  // namespace
