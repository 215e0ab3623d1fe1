// The line finder on drawn bars: which bars become lines, their ends and
// widths, the pixels of touching characters kept as blobs of their own, and
// failures of the pools that leave nothing behind.
#include "recognizer/layout/lines/linefinder.h"

#include <string>

#include "recognizer/layout/lines/linechains.h"
#include "recognizer/layout/lines/linefixture.h"

namespace {

class LineFinderTest : public LineFinderFixture {
 protected:
  // The finder on every blob of the parent, both orientations unless told.
  static Status Find(kwBBO* parent, bool horizontal = true, bool vertical = true) {
    kwLineFinder finder;
    if (horizontal) finder.EnableHorizontal();
    if (vertical) finder.EnableVertical();
    finder.SetMinLength(100);
    finder.SetCoverage(140);
    kwBBOList candidates(4);
    for (kwBBO* b : ChildrenOf(*parent, BBO_BLOB)) EXPECT_TRUE(candidates.Add(*b));
    Status s = finder.Run(&candidates);
    if (s == kStatusOk) s = finder.MakeLines(parent);
    return s;
  }
  // A bar `thick` rows thick over [left, right) whose top starts at `top`
  // and drops a row every `every` columns.
  static std::vector<InkBox> Staircase(int16_t left, int16_t right, int16_t every, int16_t top, int16_t thick) {
    std::vector<InkBox> out;
    for (int16_t x = left, y = top; x < right; x = static_cast<int16_t>(x + every), ++y)
      out.push_back({x, y, static_cast<int16_t>(std::min<int32_t>(x + every, right)), static_cast<int16_t>(y + thick)});
    return out;
  }
  // Dashes of the length with the gaps between them over [left, left + total).
  static std::vector<std::vector<InkBox>> Dashes(int16_t left, int16_t total, int16_t dash, int16_t gap, int16_t top,
                                                 int16_t bottom) {
    std::vector<std::vector<InkBox>> out;
    for (int16_t x = left; x < left + total; x = static_cast<int16_t>(x + dash + gap))
      out.push_back({{x, top, static_cast<int16_t>(std::min<int32_t>(x + dash, left + total)), bottom}});
    return out;
  }
};

struct BarCase {
  const char* name;
  std::vector<std::vector<InkBox>> blobs;
  bool horizontal, vertical;
  std::vector<FoundLine> want;  // start y, x, end y, x, width, least blob count
};

TEST_F(LineFinderTest, BarsAndWhatBecomesALine) {
  const std::vector<BarCase> cases = {
      {"200 x 3 bar, ends midway between its sides", {{{50, 40, 250, 43}}}, true, true, {{41, 50, 41, 250, 3, 1}}},
      {"99 long: too short", {{{50, 40, 149, 43}}}, true, true, {}},
      {"100 long", {{{50, 40, 150, 43}}}, true, true, {{41, 50, 41, 150, 3, 1}}},
      {"100 long, 14 thick: 100 / 8 is not below 12", {{{50, 40, 150, 54}}}, true, true, {{47, 50, 47, 150, 14, 1}}},
      {"100 long, 15 thick: too thick", {{{50, 40, 150, 55}}}, true, true, {}},
      {"vertical 3 x 200 bar", {{{300, 20, 303, 220}}}, true, true, {{20, 301, 220, 301, 3, 1}}},
      {"vertical bar with only horizontal search", {{{300, 20, 303, 220}}}, true, false, {}},
      {"dashes 18 / 12: too little edge", Dashes(20, 300, 18, 12, 60, 63), true, false, {}},
      {"dashes 30 / 8: one line over all", Dashes(20, 300, 30, 8, 60, 63), true, false, {{61, 20, 61, 316, 3, 8}}},
      // Two underlined words a space apart: the bars' edges chain across a
      // gap of up to 32 px, and a window over the gap is covered enough.
      {"bars 32 px apart: one line over both", {{{20, 60, 170, 63}}, {{202, 60, 352, 63}}}, true, false,
       {{61, 20, 61, 352, 3, 2}}},
      {"bars 33 px apart: two lines", {{{20, 60, 170, 63}}, {{203, 60, 353, 63}}}, true, false,
       {{61, 20, 61, 170, 3, 1}, {61, 203, 61, 353, 3, 1}}},
      {"two parallel bars keep their own pairs", {{{20, 40, 240, 43}}, {{20, 52, 240, 55}}}, true, false,
       {{41, 20, 41, 240, 3, 1}, {53, 20, 53, 240, 3, 1}}},
      // The candidate ends at 210 (below); the cut across the end there runs from the upper edge's end.
      {"lower edge 0..300 under an upper one 0..150", {{{0, 40, 150, 43}, {150, 10, 300, 43}}}, true, false,
       {{41, 0, 41, 210, 3, 1}}},
      {"a tall block is no line", {{{20, 20, 220, 120}}}, true, true, {}},
      // A bar 3 thick that drops a row every 50 px: its staircase sides become
      // one sloped edge each, one line from the first row to the last.
      {"bar sloping 1 in 50", {Staircase(20, 320, 50, 40, 3)}, true, false, {{41, 20, 46, 320, 3, 1}}},
      // The lower edge dips 6 px over 20 px: its two sides still chain, one line over all.
      {"dip of 20 px", {{{20, 40, 320, 43}, {160, 43, 180, 49}}}, true, false, {{41, 20, 41, 320, 3, 1}}},
      // 40 and 60 px: the dip's floor is a chain of its own (6 px across), and
      // so is the lower edge after it (more than 32 px on). The upper edge
      // faces all three and keeps the first; the window slides on until the
      // first chain's part of it falls below 40 px: the line ends at 220.
      {"dip of 40 px", {{{20, 40, 320, 43}, {160, 43, 200, 49}}}, true, false, {{41, 20, 41, 220, 3, 1}}},
      {"dip of 60 px", {{{20, 40, 320, 43}, {160, 43, 220, 49}}}, true, false, {{41, 20, 41, 220, 3, 1}}},
      // A bar that steps down 8 px: two candidates, or one that ends at the step.
      {"step of 8 px, 150 each side", {{{20, 40, 170, 43}, {170, 48, 320, 51}, {168, 40, 172, 51}}}, true, false,
       {{41, 20, 41, 172, 3, 1}, {49, 168, 49, 320, 3, 1}}},
      // Edges 5 px apart across do not chain (at most 2): two candidates, as for 8 px.
      {"step of 5 px, 150 each side", {{{20, 40, 170, 43}, {170, 45, 320, 48}, {168, 40, 172, 48}}}, true, false,
       {{41, 20, 41, 172, 3, 1}, {46, 168, 46, 320, 3, 1}}},
      {"step of 8 px, 150 and 60", {{{20, 40, 170, 43}, {170, 48, 230, 51}, {168, 40, 172, 51}}}, true, false,
       {{41, 20, 41, 172, 3, 1}}},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    kwBBO* parent = Parent(BBO_TEXT_REGION, c.blobs);
    std::vector<InkBox> all;
    for (const auto& b : c.blobs) all.insert(all.end(), b.begin(), b.end());
    ASSERT_EQ(Find(parent, c.horizontal, c.vertical), kStatusOk);
    const std::vector<FoundLine> got = Lines(*parent);
    EXPECT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size() && got.size() == c.want.size(); ++i) {
      EXPECT_EQ(got[i].Key(), c.want[i].Key()) << "line " << i << ": " << got[i].sy << "," << got[i].sx << " "
                                               << got[i].ey << "," << got[i].ex << " w " << got[i].width;
      EXPECT_GE(got[i].blobs, c.want[i].blobs);
    }
    EXPECT_EQ(AllInk(*parent), PixelsOf(all)) << "the ink is kept, each pixel once";
    delete parent;
    TheImageMaker().Reset();
  }
}

