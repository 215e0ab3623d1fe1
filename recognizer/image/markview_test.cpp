/*
 * Exercises kwMarkView through kwDebugView, which supplies the drawing and the keys, in a headless
 * window that records drawing calls and invalidated rectangles. The tests mark blackboard objects,
 * then read back the mark list, the spare and freed counts and what the window recorded.
 * Recordings pile up, so a test clears or takes them before the step it wants to measure. Object
 * rectangles are given as top, bottom, left, right.
 */
#include "recognizer/image/markview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/image/debugview.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

class MarkViewTest : public RecTest {
 protected:
  // A debug view without an image in a 400 x 300 window.
  void Open(kwMarkView* view) {
    // The image extent is larger than the 400 x 300 window, so marks can lie out of sight and the
    // view can be scrolled.
    view->SetImageExtent(kwRect(0, 1000, 0, 1000));
    view->Attach(&window_);
    window_.Open(view);
    // Attaching and opening may invalidate the window too; clearing here leaves only what the test
    // itself causes.
    window_.ClearInvalidations();
  }
  HeadlessViewWindow window_{400, 300};
};

// Joined in the order in which kwRect takes its edges, so an expected string reads like the
// constructor call.
std::string Edges(const kwRect& r) {
  return std::to_string(r.top) + " " + std::to_string(r.bottom) + " " + std::to_string(r.left) + " " +
         std::to_string(r.right);
}

