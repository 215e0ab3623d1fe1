// The oracle fakes on a blackboard page made in the test, from a truth
// written in the test: what they make of it, and the truths they refuse.
#include "recognizer/testks/oracle/oracle.h"

#include <string>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

// One page at 300 by 200 dpi: a region of one line of "Hi" and "y\xE9s" (cp1252).
const char* const kTruth = R"({"dpi": 300, "pages": [{"number": 1, "regions": [
 {"kind": "text", "box": [100, 50, 400, 90], "lines": [
  {"box": [100, 50, 400, 90], "baseline": 81, "words": [
   {"text": "Hi", "box": [100, 50, 160, 81], "chars": [
     {"text": "H", "code": 72, "box": [100, 50, 130, 81]}, {"text": "i", "code": 105, "box": [140, 50, 160, 81]}]},
   {"text": "yes", "box": [200, 60, 400, 90], "chars": [
     {"text": "y", "code": 121, "box": [200, 60, 250, 90]}, {"text": "e", "code": 233, "box": [260, 60, 300, 81]},
     {"text": "s", "code": 115, "box": [310, 60, 400, 81]}]}]}]}]}]})";

// Gives each test a blackboard with one page and a job whose input is page.tif in the test's home
// folder, so a test chooses the truth by writing page.truth.json there. No image file is written:
// the oracle needs only the path, and the page's bitmap is made in memory.
class OracleTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    ASSERT_EQ(AddFileTableEntry(2, "*.tif;", "TIFF", -1), kStatusOk);
    ASSERT_EQ(BStartup(), kStatusOk);
    ASSERT_EQ(BCreate(1000, 1000, 1, &scan_), kStatusOk);
    // The two resolutions differ so that a mix-up of the axes shows in the expected rectangles.
    ASSERT_EQ(BSetXRes(scan_, 300), kStatusOk);
    ASSERT_EQ(BSetYRes(scan_, 200), kStatusOk);
    PoolState& pools = PoolGlobals();
    ASSERT_EQ(CreatePool(&pools.bboPool), kStatusOk);
    // One pool serves for blackboard objects and results alike; it must exist before the page is
    // made from it.
    pools.ksPool = pools.lastPool = pools.bboPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    page_ = new (pools.bboPool) kwPageBBO(BBO_PAGE, kwRect(0, 1000, 0, 1000));
    page_->SetResolution(scan_, kScannedImage);
    ASSERT_TRUE(TheBlackboard().AddRoot(page_));
    job_ = new kwJobInfo();
    ASSERT_EQ(job_->inputPage.fileSpec.SetFromPath(home_.At("page.tif").c_str(), -1), kStatusOk);
    // RunOracle reaches the input path through this global, so it must be set before any oracle
    // runs.
    RecognitionJobGlobals().job = job_;
  }
  void TearDown() override {
    // The blackboard is cleared while the pools and bitmaps its objects use are still there, and
    // the global lets go of the job before the job is deleted.
    TheBlackboard().Clear();
    RecognitionJobGlobals().job = nullptr;
    delete job_;
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  // The count is an EXPECT, which does not stop the test; callers that need a certain type check
  // the cast themselves.
  static kwBBO* Only(kwBBO* parent) {
    EXPECT_EQ(parent->GetChildren().Count(), 1);
    return parent->GetChildren().ItemAt(0);
  }

  BitmapHandle scan_ = 0;
  kwPageBBO* page_ = nullptr;
  kwJobInfo* job_ = nullptr;
};

