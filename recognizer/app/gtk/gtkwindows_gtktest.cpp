#include "recognizer/app/gtk/gtkwindows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "platform/gtk/gtktesting.h"
#include "recognizer/app/gtk/picturetest.h"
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
  // Until the window is up at its size and has drawn a frame of what it shows now.
  void Settle(GtkWidget* window) {
    ASSERT_TRUE(gtktesting::WaitUntil(
        [&] { return gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(window) > 1; }));
    gtktesting::Settle(window);
    gtktesting::WaitForFrame(window);
    gtktesting::Settle(window);
  }
  kwGtkWindows gtk_;
  std::unique_ptr<kwWindow> main_;
  std::unique_ptr<kwStatusWindow> window_;
};

// The kept picture of the status window (tests run in the source tree).
constexpr const char* kReference = "recognizer/app/gtk/statuswindow.png";

// The widget drawn on an image; QUOR_SHOT names a PNG to keep it in.
cairo_surface_t* Snapshot(GtkWidget* widget) {
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (const char* shot = g_getenv("QUOR_SHOT")) cairo_surface_write_to_png(surface, shot);
  return surface;
}


TEST_F(GtkWindowsTest, TheMainAndTheStatusWindowOfAJobOpenAndDraw) {
  main_ = std::make_unique<kwWindow>(nullptr, "Scrivan", 0);
  kwWindowStyle style;
  style.main = style.caption = style.border = style.visible = 1;
  main_->SetStyle(style);
  main_->SetRect(kwRect(0, 240, 0, 320));
  ASSERT_EQ(main_->Create(true), kStatusOk);
  window_ = std::make_unique<kwStatusWindow>(nullptr, kwRect(0, 600, 0, 800), main_.get());
  ASSERT_EQ(window_->Create(true), kStatusOk);
  ASSERT_EQ(window_->Start(), kStatusOk);
  auto record = std::make_unique<kwJobInfo>();
  FillPictureJob(record.get());
  window_->ShowImageInfo(*record);
  ReportMessage(6, 10);
  ReportMessage(40, 12);
  GtkWidget* status = gtk_.TopLevel(window_->GetHandle());
  GtkWidget* top = gtk_.TopLevel(main_->GetHandle());
  ASSERT_NE(status, nullptr);
  ASSERT_NE(top, nullptr);
  Settle(top);
  Settle(status);
  EXPECT_TRUE(gtk_widget_get_visible(status));
  EXPECT_TRUE(gtk_widget_get_visible(top));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(status)), "Scrivan Status");
  cairo_surface_t* shot = Snapshot(status);
  // Frames, lights, labels and the Stop button: far from blank, and as kept
  // (the throbber's frames and the fonts' smoothing may differ a little).
  EXPECT_GT(Inked(shot), 2000);
  cairo_surface_t* kept = cairo_image_surface_create_from_png(kReference);
  ASSERT_EQ(cairo_surface_status(kept), CAIRO_STATUS_SUCCESS) << kReference;
  EXPECT_LE(Differing(shot, kept), 0.01);
  cairo_surface_destroy(kept);
  cairo_surface_destroy(shot);
  EXPECT_STREQ(window_->OutputLine().GetText(), "scan7 {qsd}");
}

}  // namespace
