// PAGE_STRUCTURE_ANALYZER: its parameters, the run's order and switches,
// the job type's threshold, the region work before and after the stages,
// and the stages of line snapping and line and region rejection.
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/recog/words/wordmaker.h"

#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

// pagestructure.h does not declare this function or the next, so the tests repeat their
// signatures. A changed parameter list in the definition shows up when linking, not when
// compiling.
bool RejectLineByRules(bool edge, bool tall, bool nearImage, bool overlapFlag, int16_t charBad, int16_t charWeight,
                       int16_t wordBad, int16_t wordWeight, bool firstChildUnread);
// The verdict is 1 for a region to reject, 0 for one to keep and -1 where quality leaves the
// decision to the shape rules. The first two arguments are percentages, the next four are points
// of the kind CountQualityPoints adds up.
int32_t RejectRegionByQuality(int16_t threshold, int16_t badWordLimit, int16_t charBad, int16_t charWeight,
                              int16_t wordBad, int16_t wordWeight, bool noMetrics);

namespace {

using AnalyzerKSTest = AnalyzerTest;

// The rows run in order on one object, so the values checked afterwards are what the accepted rows
// left behind. A switch such as 55 takes 0 but refuses 2, while 53 stores 7 unchanged because it
// is a mode and not a switch.
TEST_F(AnalyzerKSTest, Parameters) {
  kwPageStructureAnalyzerKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  struct Row {
    int32_t id, value;
    Status status;
  } rows[] = {{28, 0, kStatusWrongObject}, {28, 15, kStatusOk}, {53, 7, kStatusOk},  {55, 2, kStatusWrongObject},
              {55, 0, kStatusOk},          {27, 9, kStatusOk},  {51, 1, kStatusOk},  {60, -1, kStatusWrongObject},
              {8, 3, kStatusOk},           {61, 1, kStatusWrongObject}};
  for (const Row& r : rows) EXPECT_EQ(ks.SetParameter(r.id, r.value), r.status) << r.id << "=" << r.value;
  EXPECT_EQ(ks.lineBreakThreshold, 15);
  EXPECT_EQ(ks.doImageConsolidation, 7);
  EXPECT_EQ(ks.doRejectBadTextLine, 0);
  EXPECT_EQ(ks.doSnapTextLines, 1);
  EXPECT_EQ(ks.grLineSnap, 9);
  // A new object shows that a refused value leaves the default of 20 alone. The first object could
  // not show this, since it accepted 15 after refusing 0.
  kwPageStructureAnalyzerKS fresh;
  EXPECT_EQ(fresh.SetParameter(28, 0), kStatusWrongObject);
  EXPECT_EQ(fresh.lineBreakThreshold, 20);
}

// The cache is emptied and the makers set to null first, because a word knowledge source still
// cached would satisfy the constructor. Each status is taken right after its construction, so the
// failure of the first object is not mistaken for a result of the second.
TEST_F(AnalyzerKSTest, ConstructionNeedsTheWordKnowledgeSources) {
  FreeKSCache();
  ResetKSState();
  RegisterKSMaker(kWordMakerId, nullptr);
  RegisterKSMaker(kWordMergerId, nullptr);
  kwPageStructureAnalyzerKS missing;
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  RegisterEmptyCharRecRR();
  RegisterWordKnowledgeSources();
  kwPageStructureAnalyzerKS made;
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
}

// Job types 0 to 4 have their own limits, rising from 35 to 90. Other values, negative ones
// included, fall back to 35.
TEST(BadRegionThresholdTest, ByJobType) {
  ResetRecognizerState();
  const int16_t want[] = {35, 45, 55, 70, 90, 35, 35, 35};
  for (int32_t job = 0; job < 8; ++job) EXPECT_EQ(BadRegionThresholdForJob(job), want[job]) << job;
  EXPECT_EQ(BadRegionThresholdForJob(-1), 35);
}

// The floor of 45 only lifts limits that are lower: job type 0 goes from 35 to 45, while type 2
// keeps its 55. An unknown job type first falls back to 35 and is then lifted as well.
TEST(BadRegionThresholdTest, APageReadFromHalfItsLinesIsHeldToAtLeastFortyFive) {
  ResetRecognizerState();
  struct Row {
    int32_t jobType;
    bool halfLines;
    int16_t want;
  } rows[] = {{0, false, 35}, {0, true, 45}, {1, true, 45}, {2, true, 55}, {3, true, 70},
              {4, true, 90},  {4, false, 90}, {-1, true, 45}};
  for (const Row& r : rows)
    EXPECT_EQ(BadRegionThresholdForPage(r.jobType, r.halfLines), r.want) << r.jobType << " " << r.halfLines;
}

// A region of ten lines, four of them read at a confidence of 40: 40 percent
// of its character points and of its word points are bad.
class HalfLinesRegionTest : public AnalyzerTest {
 protected:
  // The 40 percent lies between the limits 35 and 45, so the same region is rejected on a whole
  // page and kept on a standard fax. Changing the number of bad lines can push it past either
  // limit and make one of the two tests meaningless.
  kwRegion* FortyPercentBadRegion() {
    kwRegion* r = Region(kwRect(300, 800, 300, 2000));
    for (int16_t i = 0; i < 10; ++i) {
      // Lines are 30 high and start 50 apart, which leaves even gaps of 20 and no overlap between
      // them.
      const int16_t y = static_cast<int16_t>(300 + 50 * i);
      kwTextLine* line = Line(r, kwRect(y, static_cast<int16_t>(y + 30), 300, 2000));
      // The condition holds for i = 0, 1, 5 and 6, four lines out of ten. A weighted confidence of
      // at most 50 costs all 3 points of a word or character, and one above 90 costs none.
      Word(line, kwRect(y, static_cast<int16_t>(y + 30), 300, 1000), "sentence", i % 5 < 2 ? 40 : 95);
    }
    return r;
  }
};

// The run takes its limit from the job globals, so they are set before RunOnBBO. With 35 as the
// limit, 40 percent bad points turn the region into a picture.
TEST_F(HalfLinesRegionTest, APageOfWholeLinesRejectsTheRegion) {
  kwRegion* r = FortyPercentBadRegion();
  RecognitionJobGlobals().jobType = 0;
  RecognitionJobGlobals().halfLines = false;
  kwPageStructureAnalyzerKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(ks.badRegionThreshold, 35);
  EXPECT_EQ(r->GetType(), BBO_IMAGE_REGION);
}

// Only halfLines differs from the test before. The limit rises to 45, and 40 percent no longer
// reaches it.
TEST_F(HalfLinesRegionTest, AStandardFaxKeepsTheRegionAsText) {
  kwRegion* r = FortyPercentBadRegion();
  RecognitionJobGlobals().jobType = 0;
  RecognitionJobGlobals().halfLines = true;
  kwPageStructureAnalyzerKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(ks.badRegionThreshold, 45);
  EXPECT_EQ(r->GetType(), BBO_TEXT_REGION);
}

TEST_F(AnalyzerKSTest, RunOnlyOnAPageWithResolution) {
  kwPageStructureAnalyzerKS ks;
  kwRegion* r = Region(kwRect(0, 100, 0, 100));
  EXPECT_EQ(ks.RunOnBBO(r), kStatusWrongObject);
  EXPECT_EQ(ks.RunOnBBO(nullptr), kStatusWrongObject);
  // This object is a page, but it has been given no resolution, so it is refused with the same
  // status as a region or a null pointer.
  auto* bare = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 100, 0, 100));
  ASSERT_TRUE(TheBlackboard().AddRoot(bare));
  EXPECT_EQ(ks.RunOnBBO(bare), kStatusWrongObject);
}