// Runs the three kinds in their order, each on what the one before it made, and checks pixel
// positions and document units at every level.
TEST_F(OracleTest, MakesTheTruthsObjects) {
  home_.Write("page.truth.json", kTruth);
  ASSERT_EQ(RunOracle(OracleKind::kRegions, page_, 2), kStatusOk);
  auto* region = dynamic_cast<kwRegion*>(Only(page_));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->GetType(), BBO_TEXT_REGION);
  // The region's position is the truth's box [100, 50, 400, 90] unchanged in pixels, reordered as
  // top, bottom, left, right.
  EXPECT_TRUE(region->Position().SameEdges(kwRect(50, 90, 100, 400)));
  // 1200 / 300 across, 1200 / 200 down.
  EXPECT_TRUE(region->GetLocationRect().SameEdges(kwRect(300, 540, 400, 1600)));
  ASSERT_EQ(RunOracle(OracleKind::kLines, region, 7), kStatusOk);
  auto* line = dynamic_cast<kwTextLine*>(Only(region));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->BaseLine(), 81);
  // Down the page a pixel is 1200 / 200 = 6 units, and 81 x 6 = 486.
  EXPECT_EQ(line->GetBaselineUnits(), 486);
  ASSERT_EQ(RunOracle(OracleKind::kWords, line, 20), kStatusOk);
  ASSERT_EQ(line->GetChildren().Count(), 2);
  struct Want {
    const char* text;
    kwRect position, place;
    int32_t chars;
  } want[] = {{"Hi", kwRect(50, 81, 100, 160), kwRect(300, 486, 400, 640), 2},
              {"y\xE9s", kwRect(60, 90, 200, 400), kwRect(360, 540, 800, 1600), 3}};
  for (int i = 0; i < 2; ++i) {
    auto* word = dynamic_cast<KW_WORD*>(line->GetChildren().ItemAt(i));
    ASSERT_NE(word, nullptr);
    EXPECT_TRUE(word->Position().SameEdges(want[i].position)) << i;
    EXPECT_TRUE(word->extent.SameEdges(want[i].place)) << i;
    auto* result = dynamic_cast<kwWordResult*>(word->FirstKSEntry());
    ASSERT_NE(result, nullptr);
    // The second word shows that the text comes from the codes: the truth's "text" says "yes", but
    // code 233 puts the byte E9 in the middle.
    EXPECT_STREQ(result->GetString().GetText(), want[i].text);
    EXPECT_EQ(result->GetKSId(), 20);
    // No confidence was set for id 20, so the word gets the oracle's fixed 99.
    EXPECT_EQ(result->GetConfidence(), 99);
    EXPECT_TRUE(result->GetWordSpells());
    EXPECT_EQ(word->CountChildrenOfType(BBO_CHAR), want[i].chars);
  }
  // Objects the truth does not hold get nothing; nor do objects of other types.
  kwRegion* other = new (PoolGlobals().bboPool) kwRegion(BBO_TEXT_REGION, kwRect(500, 600, 100, 400));
  ASSERT_TRUE(TheBlackboard().AddChild(other, page_));
  // No region of the truth has this box, so the run succeeds and adds nothing.
  EXPECT_EQ(RunOracle(OracleKind::kLines, other, 7), kStatusOk);
  // A region is the wrong type for the word oracle, which likewise succeeds; the region keeps the
  // single line it had.
  EXPECT_EQ(RunOracle(OracleKind::kWords, region, 20), kStatusOk);
  EXPECT_EQ(other->GetChildren().Count(), 0);
  EXPECT_EQ(region->GetChildren().Count(), 1);
}

// The table holds truths refused before a region is attached; the steps after it use truths that
// are refused only at the words or the lines.
TEST_F(OracleTest, TruthsThatCannotBeReadGiveAStatus) {
  std::string good = kTruth;
  // Replaces the first occurrence only, which for the box patterns is the region's box, as it
  // stands before the line's. The EXPECT reports a pattern that no longer occurs in kTruth.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string truth;  // none: no file
    OracleKind kind;
    Status status;
  } cases[] = {
      {"no truth file", "", OracleKind::kRegions, kStatusMissing},
      {"not JSON", "{\"dpi\": 300, \"pages\": [", OracleKind::kRegions, kStatusBadFormat},
      {"an array", "[1, 2]", OracleKind::kRegions, kStatusBadFormat},
      {"no dpi", with("\"dpi\": 300, ", ""), OracleKind::kRegions, kStatusBadFormat},
      {"a page the truth lacks", with("\"pages\": [", "\"pages\": [] , \"x\": ["), OracleKind::kRegions,
       kStatusBadFormat},
      {"a box of three", with("\"box\": [100, 50, 400, 90], \"lines\"", "\"box\": [100, 50, 400], \"lines\""),
       OracleKind::kRegions, kStatusBadFormat},
      {"a box off the page", with("[100, 50, 400, 90], \"lines\"", "[100, 50, 40000, 90], \"lines\""),
       OracleKind::kRegions, kStatusBadFormat},
  };
  // All cases share one file name, so each also relies on ReadTruth noticing that the file has
  // changed or gone.
  for (const Case& c : cases) {
    if (c.truth.empty())
      std::remove(home_.At("page.truth.json").c_str());
    else
      home_.Write("page.truth.json", c.truth);
    EXPECT_EQ(RunOracle(c.kind, page_, 2), c.status) << c.name;
    // The page must stay empty in every case; in the two box cases the bad box belongs to the
    // first region, so nothing was attached before it.
    EXPECT_EQ(page_->GetChildren().Count(), 0) << c.name;
  }
  // A word's character without its code, a line without its baseline.
  home_.Write("page.truth.json", with("\"code\": 105, ", ""));
  // Regions and lines are still made from this truth, because only the word step looks at the
  // characters' codes.
  ASSERT_EQ(RunOracle(OracleKind::kRegions, page_, 2), kStatusOk);
  kwBBO* region = Only(page_);
  ASSERT_EQ(RunOracle(OracleKind::kLines, region, 7), kStatusOk);
  EXPECT_EQ(RunOracle(OracleKind::kWords, Only(region), 20), kStatusBadFormat);
  home_.Write("page.truth.json", with("\"baseline\": 81, ", ""));
  // The region kept its position, so it is found in the new truth as well, and the line's missing
  // baseline is what fails.
  EXPECT_EQ(RunOracle(OracleKind::kLines, region, 7), kStatusBadFormat);
  // Outside a job.
  RecognitionJobGlobals().job = nullptr;
  // The job is looked up before the file, so the truth on disk plays no part in this status.
  EXPECT_EQ(RunOracle(OracleKind::kRegions, page_, 2), kStatusWrongObject);
}

