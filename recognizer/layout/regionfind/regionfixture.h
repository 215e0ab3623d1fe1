// Test fixture of the colour knowledge sources: bitmaps drawn pixel by pixel
// (1-bit, 8-bit with a palette, 24-bit), a page on the blackboard with its
// loaded and working images, regions and other objects put under it, the
// pixels of a bitmap read back, and ImageMagick's compare as the judge of
// two pictures.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/blobfixture.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/recenv.h"

struct Rgb {
  uint8_t r = 255, g = 255, b = 255;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A picture of w x h colours, row after row.
struct Picture {
  int w = 0, h = 0;
  std::vector<Rgb> v;
  Picture() = default;
  Picture(int width, int height) : w(width), h(height), v(size_t(width) * height) {}
  Rgb& at(int x, int y) { return v[size_t(y) * w + x]; }
  const Rgb& at(int x, int y) const { return v[size_t(y) * w + x]; }
};

// The blackboard, pools and bitmaps as the blob finder's tests set them up.
class ColourKSTest : public BlobFinderTest {
 protected:
  // The picture at 24 bits, or at 8 bits through the palette (each colour the nearest entry's index).
  static BitmapHandle Colour(const Picture& p, const BitmapPalette* palette = nullptr) {
    BitmapHandle h = -1;
    EXPECT_EQ(BCreate(uint16_t(p.w), uint16_t(p.h), palette ? 8 : 24, &h), kStatusOk);
    BSetXRes(h, 300);
    BSetYRes(h, 300);
    if (palette) {
      EXPECT_EQ(BSetPalette(h, *palette), kStatusOk);
    }
    EXPECT_EQ(BLock(h, false), kStatusOk);
    std::vector<uint8_t> row(size_t(p.w) * 3);
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        row[size_t(x) * 3] = p.at(x, y).r;
        row[size_t(x) * 3 + 1] = p.at(x, y).g;
        row[size_t(x) * 3 + 2] = p.at(x, y).b;
      }
      EXPECT_EQ(BPutRow(h, y, row.data()), kStatusOk);
    }
    BUnlock(h);
    return h;
  }
  // A 1-bit image: black where the picture is dark.
  static BitmapHandle Bilevel(const Picture& p) {
    BitmapHandle h = -1;
    EXPECT_EQ(BCreate(uint16_t(p.w), uint16_t(p.h), 1, &h), kStatusOk);
    BSetXRes(h, 300);
    BSetYRes(h, 300);
    EXPECT_EQ(BLock(h, false), kStatusOk);
    std::vector<uint8_t> row(size_t(p.w + 7) / 8);
    for (int y = 0; y < p.h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < p.w; ++x)
        if (p.at(x, y).r < 128) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      EXPECT_EQ(BPutMaskedRow(h, y, row.data()), kStatusOk);
    }
    BUnlock(h);
    return h;
  }
  // The bitmap's pixels as colours.
  static Picture Read(BitmapHandle h) {
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return {};
    Picture p(info.rect.right - info.rect.left, info.rect.bottom - info.rect.top);
    BSetWindow(h, &info.rect, false, true);
    for (int y = 0; y < p.h; ++y) {
      const uint8_t* row = BGetRow(h, info.rect.top + y);
      for (int x = 0; row && x < p.w; ++x) p.at(x, y) = Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
    BUnlock(h);
    return p;
  }
  // A page on the blackboard with its loaded image and, when given, a working image.
  kwPageBBO* Page(BitmapHandle loaded, BitmapHandle working) {
    kwBitmapInfo info;
    EXPECT_EQ(BGetInfo(loaded, &info), kStatusOk);
    page_ = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, info.rect);
    page_->SetResolution(loaded, kScannedImage);
    if (working > 0) page_->SetResolution(working, kWorkImage);
    EXPECT_TRUE(TheBlackboard().AddRoot(page_));
    return page_;
  }
  kwRegion* AddRegion(int32_t type, const kwRect& box, BitmapHandle image) {
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* region = new (PoolGlobals().bbPool) kwRegion(type, box, 10);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    if (image > 0) {
      EXPECT_EQ(region->SetRegionImage(image), kStatusOk);
    }
    EXPECT_TRUE(TheBlackboard().AddChild(region, page_));
    return region;
  }
  // The picture as a binary PPM.
  static void WritePpm(const Picture& p, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", p.w, p.h);
    for (const Rgb& c : p.v) {
      uint8_t t[3] = {c.r, c.g, c.b};
      std::fwrite(t, 1, 3, f);
    }
    std::fclose(f);
  }
  // ImageMagick's count of differing pixels between the two pictures (-1 when it cannot tell).
  long CompareAE(const Picture& a, const Picture& b) {
    std::string pa = home_.At("tmp") + "/a.ppm", pb = home_.At("tmp") + "/b.ppm";
    WritePpm(a, pa);
    WritePpm(b, pb);
    std::string command = "compare-im6.q16 -metric AE " + pa + " " + pb + " null: 2>&1";
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    char text[128] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, out);
    pclose(out);
    text[n] = 0;
    char* end = nullptr;
    long count = std::strtol(text, &end, 10);
    return end == text ? -1 : count;
  }

  kwPageBBO* page_ = nullptr;
};
