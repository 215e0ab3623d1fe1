// Test fixture of page preparation: bitmaps started, the knowledge-source
// and page pools made, the blob and line finders and the test
// recognizers registered (the orientation test runs them), 1-bit pages drawn pixel by pixel or read from TIFF
// files, and the pixels of a bitmap read back.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognizer/framework/page.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/testks/emptyrr.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

// A 1-bit picture: 1 is black.
struct BitPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> v;
  BitPicture() = default;
  BitPicture(int width, int height) : w(width), h(height), v(size_t(width) * height, 0) {}
  uint8_t& at(int x, int y) { return v[size_t(y) * w + x]; }
  uint8_t at(int x, int y) const { return v[size_t(y) * w + x]; }
  void Fill(int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) at(x, y) = 1;
  }
  int64_t Ink() const {
    int64_t n = 0;
    for (uint8_t b : v) n += b;
    return n;
  }
};

class PrepTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    ASSERT_EQ(CreatePool(&PoolGlobals().bboPool), kStatusOk);
    PoolGlobals().lastPool = PoolGlobals().utilPool;
    ASSERT_EQ(BStartup(), kStatusOk);
    RegisterLineKnowledgeSources();
    RegisterEmptyCharRecRR();
    // The orientation test's word finder makes no words here: every score stays 0.
    RegisterFakeKS(kWordCharFinderId, "trace");
  }
  void TearDown() override {
    delete page_;
    page_ = nullptr;
    while (ImageInputGlobals().startCount > 0) StopImageInput();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }

  // A bitmap of the picture at the resolution.
  static BitmapHandle MakeBitmap(const BitPicture& p, int dpi = 300) {
    BitmapHandle h = -1;
    EXPECT_EQ(BCreate(uint16_t(p.w), uint16_t(p.h), 1, &h), kStatusOk);
    BSetXRes(h, uint16_t(dpi));
    BSetYRes(h, uint16_t(dpi));
    EXPECT_EQ(BLock(h, false), kStatusOk);
    std::vector<uint8_t> row(size_t(p.w + 7) / 8 + 8);
    for (int y = 0; y < p.h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < p.w; ++x)
        if (p.at(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      EXPECT_EQ(BPutMaskedRow(h, y, row.data()), kStatusOk);
    }
    BUnlock(h);
    return h;
  }
  // The pixels of a 1-bit bitmap.
  static BitPicture Read(BitmapHandle h) {
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return {};
    BitPicture p(info.rect.right - info.rect.left, info.rect.bottom - info.rect.top);
    BSetWindow(h, &info.rect, false, true);
    for (int y = 0; y < p.h; ++y) {
      const uint8_t* row = BGetWindowRow(h, y);
      if (!row) break;
      for (int x = 0; x < p.w; ++x) p.at(x, y) = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    BUnlock(h);
    return p;
  }
  // A TIFF page read through image input.
  BitmapHandle Open(const std::string& path) {
    if (ImageInputGlobals().startCount == 0) {
      EXPECT_EQ(StartImageInput(), kStatusOk);
    }
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    EXPECT_EQ(OpenInputImage(r), kStatusOk) << path;
    return r.bitmap;
  }
  // The page object of the test, with the image as its scanned image.
  kwPageBBO* Page(BitmapHandle image) {
    delete page_;
    page_ = new (PoolGlobals().bboPool) kwPageBBO(BBO_PAGE, kwRect(0, 0, 0, 0));
    if (image > 0) page_->SetResolution(image, kScannedImage);
    return page_;
  }
  std::string At(const std::string& name) const { return home_.At(name); }

  kwPageBBO* page_ = nullptr;
};

// The slope as an angle in degrees (positive: lines descend to the right).
inline double SlopeDegrees(int32_t run, int32_t rise) {
  return std::atan2(double(rise), double(run)) * 180.0 / 3.14159265358979323846;
}
