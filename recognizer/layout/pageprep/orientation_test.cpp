// The orientation test: scores to decisions, the character table, a region
// test that finds nothing or stays undecided and leaves the region as it
// was, the turns without a test, the fallback, and the sample regions.
#include "recognizer/layout/pageprep/orientation.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/pageprep/orientsampler.h"
#include "recognizer/layout/pageprep/preparepage.h"
#include "recognizer/layout/pageprep/preparework.h"
#include "recognizer/layout/pageprep/prepfixture.h"
#include "recognizer/layout/pageprep/skewdetector.h"
#include "recognizer/testks/emptyrr.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/fakeks.h"

namespace {

class OrientationTest : public PrepTest {
 protected:
  // Lines of word-like bars: a page whose text the stand-ins read as nothing.
  static BitPicture Bars(int lines = 18) {
    BitPicture p(1200, 1000);
    for (int line = 0; line < lines; ++line) {
      int top = 80 + line * 45;
      for (int x = 100; x + 60 < 1100; x += 80) p.Fill(x, top, x + 60, top + 22);
    }
    return p;
  }
  static OrientOptions Options(std::initializer_list<int> set) {
    OrientOptions o;
    for (int i = 0; i < 4; ++i) o.Set(i, false);
    for (int i : set) o.Set(i, true);
    return o;
  }
  // The page's working raster measured, its detector in the knowledge source.
  void Measure(KW_PreparingPage& ks, BitmapHandle image) {
    kwPageBBO* page = Page(image);
    ks.work = new kwPrepareWork();
    ASSERT_EQ(ks.work->Build(page, image, true, false), kStatusOk);
    ks.skewDetector = new kwSkewDetector(page->BlackRaster());
    ASSERT_EQ(ks.skewDetector->status, kStatusOk);
    ks.skewDetector->Measure(0);
  }
};

TEST_F(OrientationTest, ScoresToDecisions) {
  struct Row {
    const char* name;
    int32_t s0, s1, s2, s3;
    int16_t decision;
  };
  const int32_t none = kOrientNotTried;
  const std::vector<Row> rows = {
      {"all below -20", -30, -25, -21, -50, kOrientUndecided},
      {"untried all", none, none, none, none, kOrientUndecided},
      {"upright 20 ahead", 40, 20, 0, 10, kOrientUpright},
      {"upright alone tried", 10, none, none, none, kOrientUpright},
      {"upright 19 ahead", 40, 21, 0, 10, kOrientUndecided},
      {"BRotate90 20 ahead", 0, 30, 5, 10, kOrientTurn90},
      {"BRotate270 20 ahead", 0, 5, 30, 10, kOrientTurn270},
      {"half turn 20 ahead", 0, 5, 10, 30, kOrientHalfTurn},
      {"step 6: upright 15 above the half turn", 50, 0, 0, 35, kOrientUpright},
      {"s0 = s3 + 5, both high", 60, 0, 0, 55, kOrientUndecided},
      {"step 7: BRotate90 by 12", 0, 50, 38, 0, kOrientTurn90},
      {"step 7: BRotate270 by 12", 0, 38, 50, 0, kOrientTurn270},
      {"step 7: quarter turns close", 0, 45, 40, 0, kOrientUndecided},
      {"nothing stands out", 10, 12, 8, 11, kOrientUndecided},
  };
  for (const Row& row : rows) EXPECT_EQ(DecideOrientation(row.s0, row.s1, row.s2, row.s3), row.decision) << row.name;
}

// Sample regions that each lean to one orientation by less than a decision
// decide together; regions that disagree, or one region alone, do not.
TEST_F(OrientationTest, UndecidedRegionsDecideTogether) {
  // Three regions of a colour page turned upside down, its headings coloured.
  const int32_t halfTurn[3][4] = {{18, 29, 28, 43}, {21, 29, 22, 46}, {16, 27, 30, 35}};
  for (const auto& region : halfTurn)
    EXPECT_EQ(DecideOrientation(region[0], region[1], region[2], region[3]), kOrientUndecided);
  EXPECT_EQ(DecideOrientationTogether(halfTurn, 3, true), kOrientHalfTurn);
  EXPECT_EQ(DecideOrientationTogether(halfTurn, 3, false), kOrientHalfTurn);
  EXPECT_EQ(DecideOrientationTogether(halfTurn, 1, true), kOrientUndecided);
  // A page upside down whose lines run across, poorly read: the quarter
  // turns lean ahead together, but only upright and the half turn are
  // weighed, and they stand close.
  const int32_t across[4][4] = {{0, 19, 22, 0}, {21, 35, 27, 29}, {24, 34, 23, 19}, {0, 9, 8, 0}};
  EXPECT_EQ(DecideOrientationTogether(across, 4, true), kOrientUndecided);
  // A timetable upside down, its lines across: each region a half turn ahead
  // by under 10, together by 11, the margin one region needs upright; with
  // one region leaning the other way, or by less together, nothing.
  const int32_t table[3][4] = {{43, 12, 21, 44}, {46, 28, 25, 47}, {24, 16, 14, 33}};
  EXPECT_EQ(DecideOrientationTogether(table, 3, true), kOrientHalfTurn);
  EXPECT_EQ(DecideOrientationTogether(table, 3, false), kOrientUndecided);
  const int32_t split[3][4] = {{43, 12, 21, 44}, {46, 28, 25, 47}, {40, 10, 10, 39}};
  EXPECT_EQ(DecideOrientationTogether(split, 3, true), kOrientUndecided);
  const int32_t slight[2][4] = {{38, 9, 13, 42}, {35, 14, 26, 39}};
  EXPECT_EQ(DecideOrientationTogether(slight, 2, true), kOrientUndecided);
  const int32_t upright[2][4] = {{46, 9, 13, 38}, {44, 14, 26, 35}};
  EXPECT_EQ(DecideOrientationTogether(upright, 2, true), kOrientUpright);
  // The quarter turns alone tried, on a page on its side.
  const int32_t none = kOrientNotTried;
  const int32_t side[2][4] = {{none, 40, 48, none}, {none, 31, 45, none}};
  EXPECT_EQ(DecideOrientationTogether(side, 2, false), kOrientTurn270);
}

TEST_F(OrientationTest, CharacterTable) {
  struct Row {
    char c;
    int16_t weight, positionClass;
  };
  const std::vector<Row> rows = {{'o', 0, 2}, {'|', 0, 2}, {'p', 1, 0}, {'g', 1, 1}, {'9', 1, 2}, {'y', 2, 0},
                                 {'j', 2, 1}, {'@', 2, 2}, {'k', 2, 2}, {'t', 3, 2}, {'E', 3, 2}, {',', 0, 0},
                                 {' ', 0, 0}, {'\0', 0, 0}};
  for (const Row& row : rows) {
    int16_t weight = -1, positionClass = -1;
    OrientationCharWeight(static_cast<uint8_t>(row.c), &weight, &positionClass);
    EXPECT_EQ(weight, row.weight) << row.c;
    EXPECT_EQ(positionClass, row.positionClass) << row.c;
  }
}

TEST_F(OrientationTest, RegionTestLeavesTheRegionAsItWas) {
  BitmapHandle image = MakeBitmap(Bars());
  struct Row {
    const char* name;
    const char* lineFinder;  // a fake, or none for the real one
    int16_t decision;
  };
  const std::vector<Row> rows = {
      // A word finder that makes no words: every score is 0, undecided.
      {"stand-ins", nullptr, kOrientUndecided},
      // 9012 inside the test is no result and no failure.
      {"nothing measurable", "fail:9012", kOrientNoResult},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetKSState();
    RegisterLineKnowledgeSources();
    RegisterEmptyCharRecRR();
    ASSERT_TRUE(RegisterFakeKS(kWordCharFinderId, "trace"));
    if (row.lineFinder) ASSERT_TRUE(RegisterFakeKS(7, row.lineFinder));
    const kwRect box(64, 520, 96, 704);
    kwRegion& region = *new (PoolGlobals().ksPool) kwRegion(BBO_TEXT_REGION, box);
    ASSERT_EQ(region.SetRegionImage(image), kStatusOk);
    // An area of two rectangles inside the region's box.
    kwRectSet* area = region.GetArea();
    ASSERT_EQ(area->AssignRect(kwRect(64, 300, 96, 704)), kStatusOk);
    ASSERT_EQ(area->AddNew(300, 520, 96, 400), kStatusOk);
    area->Recompute();
    const kwBitmap* regionImage = BGetBitmap(region.GetBitmap());
    int16_t decision = -1;
    ASSERT_EQ(TestRegionOrientation(region, Options({0, 1, 2, 3}), &decision), kStatusOk);
    EXPECT_EQ(decision, row.decision);
    EXPECT_EQ(region.Position().top, box.top);
    EXPECT_EQ(region.Position().bottom, box.bottom);
    EXPECT_EQ(region.Position().left, box.left);
    EXPECT_EQ(region.Position().right, box.right);
    EXPECT_EQ(region.GetArea()->GetCount(), 2);
    EXPECT_EQ(region.GetArea()->SummedArea(), 236 * 608 + 220 * 304);
    // The same image again, through a reference of the region's own.
    ASSERT_GT(region.GetBitmap(), 0);
    EXPECT_EQ(BGetBitmap(region.GetBitmap()), regionImage);
    EXPECT_EQ(region.HasChildList() ? region.ChildList()->Count() : 0, 0);
    kwBitmapInfo window;
    ASSERT_EQ(BGetWindowInfo(image, &window), kStatusOk);
    EXPECT_EQ(window.rect.right - window.rect.left, 1200);
    EXPECT_EQ(window.rect.bottom - window.rect.top, 1000);
    delete &region;
  }
  // Without the knowledge sources the test cannot score.
  ResetKSState();
  auto* region = new (PoolGlobals().ksPool) kwRegion(BBO_TEXT_REGION, kwRect(64, 520, 96, 704));
  ASSERT_EQ(region->SetRegionImage(image), kStatusOk);
  int16_t decision = -1;
  EXPECT_EQ(TestRegionOrientation(*region, Options({0, 1}), &decision), kStatusNoMemory);
  delete region;
}

TEST_F(OrientationTest, TurnsWithoutATestAndTheFallback) {
  BitPicture picture = Bars(3);
  struct Row {
    const char* name;
    std::vector<int> options;
    bool vertical;
    bool direct;  // TestOrientations itself
    int32_t code;  // 0 unturned
    const char* lineFinder = nullptr;  // a fake TEXT_LINE_FINDER
  };
  const std::vector<Row> rows = {
      {"only option 3: half turn", {3}, false, false, 3},
      {"only option 1: BRotate90", {1}, false, false, 1},
      {"only option 0", {0}, false, false, 0},
      {"vertical text with {0, 1}: BRotate90, untested", {0, 1}, true, false, 1},
      {"vertical text with {0, 2}: BRotate270, untested", {0, 2}, true, false, 2},
      {"undecided, vertical, 2 only among 1 and 2", {0, 2, 3}, true, true, 2},
      {"undecided, vertical, 1 and 2", {0, 1, 2}, true, true, 1},
      {"undecided, horizontal, {0, 1}", {0, 1}, false, true, 0},
      {"undecided, horizontal, {1, 2}", {1, 2}, false, true, 1},
      // A lone tested option is 20 ahead of the untried ones.
      {"tested alone, {3}", {3}, false, true, 3},
      // A region test ending in 9012 decides "no result": the search stops and
      // the page stays, where undecided {1, 2} would turn it (above).
      {"no result", {1, 2}, false, true, 0, "fail:9012"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The untested turns run without any knowledge source.
    ResetKSState();
    if (row.direct) {
      RegisterLineKnowledgeSources();
      RegisterEmptyCharRecRR();
      ASSERT_TRUE(RegisterFakeKS(kWordCharFinderId, "trace"));
    }
    if (row.lineFinder) ASSERT_TRUE(RegisterFakeKS(7, row.lineFinder));
    BitmapHandle image = MakeBitmap(picture);
    KW_PreparingPage ks;
    Measure(ks, image);
    ks.skewDetector->verticalValid = row.vertical;
    ks.skewDetector->horizontalValid = !row.vertical;
    ks.skewDetector->vertical = row.vertical ? 1 : 0;
    OrientOptions options = Options({});
    for (int i : row.options) options.Set(i, true);
    kwJobInfo job;
    job.orientOptions.CopyFrom(options);
    RecognitionJobGlobals().job = &job;
    BitmapHandle out = -1;
    const Status s = row.direct ? ks.TestOrientations(image, options, &out) : ks.ChooseOrientation(image, &out);
    RecognitionJobGlobals().job = nullptr;
    ASSERT_EQ(s, kStatusOk);
    EXPECT_EQ(ks.orientationCode, row.code);
    if (row.code == 0) {
      EXPECT_EQ(out, -1);
      EXPECT_EQ(Read(image).v, picture.v);
    } else {
      ASSERT_GT(out, 0);
      BitPicture turned = Read(out);
      // The picture's first bar at (100, 80)-(160, 102) as each turn moves it.
      if (row.code == 3) EXPECT_EQ(turned.at(1199 - 100, 999 - 80), 1);
      if (row.code == 1) EXPECT_EQ(turned.at(turned.w - 1 - 80, 100), 1);
      if (row.code == 2) EXPECT_EQ(turned.at(80, turned.h - 1 - 100), 1);
      if (row.code == 1 || row.code == 2) EXPECT_EQ(turned.w, 1000);
      BFree(out);
    }
    ks.FreeWork();
  }
}

TEST_F(OrientationTest, SampleRegions) {
  BitmapHandle image = MakeBitmap(Bars());
  KW_PreparingPage ks;
  Measure(ks, image);
  {
    // A text page: regions of whole lines, on the page image, inside the page.
    kwOrientSampler sampler(image, 100, ks.skewDetector);
    ASSERT_EQ(sampler.status, kStatusOk);
    ASSERT_EQ(sampler.FindRegions(), kStatusOk);
    ASSERT_NE(sampler.Region(0), nullptr);
    for (int16_t i = 0; i < 4; ++i) {
      kwRegion* r = sampler.Region(i);
      if (!r) break;
      EXPECT_EQ(r->GetType(), BBO_TEXT_REGION);
      EXPECT_GT(r->GetBitmap(), 0);
      EXPECT_GE(r->Position().top, 0);
      EXPECT_LE(r->Position().bottom, 1000);
      EXPECT_LT(r->Position().top, r->Position().bottom);
    }
  }
  {
    // Content 4.6 times the smallest region: 4 slices, not 5.
    kwOrientSampler sampler(image, 100, ks.skewDetector);
    sampler.contentArea = 46;
    sampler.minimumRegionArea = 10;
    ASSERT_EQ(sampler.FindRegions(), kStatusOk);
    for (int16_t i = 0; i < 4; ++i) EXPECT_NE(sampler.Region(i), nullptr) << i;
    const kwRect& box = ks.skewDetector->contentBox;
    EXPECT_EQ(sampler.Region(0)->Position().top, box.top * 8);
    EXPECT_EQ(sampler.Region(3)->Position().bottom, (box.bottom + 1) * 8);
    EXPECT_EQ(sampler.Region(1)->Position().top, sampler.Region(0)->Position().bottom);
  }
  {
    // Without a detector.
    kwOrientSampler sampler(image, 100, nullptr);
    EXPECT_EQ(sampler.status, kStatusWrongObject);
  }
  ks.FreeWork();
  // One text line searched in one strip (a strip as wide as the page): one
  // good line, no region. (The detector's own strip width cuts a line into
  // two strips or more, each of which counts it.) A strip width of 1: no search.
  BitmapHandle line = MakeBitmap(Bars(1));
  KW_PreparingPage one;
  Measure(one, line);
  for (int16_t width : {1000, 1}) {
    SCOPED_TRACE(width);
    one.skewDetector->bestStripWidths[kAcrossLines] = width;
    kwOrientSampler sampler(line, 100, one.skewDetector);
    // Not a small page: the line search runs.
    sampler.minimumRegionArea = 1;
    ASSERT_EQ(sampler.FindRegions(), kStatusOk);
    EXPECT_EQ(sampler.Region(0), nullptr);
    EXPECT_EQ(sampler.stripCount, width == 1000 ? 1 : 0);
  }
  one.FreeWork();
}

TEST_F(OrientationTest, SampleRunsOrderAndTheFourthRegion) {
  // Equal scores in one strip: the higher line index first.
  kwOrientLine a{0, 3, 10, 20, 900, 5000}, b{0, 5, 30, 40, 900, 5000}, c{1, 1, 0, 9, 900, 5000};
  EXPECT_TRUE(kwOrientSampler::CompareLineScores(b, a));
  EXPECT_FALSE(kwOrientSampler::CompareLineScores(a, b));
  EXPECT_TRUE(kwOrientSampler::CompareLineScores(a, c)) << "strip ascending first";
  kwOrientLine better{1, 0, 0, 9, 950, 5001};
  EXPECT_TRUE(kwOrientSampler::CompareLineScores(better, a));

  BitmapHandle image = MakeBitmap(Bars());
  KW_PreparingPage ks;
  Measure(ks, image);
  kwOrientSampler sampler(image, 100, ks.skewDetector);
  // Runs: consecutive line indexes of one strip; the longest first.
  kwOrientLine records[] = {{1, 4, 50, 60, 0, 0}, {0, 2, 20, 30, 0, 0}, {0, 1, 10, 20, 0, 0},
                            {1, 5, 60, 70, 0, 0}, {1, 6, 70, 80, 0, 0}, {0, 4, 40, 50, 0, 0}};
  ASSERT_EQ(sampler.BuildRuns(records, 6), kStatusOk);
  ASSERT_EQ(sampler.runCount, 3);
  EXPECT_EQ(sampler.runs[0].strip, 1);
  EXPECT_EQ(sampler.runs[0].start, 50);
  EXPECT_EQ(sampler.runs[0].end, 80);
  EXPECT_EQ(sampler.runs[1].firstLine, 1);
  EXPECT_EQ(sampler.runs[1].lastLine, 2);
  EXPECT_EQ(sampler.runs[2].firstLine, 4);
  EXPECT_EQ(sampler.BuildRuns(records, 0), kStatusWrongObject);

  // Each region is complete at 100 cells; the run completing the fourth ends the search.
  sampler.minimumRegionArea = 100;
  sampler.newRegion = true;
  const kwRect run(0, 10, 0, 6);  // 60 cells
  for (int region = 0; region < 4; ++region) {
    SCOPED_TRACE(region);
    EXPECT_EQ(sampler.AddRun(run), kStatusOk);
    EXPECT_EQ(sampler.AddRun(kwRect(10, 20, 0, 6)), region == 3 ? kStatusBadArgument : kStatusOk);
  }
  EXPECT_EQ(sampler.regionCount, 3);
  for (int16_t i = 0; i < 4; ++i) EXPECT_NE(sampler.Region(i), nullptr);
  ks.FreeWork();
}

}  // namespace
