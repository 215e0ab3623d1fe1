// The rule candidates of the graded pages with column rules (three ruled
// columns; two columns between a heading and a table): after PREPARE_PAGE,
// the cross rules found by strips in a block over the page's ink, with the
// engine's cross-peak judgement, run along the truth's column rules within
// one cell, one candidate a rule. Across the rule a candidate's outer range holds the rule's cells
// and the margin it was widened by (the white cell beside the peak, and one
// more where the clear span allows), two cells at most on either side.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/prepfixture.h"
#include "recognizer/layout/pageprep/preparepage.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginedriver.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/regionfind/ruletables.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/regionfind/stripsplit.h"

namespace {
namespace QUOR_UNITY_ID {

std::string PagesFolder() {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  return std::string(build ? build : "build") + "/pages";
}

struct TruthRule {
  double left, top, right, bottom;
};

class RulePagesTest : public PrepTest {
 protected:
  void TearDown() override {
    FreeStripSplitters();
    FreeRuleTables();
    DestroyBlockList(PendingList());
    DestroyBlockList(DoneList());
    FreeEngine();
    PrepTest::TearDown();
  }
};

class RulePagesOf : public RulePagesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RulePagesOf, CrossRulesLieOnTheColumnRules) {
  const std::string stem = PagesFolder() + "/" + GetParam();
  if (!std::ifstream(stem + ".tif")) GTEST_SKIP() << "the pages target makes " << stem << ".tif";
  std::ifstream in(stem + ".truth.json");
  const nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<TruthRule> rules;
  for (const auto& r : truth["pages"][0]["rules"])
    if (r["kind"] == "column")
      rules.push_back({r["box"][0].get<double>(), r["box"][1].get<double>(), r["box"][2].get<double>(),
                       r["box"][3].get<double>()});
  ASSERT_FALSE(rules.empty());
  BitmapHandle image = Open(stem + ".tif");
  kwPageBBO* page = Page(image);
  KW_PreparingPage ks;
  ASSERT_EQ(ks.RunOnBBO(page), kStatusOk);
  kwPageRaster* raster = page->BlackRaster();
  ASSERT_NE(raster, nullptr);
  const double f = raster->factor;

  ResetEngineState();
  RegisterLayoutEngineHooks();
  ASSERT_EQ(AllocateEngine(), 3);
  ASSERT_EQ(SetupEnginePage(raster), 3);
  ASSERT_EQ(AllocateRuleTables(), 3);
  PrepareTransformTables(0, RegionEngine().pageSlope);
  kwLayoutBlock* page_block = nullptr;
  ASSERT_EQ(CreatePageBlock(&page_block), 3);
  ASSERT_EQ(InsertBlock(PendingList(), page_block, 15, 15, 0, false), 3);
  ASSERT_EQ(BuildStripSplitters(page_block), 3);
  ASSERT_EQ(CollectRuleCandidates(page_block, kCrossRules), 3);

  const RuleCandidate* t = RuleTable(kCrossRules);
  std::vector<const RuleCandidate*> live;
  for (int32_t i = 0; i < RuleCount(kCrossRules); ++i)
    if (t[i].live && !t[i].deleted) live.push_back(&t[i]);
  ASSERT_EQ(live.size(), rules.size());
  for (const TruthRule& r : rules) {
    const double low = r.left / f, high = (r.right - 1) / f, top = r.top / f, bottom = (r.bottom - 1) / f;
    const RuleCandidate* best = nullptr;
    for (const RuleCandidate* c : live)
      if (!best || std::abs(c->outerLow - low) < std::abs(best->outerLow - low)) best = c;
    const double lowCell = std::floor(low), highCell = std::floor(high);
    EXPECT_LE(best->outerLow, lowCell) << "rule at " << r.left;
    EXPECT_GE(best->outerLow, lowCell - 2) << "rule at " << r.left;
    EXPECT_GE(best->outerHigh, highCell) << "rule at " << r.left;
    EXPECT_LE(best->outerHigh, highCell + 2) << "rule at " << r.left;
    EXPECT_LE(std::abs(best->start - top), 1.0) << "rule at " << r.left << " starts " << best->start;
    EXPECT_LE(std::abs(best->end - bottom), 1.0) << "rule at " << r.left << " ends " << best->end;
    EXPECT_NE(best->area, nullptr);
  }
  delete page_;
  page_ = nullptr;
  BFreeAll(0);
}

INSTANTIATE_TEST_SUITE_P(ColumnRules, RulePagesOf, ::testing::Values("cols3-rules", "mixed"));

}  // namespace QUOR_UNITY_ID
}  // namespace
