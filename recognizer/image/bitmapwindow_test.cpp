/*
 * Checks the scroll arithmetic, the paint rectangles, the transform, the zoom and the event
 * dispatch of the image window, mostly against a headless window that records what it is told. The
 * usual path is a PaintLog view with an image extent, then Attach, then Open, which delivers the
 * create and size events through the dispatcher. The extent and scale are set before Open because
 * the size event computes the ranges from them. Scroll positions are set after it, since that same
 * event returns them to 0. A second host, EagerBars, sends events back from inside the view's own
 * calls to test the updating guard.
 */
#include "recognizer/image/bitmapwindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

// A view that keeps the image rectangles it was asked to paint and the events its hook saw.
class PaintLog : public kwBitmapWindow {
 public:
  Status SaveAs(const char*) override { return kStatusOk; }
  Status Print() override { return kStatusOk; }
  // Declining each event lets the dispatcher go on to its own handling; an answer of 0 here would
  // stop the size and paint events the tests depend on.
  int32_t MessageHook(ViewWindowHost*, const ViewEvent& event) override {
    hooked.push_back(static_cast<int32_t>(event.kind));
    return kEventNotHandled;
  }
  Status Paint(ViewWindowHost*, dc::DeviceContext*, const kwRect& r) override {
    painted.push_back(r);
    return kStatusOk;
  }
  std::vector<kwRect> painted;
  std::vector<int32_t> hooked;
};

class BitmapWindowTest : public RecTest {};

// The edges come in the order of kwRect's constructor: top, bottom, left, right.
std::string Edges(const kwRect& r) {
  return std::to_string(r.top) + " " + std::to_string(r.bottom) + " " + std::to_string(r.left) + " " +
         std::to_string(r.right);
}