// With a single text region there is nothing to regroup, so clean-up and logical structure are
// skipped although their switches are on. Region rejection still runs both times.
TEST_F(AnalyzerKSTest, OneTextRegionSkipsCleanUpAndLogicalStructure) {
  kwRegion* r = Region(kwRect(100, 200, 100, 1000));
  Word(Line(r, kwRect(100, 130, 100, 1000)), kwRect(100, 130, 100, 400), "word");
  kwPageStructureAnalyzerKS ks;
  RecognitionJobGlobals().jobType = 3;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(ks.stagesRun & (kStageCleanUp | kStageLogical), 0u);
  EXPECT_NE(ks.stagesRun & kStageRejectRegions, 0u);
  EXPECT_NE(ks.stagesRun & kStageRejectRegionsAgain, 0u);
  EXPECT_NE(ks.stagesRun & kStageIdealize, 0u);
  EXPECT_EQ(ks.badRegionThreshold, 70);
  // The limit belongs to the run and not to the object: the second run on the same analyzer
  // replaces 70 with 35.
  RecognitionJobGlobals().jobType = 7;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(ks.badRegionThreshold, 35);
  // Switched off, region rejection runs neither time.
  ks.SetParameter(kParamDoRejectBadTextRegion, 0);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  // The check also needs stagesRun to start from zero in each run, since the earlier runs had set
  // both bits.
  EXPECT_EQ(ks.stagesRun & (kStageRejectRegions | kStageRejectRegionsAgain), 0u);
  EXPECT_EQ(OfType(*page_, BBO_TEXT_REGION).size(), 1u);
}

