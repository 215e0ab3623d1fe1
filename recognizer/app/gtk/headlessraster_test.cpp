// The headless windows painted on pictures: the status window of a job as
// a PNG, against the one kept beside this test.
#include "recognizer/app/gtk/headlessraster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recognizer/app/drawing.h"
#include "recognizer/app/gtk/picturetest.h"
#include "recognizer/app/statuswindow.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messages.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/testks/recenv.h"

namespace {

// The kept picture (tests run in the source tree); QUOR_KEEP_REFERENCE=1
// writes it from this run, to be looked at before it is committed.
constexpr const char* kReference = "recognizer/app/gtk/statuswindow_headless.png";

class HeadlessRasterTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
    HeadlessWindows().SetRaster(&raster_);
  }
  void TearDown() override {
    window_.reset();
    HeadlessWindows().SetRaster(nullptr);
    RecTest::TearDown();
  }
  kwCairoRaster raster_;
  std::unique_ptr<kwStatusWindow> window_;
};

TEST_F(HeadlessRasterTest, AChildPaintsAtItsPlaceInItsTopLevelsPicture) {
  kwWindow top(nullptr, "top", 0);
  kwWindowStyle style;
  style.popup = style.visible = 1;
  top.SetStyle(style);
  top.SetRect(kwRect(100, 140, 200, 260));  // 60 x 40 at (200, 100) of the screen
  ASSERT_EQ(top.Create(true), kStatusOk);
  class Red : public kwWindow {
   public:
    explicit Red(kwWindow* parent) : kwWindow(parent, "red", 1) {
      rect_ = kwRect(10, 20, 30, 50);
      style_.visible = 1;
    }
    bool Paint(const kwRect&) override {
      FillWithColor(kwRect(0, 10, 0, 20), 0x0000ff);  // red, as a device colour
      return true;
    }
  } red(&top);
  ASSERT_EQ(red.Create(true), kStatusOk);
  HeadlessWindows().RepaintAll();
  cairo_surface_t* picture = raster_.PictureOf(top.GetHandle());
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(cairo_image_surface_get_width(picture), 60);
  ASSERT_EQ(cairo_image_surface_get_height(picture), 40);
  EXPECT_EQ(raster_.PictureOf(red.GetHandle()), nullptr);  // a child has no picture of its own
  int32_t redPixels = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool inside = x >= 30 && x < 50 && y >= 10 && y < 20;
      if (PixelAt(picture, x, y) == 0xff0000) {
        ++redPixels;
        EXPECT_TRUE(inside) << x << "," << y;
      }
    }
  EXPECT_EQ(redPixels, 200);
  red.Destroy();
  top.Destroy();
  EXPECT_EQ(raster_.PictureOf(top.GetHandle()), nullptr);
}

TEST_F(HeadlessRasterTest, TheStatusWindowOfAJobPaintsAsKept) {
  window_ = std::make_unique<kwStatusWindow>(nullptr, kwRect(0, 600, 0, 800), nullptr);
  ASSERT_EQ(window_->Create(true), kStatusOk);
  ASSERT_EQ(window_->Start(), kStatusOk);
  auto record = std::make_unique<kwJobInfo>();
  FillPictureJob(record.get());
  window_->ShowImageInfo(*record);
  // The window painted as the job's loop pumps, then the phase and the
  // progress drawn on it outside a paint.
  HeadlessWindows().Pump();
  ReportMessage(6, 10);
  ReportMessage(40, 12);
  HeadlessWindows().Pump();
  const kwHandle top = window_->GetHandle();
  cairo_surface_t* shot = raster_.PictureOf(top);
  ASSERT_NE(shot, nullptr);
  if (std::getenv("QUOR_KEEP_REFERENCE")) ASSERT_TRUE(raster_.SavePng(top, kReference));
  if (const char* path = std::getenv("QUOR_SHOT")) raster_.SavePng(top, path);
  // Far from blank: frames, lights, texts and the Stop button.
  EXPECT_GT(Inked(shot), 2000);
  cairo_surface_t* kept = cairo_image_surface_create_from_png(kReference);
  ASSERT_EQ(cairo_surface_status(kept), CAIRO_STATUS_SUCCESS) << kReference;
  EXPECT_LE(Differing(shot, kept), 0.01);
  cairo_surface_destroy(kept);
}