TEST_F(BitmapWindowTest, ScrollRangesFollowTheImageTheClientAndTheScale) {
  struct Row {
    const char* name;
    int16_t imageWidth, imageHeight;
    int32_t clientWidth, clientHeight;
    float scale;
    // For the double scale row, 300 units show 150 columns, counted as 152, which leaves 1000 -
    // 152 = 848; 400 units show 200 rows, which leaves 800.
    int16_t hMax, vMax, visibleWidth, visibleHeight;
    bool repaintedWhole;
  } rows[] = {
      {"smaller than the window", 200, 100, 500, 280, 1.0f, 0, 0, 504, 280, true},
      {"1000 columns in 300 units", 1000, 2000, 300, 400, 1.0f, 696, 1600, 304, 400, false},
      {"visible width rounded up", 1000, 500, 301, 500, 1.0f, 696, 0, 304, 500, false},
      {"half scale shows twice as much", 1000, 2000, 300, 400, 0.5f, 400, 1200, 600, 800, false},
      {"double scale shows half", 1000, 1000, 300, 400, 2.0f, 848, 800, 152, 200, false},
      {"exactly the window", 504, 280, 504, 280, 1.0f, 0, 0, 504, 280, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PaintLog view;
    // Written straight into the fields, so that the size event from Open is the first to compute
    // with the scale and SetScale adds no repaint to the count.
    view.xScale = view.yScale = row.scale;
    view.SetImageExtent(kwRect(0, row.imageHeight, 0, row.imageWidth));
    // Declared after the view, so it goes first and its destroy event still finds the view alive.
    HeadlessViewWindow window(row.clientWidth, row.clientHeight);
    view.Attach(&window);
    window.Open(&view);
    EXPECT_EQ(view.HorizontalMaximum(), row.hMax);
    EXPECT_EQ(view.VerticalMaximum(), row.vMax);
    EXPECT_EQ(window.ScrollMaximum(false), row.hMax);
    EXPECT_EQ(window.ScrollMaximum(true), row.vMax);
    EXPECT_EQ(view.VisibleWidth(), row.visibleWidth);
    EXPECT_EQ(view.VisibleHeight(), row.visibleHeight);
    // The size event repaints the whole window; an image smaller than it also from the scroll bars' update.
    int32_t whole = 0;
    for (const auto& i : window.Invalidations()) whole += i.whole ? 1 : 0;
    // The comparison behind the second repaint is strict: 200 by 100 in 500 by 280 counts two,
    // while 504 by 280 in a window of just that size counts one.
    EXPECT_EQ(whole, row.repaintedWhole ? 2 : 1);
  }
}

TEST_F(BitmapWindowTest, APaintStartsOnTheMultipleOf8BelowAndStaysInTheImage) {
  struct Row {
    const char* name;
    // Given as left, top, right, bottom, unlike the expected text below. At half scale, x 13 to 20
    // is columns 26 to 40, and 26 goes up to 32 and back by 8 to 24.
    dc::Rect update;  // window units
    int16_t hPosition;
    float scale;
    const char* painted;  // top bottom left right, image pixels
  } rows[] = {
      {"x 13 to 20 from 8", {13, 5, 20, 9}, 0, 1.0f, "5 9 8 20"},
      {"a multiple of 8 moves one byte left", {16, 0, 40, 10}, 0, 1.0f, "0 10 8 40"},
      {"left edge clamped to 0", {0, 0, 7, 7}, 0, 1.0f, "0 7 0 7"},
      {"right and bottom clamped to the image", {500, 100, 900, 700}, 0, 1.0f, "100 600 496 800"},
      {"scrolled by 64", {13, 0, 20, 4}, 64, 1.0f, "0 4 72 84"},
      {"at half scale", {13, 0, 20, 4}, 0, 0.5f, "0 8 24 40"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PaintLog view;
    view.xScale = view.yScale = row.scale;
    view.SetImageExtent(kwRect(0, 600, 0, 800));
    HeadlessViewWindow window(300, 200);
    view.Attach(&window);
    window.Open(&view);
    // Must follow Open, whose size event sets the position to 0. With 64 here, x 13 becomes column
    // 77, and the strip starts at 80 - 8 = 72.
    view.hPosition = row.hPosition;
    window.Paint(&row.update);
    ASSERT_EQ(view.painted.size(), 1u);
    EXPECT_EQ(Edges(view.painted[0]), row.painted);
  }
}

TEST_F(BitmapWindowTest, ScrollRequestsMoveWithinTheRangeAndMoveTheContents) {
  struct Row {
    const char* name;
    bool vertical;
    int32_t start;
    ScrollCode code;
    int32_t position;
    int32_t expected;
    // The contents move the opposite way to the position, so going from 40 to the top reads as a
    // move of +40.
    const char* move;  // "" when nothing moved
  } rows[] = {
      {"line down", true, 0, ScrollCode::kLineDown, 0, 32, "move 0 -32"},
      {"line up at the top stays", true, 0, ScrollCode::kLineUp, 0, 0, ""},
      {"page down by the visible height", true, 0, ScrollCode::kPageDown, 0, 200, "move 0 -200"},
      {"bottom is the maximum", true, 0, ScrollCode::kBottom, 0, 800, "move 0 -800"},
      {"thumb beyond the maximum is clamped", true, 0, ScrollCode::kThumbPosition, 5000, 800, "move 0 -800"},
      {"thumb track keeps the position", true, 40, ScrollCode::kThumbTrack, 500, 40, ""},
      {"top", true, 40, ScrollCode::kTop, 0, 0, "move 0 40"},
      {"horizontal thumb rounded up to 8", false, 0, ScrollCode::kThumbPosition, 13, 16, "move -16 0"},
      {"horizontal page by the visible width", false, 0, ScrollCode::kPageDown, 0, 304, "move -304 0"},
      {"horizontal below 0 clamped", false, 16, ScrollCode::kPageUp, 0, 0, "move 16 0"},
      {"end scroll keeps the position", false, 16, ScrollCode::kEndScroll, 0, 16, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PaintLog view;
    view.SetImageExtent(kwRect(0, 1000, 0, 1000));
    HeadlessViewWindow window(300, 200);
    view.Attach(&window);
    window.Open(&view);
    // The expected positions in the table rest on these two maxima: 1000 - 304 columns and 1000 -
    // 200 rows. If they change, the rows fail for a reason other than scrolling.
    ASSERT_EQ(view.HorizontalMaximum(), 696);
    ASSERT_EQ(view.VerticalMaximum(), 800);
    (row.vertical ? view.vPosition : view.hPosition) = static_cast<int16_t>(row.start);
    window.Scroll(row.vertical, row.code, row.position);
    EXPECT_EQ(row.vertical ? view.vPosition : view.hPosition, row.expected);
    // An empty text stands for a request that leaves the position alone, for which the window must
    // not be asked to move anything.
    if (*row.move) {
      ASSERT_EQ(window.Moves().size(), 1u);
      EXPECT_EQ(window.Moves()[0], row.move);
      // The scroll box is told the clamped and rounded position, not the requested one: 16 for a
      // thumb at 13.
      EXPECT_EQ(window.ScrollPosition(row.vertical), row.expected);
    } else {
      EXPECT_TRUE(window.Moves().empty());
    }
  }
}

// A window whose scroll bars send the view a size and a scroll event when
// their range is set, as a toolkit's bars may while the view recomputes them.
class EagerBars : public ViewWindowHost {
 public:
  explicit EagerBars(kwBitmapWindow* view) : view_(view) {}
  void GetClientSize(int32_t* w, int32_t* h) override {
    *w = 300;
    *h = 200;
  }
  void SetScrollRange(bool, int32_t, int32_t) override {
    // Stays quiet through the create event, which also sets ranges but without the updating flag,
    // so that a size event sent from there would be acted on.
    if (!armed) return;
    ViewEvent size;
    size.kind = ViewEventKind::kSize;
    // A client 10 high would give a vertical maximum of 1000 - 10 = 990 instead of 800, so a size
    // event that got through would show in the checks.
    size.width = 10;
    size.height = 10;
    BmpViewWndProc(view_, this, size);
    ViewEvent scroll;
    scroll.kind = ViewEventKind::kVScroll;
    // If obeyed, this would move the contents and raise the count of moves, which the test expects
    // to stay 0.
    scroll.code = ScrollCode::kBottom;
    BmpViewWndProc(view_, this, scroll);
  }
  void SetScrollPos(bool, int32_t) override {}
  void Invalidate(const dc::Rect*, bool) override {}
  void ScrollContents(int32_t, int32_t) override { ++moves; }
  dc::DeviceContext* GetDC() override { return nullptr; }
  void ReleaseDC(dc::DeviceContext*) override {}
  void FitToFrame() override {}
  void Destroy() override {}
  int32_t moves = 0;
  bool armed = false;

 private:
  kwBitmapWindow* view_;
};

TEST_F(BitmapWindowTest, SizeAndScrollWhileUpdatingAreIgnoredAndTheHookWaitsForCreation) {
  PaintLog view;
  view.SetImageExtent(kwRect(0, 1000, 0, 1000));
  HeadlessViewWindow window(300, 200);
  view.Attach(&window);
  EXPECT_TRUE(ViewCreatingFlag());
  window.Open(&view);
  EXPECT_FALSE(ViewCreatingFlag());
  // The create event came while creating: the hook saw only the size event after it.
  ASSERT_EQ(view.hooked.size(), 1u);
  EXPECT_EQ(view.hooked[0], static_cast<int32_t>(ViewEventKind::kSize));

  // While updating, a size or scroll event changes nothing.
  PaintLog* busyView = new PaintLog;
  EagerBars bars(busyView);
  // Declared after bars so that the view is deleted first: its destructor calls Destroy on the
  // host, which must still exist then. The view begins as a raw pointer because bars needs it
  // before the owner can be declared.
  std::unique_ptr<PaintLog> owned(busyView);
  PaintLog& busy = *busyView;
  busy.SetImageExtent(kwRect(0, 1000, 0, 1000));
  busy.Attach(&bars);
  ViewEvent create;
  create.kind = ViewEventKind::kCreate;
  // Sent by hand, as this host has no Open. It gives the view its window and clears the creating
  // flag raised by Attach; without it the hook would stay silent and no ranges would reach bars.
  BmpViewWndProc(&busy, &bars, create);
  bars.armed = true;
  ViewEvent size;
  size.kind = ViewEventKind::kSize;
  size.width = 300;
  size.height = 200;
  BmpViewWndProc(&busy, &bars, size);
  EXPECT_EQ(busy.ClientWidth(), 300);
  EXPECT_EQ(busy.ClientHeight(), 200);
  EXPECT_EQ(busy.VerticalMaximum(), 800);
  EXPECT_EQ(busy.vPosition, 0);
  EXPECT_EQ(bars.moves, 0);

  // An inactive view neither hooks nor paints.
  view.SetActive(false);
  view.painted.clear();
  view.hooked.clear();
  window.Paint(nullptr);
  EXPECT_TRUE(view.painted.empty());
  EXPECT_TRUE(view.hooked.empty());
}

TEST_F(BitmapWindowTest, TheTransformRoundsAndSkipsTheOffsetWhenAsked) {
  kwViewTransform t;
  t.xScale = 0.5f;
  t.yScale = 3.0f;
  t.hPosition = 10;
  t.vPosition = 4;
  struct Row {
    int16_t x, y;
    bool toView, offset;
    int16_t ex, ey;
  } rows[] = {
      {15, 5, true, true, 3, 3},     // (15-10)*0.5 = 2.5 -> 3, (5-4)*3
      {15, 5, true, false, 8, 15},   // 7.5 -> 8
      {3, 3, false, true, 16, 5},    // 3/0.5+10, 3/3+4
      {3, 4, false, false, 6, 1},    // 4/3 = 1.33 -> 1
      {-3, -5, true, true, -7, -27}, // -6.5 -> -7 away from zero
  };
  for (const Row& row : rows) {
    // The row goes first in kwPoint, so y comes before x.
    kwPoint p(row.y, row.x);
    if (row.toView)
      t.PointToView(&p, row.offset);
    else
      t.PointToImage(&p, row.offset);
    EXPECT_EQ(p.x, row.ex) << row.x << "," << row.y;
    EXPECT_EQ(p.y, row.ey) << row.x << "," << row.y;
  }
  // Rows 4 and 8 become (4-4)*3 = 0 and (8-4)*3 = 12, columns 10 and 30 become 0 and (30-10)*0.5 =
  // 10. None of these needs rounding, so the way back gives the same rectangle.
  kwRect r(4, 8, 10, 30), out;
  t.RectToView(r, &out);
  EXPECT_EQ(Edges(out), "0 12 0 10");
  t.RectToImage(out, &r);
  EXPECT_EQ(Edges(r), "4 8 10 30");
}

TEST_F(BitmapWindowTest, TheDestroyEventMarksTheWindowGoneAndTheViewDoesNotDestroyItAgain) {
  HeadlessViewWindow window(300, 200);
  {
    PaintLog view;
    view.Attach(&window);
    window.Open(&view);
    // The view is alive and attached here, so the destroy event reaches it and sets its mark
    // before its own end.
    window.Destroy();
    EXPECT_TRUE(view.WindowDestroyed());
  }
  EXPECT_TRUE(window.Destroyed());
  // Lives outside the block so that it can still be asked after the view has ended.
  HeadlessViewWindow other(100, 100);
  {
    PaintLog view;
    view.Attach(&other);
    other.Open(&view);
  }
  // The view's end destroyed its window.
  EXPECT_TRUE(other.Destroyed());
  // A window that goes before its view tells it on the way, so that the
  // view's end does not destroy a window that is no longer there.
  PaintLog outlives;
  {
    HeadlessViewWindow first(100, 100);
    outlives.Attach(&first);
    first.Open(&outlives);
  }
  EXPECT_TRUE(outlives.WindowDestroyed());
}

}  // namespace

namespace {

TEST_F(BitmapWindowTest, FittingTheImageToTheClientCountsItsWidthUpToEight) {
  struct Row {
    int16_t imageWidth, imageHeight;
    // In the last row the width decides: 400 / 4000 = 0.1 is below 550 / 1000 = 0.55.
    float expected;
  } rows[] = {
      {1600, 2200, 0.25f},
      {1601, 2200, 400.0f / 1608.0f},  // the width counts as 1608
      {4000, 1000, 0.1f},
  };
  for (const Row& r : rows) {
    PaintLog view;
    view.SetImageExtent(kwRect(0, r.imageHeight, 0, r.imageWidth));
    HeadlessViewWindow window(400, 550);
    view.Attach(&window);
    window.Open(&view);
    view.FitToRect(nullptr);
    EXPECT_FLOAT_EQ(view.xScale, r.expected) << r.imageWidth;
    EXPECT_FLOAT_EQ(view.yScale, r.expected) << r.imageWidth;
    EXPECT_EQ(view.hPosition, 0);
    EXPECT_EQ(view.vPosition, 0);
  }
  // No window is attached from here on: the zoom depends on the extent and the given sizes alone.
  PaintLog view;
  view.SetImageExtent(kwRect(0, 2200, 0, 1600));
  // 110 rows for 2200 give 0.05 and 1000 columns for 1600 give 0.625, so the height decides.
  kwRect target(0, 110, 0, 1000);
  view.FitToRect(&target);
  EXPECT_FLOAT_EQ(view.yScale, 0.05f);
  view.FitToWidth(800);
  EXPECT_FLOAT_EQ(view.xScale, 0.5f);
  view.FitToHeight(1100);
  EXPECT_FLOAT_EQ(view.yScale, 0.5f);

  PaintLog empty;  // no image: the scale stays
  empty.xScale = empty.yScale = 2.0f;
  empty.FitToRect(nullptr);
  empty.FitToWidth(100);
  empty.FitToHeight(100);
  EXPECT_FLOAT_EQ(empty.xScale, 2.0f);
}

}  // namespace
