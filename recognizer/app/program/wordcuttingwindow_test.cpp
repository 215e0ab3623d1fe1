/*
 * Checks the word cutting window by what it draws. Each test runs a real cutter over the word
 * drawn in kTouching, with a stub recognizer and the viewer registered as its view. The headless
 * windows record every fill as a line of text, which FillsByColour turns back into cells of one
 * image pixel, so that the tests can compare them with the cutter's own analysis. A word goes
 * through PrepareWord and CutWord, and ReleaseWord ends it while the window stays.
 */
#include "recognizer/app/program/wordcuttingwindow.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/app/headlesswindows.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/supercharrec.h"
#include "recognizer/recog/wordcutfixture.h"
#include "recognizer/recog/wordcutter.h"

namespace {

// Reads every segment with ink as an n.
class AnyInkReader : public kwCharRecKS {
 public:
  AnyInkReader() : kwCharRecKS(kCharRecRRKSId) {}
  Status Recognize(kwBBO*) override { return kStatusOk; }
  Status RecognizeRequest(kwCandidateList& request) override {
    MonoBitmap* b = request.GetBitmap();
    if (!b) return kStatusOk;
    const int32_t code = CharToClassIndex('n');
    const kwRect box(0, b->height, 0, b->width);
    // The box covers the whole bitmap and the weight is the same for every segment, so the
    // readings do not depend on the shapes cut.
    return request.AddCandidate(GetId(), 70, 1, &code, &box, 0);
  }
};

using Cell = std::pair<int32_t, int32_t>;  // x, y in window units

// The recorded fills of the window, by colour: each fill cut into scale x scale cells.
std::map<uint32_t, std::set<Cell>> FillsByColour(kwHandle handle, const std::vector<std::string>& drawn) {
  std::map<uint32_t, std::set<Cell>> out;
  const std::string prefix = std::to_string(handle) + " FillRect ";
  for (const std::string& line : drawn) {
    // The handle is part of the prefix, and the space after it keeps window 1 from matching lines
    // of window 12.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream in(line.substr(prefix.size()));
    int32_t l = 0, t = 0, r = 0, b = 0;
    std::string colour;
    in >> l >> t >> r >> b >> colour;
    const auto c = static_cast<uint32_t>(std::stoul(colour, nullptr, 16));
    // A run painted as one rectangle is split again: 14, 8, 20, 10 gives the cells (14, 8), (16,
    // 8) and (18, 8).
    for (int32_t y = t; y < b; y += kWordCuttingScale)
      for (int32_t x = l; x < r; x += kWordCuttingScale) out[c].insert({x, y});
  }
  return out;
}

class WordCuttingWindowTest : public WordCutTest {
 protected:
  void SetUp() override {
    WordCutTest::SetUp();
    SetApplicationStarted(true);
    StrategyRunGlobals().runningKS = 59;
    recognizers_[0] = &reader_;
    pass_.count = 1;
    pass_.recognizers = recognizers_;
    // The view is registered before the cutter is made; the development switch is left to each
    // test.
    RegisterWordCuttingView(&viewer_);
    cutter_ = std::make_unique<kwWordCutterKS>();
    TakeConstructionStatus();  // no super character recognizer here
  }
  void TearDown() override {
    // The cutter goes first because its end closes the view, which must still exist then; Close
    // after it also covers a cutter that never opened the window.
    cutter_.reset();
    viewer_.Close();
    pass_.recognizers = nullptr;
    pass_.count = 0;
    WordCutTest::TearDown();
  }
  KW_WORD* Word() { return WordOf(kTouching, 'h', 40, 14); }
  // A window cell of the word's pixel.
  Cell WordCell(const kwWordCuttingWindow& w, int32_t x, int32_t y) {
    const kwPoint p = w.WordPoint(x, y);
    return {p.x, p.y};
  }

  AnyInkReader reader_;
  kwCharRecKS* recognizers_[1] = {};
  kwRecognizerPass pass_;
  kwWordCuttingViewer viewer_;
  std::unique_ptr<kwWordCutterKS> cutter_;
};

TEST_F(WordCuttingWindowTest, OnlyTheDevelopmentSwitchOpensTheWindow) {
  KW_WORD* word = Word();
  ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  // The view is registered and a word has been cut, yet no window was made: without the switch
  // there is no active view, though the cutter is still noted as the current one.
  EXPECT_EQ(viewer_.Window(), nullptr);
  EXPECT_EQ(WordCuttingViewGlobals().currentCutter, cutter_.get());
  EXPECT_EQ(ActiveWordCuttingView(), nullptr);
  SetWordCuttingDevelopmentView(true);
  EXPECT_EQ(ActiveWordCuttingView(), &viewer_);
}

TEST_F(WordCuttingWindowTest, TheWordItsOutlineCutsMarksAndSegmentsAreDrawn) {
  SetWordCuttingDevelopmentView(true);
  KW_WORD* word = Word();
  ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
  // Only fills made from the cutting on are to be counted.
  HeadlessWindows().ClearDrawn();
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  kwWordCuttingWindow* w = viewer_.Window();
  ASSERT_NE(w, nullptr);
  const kwHeadlessWindows::Surface* surface = HeadlessWindows().Find(w->GetHandle());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->windowClass, kWordCuttingClass);
  EXPECT_EQ(surface->parent, 0);  // top-level
  EXPECT_TRUE(surface->visible);