// A 1-bit page of 400 x 500 pixels whose top `blackRows` rows are black.
BitmapHandle MakePage(int32_t blackRows) {
  BitmapHandle page = 0;
  EXPECT_EQ(BCreate(400, 500, 1, &page), kStatusOk);
  kwBitmap* bitmap = nullptr;
  EXPECT_EQ(BBeginWrite(page, &bitmap), kStatusOk);
  EXPECT_EQ(bitmap->Lock(true), kStatusOk);
  const uint8_t black = bitmap->IsBlackZero() ? 0x00 : 0xff;
  for (int32_t row = 0; row < 500; ++row)
    std::memset(bitmap->GetRowAddress(static_cast<uint32_t>(row)), row < blackRows ? black : static_cast<uint8_t>(~black), 50);
  bitmap->Unlock();
  return page;
}

// The share of dark pixels (all channels below 0x80) in a rectangle of the picture.
double DarkShare(cairo_surface_t* s, const kwRect& r) {
  int64_t dark = 0, all = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x, ++all) {
      const uint32_t p = PixelAt(s, x, y);
      if ((p & 0xff) < 0x80 && ((p >> 8) & 0xff) < 0x80 && ((p >> 16) & 0xff) < 0x80) ++dark;
    }
  return all ? static_cast<double>(dark) / all : 0;
}

TEST_F(HeadlessRasterTest, ThePageViewShowsThePageBeingReadFittedIntoItsArea) {
  BStartup();
  window_ = std::make_unique<kwStatusWindow>(nullptr, kwRect(0, 600, 0, 800), nullptr);
  ASSERT_EQ(window_->Create(true), kStatusOk);
  ASSERT_EQ(window_->Start(), kStatusOk);
  auto record = std::make_unique<kwJobInfo>();
  record->inputPage.bitmap = MakePage(250);
  window_->ShowImageInfo(*record);  // shows the window, as every page does
  ASSERT_EQ(window_->OpenPageView(*record), kStatusOk);
  kwPageViewWindow* pageView = window_->PageView();
  ASSERT_NE(pageView, nullptr);
  ASSERT_NE(pageView->View(), nullptr);
  EXPECT_EQ(record->spyView, pageView->View());  // the strategy marks on it
  HeadlessWindows().Pump();
  cairo_surface_t* shot = raster_.PictureOf(window_->GetHandle());
  ASSERT_NE(shot, nullptr);
  if (const char* path = std::getenv("QUOR_SHOT")) raster_.SavePng(window_->GetHandle(), path);
  // The page's shape within the area, its image scaled down to fit.
  kwRect frame;
  ASSERT_TRUE(WindowSystem().GetSurfaceFrame(pageView->GetHandle(), &frame));
  const kwRect& area = window_->PageArea();
  EXPECT_TRUE(area.Contains(frame));
  const int32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
  EXPECT_NEAR(static_cast<double>(w) / h, 400.0 / 500.0, 0.02);
  EXPECT_LT(pageView->View()->xScale, 1.0f);
  // Black above, white below, as the page is.
  const kwRect upper(static_cast<int16_t>(frame.top + 2), static_cast<int16_t>(frame.top + h * 2 / 5), frame.left + 2,
                     static_cast<int16_t>(frame.right - 2));
  const kwRect lower(static_cast<int16_t>(frame.top + h * 3 / 5), static_cast<int16_t>(frame.bottom - 2),
                     frame.left + 2, static_cast<int16_t>(frame.right - 2));
  EXPECT_GT(DarkShare(shot, upper), 0.95);
  EXPECT_LT(DarkShare(shot, lower), 0.05);
  // Recognition turns the page: the view shows the new image.
  const BitmapHandle turned = MakePage(500);
  ASSERT_EQ(window_->SetPageBitmap(turned), kStatusOk);
  EXPECT_EQ(pageView->View()->Bitmap(), turned);
  HeadlessWindows().Pump();
  if (const char* path = std::getenv("QUOR_SHOT2")) raster_.SavePng(window_->GetHandle(), path);
  EXPECT_GT(DarkShare(shot, lower), 0.95);
  window_->ClosePageView(*record);
  EXPECT_EQ(record->spyView, nullptr);
  window_.reset();
  BFreeAll(0);
  BShutdown();
}

}  // namespace