// Goes the way of the command line texts: the argument names an id, the id's maker builds the
// oracle, and running it must give what a direct RunOracle gives.
TEST_F(OracleTest, RegisteredThroughTheFakeTexts) {
  home_.Write("page.truth.json", kTruth);
  AddOracleFakes();
  // A text that starts like an oracle's but matches none of them is refused.
  EXPECT_FALSE(RegisterFakeKSArgument("REGION_FINDER=oracle-pages"));
  ASSERT_TRUE(RegisterFakeKSArgument("REGION_FINDER=oracle-regions"));
  ASSERT_TRUE(RegisterFakeKSArgument("TEXT_LINE_FINDER=oracle-lines"));
  ASSERT_TRUE(RegisterFakeKSArgument("WORD_MAKER=oracle-words"));
  auto run = [](const char* name, kwBBO* on) {
    kwKS* ks = GetKS(FindIdByName(kKSNames, name));
    // A missing knowledge source is reported by name, and the lambda then returns an error status
    // instead of using the null pointer.
    EXPECT_NE(ks, nullptr) << name;
    return ks ? ks->RunOnBBO(on) : kStatusWrongObject;
  };
  ASSERT_EQ(run("REGION_FINDER", page_), kStatusOk);
  kwBBO* region = Only(page_);
  ASSERT_EQ(run("TEXT_LINE_FINDER", region), kStatusOk);
  kwBBO* line = Only(region);
  ASSERT_EQ(run("WORD_MAKER", line), kStatusOk);
  ASSERT_EQ(line->GetChildren().Count(), 2);
  auto* result = dynamic_cast<kwWordResult*>(line->GetChildren().ItemAt(1)->FirstKSEntry());
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result->GetString().GetText(), "y\xE9s");
  // The oracle passes its own id on to the results it makes, so the word's result carries the id
  // it was registered under.
  EXPECT_EQ(result->GetKSId(), FindIdByName(kKSNames, "WORD_MAKER"));
}

// The cases cover an extension in either letter case, a dot only in the folder name, a hidden file
// whose leading dot stays, and a name with two dots that loses only the last part.
TEST(OracleTruthPathTest, BesideTheImage) {
  struct Case {
    const char* image;
    const char* truth;
  } cases[] = {{"/a/page.tif", "/a/page.truth.json"},   {"/a/page.TIFF", "/a/page.truth.json"},
               {"/a.b/page", "/a.b/page.truth.json"},   {"/a/.hidden", "/a/.hidden.truth.json"},
               {"page.2.tif", "page.2.truth.json"}};
  for (const Case& c : cases) {
    char out[256];
    OracleTruthPath(c.image, out, sizeof out);
    EXPECT_STREQ(out, c.truth) << c.image;
  }
}

}  // namespace
