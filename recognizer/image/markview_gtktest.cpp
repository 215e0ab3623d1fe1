#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkviewwindow.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/debugview.h"
#include "recognizer/image/imagetests.h"
#include "recognizer/testks/recenv.h"

namespace {

// A page of 640 x 480 white pixels with a black block at x 100..139, y 50..89.
class MarkViewWindowTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
    image_ = MakeBlockPage(640, 480, 100, 50, 140, 90);
    ASSERT_NE(image_, 0);
    view_ = std::make_unique<kwDebugView>(image_);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(image_, &info), kStatusOk);
    view_->SetImageExtent(info.rect);
    window_ = std::make_unique<GtkViewWindow>("page", 300, 200);
    view_->Attach(window_.get());
    window_->Open(view_.get());
    ASSERT_TRUE(gtktesting::WaitUntil([&] { return Painted(); }));
  }
  void TearDown() override {
    view_.reset();
    window_.reset();
    gtktesting::Flush();
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  bool Painted() {
    gtktesting::Flush();
    return window_->ReadPixels(&width_, &height_, &pixels_);
  }
  // The painted pixel as 0xRRGGBB after the pending paints.
  uint32_t At(int32_t x, int32_t y) {
    gtk_widget_queue_draw(window_->Area());
    gtktesting::WaitUntil([&] { return Painted(); });
    gdk_window_process_all_updates();
    Painted();
    const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  // The share of the bar's length its thumb takes as the bar is drawn (the
  // pixels of its middle line darker than the trough).
  static double ThumbShare(GtkWidget* bar, bool vertical) {
    cairo_surface_t* s = gtktesting::Render(bar);
    if (!s) return -1;
    int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int32_t stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    int32_t length = vertical ? h : w, dark = 0;
    for (int32_t i = 0; i < length; ++i) {
      const uint8_t* p = data + (vertical ? i * stride + (w / 2) * 4 : (h / 2) * stride + i * 4);
      if ((p[0] + p[1] + p[2]) / 3 < 170) ++dark;
    }
    cairo_surface_destroy(s);
    return static_cast<double>(dark) / length;
  }
  BitmapHandle image_ = 0;
  std::unique_ptr<kwDebugView> view_;
  std::unique_ptr<GtkViewWindow> window_;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

TEST_F(MarkViewWindowTest, TheViewPaintsScrollsResizesAndShowsItsMarks) {
  EXPECT_GE(width_, 300);
  EXPECT_GE(height_, 200);
  EXPECT_EQ(view_->ClientWidth(), width_);
  // The image as it is, from its top left corner.
  EXPECT_EQ(At(120, 70), 0x000000u);
  EXPECT_EQ(At(99, 70), 0xFFFFFFu);
  EXPECT_EQ(At(140, 70), 0xFFFFFFu);
  EXPECT_GT(view_->HorizontalMaximum(), 0);

  // Scrolled by 90 columns (the bar's request, rounded up to 96) and 40 rows.
  GtkWidget* hbar = gtktesting::FindByName(window_->Window(), "hscroll");
  GtkWidget* vbar = gtktesting::FindByName(window_->Window(), "vscroll");
  ASSERT_NE(hbar, nullptr);
  ASSERT_NE(vbar, nullptr);
  // The thumbs as drawn after the first layout span the visible part.
  EXPECT_NEAR(ThumbShare(hbar, false),
              static_cast<double>(view_->ClientWidth()) / (view_->ClientWidth() + view_->HorizontalMaximum()), 0.1);
  EXPECT_NEAR(ThumbShare(vbar, true),
              static_cast<double>(view_->ClientHeight()) / (view_->ClientHeight() + view_->VerticalMaximum()), 0.1);
  gtk_range_set_value(GTK_RANGE(hbar), 90);
  gtk_range_set_value(GTK_RANGE(vbar), 40);
  EXPECT_EQ(view_->hPosition, 96);
  EXPECT_EQ(view_->vPosition, 40);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(hbar)), 96);
  // Positions run up to the view's maximum, the thumb as wide as the visible part.
  GtkAdjustment* hadj = gtk_range_get_adjustment(GTK_RANGE(hbar));
  EXPECT_EQ(gtk_adjustment_get_upper(hadj) - gtk_adjustment_get_page_size(hadj), view_->HorizontalMaximum());
  EXPECT_EQ(gtk_adjustment_get_page_size(hadj), view_->ClientWidth());
  EXPECT_EQ(At(120 - 96, 70 - 40), 0x000000u);
  EXPECT_EQ(At(140 - 96, 70 - 40), 0xFFFFFFu);
  EXPECT_EQ(At(120, 70), 0xFFFFFFu);

  // A mark drawn now: a frame one pixel outside the object's rectangle, in its colour.
  kwBBO word(BBO_WORD, kwRect(150, 170, 200, 260));
  ASSERT_EQ(view_->AddMark(&word, dc::Rgb(255, 0, 0), true, true), kStatusOk);
  int32_t left = 199 - 96, top = 149 - 40;
  EXPECT_EQ(At(left, top + 5), 0xFF0000u);
  EXPECT_EQ(At(left + 30, top), 0xFF0000u);
  EXPECT_EQ(At(left + 1, top + 5), 0xFFFFFFu);
  EXPECT_EQ(At(left - 1, top + 5), 0xFFFFFFu);
  gtktesting::SaveScreenshot(window_->Window(), "markview");
  // Taken away: the place is the image's again.
  view_->ClearMarks(true, true);
  EXPECT_EQ(At(left, top + 5), 0xFFFFFFu);
  EXPECT_EQ(view_->Marks().GetCount(), 0);

  // A larger window: a new size, the scroll bars recomputed from the top left.
  gtk_window_resize(GTK_WINDOW(window_->Window()), 700, 560);
  ASSERT_TRUE(gtktesting::WaitUntil([&] { return view_->ClientWidth() >= 640 && view_->ClientHeight() >= 480; }));
  EXPECT_EQ(view_->HorizontalMaximum(), 0);
  EXPECT_EQ(view_->VerticalMaximum(), 0);
  EXPECT_EQ(view_->hPosition, 0);
  // Nothing to scroll: each bar's thumb fills its trough.
  for (GtkWidget* bar : {hbar, vbar}) {
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bar));
    EXPECT_GT(gtk_adjustment_get_page_size(adj), 0);
    EXPECT_EQ(gtk_adjustment_get_upper(adj) - gtk_adjustment_get_lower(adj), gtk_adjustment_get_page_size(adj));
  }
  EXPECT_EQ(At(120, 70), 0x000000u);
  // Outside the image the window is white.
  EXPECT_EQ(At(width_ - 2, height_ - 2), 0xFFFFFFu);
}

}  // namespace

namespace {

TEST_F(MarkViewWindowTest, TheDebugMenusShowTheirItemsStates) {
  std::vector<MenuSpec> menu = MakeDebugMenu();
  view_->TakeMenus(&menu);
  kwBBO word(BBO_WORD, kwRect(10, 20, 10, 20));
  ASSERT_EQ(view_->MarkBBO(&word, false), kStatusOk);
  ASSERT_EQ(view_->UpdateMenus(), kStatusOk);
  GtkViewWindow window("menus", 200, 100, &menu, [](int32_t) {});
  struct Row {
    const char* name;
    bool sensitive;
  } rows[] = {{"menu5007", true}, {"menu5008", false}, {"menu2", true}, {"menu3", false}, {"menu7", true},
              {"menu23", false}, {"menu5107", true}};
  for (const Row& row : rows) {
    GtkWidget* item = gtktesting::FindByName(window.Window(), row.name);
    ASSERT_NE(item, nullptr) << row.name;
    EXPECT_EQ(gtk_widget_get_sensitive(item) != FALSE, row.sensitive) << row.name;
  }
}

}  // namespace
