#include "recognizer/app/gtk/gtkwindows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "recognizer/app/statuswindow.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/messages.h"
#include "recognizer/testks/recenv.h"

namespace {

class GtkWindowsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetWindowSystem(&gtk_);
    SetApplicationStarted(true);
  }
  void TearDown() override {
    window_.reset();
    main_.reset();
    SetWindowSystem(nullptr);
    RecTest::TearDown();
  }
  void Settle() {
    for (int32_t i = 0; i < 200; ++i) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(5000);
    }
  }
  kwGtkWindows gtk_;
  std::unique_ptr<kwWindow> main_;
  std::unique_ptr<kwStatusWindow> window_;
  kwJobController controller_;
};

// The number of pixels that differ from the top-left one.
int64_t Inked(GtkWidget* widget) {
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // QUOR_SHOT names a PNG to keep the picture in, for a look at it.
  if (const char* shot = g_getenv("QUOR_SHOT")) cairo_surface_write_to_png(surface, shot);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint32_t first = *reinterpret_cast<const uint32_t*>(data) & 0xFFFFFF;
  int64_t inked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF) != first) ++inked;
  cairo_surface_destroy(surface);
  return inked;
}

TEST_F(GtkWindowsTest, TheMainAndTheStatusWindowOfAJobOpenAndDraw) {
  main_ = std::make_unique<kwWindow>(nullptr, "Scrivan", 0);
  kwWindowStyle style;
  style.main = style.caption = style.border = style.visible = 1;
  main_->SetStyle(style);
  main_->SetRect(kwRect(0, 240, 0, 320));
  ASSERT_EQ(main_->Create(true), kStatusOk);
  window_ = std::make_unique<kwStatusWindow>(&controller_, kwRect(0, 600, 0, 800), main_.get());
  ASSERT_EQ(window_->Create(true), kStatusOk);
  ASSERT_EQ(window_->Start(), kStatusOk);
  auto record = std::make_unique<kwJobInfo>();
  record->documentFile.SetStem("scan7");
  record->keepDocument = 1;
  record->inputPage.imageInfo.yResolution = 300;
  record->inputPage.imageInfo.depth = 1;
  window_->ShowImageInfo(*record);
  ReportMessage(6, 10);
  ReportMessage(40, 12);
  Settle();
  GtkWidget* status = gtk_.TopLevel(window_->GetHandle());
  GtkWidget* top = gtk_.TopLevel(main_->GetHandle());
  ASSERT_NE(status, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(status));
  EXPECT_TRUE(gtk_widget_get_visible(top));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(status)), "Scrivan Status");
  // Frames, lights, labels and the Stop button: far from blank.
  EXPECT_GT(Inked(status), 2000);
  EXPECT_STREQ(window_->OutputLine().GetText(), "scan7 {qsd}");
}

}  // namespace
