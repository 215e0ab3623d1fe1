// Picture consolidation: the area steps, the consolidation stage and the
// trimming of graphic blocks under pictures.
#include "recognizer/layout/structure/analyzer/imageareas.h"

#include <algorithm>

#include "recognizer/framework/graphics.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

class ImageAreaTest : public AnalyzerTest {
 public:
  // Rectangles are given as top, bottom, left, right. The set goes on areas_, which TearDown
  // deletes as chains, so parts split off from it later are freed with it.
  kwRectSet* Area(const std::vector<kwRect>& rects, bool inclusive = false) {
    kwRectSet* a = NewArea(inclusive);
    for (const kwRect& r : rects) EXPECT_EQ(a->AddCopy(r), kStatusOk);
    areas_.push_back(a);
    return a;
  }
  void TearDown() override {
    for (kwRectSet*& a : areas_) AreaDeleteChain(&a);
    areas_.clear();
    ks_.FreeWorkLists();
    AnalyzerTest::TearDown();
  }
  static int32_t ChainLength(kwRectSet* a) {
    int32_t n = 0;
    for (; a; a = a->nextArea) ++n;
    return n;
  }
  // To be called once the regions and blocks are on the page. A failing ASSERT here leaves this
  // helper, not the test that called it.
  void Prepare() {
    ks_.SetPage(page_, 300, 300);
    ASSERT_EQ(ks_.MakeWorkLists(), kStatusOk);
    ks_.FillWorkLists();
  }
  // The boxes of the page's image regions, top first.
  std::vector<std::vector<int16_t>> ImageBoxes() {
    // Boxes come out as top, bottom, left, right, so the plain vector sort orders them by top
    // first and then by the other sides.
    std::vector<std::vector<int16_t>> out;
    for (kwBBO* b : OfType(*page_, BBO_IMAGE_REGION)) {
      const kwRect& r = dynamic_cast<kwRegion*>(b)->GetArea()->GetBox();
      out.push_back({r.top, r.bottom, r.left, r.right});
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<kwRectSet*> areas_;
  kwPageStructureAnalyzerKS ks_;
};

TEST_F(ImageAreaTest, TextUnderAPictureGivesOnlyItsLines) {
  kwRegion* apart = Region(kwRect(100, 300, 100, 900));
  kwRegion* under = Region(kwRect(1000, 1400, 100, 900));
  Line(under, kwRect(1000, 1040, 100, 900));
  Line(under, kwRect(1300, 1340, 100, 600));
  kwRegion* picture = Region(kwRect(1100, 1250, 200, 800), BBO_IMAGE_REGION);
  kwRectSet* out = Area({});
  ASSERT_EQ(UniteAreas(*ListOf({apart, under}), ListOf({picture}), *out), kStatusOk);
  // The first region is clear of the picture and counts in full, 160000. The picture at rows 1100
  // to 1250 lies inside the second, so that one gives its two lines, 32000 and 20000, although the
  // picture touches neither line.
  EXPECT_EQ(out->SummedArea(), 200 * 800 + 40 * 800 + 40 * 500);
  // Other regions and objects: their areas and boxes, the overlaps counted once.
  kwRectSet* all = Area({});
  kwRegion* overlapping = Region(kwRect(1200, 1300, 700, 1000), BBO_IMAGE_REGION);
  ASSERT_EQ(UniteAreas(*ListOf({picture, overlapping}), nullptr, *all), kStatusOk);
  // The overlap is rows 1200 to 1250 by columns 700 to 800, so 90000 + 30000 - 5000 = 115000.
  EXPECT_EQ(all->SummedArea(), 150 * 600 + 100 * 300 - 50 * 100);
}

TEST_F(ImageAreaTest, NearPartsMergeUnlessTheJointBoxMeetsText) {
  struct Row {
    const char* name;
    std::vector<kwRect> rects;
    std::vector<kwRect> obstacles;
    int32_t parts;
  } rows[] = {
      {"20 apart, both 40 or more", {kwRect(0, 40, 0, 40), kwRect(0, 40, 60, 100)}, {}, 1},
      {"a text line in the joint box", {kwRect(0, 40, 0, 40), kwRect(0, 40, 60, 100)}, {kwRect(10, 15, 45, 55)}, 2},
      {"50 apart", {kwRect(0, 40, 0, 40), kwRect(0, 40, 90, 130)}, {}, 2},
      {"specks 8 apart", {kwRect(0, 4, 0, 4), kwRect(0, 4, 12, 16)}, {}, 1},
      {"specks 9 apart", {kwRect(0, 4, 0, 4), kwRect(0, 4, 13, 17)}, {}, 2},
  };
  // Parts of size 40 reach 20 pixels, so a gap of 20 joins and one of 50 does not. The 4 by 4
  // specks count as 16 and reach 8, which separates the last two rows. The obstacle lies within
  // the joint box of rows 0 to 40 and columns 0 to 100.
  for (const Row& r : rows) {
    kwRectSet* chain = Area(r.rects, true);
    ASSERT_EQ(SplitConnectedParts(*chain), kStatusOk) << r.name;
    // Two parts must exist before the merge, or a final length of 1 would prove nothing.
    ASSERT_EQ(ChainLength(chain), 2) << r.name;
    ASSERT_EQ(MergeNearParts(*chain, *Area(r.obstacles)), kStatusOk) << r.name;
    EXPECT_EQ(ChainLength(chain), r.parts) << r.name;
    if (r.parts == 1) EXPECT_EQ(chain->GetCount(), 1) << r.name;
  }
}

TEST_F(ImageAreaTest, APartFillingHalfItsBoxBecomesTheBox) {
  // Three rectangles in a 10 by 10 box, covering 50 or 49 of its 100 pixels.
  struct Row {
    int16_t footRight;
    int32_t count;
  } rows[] = {{5, 1}, {4, 3}};
  // The foot decides: 40 + 6 + 4 = 50 reaches half of 100 and the box is filled, while 40 + 6 + 3
  // = 49 keeps the three rectangles. The part is passed as its own chain, so there is no other
  // part to meet.
  for (const Row& r : rows) {
    kwRectSet* part = Area({kwRect(0, 4, 0, 10), kwRect(4, 10, 0, 1), kwRect(9, 10, 1, r.footRight)});
    ASSERT_EQ(FillDenseSet(*part, *Area({}), *part), kStatusOk);
    EXPECT_EQ(part->GetCount(), r.count) << r.footRight;
    if (r.count == 1) EXPECT_EQ(part->SummedArea(), 100);
  }
  // A box that would cover another part of the chain keeps the shape.
  kwRectSet* dense = Area({kwRect(0, 5, 0, 10), kwRect(5, 10, 0, 5)});
  kwRectSet* inside = Area({kwRect(7, 9, 7, 9)});
  dense->nextArea = inside;
  inside->prevArea = dense;
  // At 50 + 25 = 75 of 100 pixels the part is dense enough, and one rectangle would beat its two,
  // so the neighbour inside the box is what stops the filling.
  ASSERT_EQ(FillDenseSet(*dense, *Area({}), *dense), kStatusOk);
  EXPECT_EQ(dense->GetCount(), 2);
  // Both sets are on areas_; left linked, the second would be deleted with the first and then
  // again by TearDown.
  dense->nextArea = nullptr;
  inside->prevArea = nullptr;
}

TEST_F(ImageAreaTest, PhotographsMergeUnlessTextStandsBetween) {
  // Two photographs 20 pixels apart with nothing between: one picture.
  Region(kwRect(100, 600, 100, 600), BBO_IMAGE_REGION);
  Region(kwRect(100, 600, 620, 1100), BBO_IMAGE_REGION);
  // Two pictures with a text column between them: they stay apart.
  Region(kwRect(1000, 1500, 100, 600), BBO_IMAGE_REGION);
  Region(kwRect(1000, 1500, 700, 1200), BBO_IMAGE_REGION);
  kwRegion* column = Region(kwRect(900, 1600, 610, 690));
  // The line ends at row 940, above the pictures' top at 1000, so between the pictures there is
  // just the ground of the column itself, not a line box.
  Line(column, kwRect(900, 940, 610, 690));
  Prepare();
  ASSERT_EQ(ks_.ConsolidateImages(), kStatusOk);
  EXPECT_EQ(ImageBoxes(), (std::vector<std::vector<int16_t>>{
                              {100, 600, 100, 1100}, {1000, 1500, 100, 600}, {1000, 1500, 700, 1200}}));
  EXPECT_EQ(ks_.imageList->Count(), 3);
  EXPECT_TRUE(page_->GetChildren().HasMember(*column));
}

TEST_F(ImageAreaTest, GraphicBlocksLoseWhatPicturesCover) {
  Region(kwRect(100, 500, 100, 500), BBO_IMAGE_REGION);
  kwGrBlock* under = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, kwRect(200, 300, 200, 300), 0x102030);
  kwGrBlock* partly = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, kwRect(400, 600, 400, 600), 0x405060);
  partly->blockValue = 9;
  kwGrBlock* clear = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, kwRect(1000, 1100, 100, 200), 0x708090);
  // The blocks cover the three cases: wholly inside the picture, sharing a 100 by 100 corner with
  // it, and far from it.
  for (kwGrBlock* g : {under, partly, clear}) ASSERT_TRUE(TheBlackboard().AddChild(g, page_));
  Prepare();
  ASSERT_EQ(ks_.TrimGraphicBlocks(), kStatusOk);
  std::vector<kwBBO*> blocks = OfType(*page_, BBO_GRAPHIC_BLOCK);
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), under), 0);
  // The partly covered block is replaced as well: what is left of it comes back as new blocks that
  // carry its data and blockValue.
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), partly), 0);
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), clear), 1);
  int64_t area = 0;
  for (kwBBO* b : blocks) {
    if (b == clear) continue;
    auto* g = dynamic_cast<kwGrBlock*>(b);
    EXPECT_EQ(g->GetData(), 0x405060);
    EXPECT_EQ(g->blockValue, 9);
    EXPECT_FALSE(RectsOverlap(g->Position(), kwRect(100, 500, 100, 500)));
    area += int64_t{g->Position().bottom - g->Position().top} * (g->Position().right - g->Position().left);
  }
  // The sum of the pieces shows that just the shared corner is lost: 40000 - 10000 = 30000,
  // however the rest is cut up.
  EXPECT_EQ(area, 200 * 200 - 100 * 100);
  // The work list must stay in step with the page, counting the new pieces and not the blocks
  // taken off.
  EXPECT_EQ(ks_.graphicBlockList->Count(), static_cast<int32_t>(blocks.size()));
  // The blocks taken away are off the page, not destroyed.
  EXPECT_EQ(under->GetData(), 0x102030);
}

}  // namespace
