// The column gutters, the reading order and the gap separator search on
// the graded column pages of the build, after PREPARE_PAGE and with the
// engine's line analysis: blocks made from the page's truth regions (and
// rules) give gutters between the columns and are read column by column; a
// block over the page's ink, cut into strips, gives gap separators between
// the columns and none across the text.
#include <algorithm>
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
#include "recognizer/layout/structure/gutters.h"
#include "recognizer/layout/structure/readingorder.h"
#include "recognizer/layout/structure/separators.h"

namespace {

std::string PagesFolder() {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  return std::string(build ? build : "build") + "/pages";
}

struct TruthBoxes {
  std::vector<kwRect> text, rules;  // in pixels
};

TruthBoxes ReadTruth(const std::string& path) {
  std::ifstream in(path);
  nlohmann::json truth = nlohmann::json::parse(in);
  TruthBoxes t;
  const auto& page = truth["pages"][0];
  for (const auto& region : page["regions"]) {
    if (region["kind"] != "text") continue;
    const auto& b = region["box"];
    t.text.push_back(kwRect(int16_t(b[1].get<int>()), int16_t(b[3].get<int>()), int16_t(b[0].get<int>()),
                            int16_t(b[2].get<int>())));
  }
  for (const auto& rule : page["rules"]) {
    const auto& b = rule["box"];
    t.rules.push_back(kwRect(int16_t(b[1].get<int>()), int16_t(b[3].get<int>()), int16_t(b[0].get<int>()),
                             int16_t(b[2].get<int>())));
  }
  return t;
}

kwRect ToCells(const kwRect& r, int32_t f) {
  return kwRect(int16_t(r.top / f), int16_t(r.bottom / f), int16_t(r.left / f), int16_t(r.right / f));
}

bool Overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 <= b1 && b0 <= a1; }

class ColumnPagesTest : public PrepTest {
 protected:
  void TearDown() override {
    Drop();
    FreeEngine();
    PrepTest::TearDown();
  }
  static void Drop() {
    for (kwLayoutBlock** list : {PendingList(), DoneList()})
      while (*list) {
        kwLayoutBlock* next = (*list)->next;
        PoolDelete(*list);
        *list = next;
      }
  }
};