// The text region without children turns into a picture during the run, which makes two image
// regions together with the emptied one. That count is what brings the re-retrieval stage into
// play.
TEST_F(AnalyzerKSTest, ChildlessTextRegionBecomesAnImageAndEmptiedRegionsGo) {
  kwRegion* bare = Region(kwRect(100, 200, 100, 300));
  kwRegion* emptied = Region(kwRect(400, 500, 100, 300), BBO_IMAGE_REGION);
  // An empty area is what marks a region for deletion; its position box still has its old edges.
  ASSERT_EQ(emptied->GetArea()->RemoveAll(), kStatusOk);
  kwPageStructureAnalyzerKS ks;
  ks.SetParameter(kParamDoIdealizeCoordinates, 0);
  // Two image regions and re-retrieval (mode 1) without BLOB_RETRIEVER: 9011, nothing deleted yet.
  EXPECT_EQ(ks.RunOnBBO(page_), kStatusNoMemory);
  EXPECT_NE(ks.stagesRun & kStageReRetrieve, 0u);
  EXPECT_EQ(OfType(*page_, BBO_IMAGE_REGION).size(), 2u);
  // Without consolidation the run gets past the failing stage and reaches the deletion of emptied
  // regions. The pointer emptied must not be used after that run.
  ks.SetParameter(kParamDoImageConsolidation, 0);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(bare->GetType(), BBO_IMAGE_REGION);
  EXPECT_EQ(OfType(*page_, BBO_IMAGE_REGION), (std::vector<kwBBO*>{bare}));
}

// Rectangles are given as top, bottom, left, right. The lines cover 100 to 130 and 150 to 180 down
// the page and 50 to 500 and 60 to 700 across, so region box and area both shrink to 100, 180, 50,
// 700. The picture at 300 to 400 becomes a child of the page and does not stretch the box.
TEST_F(AnalyzerKSTest, NormalizeLiftsImagesAndFitsLines) {
  kwRegion* r = Region(kwRect(0, 1000, 0, 1000));
  kwTextLine* a = Line(r, kwRect(100, 130, 50, 500));
  kwTextLine* b = Line(r, kwRect(150, 180, 60, 700));
  kwRegion* picture = Region(kwRect(300, 400, 0, 1000), BBO_IMAGE_REGION, r);
  kwPageStructureAnalyzerKS ks;
  ks.SetPage(page_, 300, 300);
  ASSERT_EQ(ks.NormalizeRegions(), kStatusOk);
  EXPECT_TRUE(r->Position().SameEdges(kwRect(100, 180, 50, 700)));
  EXPECT_EQ(Members(r->GetChildren()), (std::vector<kwBBO*>{a, b}));
  EXPECT_EQ(picture->GetParent(), page_);
  EXPECT_TRUE(r->GetArea()->GetBox().SameEdges(kwRect(100, 180, 50, 700)));
}

