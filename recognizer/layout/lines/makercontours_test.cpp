// The image maker's contour lists through the real tracer: one outer
// contour per blob component with its box and area, failures that leave
// nothing listed and nothing allocated, and the reset that frees lists
// still out.
#include "recognizer/layout/lines/makercontours.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/contourfixture.h"

namespace {

struct InkRun {
  int16_t row, x0, x1;
};

class MakerContoursTest : public ContourTest {
 protected:
  void SetUp() override {
    ContourTest::SetUp();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    RegisterContourTracing();
  }
  static kwBlob* Blob(std::vector<InkRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const InkRun& a, const InkRun& b) { return a.row != b.row ? a.row < b.row : a.x0 < b.x0; });
    kwRect r(runs[0].row, runs[0].row + 1, runs[0].x0, runs[0].x1);
    for (const InkRun& run : runs) r.Include(kwRect(run.row, static_cast<int16_t>(run.row + 1), run.x0, run.x1));
    std::vector<kwRunRecord> records;
    for (const InkRun& run : runs) records.push_back(kwRunRecord{{run.row, run.x0, nullptr}, run.x1});
    for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
    kwBlob* blob = new kwBlob(BBO_BLOB, r);
    EXPECT_EQ(blob->SetRunsFromRunList(&records[0]), kStatusOk);
    return blob;
  }
  static kwBBO* Parent(const std::vector<kwBlob*>& blobs) {
    kwRect box = blobs[0]->Position();
    for (kwBlob* b : blobs) box.Include(b->Position());
    kwBBO* parent = new kwBBO(BBO_WORD, box);
    for (kwBlob* b : blobs) EXPECT_TRUE(parent->GetChildren().Add(*b));
    return parent;
  }
  using Box = std::tuple<int, int, int, int, int>;  // area, top, bottom, left, right
  static std::multiset<Box> Boxes(const kwContourList& list) {
    std::multiset<Box> out;
    for (const kwContour* c : Contours(list))
      out.insert({c->GetNetArea(), c->box.top, c->box.bottom, c->box.left, c->box.right});
    return out;
  }
};

TEST_F(MakerContoursTest, ContourListsOfEveryBlobBelow) {
  kwImageMaker& maker = TheImageMaker();
  kwBlob* a = Blob({{10, 0, 4}, {11, 0, 1}, {11, 3, 4}, {12, 0, 4}});  // a ring round one white pixel pair
  kwBlob* b = Blob({{12, 10, 14}});
  kwBlob* c = Blob({{9, 20, 30}, {11, 22, 24}});  // two components in one blob
  kwBBO* word = Parent({a, b});
  kwBBO* line = new kwBBO(BBO_TEXT_LINE, kwRect(9, 13, 0, 30));
  ASSERT_TRUE(line->GetChildren().Add(*word));
  ASSERT_TRUE(line->GetChildren().Add(*c));
  kwContourList* list = maker.MakeBBOContours(*line, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(maker.ContourLists().Count(), 1);
  const std::multiset<Box> want = {{10, 10, 13, 0, 4}, {4, 12, 13, 10, 14}, {10, 9, 10, 20, 30}, {2, 11, 12, 22, 24}};
  EXPECT_EQ(Boxes(*list), want);
  for (const kwContour* k : Contours(*list))
    if (k->box.left == 0) {
      ASSERT_EQ(k->inner.Count(), 1);
      EXPECT_EQ(k->inner.First()->contour->area, -2);
    }
  maker.ReleaseContours(list);
  EXPECT_EQ(maker.ContourLists().Count(), 0);

  // A failing allocation in a trace ends the list: none, nothing listed, nothing kept.
  maker.Reset();
  const int32_t blocks = Blocks();
  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    PoolFailNthAllocation(PoolGlobals().pointPool, n);
    kwContourList* failed = maker.MakeBBOContours(*line, 0);
    PoolFailNthAllocation(PoolGlobals().pointPool, 0);
    if (failed) {
      maker.ReleaseContours(failed);
      break;
    }
    ++failures;
    EXPECT_EQ(maker.ContourLists().Count(), 0) << n;
    maker.Reset();
    EXPECT_EQ(Blocks(), blocks) << n;
  }
  EXPECT_GT(failures, 5);
  delete line;
}

TEST_F(MakerContoursTest, ResetFreesTheListsStillOut) {
  kwImageMaker& maker = TheImageMaker();
  std::vector<kwBlob*> blobs = {Blob({{0, 0, 40}, {1, 0, 3}, {1, 37, 40}, {2, 0, 40}}), Blob({{0, 50, 60}, {5, 50, 90}})};
  kwBBO* word = Parent(blobs);
  auto* group = new kwBBOList(4);
  for (kwBlob* b : blobs) EXPECT_TRUE(group->Add(*b));
  const int32_t blocks = Blocks();
  ASSERT_NE(maker.MakeBBOContours(*word, 0), nullptr);
  ASSERT_NE(maker.MakeGroupContours(*group, 0), nullptr);
  EXPECT_EQ(maker.ContourLists().Count(), 2);
  EXPECT_GT(Blocks(), blocks);
  maker.Reset();
  EXPECT_EQ(maker.ContourLists().Count(), 0);
  EXPECT_EQ(Blocks(), blocks);
  delete group;
  delete word;
}

}  // namespace

namespace {

// At exit the maker gives back what it still holds: images and contour lists out.
TEST_F(MakerContoursTest, ShutdownAtExitFreesWhatIsStillOut) {
  EXPECT_EXIT(
      {
        kwImageMaker& maker = TheImageMaker();
        kwBlob* blob = Blob({{0, 0, 40}, {1, 0, 3}, {1, 37, 40}, {2, 0, 40}});
        const int32_t blocks = Blocks();
        if (!maker.MakeBBOContours(*blob, 0) || !maker.MakeBBOImage(*blob, true)) std::_Exit(3);
        if (Blocks() == blocks) std::_Exit(4);
        ShutdownImageMaker();
        if (Blocks() != blocks) std::_Exit(5);
        // Made again after the shutdown, and given back at exit.
        if (!TheImageMaker().MakeBBOContours(*blob, 0)) std::_Exit(6);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