// An underline touching the descenders of two letters: the line takes the
// bar's pixels, each letter keeps its parts as blobs of the parent.
TEST_F(LineFinderTest, LettersTouchingALineKeepTheirParts) {
  const std::vector<InkBox> ink = {{20, 80, 260, 83},   // the line
                                   {60, 50, 64, 90},    // a stem through it
                                   {150, 60, 154, 81},  // a descender ending on it
                                   {150, 60, 170, 63}};
  kwBBO* parent = Parent(BBO_TEXT_LINE, {ink});
  ASSERT_EQ(Find(parent, true, false), kStatusOk);
  const std::vector<FoundLine> got = Lines(*parent);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sx, 20);
  EXPECT_EQ(got[0].ex, 260);
  EXPECT_EQ(got[0].width, 3);
  EXPECT_EQ(AllInk(*parent), PixelsOf(ink));
  // The bar's own pixels are the line's; what lies above and below is not.
  auto* line = static_cast<kwGrLine*>(ChildrenOf(*parent, BBO_GRAPHIC_LINE)[0]);
  Pixels lineInk;
  for (kwBBO* b : ChildrenOf(*line, BBO_BLOB))
    for (const auto& p : InkOf(*static_cast<kwBlob*>(b))) lineInk.insert(p);
  for (const auto& p : lineInk) EXPECT_TRUE(p.first >= 80 && p.first < 83) << p.first << "," << p.second;
  const std::vector<kwBBO*> rest = ChildrenOf(*parent, BBO_BLOB);
  EXPECT_EQ(rest.size(), 3u);  // the stem above and below the line, the descender's letter
  for (kwBBO* b : rest) EXPECT_TRUE(b->Position().bottom <= 80 || b->Position().top >= 83);
  delete parent;
}