// Words of a line at the given left edges, 20 wide each.
kwTextLine* SpacedLine(AnalyzerTest& t, kwBBO* region, const std::vector<int16_t>& lefts) {
  // The line box runs from the first left edge to the end of the last word, so the edges must be
  // in ascending order and the vector must not be empty.
  kwTextLine* l = t.Line(region, kwRect(100, 130, lefts.front(), static_cast<int16_t>(lefts.back() + 20)));
  for (int16_t x : lefts) t.Word(l, kwRect(100, 130, x, static_cast<int16_t>(x + 20)), "ab");
  return l;
}

// The limit is the mean gap times the threshold in whole tens. Threshold 20 allows twice the mean,
// so a gap of 25 stays under 30, while threshold 9 gives a factor of 0 and any positive gap breaks
// the line.
TEST_F(AnalyzerKSTest, SnapTextLinesBreaksAtWideGaps) {
  struct Row {
    std::vector<int16_t> lefts;
    int16_t threshold;
    size_t lines;
  } rows[] = {
      {{0, 500}, 20, 1},                 // two words never break
      {{0, 30, 60, 105}, 20, 1},         // gaps 10, 10, 25: mean 15, limit 30
      {{0, 30, 60, 105}, 9, 4},          // limit 0: every gap breaks
      {{0, 30, 60, 150}, 20, 2},         // gap 70 > 2 x mean 33
      {{0, 15, 30, 45}, 9, 1},           // touching words (gap 0 - 5) never break
  };
  for (const Row& row : rows) {
    kwRegion* r = Region(kwRect(0, 1000, 0, 2000));
    if (row.lefts == std::vector<int16_t>{0, 15, 30, 45}) {
      kwTextLine* l = Line(r, kwRect(100, 130, 0, 65));
      for (int16_t x : row.lefts) Word(l, kwRect(100, 130, x, static_cast<int16_t>(x + 20)), "ab");
    } else {
      SpacedLine(*this, r, row.lefts);
    }
    kwPageStructureAnalyzerKS ks;
    ASSERT_EQ(ks.SetParameter(kParamLineBreakThreshold, row.threshold), kStatusOk);
    ks.SetPage(page_, 300, 300);
    ASSERT_EQ(ks.MakeWorkLists(), kStatusOk);
    // The region is listed by hand instead of through FillWorkLists, because the regions of
    // earlier rows are still on the page and would be processed again.
    ks.textList->Add(*r);
    ASSERT_EQ(ks.SnapTextLines(), kStatusOk);
    EXPECT_EQ(OfType(*r, BBO_TEXT_LINE).size(), row.lines) << row.lefts.size() << " t" << row.threshold;
    // Breaking a line must only redistribute its words, so the total over the resulting lines has
    // to equal the number put in.
    size_t words = 0;
    for (kwBBO* l : OfType(*r, BBO_TEXT_LINE)) words += l->GetChildren().Count();
    EXPECT_EQ(words, row.lefts.size());
    ks.FreeWorkLists();
  }
}