  const kwCutPointAnalysis& a = cutter_->Analysis();
  ASSERT_GE(a.cutCount, 3);
  auto fills = FillsByColour(w->GetHandle(), HeadlessWindows().Drawn());
  const std::set<Cell>& black = fills[0x000000];
  // The word's ink exactly: every '#' of the drawing, at double size where the image has it.
  std::set<Cell> ink;
  int32_t hashes = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (a.Image().Ink(x, y)) ink.insert(WordCell(*w, x, y));
  // The count is taken from the drawing itself, so the analysis image that the window is compared
  // with is checked too.
  for (const std::string& row : kTouching)
    for (char c : row) hashes += c == '#';
  EXPECT_EQ(static_cast<int32_t>(ink.size()), hashes);
  std::set<Cell> wordBlack, segmentBlack;
  // No column mark is painted black, so black from MarksTop down can only come from segments.
  for (const Cell& c : black) (c.second < w->MarksTop() ? wordBlack : segmentBlack).insert(c);
  EXPECT_EQ(wordBlack, ink);

  // Each outline point in its flag's colour: the cut points red, the no-cut points grey.
  int32_t points = 0;
  for (int32_t i = 0; i < a.outlineCount; ++i) {
    const kwOutlinePoint* p = a.outlines[i].first;
    for (int32_t n = 0; n < a.outlines[i].count; ++n, p = p->next) {
      ++points;
      // Cut is tested before no-cut, as in PointColour, since a point with both is red. Points
      // with neither flag give 0 and are not compared.
      const uint32_t colour = (p->flags & kPtCut) ? 0xFF0000 : (p->flags & kPtNoCut) ? 0x808080 : 0;
      if (colour) {
        EXPECT_TRUE(fills[colour].count(WordCell(*w, p->x, p->y))) << p->x << "," << p->y;
      }
    }
  }
  EXPECT_GT(points, 0);
  // Every cut's path, a cell a row.
  for (int32_t k = 0; k < a.cutCount; ++k)
    for (int32_t y = 0; y < a.height; ++y) {
      const int16_t x = a.cuts[k].leftSide[y];
      if (x >= 0 && x < a.width) {
        EXPECT_TRUE(fills[0x00C8FF].count(WordCell(*w, x, y))) << k << "," << y;
      }
    }
  // The column marks in their strip under the word: a column is filled there exactly when it has a mark.
  constexpr int16_t kShown = kColCandidate | kColPinch | kColEmpty | kColStroke | kColBlocked | kColProtected;
  std::set<int32_t> stripColumns;
  // Marks are 6 units high and so give three cells a column; taking just those at MarksTop counts
  // each column once. The division undoes WordPoint: x 18 is column 5.
  for (const auto& [colour, cells] : fills)
    for (const Cell& c : cells)
      if (c.second == w->MarksTop()) stripColumns.insert((c.first - kWordCuttingMargin) / kWordCuttingScale);
  std::set<int32_t> markedColumns;
  for (int32_t x = 0; x < a.width; ++x)
    if (a.marks[x] & kShown) markedColumns.insert(x);
  EXPECT_FALSE(markedColumns.empty());
  EXPECT_EQ(stripColumns, markedColumns);
  // The segments at double size: a unit segment lies in the first row under
  // its place in the word, and its ink is the word's ink there.
  ASSERT_FALSE(segmentBlack.empty());
  int32_t unitCells = 0;
  const int32_t rowHeight = a.height * kWordCuttingScale;
  for (const Cell& c : segmentBlack) {
    ASSERT_GE(c.second, w->SpanRowTop(1));
    // Rows follow each other at the doubled word height plus 4. With a word 20 high that is 44, so
    // a cell 60 units below the first row's top is in row 2.
    const int32_t k = 1 + (c.second - w->SpanRowTop(1)) / (rowHeight + 4);
    ASSERT_LE(k, kWordCuttingSpanRows);
    if (k != 1) continue;
    ++unitCells;
    // A segment is drawn at its own top and left within the word, so taking off the row's top and
    // the margin gives the word's pixel.
    const int32_t y = (c.second - w->SpanRowTop(1)) / kWordCuttingScale;
    const int32_t x = (c.first - kWordCuttingMargin) / kWordCuttingScale;
    EXPECT_TRUE(a.Image().Ink(x, y)) << x << "," << y;
  }
  EXPECT_GT(unitCells, 0);
}

TEST_F(WordCuttingWindowTest, AReleasedWordIsNotReadAndTheCutterClosesTheWindow) {
  SetWordCuttingDevelopmentView(true);
  KW_WORD* word = Word();
  ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  kwWordCuttingWindow* w = viewer_.Window();
  ASSERT_NE(w, nullptr);
  // Kept by value, because the window object is deleted along with the cutter below.
  const kwHandle handle = w->GetHandle();
  ASSERT_EQ(cutter_->ReleaseWord(), kStatusOk);
  EXPECT_FALSE(w->ShowsWord());
  HeadlessWindows().ClearDrawn();
  w->Invalidate(true);
  // The window still exists and repaints, but with no cutter to read it draws no ink; the lookup
  // gives an empty set when black was never used.
  EXPECT_TRUE(FillsByColour(handle, HeadlessWindows().Drawn())[0x000000].empty());
  cutter_.reset();
  // Ending the cutter closes the view, which deletes the window and its surface.
  EXPECT_EQ(viewer_.Window(), nullptr);
  EXPECT_EQ(HeadlessWindows().Find(handle), nullptr);
  EXPECT_EQ(WordCuttingViewGlobals().currentCutter, nullptr);
}

}  // namespace