// A knob under the bar, narrower than an edge: cut off along the lower
// edge, it is the line's when it reaches at most 2 px below that edge, and a
// blob of the parent when it reaches 3.
TEST_F(LineFinderTest, AKnobUnderTheBarBelongsWithinTwoPixels) {
  struct Case {
    int16_t bottom;
    bool ofLine;
  };
  for (const Case& c : std::vector<Case>{{84, true}, {85, true}, {86, false}, {88, false}}) {
    SCOPED_TRACE(c.bottom);
    const std::vector<InkBox> ink = {{20, 80, 260, 83}, {100, 83, 106, c.bottom}};
    kwBBO* parent = Parent(BBO_TEXT_LINE, {ink});
    ASSERT_EQ(Find(parent, true, false), kStatusOk);
    ASSERT_EQ(Lines(*parent).size(), 1u);
    EXPECT_EQ(AllInk(*parent), PixelsOf(ink));
    auto* line = static_cast<kwGrLine*>(ChildrenOf(*parent, BBO_GRAPHIC_LINE)[0]);
    bool knobOfLine = false;
    for (kwBBO* b : ChildrenOf(*line, BBO_BLOB))
      for (const auto& p : InkOf(*static_cast<kwBlob*>(b))) knobOfLine |= p.first >= 83;
    EXPECT_EQ(knobOfLine, c.ofLine);
    EXPECT_EQ(ChildrenOf(*parent, BBO_BLOB).size(), c.ofLine ? 0u : 1u);
    delete parent;
    TheImageMaker().Reset();
  }
}

// A stem that comes down onto the line's end: the end cut parts it from the bar.
TEST_F(LineFinderTest, AStemOnTheLinesEndIsCutOff) {
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left end" : "right end");
    const std::vector<InkBox> ink = {{20, 80, 260, 83}, left ? InkBox{20, 50, 28, 83} : InkBox{252, 50, 260, 83}};
    kwBBO* parent = Parent(BBO_TEXT_LINE, {ink});
    ASSERT_EQ(Find(parent, true, false), kStatusOk);
    ASSERT_EQ(Lines(*parent).size(), 1u);
    {
      const Pixels got = AllInk(*parent), want = PixelsOf(ink);
      for (const auto& p : want) EXPECT_TRUE(got.count(p)) << "lost " << p.first << "," << p.second;
      for (const auto& p : got) EXPECT_TRUE(want.count(p)) << "made " << p.first << "," << p.second;
    }
    const std::vector<kwBBO*> rest = ChildrenOf(*parent, BBO_BLOB);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]->Position().top, 50);
    EXPECT_LE(rest[0]->Position().right - rest[0]->Position().left, 8);
    delete parent;
    TheImageMaker().Reset();
  }
}