// The first rows sit on both sides of rule d. With weights 80 + 20, five times 39 is 195, below
// twice 100, and the line is kept; five times 40 is 200, no longer below, so rule f decides. The
// letters also give the order, which matters because the first matching rule settles the line.
TEST(RejectLineRulesTest, TopLineAtBadnessThirtyNineAndForty) {
  ResetRecognizerState();
  struct Row {
    bool edge, tall, nearImage, overlap;
    int16_t charBad, charWeight, wordBad, wordWeight;
    bool unread, reject;
  } rows[] = {
      {true, false, false, false, 39, 80, 0, 20, false, false},  // d: 195 < 200 keeps
      {true, false, false, false, 40, 80, 0, 20, false, false},  // f: edge without image keeps
      {true, false, true, false, 40, 80, 0, 20, false, true},    // f: edge near an image goes
      {true, false, true, false, 39, 80, 0, 20, false, false},   // d before f
      {false, true, false, false, 0, 60, 3, 3, false, false},    // good tall middle line stays
      {false, true, false, false, 0, 60, 3, 3, true, true},      // a: one wholly bad unread word
      {true, true, false, false, 50, 80, 0, 20, false, true},    // e: edge and tall
      {false, false, true, false, 51, 80, 0, 20, false, true},   // g: more than half bad near an image
      {false, false, true, false, 49, 80, 0, 20, false, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(RejectLineByRules(r.edge, r.tall, r.nearImage, r.overlap, r.charBad, r.charWeight, r.wordBad,
                                r.wordWeight, r.unread),
              r.reject)
        << r.edge << r.tall << r.nearImage << " " << r.charBad;
}

// Character and word badness are held to separate limits. In the third row 240 of 600 character
// points is 40 percent and passes at 70, but 136 of 150 word points is 90.7 percent and exceeds
// the word limit of 90.
TEST(RejectRegionRulesTest, QualityThresholds) {
  ResetRecognizerState();
  struct Row {
    int16_t threshold, charBad, charWeight, wordBad, wordWeight;
    bool noMetrics;
    int32_t verdict;
  } rows[] = {
      {35, 240, 600, 0, 150, false, 1},   // 40 percent bad: rejected at 35
      {70, 240, 600, 0, 150, false, 0},   // kept at 70
      {70, 240, 600, 136, 150, false, 1}, // word badness above 90 percent
      {35, 110, 600, 0, 150, true, 1},    // unset means halve 35 to 17: 18 percent goes
      {35, 100, 600, 0, 150, true, 0},    // 16.7 percent stays
      {35, 0, 0, 0, 3, false, 1},         // nothing recognized
      {35, 28, 30, 0, 3, false, 1},       // more than 90 percent bad
      {35, 0, 27, 0, 9, false, -1},       // small and good: the shape rules decide
      {35, 27, 27, 0, 9, false, 1},       // small, bad x 2 > total
  };
  for (const Row& r : rows)
    EXPECT_EQ(RejectRegionByQuality(r.threshold, 90, r.charBad, r.charWeight, r.wordBad, r.wordWeight, r.noMetrics),
              r.verdict)
        << r.threshold << " " << r.charBad << "/" << r.charWeight;
}

TEST_F(AnalyzerKSTest, RejectBadTextRegionsStage) {
  // A thin upright stroke of good characters (rule c) and a page-edge speck go; good text stays.
  kwRegion* text = Region(kwRect(1000, 1200, 500, 1500));
  for (int16_t y = 1000; y < 1200; y = static_cast<int16_t>(y + 50))
    Word(Line(text, kwRect(y, static_cast<int16_t>(y + 30), 500, 1500)), kwRect(y, static_cast<int16_t>(y + 30), 500, 1500),
         "sentence");
  kwRegion* stroke = Region(kwRect(1500, 1750, 600, 625));
  Word(Line(stroke, kwRect(1500, 1750, 600, 625)), kwRect(1500, 1750, 600, 625), "l");
  kwRegion* speck = Region(kwRect(0, 8, 0, 8));
  // The line's area is 8 x 8 = 64, above the 15 up to which CountQualityPoints scores a line as a
  // speck without looking inside, so the confidence of 30 is what counts here.
  Word(Line(speck, kwRect(0, 8, 0, 8)), kwRect(0, 8, 0, 8), ".", 30);
  kwPageStructureAnalyzerKS ks;
  ks.SetPage(page_, 300, 300);
  ASSERT_EQ(ks.MakeWorkLists(), kStatusOk);
  // The lists must exist before they are filled, and the regions must be on the page by then. A
  // rejected region has to leave textList and turn up in imageList, hence the count of 2 below.
  ks.FillWorkLists();
  ASSERT_EQ(ks.RejectBadTextRegions(), kStatusOk);
  EXPECT_EQ(Members(*ks.textList), (std::vector<kwBBO*>{text}));
  EXPECT_EQ(stroke->GetType(), BBO_IMAGE_REGION);
  EXPECT_EQ(speck->GetType(), BBO_IMAGE_REGION);
  EXPECT_EQ(ks.imageList->Count(), 2);
  ks.FreeWorkLists();
}

}  // namespace
