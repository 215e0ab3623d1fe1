// The line analysis on the graded pages of the build: after PREPARE_PAGE, a
// block over the page's ink, inserted as the engine inserts its first
// block, finds every line of the page's truth where the truth has it.
#include <algorithm>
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
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/steptables.h"

namespace {
namespace QUOR_UNITY_ID {

// A line's top and its baseline, in pixels: a line peak's body runs from
// the top of its tall letters to the baseline (the descenders below it
// hold too little ink to count).
struct TruthLine {
  double top, baseline;
};

// Without QUOR_BUILD_DIR the folder is taken relative to the directory the test runs in.
std::string PagesFolder() {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  return std::string(build ? build : "build") + "/pages";
}

// Gathers the lines of all regions of the first page into one list. A missing or malformed file
// makes the parser throw.
std::vector<TruthLine> TruthLines(const std::string& path) {
  std::ifstream in(path);
  nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<TruthLine> lines;
  for (const auto& region : truth["pages"][0]["regions"])
    for (const auto& line : region["lines"])
      lines.push_back({line["box"][1].get<double>(), line["baseline"].get<double>()});
  // The test pairs found and true lines by index, so the truth must run from top to bottom as the
  // entries do.
  std::sort(lines.begin(), lines.end(), [](const TruthLine& a, const TruthLine& b) { return a.top < b.top; });
  return lines;
}

class LinePagesTest : public PrepTest {
 protected:
  // Blocks can be left in the lists when an ASSERT leaves the test early. They are deleted before
  // the engine is freed, with next read before its block goes.
  void TearDown() override {
    for (kwLayoutBlock** list : {PendingList(), DoneList()})
      while (*list) {
        kwLayoutBlock* next = (*list)->next;
        PoolDelete(*list);
        *list = next;
      }
    FreeEngine();
    PrepTest::TearDown();
  }
};

TEST_F(LinePagesTest, OneTextLineEntryPerTruthLine) {
  for (const char* name : {"text-300", "text-200", "text-8pt"}) {
    const std::string stem = PagesFolder() + "/" + name;
    // The skip leaves the whole test, so pages later in the list are not tried either.
    if (!std::ifstream(stem + ".tif")) GTEST_SKIP() << "the pages target makes " << stem << ".tif";
    const std::vector<TruthLine> truth = TruthLines(stem + ".truth.json");
    ASSERT_FALSE(truth.empty()) << name;
    BitmapHandle image = Open(stem + ".tif");
    kwPageBBO* page = Page(image);
    KW_PreparingPage ks;
    ASSERT_EQ(ks.RunOnBBO(page), kStatusOk) << name;
    kwPageRaster* raster = page->BlackRaster();
    ASSERT_NE(raster, nullptr) << name;
    // The raster's factor converts page pixels to cell rows: with a factor of 3, pixel 300 is row
    // 100.
    const double f = raster->factor;

    ResetEngineState();
    ASSERT_EQ(AllocateEngine(), 3) << name;
    ASSERT_EQ(SetupEnginePage(raster), 3) << name;
    // Comes after SetupEnginePage because it reads the page slope from the engine state.
    PrepareTransformTables(0, RegionEngine().pageSlope);
    // The content box: the ink of a block over the whole raster.
    kwLayoutBlock* whole = new (PoolGlobals().ksPool) kwLayoutBlock();
    ASSERT_EQ(whole->area->AddEdges(0, static_cast<int16_t>(raster->cellRows - 1), 0,
                                    static_cast<int16_t>(raster->cellColumns - 1)),
              kStatusOk);
    kwRect ink;
    FindBlockInkExtent(whole, &ink);
    PoolDelete(whole);
    // The ink box is measured with a throwaway block and set before InsertBlock analyses the real
    // one.
    RegionEngine().inkBox = ink;
    kwLayoutBlock* block = new (PoolGlobals().ksPool) kwLayoutBlock();
    ASSERT_EQ(block->area->AddCopy(ink), kStatusOk);
    ASSERT_EQ(InsertBlock(PendingList(), block, 15, 0, 0, false), 3) << name;
    ASSERT_EQ(*PendingList(), block) << name;

    std::vector<const ProfilePeak*> lines;
    // Parts carry 'P', so a line made of several entries is counted once.
    for (int32_t i = 0; i < block->lineCount; ++i)
      if (block->lines[i].kind == 0 && block->lines[i].letter == 'G') lines.push_back(&block->lines[i]);
    EXPECT_EQ(lines.size(), truth.size()) << name;
    // Entry rows count from the top of the block, so its position is added before comparing with
    // the page.
    const int32_t origin = block->box.top;
    double heights = 0;
    for (size_t k = 0; k < truth.size() && k < lines.size(); ++k) {
      // The last row of a line lies just above the baseline, hence the 1 taken off. The height
      // below needs no such step: top 300 and baseline 330 at factor 3 make 10 rows.
      const double top = truth[k].top / f, bottom = (truth[k].baseline - 1) / f;
      heights += (truth[k].baseline - truth[k].top) / f;
      EXPECT_LE(std::abs(origin + lines[k]->bodyStart - top), 1.0)
          << name << " line " << k << ": rows " << origin + lines[k]->bodyStart << ".." << origin + lines[k]->bodyEnd
          << ", truth " << top << ".." << bottom;
      EXPECT_LE(std::abs(origin + lines[k]->bodyEnd - bottom), 1.0)
          << name << " line " << k << ": rows " << origin + lines[k]->bodyStart << ".." << origin + lines[k]->bodyEnd
          << ", truth " << top << ".." << bottom;
    }
    EXPECT_LE(std::abs(block->textHeight - heights / static_cast<double>(truth.size())), 1.0)
        << name << ": line height " << block->textHeight;
    EXPECT_EQ(block->lineClass, 3) << name;

    // The next page starts from a reset engine, so blocks, engine and page are released within the
    // loop too.
    for (kwLayoutBlock** list : {PendingList(), DoneList()})
      while (*list) {
        kwLayoutBlock* next = (*list)->next;
        PoolDelete(*list);
        *list = next;
      }
    FreeEngine();
    delete page_;
    // Cleared because the fixture outlives this turn of the loop and must not keep a pointer to a
    // deleted page.
    page_ = nullptr;
    BFreeAll(0);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