// Letters in line with a bar past a gap the edge chains bridge: the chains
// run on over their feet, but the line ends with its own pixels and the
// letters keep all of theirs.
TEST_F(LineFinderTest, ALineEndsWithItsOwnPixels) {
  // A u whose bottom stroke lies in line with the bar, 20 px after its end.
  const std::vector<InkBox> u = {{20, 80, 220, 83}, {240, 60, 244, 83}, {240, 80, 260, 83}, {256, 60, 260, 83}};
  kwBBO* parent = Parent(BBO_TEXT_LINE, ComponentsOf(u));
  ASSERT_EQ(Find(parent, true, false), kStatusOk);
  const std::vector<FoundLine> got = Lines(*parent);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sx, 20);
  EXPECT_EQ(got[0].ex, 220);
  EXPECT_EQ(AllInk(*parent), PixelsOf(u));
  const std::vector<kwBBO*> rest = ChildrenOf(*parent, BBO_BLOB);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]->Position().left, 240);
  EXPECT_EQ(rest[0]->Position().bottom, 83);
  delete parent;
  TheImageMaker().Reset();

  // "here g" of a generated page, the word underlined over 96 px, the foot
  // of the g 18 px after the underline's end: the edges run on to 432, but
  // the underline's own 96 px are too short for a line, and nothing is cut.
  const std::vector<InkBox> ink = {
      {311, 615, 315, 623}, {319, 620, 325, 621}, {344, 620, 351, 621}, {371, 620, 376, 621}, {387, 620, 394, 621},
      {425, 620, 431, 621}, {317, 621, 327, 622}, {342, 621, 353, 622}, {363, 621, 367, 623}, {369, 621, 376, 622},
      {385, 621, 396, 622}, {423, 621, 433, 622}, {435, 621, 439, 623}, {316, 622, 328, 623}, {340, 622, 354, 623},
      {368, 622, 376, 623}, {383, 622, 397, 623}, {422, 622, 434, 623}, {311, 623, 319, 624}, {323, 623, 329, 624},
      {339, 623, 345, 624}, {350, 623, 355, 624}, {363, 623, 371, 624}, {375, 623, 376, 624}, {382, 623, 388, 624},
      {393, 623, 398, 624}, {421, 623, 426, 624}, {431, 623, 439, 624}, {311, 624, 317, 625}, {325, 624, 329, 625},
      {338, 624, 343, 625}, {352, 624, 356, 625}, {363, 624, 369, 625}, {381, 624, 386, 625}, {395, 624, 399, 625},
      {420, 624, 425, 625}, {433, 624, 439, 626}, {311, 625, 316, 626}, {325, 625, 330, 626}, {338, 625, 342, 626},
      {353, 625, 356, 626}, {363, 625, 368, 627}, {381, 625, 385, 626}, {396, 625, 399, 626}, {420, 625, 424, 626},
      {311, 626, 315, 644}, {326, 626, 330, 644}, {337, 626, 341, 629}, {353, 626, 357, 628}, {380, 626, 384, 629},
      {396, 626, 400, 628}, {419, 626, 423, 629}, {434, 626, 439, 628}, {363, 627, 367, 644}, {354, 628, 357, 630},
      {397, 628, 400, 630}, {435, 628, 439, 636}, {337, 629, 340, 630}, {380, 629, 383, 630}, {418, 629, 422, 635},
      {336, 630, 358, 633}, {379, 630, 401, 633}, {336, 633, 340, 635}, {379, 633, 383, 635}, {337, 635, 341, 637},
      {380, 635, 384, 637}, {419, 635, 423, 638}, {434, 636, 439, 638}, {337, 637, 342, 638}, {380, 637, 385, 638},
      {338, 638, 342, 639}, {381, 638, 385, 639}, {420, 638, 424, 639}, {433, 638, 439, 640}, {338, 639, 343, 640},
      {356, 639, 357, 640}, {381, 639, 386, 640}, {399, 639, 400, 640}, {420, 639, 425, 640}, {339, 640, 345, 641},
      {353, 640, 357, 641}, {382, 640, 388, 641}, {396, 640, 400, 641}, {421, 640, 426, 641}, {431, 640, 439, 641},
      {340, 641, 357, 642}, {383, 641, 400, 642}, {422, 641, 434, 642}, {435, 641, 439, 645}, {342, 642, 357, 643},
      {385, 642, 400, 643}, {423, 642, 433, 643}, {344, 643, 354, 644}, {387, 643, 397, 644}, {425, 643, 431, 644},
      {435, 645, 438, 646}, {434, 646, 438, 648}, {421, 648, 422, 649}, {433, 648, 437, 649}, {421, 649, 424, 650},
      {431, 649, 437, 650}, {307, 650, 403, 653}, {421, 650, 436, 651}, {421, 651, 434, 652}, {423, 652, 432, 653}
  };
  parent = Parent(BBO_TEXT_LINE, ComponentsOf(ink), kwRect(600, 670, 290, 460));
  const size_t blobs = ChildrenOf(*parent, BBO_BLOB).size();
  ASSERT_EQ(Find(parent, true, false), kStatusOk);
  EXPECT_TRUE(Lines(*parent).empty());
  EXPECT_EQ(ChildrenOf(*parent, BBO_BLOB).size(), blobs);
  EXPECT_EQ(AllInk(*parent), PixelsOf(ink));
  delete parent;
}

