// UNDERLINE_FINDER and GRAPHIC_LINE_FINDER on drawn text lines and regions:
// which blobs reach far enough below the baseline to be candidates, the
// baseline's steps on a slanted line, new lines that rise above the
// baseline taken back, and the objects each knowledge source passes over.
#include "recognizer/layout/lines/linefinderks.h"

#include "recognizer/layout/lines/linefixture.h"
#include "recognizer/layout/lines/textline.h"

namespace {

class LineFinderKSTest : public LineFinderFixture {
 protected:
  // A text line over x 0..400 with the baseline and slant, one blob per entry.
  static kwTextLine* Line(int16_t baseline, int16_t run, int16_t rise, const std::vector<std::vector<InkBox>>& blobs) {
    auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 100, 0, 400));
    line->SetBaseLine(baseline);
    line->GetSlant().run = run;
    line->GetSlant().rise = rise;
    for (const auto& b : blobs) EXPECT_TRUE(TheBlackboard().AddChild(Blob(b), line));
    return line;
  }
};

struct UnderlineCase {
  const char* name;
  int16_t run, rise;
  InkBox bar;
  bool line;  // a GRAPHIC_LINE stays under the text line
};

TEST_F(LineFinderKSTest, UnderlinesBelowTheBaseline) {
  const std::vector<UnderlineCase> cases = {
      {"3 below a level baseline", 1, 0, {20, 50, 220, 53}, true},
      {"2 below: no candidate", 1, 0, {20, 49, 220, 52}, false},
      // Ends 4 below, but its middle (49) lies 1 above the baseline: taken back.
      {"rising above the baseline", 1, 0, {20, 44, 220, 54}, false},
      // Slope (100, 2): steps at x 25 and 75, so a blob from x 80 is measured against 52.
      {"slanted, 3 below the stepped baseline", 100, 2, {80, 52, 190, 55}, true},
      {"slanted, 2 below the stepped baseline", 100, 2, {80, 51, 190, 54}, false},
      // Its far end at x 300 lies above the straight baseline there (55): taken back.
      {"slanted, above the baseline at its end", 100, 2, {80, 52, 300, 55}, false},
      // (-100, -2) is the same slope as (100, 2).
      {"negative run, 3 below the stepped baseline", -100, -2, {80, 52, 190, 55}, true},
      {"negative run, 2 below the stepped baseline", -100, -2, {80, 51, 190, 54}, false},
      {"negative run, above the baseline at its end", -100, -2, {80, 52, 300, 55}, false},
      // A run of 0 with a rise: taken as level (the baseline formula would divide by 0).
      {"run 0 counts as level", 0, 2, {20, 50, 220, 53}, true},
      {"run 0, rising above the level baseline", 0, 2, {20, 44, 220, 54}, false},
  };
  for (const UnderlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    kwTextLine* line = Line(50, c.run, c.rise, {{c.bar}, {{40, 20, 60, 40}}});
    kwUnderlineFinderKS ks;
    ASSERT_EQ(ks.RunOnBBO(line), kStatusOk);
    EXPECT_EQ(Lines(*line).size(), c.line ? 1u : 0u);
    EXPECT_EQ(AllInk(*line), PixelsOf({c.bar, {40, 20, 60, 40}})) << "every pixel in a blob once";
    if (!c.line) {
      EXPECT_EQ(ChildrenOf(*line, BBO_BLOB).size(), 2u) << "the blobs back under the line";
    }
    delete line;
    TheImageMaker().Reset();
  }
}