TEST_F(ColumnPagesTest, GuttersOrderAndSeparatorsBetweenTheColumns) {
  // On cols2-wide the white between the columns is wider than a quarter of
  // its height: too short for a gutter or a gap separator of that width.
  // On cols3-rules the rules fill the white; the rules give the gutters,
  // and the separators there are the ruling lines, not gaps.
  const struct {
    const char* name;
    bool gutters, gapSeparators;
  } pages[] = {{"cols2", true, true}, {"cols2-wide", false, false}, {"cols3-rules", true, false}};
  for (const auto& p : pages) {
    const char* name = p.name;
    const std::string stem = PagesFolder() + "/" + name;
    if (!std::ifstream(stem + ".tif")) GTEST_SKIP() << "the pages target makes " << stem << ".tif";
    const TruthBoxes truth = ReadTruth(stem + ".truth.json");
    ASSERT_GE(truth.text.size(), 2u) << name;
    BitmapHandle image = Open(stem + ".tif");
    kwPageBBO* page = Page(image);
    KW_PreparingPage ks;
    ASSERT_EQ(ks.RunOnBBO(page), kStatusOk) << name;
    kwPageRaster* raster = page->BlackRaster();
    ASSERT_NE(raster, nullptr) << name;
    const int32_t f = raster->factor;
    ResetEngineState();
    ASSERT_EQ(AllocateEngine(), 3) << name;
    ASSERT_EQ(SetupEnginePage(raster), 3) << name;
    PrepareTransformTables(0, RegionEngine().pageSlope);
    kwLayoutRoutineState& s = LayoutRoutines();
    s.typicalTextHeight = RegionEngine().typicalTextHeight;
    ASSERT_GT(s.typicalTextHeight, 0) << name;

    // The truth columns (in cells), left to right.
    std::vector<kwRect> columns;
    for (const kwRect& r : truth.text) columns.push_back(ToCells(r, f));
    std::sort(columns.begin(), columns.end(), [](const kwRect& a, const kwRect& b) { return a.left < b.left; });

    // Gutters and reading order from blocks of the truth.
    kwLayoutBlock** tail = DoneList();
    for (const kwRect& c : columns) {
      auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
      ASSERT_EQ(kwLayoutBlock::AddRect(b, c), kStatusOk);
      kwLayoutBlock::AdjustPercent(b, 3, 100);
      MeasureBlockExtent(b, false);
      *tail = b;
      tail = &b->next;
    }
    for (const kwRect& r : truth.rules) {
      auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
      ASSERT_EQ(kwLayoutBlock::AddRect(b, ToCells(r, f)), kStatusOk);
      kwLayoutBlock::AdjustPercent(b, 8, 100);
      MeasureBlockExtent(b, false);
      *tail = b;
      tail = &b->next;
    }
    ASSERT_EQ(ColumnGutterPass(), 3) << name;
    EXPECT_EQ(s.gutterCount, p.gutters ? static_cast<int16_t>(columns.size() - 1) : 0) << name;
    for (int16_t k = 0; k < s.gutterCount; ++k) {
      const Gutter& g = s.gutters[k];
      for (const kwRect& c : columns)
        EXPECT_FALSE(Overlap(g.narrowLeft, g.narrowRight, c.left, c.right) &&
                     Overlap(g.rect.top, g.rect.bottom, c.top, c.bottom))
            << name << ": gutter " << g.narrowLeft << ".." << g.narrowRight << " crosses a column at " << c.left;
    }
    int16_t count = 0;
    ASSERT_EQ(ResolveBlockRelations(1, &count), 3) << name;
    ASSERT_EQ(count, static_cast<int16_t>(columns.size())) << name;
    for (int16_t k = 0; k < count; ++k) EXPECT_EQ(s.orderResult[1][k], k) << name << ": column " << k;
    FreeRelationStorage();
    Drop();

    // Gap separators in a block over the page's ink, cut into eight strips.
    kwRect ink(columns[0].top, columns[0].bottom, columns[0].left, columns.back().right);
    for (const kwRect& c : columns) {
      ink.top = std::min(ink.top, c.top);
      ink.bottom = std::max(ink.bottom, c.bottom);
    }
    auto* block = new (PoolGlobals().ksPool) kwLayoutBlock();
    ASSERT_EQ(kwLayoutBlock::AddRect(block, ink), kStatusOk);
    MeasureBlockExtent(block, false);
    const int32_t h = ink.bottom - ink.top + 1;
    s.columnStrips.count = 8;
    for (int16_t k = 0; k < 8; ++k) {
      auto* strip = new (PoolGlobals().ksPool) kwLayoutBlock();
      const int16_t top = int16_t(ink.top + k * h / 8), bottom = int16_t(ink.top + (k + 1) * h / 8 - 1);
      ASSERT_EQ(kwLayoutBlock::AddRect(strip, kwRect(top, bottom, ink.left, ink.right)), kStatusOk);
      MeasureBlockExtent(strip, false);
      s.columnStrips.strips[k] = strip;
      s.columnStrips.starts[k] = ink.left;
    }
    ClearSeparatorTables();
    ASSERT_EQ(FindGapSeparators(block, 0), 3) << name;
    for (size_t c = 0; c + 1 < columns.size(); ++c) {
      bool between = false;
      for (int16_t i = 0; i < s.separatorCount[0]; ++i) {
        const SeparatorCandidate& e = s.separators[0][i];
        if (e.deleted) continue;
        if (e.widthStart > columns[c].right && e.widthEnd < columns[c + 1].left) between = true;
      }
      EXPECT_EQ(between, p.gapSeparators) << name << ": a separator between columns " << c << " and " << c + 1;
    }
    for (int16_t i = 0; i < s.separatorCount[0]; ++i) {
      const SeparatorCandidate& e = s.separators[0][i];
      for (const kwRect& c : columns)
        EXPECT_FALSE(!e.deleted && Overlap(e.widthStart, e.widthEnd, c.left + 1, c.right - 1) &&
                     Overlap(e.lengthStart, e.lengthEnd, c.top, c.bottom))
            << name << ": separator " << e.widthStart << ".." << e.widthEnd << " crosses a column at " << c.left;
    }
    ClearSeparatorTables();
    for (int16_t k = 0; k < 8; ++k) {
      PoolDelete(s.columnStrips.strips[k]);
      s.columnStrips.strips[k] = nullptr;
    }
    s.columnStrips.count = 0;
    PoolDelete(block);
    FreeEngine();
    delete page_;
    page_ = nullptr;
    BFreeAll(0);
  }
}

}  // namespace