// The window slides on while the lower edge and what is left of the upper
// one still show 140 pixels: [110, 210) holds 100 + 40, the next one 139.
TEST_F(LineFinderTest, CoverageEndsTheCandidate) {
  kwBBO* parent = Parent(BBO_TEXT_REGION, {{{0, 40, 150, 43}, {150, 10, 300, 43}}});
  kwLineFinder finder;
  finder.EnableHorizontal();
  kwBBOList candidates(4);
  for (kwBBO* b : ChildrenOf(*parent, BBO_BLOB)) ASSERT_TRUE(candidates.Add(*b));
  ASSERT_EQ(finder.Run(&candidates), kStatusOk);
  kwObjNode* lower = finder.LowerEdges().GetHead();
  ASSERT_NE(lower, nullptr);
  ASSERT_EQ(finder.VerifyCandidate(lower, false), kStatusOk);
  EXPECT_EQ(finder.AlongStart(), 0);
  EXPECT_EQ(finder.AlongEnd(), 210);
  delete parent;
}

TEST_F(LineFinderTest, ChainsAlongNearAt64NotAt65) {
  for (int gap : {64, 65}) {
    kwLineFinder finder;
    auto* lower = new kwLowerEdge();
    lower->start = kwPoint(43, 0);
    lower->end = kwPoint(43, 100);
    auto* upper = new kwUpperEdge();
    upper->start = kwPoint(40, static_cast<int16_t>(200 + gap));
    upper->end = kwPoint(40, static_cast<int16_t>(100 + gap));
    ASSERT_EQ(finder.AddSegment(lower), kStatusOk);
    ASSERT_EQ(finder.AddSegment(upper), kStatusOk);
    EXPECT_EQ(AlongNear(finder.LowerEdges().GetHead()->GetItem(), finder.UpperEdges().GetHead()->GetItem(), false),
              gap == 64)
        << gap;
  }
}

// Segments that continue each other within 32 along and 2 across form one
// chain; a segment between two chains joins them.
TEST_F(LineFinderTest, SegmentsJoinTheirChains) {
  kwLineFinder finder;
  auto edge = [](int16_t y0, int16_t x0, int16_t y1, int16_t x1) {
    auto* e = new kwLowerEdge();
    e->start = kwPoint(y0, x0);
    e->end = kwPoint(y1, x1);
    return e;
  };
  ASSERT_EQ(finder.AddSegment(edge(10, 0, 10, 20)), kStatusOk);
  ASSERT_EQ(finder.AddSegment(edge(12, 100, 12, 120)), kStatusOk);
  EXPECT_EQ(finder.LowerEdges().Count(), 2);
  ASSERT_EQ(finder.AddSegment(edge(11, 50, 11, 70)), kStatusOk);  // 30 after the first, 30 before the second
  ASSERT_EQ(finder.LowerEdges().Count(), 1);
  kwLineItem* chain = finder.LowerEdges().GetHead()->GetItem();
  EXPECT_EQ(chain->GetLeft(), 0);
  EXPECT_EQ(chain->GetRight(), 120);
  ASSERT_EQ(finder.AddSegment(edge(15, 130, 15, 150)), kStatusOk);  // 3 across: a chain of its own
  ASSERT_EQ(finder.AddSegment(edge(12, 153, 12, 173)), kStatusOk);  // 33 along: another one
  EXPECT_EQ(finder.LowerEdges().Count(), 3);
}