TEST_F(MarkViewTest, MarkColoursLeaveOutWhiteBlackAndBrightColours) {
  struct Row {
    const char* name;
    std::vector<dc::Colour> palette;  // empty: the default palette
    std::vector<dc::Colour> marks;
  } rows[] = {
      {"the default palette",
       {},
       {dc::Rgb(128, 0, 0), dc::Rgb(0, 128, 0), dc::Rgb(128, 128, 0), dc::Rgb(0, 0, 128), dc::Rgb(128, 0, 128),
        dc::Rgb(0, 128, 128), dc::Rgb(160, 160, 164), dc::Rgb(128, 128, 128), dc::Rgb(255, 0, 0),
        dc::Rgb(0, 255, 0), dc::Rgb(0, 0, 255), dc::Rgb(255, 0, 255), dc::Rgb(0, 255, 255)}},
      // 0.30*190 + 0.59*190 + 0.11*190 = 190 exactly; 189 grey is 188.99... -> 188.
      {"brightness 190 and above", {dc::Rgb(190, 190, 190), dc::Rgb(189, 189, 189), dc::Rgb(255, 255, 0)},
       {dc::Rgb(189, 189, 189)}},
      {"nearly white and nearly black are colours", {dc::Rgb(1, 0, 0), dc::Rgb(255, 255, 254)}, {dc::Rgb(1, 0, 0)}},
      {"nothing else left: black alone", {dc::Rgb(255, 255, 255), dc::Rgb(0, 0, 0), dc::Rgb(200, 200, 200)},
       {dc::Rgb(0, 0, 0)}},
      {"an empty palette: black alone", {dc::Rgb(255, 255, 255)}, {dc::Rgb(0, 0, 0)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dc::RecordingContext screen;
    // The palette must be set before the view is made, because the constructor reads the mark
    // colours once.
    screen.SetPalette(row.palette);
    kwDebugView view(0, &screen);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    std::vector<dc::Colour> got;
    for (int32_t i = 0; i < view.ColourCount(); ++i) got.push_back(view.Colour(i));
    EXPECT_EQ(got, row.marks);
  }
  // Without a screen the default palette's colours are the marks'.
  kwDebugView plain(0);
  // The same 13 colours as in the first row: a view without a screen and a screen without a
  // palette of its own both fall back on the default palette.
  EXPECT_EQ(plain.ColourCount(), 13);
}

TEST_F(MarkViewTest, AMarkGrowsByOnePixelAndTakesItsColoursPlace) {
  kwDebugView view(0);
  Open(&view);
  // Grown by one pixel this becomes 9 21 29 61. The view is not scrolled, so the invalidated
  // window rectangle has the same numbers.
  kwBBO word(BBO_WORD, kwRect(10, 20, 30, 60));
  ASSERT_EQ(view.AddMark(&word, dc::Rgb(0, 0, 255), false, true), kStatusOk);
  ASSERT_EQ(view.Marks().GetCount(), 1);
  auto* mark = static_cast<kwMarkRecord*>(view.Marks().GetHead()->GetData());
  EXPECT_EQ(Edges(mark->rect), "9 21 29 61");
  EXPECT_EQ(std::string(mark->name), "WORD");
  EXPECT_EQ(mark->painted, 1);
  EXPECT_EQ(view.Colour(mark->colourIndex), dc::Rgb(0, 0, 255));
  // Not drawn now: its window rectangle waits for the paint, unerased.
  ASSERT_EQ(window_.Invalidations().size(), 1u);
  EXPECT_EQ(window_.Invalidations()[0].rect.left, 29);
  EXPECT_EQ(window_.Invalidations()[0].rect.top, 9);
  EXPECT_EQ(window_.Invalidations()[0].rect.right, 61);
  EXPECT_EQ(window_.Invalidations()[0].rect.bottom, 21);
  EXPECT_FALSE(window_.Invalidations()[0].erase);
  // A colour that is not a mark colour has none; the mark is black.
  kwBBO line(BBO_TEXT_LINE, kwRect(100, 120, 0, 50));
  // Yellow is too bright to be a mark colour, so the search in AddMark finds no match and the
  // index stays -1.
  ASSERT_EQ(view.AddMark(&line, dc::Rgb(255, 255, 0), true, true), kStatusOk);
  auto* second = static_cast<kwMarkRecord*>(view.Marks().GetTail()->GetData());
  EXPECT_EQ(second->colourIndex, -1);
  // Drawn now on the window's context: a frame just inside the grown rectangle.
  std::vector<std::string> drawn = window_.TakeDrawn();
  // The grown rectangle is 99 121 -1 51. Its right and bottom edges lie outside it, so the frame
  // runs along column 50 and row 120. The white background is set first, and the old one, also
  // white, is put back last.
  std::vector<std::string> expected = {"SetBkColor ffffff", "SetPen 1 000000", "MoveTo -1 99", "LineTo 50 99",
                                       "LineTo 50 120", "LineTo -1 120", "LineTo -1 99", "SetBkColor ffffff"};
  EXPECT_EQ(drawn, expected);
  // A mark outside the window is not drawn.
  kwBBO far(BBO_CHAR, kwRect(900, 950, 900, 950));
  ASSERT_EQ(view.AddMark(&far, dc::Rgb(255, 0, 0), true, true), kStatusOk);
  drawn = window_.TakeDrawn();
  // Only the background colour is set and restored: the rectangle misses the clip box, so DrawMark
  // is not called.
  EXPECT_EQ(drawn, (std::vector<std::string>{"SetBkColor ffffff", "SetBkColor ffffff"}));
}

TEST_F(MarkViewTest, RemovingAMarkNeverMadeGives9019AndChangesNothing) {
  kwDebugView view(0);
  Open(&view);
  // Both objects have the same kind and rectangle, yet only the first is marked. The key therefore
  // has to tell objects apart, not their contents.
  kwBBO a(BBO_WORD, kwRect(10, 20, 30, 60)), b(BBO_WORD, kwRect(10, 20, 30, 60));
  ASSERT_EQ(view.MarkBBO(&a, false), kStatusOk);
  window_.ClearInvalidations();
  // Remembered after the mark took its spare, so the check below shows that the failed removal
  // neither gives a record back nor takes one.
  int32_t spares = view.SpareCount();
  EXPECT_EQ(view.UpdateBBOMark(&b, true), kStatusWrongObject);
  EXPECT_EQ(view.Marks().GetCount(), 1);
  EXPECT_EQ(view.SpareCount(), spares);
  EXPECT_TRUE(window_.Invalidations().empty());
  EXPECT_TRUE(window_.TakeDrawn().empty());
  // The real one goes, erased through a repaint of its place.
  EXPECT_EQ(view.UpdateBBOMark(&a, true), kStatusOk);
  EXPECT_EQ(view.Marks().GetCount(), 0);
  ASSERT_EQ(window_.Invalidations().size(), 1u);
  // The removal is asked to draw at once, and the debug view erases by invalidating the mark's
  // place with its background.
  EXPECT_TRUE(window_.Invalidations()[0].erase);
}

TEST_F(MarkViewTest, SparesHoldTwentyRecordsAndTheRestAreFreed) {
  kwDebugView view(0);
  Open(&view);
  EXPECT_EQ(view.SpareCount(), 20);
  std::vector<std::unique_ptr<kwBBO>> objects;
  // The first 20 marks use up the spares and the last 5 take new records from the pool.
  for (int16_t i = 0; i < 25; ++i) {
    objects.push_back(std::make_unique<kwBBO>(BBO_CHAR, kwRect(i, static_cast<int16_t>(i + 5), 0, 5)));
    ASSERT_EQ(view.MarkBBO(objects.back().get(), false), kStatusOk);
  }
  EXPECT_EQ(view.SpareCount(), 0);
  EXPECT_EQ(view.Marks().GetCount(), 25);
  // Going back, the first 20 records refill the spares and the remaining 5 find them full and are
  // freed, which gives the count of 5 below.
  for (auto& o : objects) ASSERT_EQ(view.UpdateBBOMark(o.get(), false), kStatusOk);
  EXPECT_EQ(view.SpareCount(), 20);
  EXPECT_EQ(view.FreedCount(), 5);
  // A mark that is not kept borrows a spare and gives nothing back.
  kwBBO once(BBO_WORD, kwRect(1, 2, 3, 4));
  // The spare is borrowed only for the call. Neither the spare count nor the freed count moves,
  // and nothing enters the list.
  ASSERT_EQ(view.AddMark(&once, dc::Rgb(255, 0, 0), false, false), kStatusOk);
  EXPECT_EQ(view.SpareCount(), 20);
  EXPECT_EQ(view.Marks().GetCount(), 0);
  EXPECT_EQ(view.FreedCount(), 5);
}

TEST_F(MarkViewTest, ClearMarksTakesThePaintedOrTheFocusMarks) {
  kwDebugView view(0);
  Open(&view);
  kwBBO a(BBO_WORD, kwRect(10, 20, 30, 60)), b(BBO_CHAR, kwRect(30, 40, 30, 60)), c(BBO_BLOB, kwRect(50, 60, 0, 9));
  // Only this mark comes from AddMark and counts as painted; the two from MarkBBO do not, so each
  // ClearMarks call below takes a different group.
  ASSERT_EQ(view.AddMark(&a, dc::Rgb(255, 0, 0), false, true), kStatusOk);
  ASSERT_EQ(view.MarkBBO(&b, false), kStatusOk);
  ASSERT_EQ(view.MarkBBO(&c, false), kStatusOk);
  window_.ClearInvalidations();
  view.ClearMarks(false, true);
  ASSERT_EQ(view.Marks().GetCount(), 1);
  EXPECT_EQ(std::string(view.Marks().GetHead()->GetName()), "WORD");
  // One rectangle for each mark taken away, carrying the erase flag given to ClearMarks.
  ASSERT_EQ(window_.Invalidations().size(), 2u);
  EXPECT_TRUE(window_.Invalidations()[0].erase);
  window_.ClearInvalidations();
  view.ClearMarks(true, false);
  EXPECT_EQ(view.Marks().GetCount(), 0);
  ASSERT_EQ(window_.Invalidations().size(), 1u);
  EXPECT_FALSE(window_.Invalidations()[0].erase);
}

TEST_F(MarkViewTest, APaintDrawsTheMarksThatMeetItsClipBox) {
  kwDebugView view(0);
  Open(&view);
  kwBBO a(BBO_WORD, kwRect(10, 20, 30, 60)), b(BBO_CHAR, kwRect(200, 210, 300, 320));
  ASSERT_EQ(view.AddMark(&a, dc::Rgb(255, 0, 0), false, true), kStatusOk);
  ASSERT_EQ(view.AddMark(&b, dc::Rgb(0, 0, 255), false, true), kStatusOk);
  // Counts the lines that begin with the given text; rfind from position 0 can match only at the
  // start.
  auto count = [](const std::vector<std::string>& lines, const std::string& start) {
    int32_t n = 0;
    for (const auto& l : lines) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  };
  // Without a clip rectangle the whole window is painted, so both marks are drawn.
  std::vector<std::string> all = window_.Paint(nullptr);
  EXPECT_EQ(count(all, "SetPen 1 0000ff"), 1);
  EXPECT_EQ(count(all, "SetPen 1 ff0000"), 1);
  dc::Rect corner{0, 0, 100, 100};
  std::vector<std::string> part = window_.Paint(&corner);
  EXPECT_EQ(count(part, "SetPen 1 ff0000"), 1);
  // The bare prefix counts every pen, which proves that no second mark was drawn in some other
  // colour.
  EXPECT_EQ(count(part, "SetPen"), 1);
  // Scrolled by 190 rows and 280 columns the second mark is in the corner.
  view.vPosition = 190;
  view.hPosition = 280;
  part = window_.Paint(&corner);
  EXPECT_EQ(count(part, "SetPen 1 0000ff"), 1);
  EXPECT_EQ(count(part, "SetPen"), 1);
  EXPECT_EQ(count(part, "MoveTo 19 9"), 1);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