// Without a candidate no engine is built, so a failure left by an earlier
// construction stays for whoever builds next; with one the finder returns it.
TEST_F(LineFinderKSTest, NoCandidateBuildsNoEngine) {
  for (bool candidate : {false, true}) {
    SCOPED_TRACE(candidate ? "a bar 3 below the baseline" : "a bar 2 below");
    const InkBox bar = candidate ? InkBox{20, 50, 220, 53} : InkBox{20, 49, 220, 52};
    kwTextLine* line = Line(50, 1, 0, {{bar}});
    ConstructionStatus() = kStatusNoMemory;
    kwUnderlineFinderKS ks;
    EXPECT_EQ(ks.RunOnBBO(line), candidate ? kStatusNoMemory : kStatusOk);
    EXPECT_EQ(ConstructionStatus(), candidate ? kStatusOk : kStatusNoMemory);
    EXPECT_TRUE(Lines(*line).empty());
    ConstructionStatus() = kStatusOk;
    delete line;
    TheImageMaker().Reset();
  }
}

TEST_F(LineFinderKSTest, AnOlderLineIsNeverTakenBack) {
  kwTextLine* line = Line(50, 1, 0, {{{20, 44, 220, 54}}});
  auto* older = new kwGrLine(BBO_GRAPHIC_LINE, kwRect(30, 32, 0, 300));
  older->SetLine(kwPoint(31, 0), kwPoint(31, 300), 2);
  ASSERT_TRUE(TheBlackboard().AddChild(older, line));
  kwUnderlineFinderKS ks;
  ASSERT_EQ(ks.RunOnBBO(line), kStatusOk);
  const std::vector<kwBBO*> lines = ChildrenOf(*line, BBO_GRAPHIC_LINE);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], older);
  delete line;
}

TEST_F(LineFinderKSTest, EachFinderPassesOverOtherObjects) {
  const std::vector<std::vector<InkBox>> bars = {{{20, 50, 220, 53}}, {{300, 10, 303, 210}}};
  for (int32_t type : {BBO_WORD, BBO_TEXT_LINE, BBO_TEXT_REGION, BBO_GRAPHIC_REGION}) {
    SCOPED_TRACE(type);
    kwBBO* object = type == BBO_TEXT_LINE ? Line(50, 1, 0, bars) : Parent(type, bars);
    kwGraphicLineFinderKS graphic;
    ASSERT_EQ(graphic.RunOnBBO(object), kStatusOk);
    const bool region = type == BBO_TEXT_REGION || type == BBO_GRAPHIC_REGION;
    EXPECT_EQ(Lines(*object).size(), region ? 2u : 0u);
    if (!region) {
      kwUnderlineFinderKS underline;
      ASSERT_EQ(underline.RunOnBBO(object), kStatusOk);
      // Only horizontal lines, and only under a text line.
      EXPECT_EQ(Lines(*object).size(), type == BBO_TEXT_LINE ? 1u : 0u);
    }
    delete object;
    TheImageMaker().Reset();
  }
}

// Every allocation failure gives 9011 and keeps every pixel in a blob.
TEST_F(LineFinderKSTest, AllocationFailuresGive9011) {
  const InkBox bar = {20, 50, 220, 53}, letter = {60, 20, 64, 60};
  for (Pool* pool : {PoolGlobals().bbPool, PoolGlobals().pointPool}) {
    int failures = 0, successes = 0;
    for (int n = 1; n < 3000 && successes < 20; ++n) {
      kwTextLine* line = Line(50, 1, 0, {{bar, letter}});
      TheImageMaker().Reset();
      kwUnderlineFinderKS ks;
      PoolFailNthAllocation(pool, n);
      Status s = ks.RunOnBBO(line);
      PoolFailNthAllocation(pool, 0);
      TakeConstructionStatus();
      TheImageMaker().Reset();
      if (s == kStatusOk) {
        EXPECT_EQ(Lines(*line).size(), 1u) << n;
        ++successes;
      } else {
        ++failures;
        successes = 0;
        EXPECT_EQ(s, kStatusNoMemory) << n;
        EXPECT_TRUE(Lines(*line).empty()) << n;
      }
      EXPECT_EQ(AllInk(*line), PixelsOf({bar, letter})) << n;
      delete line;
    }
    EXPECT_EQ(successes, 20);
    EXPECT_GT(failures, 10);
  }
}

}  // namespace