// Every allocation failure of a run gives 9011 and leaves the parent's
// blobs and the pools as they were.
TEST_F(LineFinderTest, AllocationFailuresLeaveTheBlobs) {
  const std::vector<InkBox> ink = {{20, 80, 260, 83}, {60, 50, 64, 90}};
  int failures = 0;
  bool done = false;
  {
    // A first run makes what the maker keeps for the next ones.
    kwBBO* parent = Parent(BBO_TEXT_LINE, {ink});
    kwBBOList candidates(4);
    for (kwBBO* b : ChildrenOf(*parent, BBO_BLOB)) ASSERT_TRUE(candidates.Add(*b));
    kwLineFinder finder;
    finder.EnableHorizontal();
    ASSERT_EQ(finder.Run(&candidates), kStatusOk);
    ASSERT_EQ(finder.MakeLines(parent), kStatusOk);
    delete parent;
    TheImageMaker().Reset();
  }
  for (int n = 1; n < 2000 && !done; ++n) {
    kwBBO* parent = Parent(BBO_TEXT_LINE, {ink});
    kwBBOList candidates(4);
    for (kwBBO* b : ChildrenOf(*parent, BBO_BLOB)) ASSERT_TRUE(candidates.Add(*b));
    TheImageMaker().Reset();
    const int32_t blocks = Blocks();
    Status s;
    {
      kwLineFinder finder;
      finder.EnableHorizontal();
      PoolFailNthAllocation(PoolGlobals().bbPool, n);
      s = finder.Run(&candidates);
      if (s == kStatusOk) s = finder.MakeLines(parent);
      PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    }
    TheImageMaker().Reset();
    TakeConstructionStatus();
    if (s == kStatusOk) {
      EXPECT_EQ(Lines(*parent).size(), 1u) << n;
      done = true;
    } else {
      ++failures;
      EXPECT_EQ(s, kStatusNoMemory) << n;
      EXPECT_EQ(Blocks(), blocks) << n;
      EXPECT_TRUE(Lines(*parent).empty()) << n;
      EXPECT_EQ(AllInk(*parent), PixelsOf(ink)) << n;
    }
    delete parent;
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 10);
}

}  // namespace

namespace {

// The outlines the finder reads are smoothed and straightened: the sides of
// a bar that drops a row every 50 px are each one sloped edge from the bar's
// end to the lowest (highest) flat stretch, not one edge per step.
TEST_F(LineFinderTest, StaircaseSidesAreSlopedEdges) {
  kwBBO* parent = Parent(BBO_TEXT_REGION, {Staircase(20, 320, 50, 40, 3)});
  kwLineFinder finder;
  finder.EnableHorizontal();
  kwBBOList candidates(4);
  for (kwBBO* b : ChildrenOf(*parent, BBO_BLOB)) ASSERT_TRUE(candidates.Add(*b));
  ASSERT_EQ(finder.Run(&candidates), kStatusOk);
  for (kwObjList* list : {static_cast<kwObjList*>(&finder.LowerEdges()), static_cast<kwObjList*>(&finder.UpperEdges())}) {
    ASSERT_EQ(list->Count(), 1);
    int segments = 0, sloped = 0;
    for (kwChainNode* c = list->GetHead()->GetItem()->GetChain().head; c; c = c->next) {
      ++segments;
      sloped += Edge(c)->CrossStart() != Edge(c)->CrossEnd();
    }
    EXPECT_LE(segments, 2);
    EXPECT_EQ(sloped, 1);
  }
  delete parent;
}

}  // namespace
