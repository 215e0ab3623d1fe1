/*
 * These tests run the two region knowledge sources on a small page and check the regions left
 * under it, the return statuses and the fate of the working raster. The fixture builds one
 * blackboard with one scanned page as its root; a test then gives that page a raster, colour
 * clusters or ready-made regions, runs a source and counts the page's children by type. Pools,
 * blackboard, colour analysis and images are global, so setup and teardown must keep their order.
 */
#include "recognizer/layout/regionfind/regionks.h"

#include <gtest/gtest.h>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"
#include "recognizer/testks/emptyrr.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// Rebuilds the global state for each test: the pools come first because the page is allocated from
// them, and the blackboard is set up before it is given the page as root.
class RegionKSTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BStartup(), kStatusOk);
    ASSERT_EQ(BCreate(800, 1000, 1, &scan_), kStatusOk);
    ASSERT_EQ(BSetXRes(scan_, 300), kStatusOk);
    ASSERT_EQ(BSetYRes(scan_, 300), kStatusOk);
    PoolState& pools = PoolGlobals();
    ASSERT_EQ(CreatePool(&pools.bboPool), kStatusOk);
    // One pool serves as object pool, work pool and last pool, so an allocation failure planted in
    // ksPool also strikes objects allocated through bboPool.
    pools.ksPool = pools.lastPool = pools.bboPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    // The edges are top, bottom, left, right, and none is a multiple of 8, so a test can tell a
    // rounded edge from a copied one.
    page_ = new (pools.bboPool) kwPageBBO(BBO_PAGE, kwRect(3, 1001, 5, 803));
    page_->SetResolution(scan_, kScannedImage);
    ASSERT_TRUE(TheBlackboard().AddRoot(page_));
  }
  void TearDown() override {
    // The blackboard lets go of the page before the images the page refers to are freed. The image
    // layer is then shut down as often as it was started, leaving a start count of 0 for the next
    // test.
    TheBlackboard().Clear();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  int32_t Children(int32_t type) const {
    int32_t n = 0;
    // A page that never got a child has no list to walk, so it counts as 0.
    if (!page_->HasChildList()) return 0;
    for (const kwBBOList::Node* c = page_->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
      n += c->object->GetType() == type ? 1 : 0;
    return n;
  }
  // Reads the child list without checking that there is one, so call it only after Children has
  // found the type. The cast gives null if an object of that type is not a kwRegion.
  kwRegion* First(int32_t type) const {
    for (const kwBBOList::Node* c = page_->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
      if (c->object->GetType() == type) return dynamic_cast<kwRegion*>(c->object);
    return nullptr;
  }
  // A blank working raster of the page, 8-pixel cells.
  void GiveRaster(int32_t inkTop = -1, int32_t inkBottom = -1) {
    // With the default inkTop of -1 the ink loop never starts and the raster stays blank.
    // Otherwise each row from inkTop to inkBottom gets runs of four inked cells and two white
    // ones: x = 6 to 9 inked, 10 and 11 white, and so on up to 87.
    auto* raster = new (PoolGlobals().bboPool) kwPageRaster();
    ASSERT_EQ(raster->SetupBilevel(1000, 800, 300, 300, false), kStatusOk);
    RasterCells cells(static_cast<size_t>(raster->cellRows) * raster->cellColumns, 0);
    for (int32_t y = inkTop; y >= 0 && y <= inkBottom; ++y)
      for (int32_t x = 5; x < 90; ++x)
        if (x % 6 < 4) cells[static_cast<size_t>(y) * raster->cellColumns + x] = 5;
    FillRasterTables(*raster, raster->black, cells);
    const int16_t stats[9] = {3, 6, 5, 25, 3, 10, 20, 80, 0};
    for (int i = 0; i < 9; ++i) raster->statistics.lines[i] = stats[i];
    page_->SetBlackRaster(raster);
  }

  BitmapHandle scan_ = 0;
  kwPageBBO* page_ = nullptr;
};

TEST_F(RegionKSTest, PageTextRectangle) {
  struct Row {
    kwRect page;
    int32_t border;
    kwRect region;
  } rows[] = {
      // Border 0: edges rounded down to multiples of 8.
      {{3, 1001, 5, 803}, 0, {0, 1000, 0, 800}},
      {{0, 1000, 0, 800}, 100, {96, 896, 96, 696}},
      // A border collapsing the columns only restores the columns.
      {{0, 1000, 0, 300}, 160, {160, 840, 0, 300}},
      // Both directions collapse: the page rectangle.
      {{0, 200, 0, 200}, 150, {0, 200, 0, 200}},
  };
  // Border 100 on 0..1000 gives 100 and 900, rounded down to 96 and 896. Border 160 on columns
  // 0..300 gives 160 and 140, which cross, so the page's own 0 and 300 come back unrounded while
  // the rows keep 160..840.
  for (const Row& r : rows) {
    const kwRect got = PageTextRect(r.page, r.border);
    EXPECT_TRUE(got.SameEdges(r.region)) << r.border << ": " << got.top << " " << got.bottom << " " << got.left
                                         << " " << got.right;
  }
}

TEST_F(RegionKSTest, TextRegionParameters) {
  kwTextRegionKS ks;
  struct Row {
    int32_t id, value;
    Status status;
    int32_t rotate, border, type;
  } rows[] = {
      {48, 1, kStatusOk, 0, 0, BBO_IMAGE_REGION},
      {48, 7, kStatusOk, 0, 0, BBO_IMAGE_REGION},
      {48, 2, kStatusOk, 0, 0, BBO_GRAPHIC_REGION},
      {47, 24, kStatusOk, 0, 24, BBO_GRAPHIC_REGION},
      // A negative border is stored as 0.
      {47, -5, kStatusOk, 0, 0, BBO_GRAPHIC_REGION},
      {46, 1, kStatusOk, 1, 0, BBO_GRAPHIC_REGION},
      {99, 1, kStatusWrongObject, 1, 0, BBO_GRAPHIC_REGION},
  };
  // One object takes all the rows in turn, so each row's expected fields include what earlier rows
  // left. Kind 7 answers kStatusOk but leaves the image kind set by the row before, and the
  // unknown id 99 changes no field.
  for (const Row& r : rows) {
    EXPECT_EQ(ks.SetParameter(r.id, r.value), r.status) << r.id << "=" << r.value;
    EXPECT_EQ(ks.rotate, r.rotate);
    EXPECT_EQ(ks.border, r.border);
    EXPECT_EQ(ks.regionType, r.type);
  }
  kwPageKS finder;
  // The finder has no SetParameter of its own, so the base class answers: it refuses the rotate id
  // 46 and takes id 8.
  EXPECT_EQ(finder.SetParameter(46, 1), kStatusWrongObject);
  EXPECT_EQ(finder.SetParameter(8, 1), kStatusOk);
}

TEST_F(RegionKSTest, PageTextRegionMakesOneRegionOfTheKind) {
  kwTextRegionKS ks;
  ASSERT_EQ(ks.SetParameter(48, 1), kStatusOk);
  ASSERT_EQ(ks.SetParameter(47, 16), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  ASSERT_EQ(Children(BBO_IMAGE_REGION), 1);
  const kwRegion* r = First(BBO_IMAGE_REGION);
  // Border 16 on the page 3..1001 by 5..803 gives 19, 985, 21 and 787, each then rounded down to a
  // multiple of 8: 16, 984, 16, 784.
  EXPECT_TRUE(r->Position().SameEdges(kwRect(16, 984, 16, 784)));
  // With the rotate flag the region is a TEXT_REGION whatever the kind says;
  // the orientation test runs the blob and line finders and the recognizers.
  RegisterLineKnowledgeSources();
  RegisterEmptyCharRecRR();
  ASSERT_TRUE(RegisterFakeKS(kWordCharFinderId, "trace"));
  ASSERT_EQ(ks.SetParameter(46, 1), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Children(BBO_TEXT_REGION), 1);
  EXPECT_EQ(ks.RunOnBBO(nullptr), kStatusWrongObject);
}

TEST_F(RegionKSTest, RegionFinderWithoutRasterChangesNothing) {
  kwPageKS ks;
  EXPECT_EQ(ks.RunOnBBO(page_), kStatusWrongObject);
  // Either form of an empty page will do, no child list at all or a list with nothing in it.
  EXPECT_FALSE(page_->HasChildList() && page_->GetChildren().Count() > 0);
}

TEST_F(RegionKSTest, BlankPageGivesNoRegionsAndFreesTheRaster) {
  GiveRaster();
  kwPageKS ks;
  EXPECT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Children(BBO_TEXT_REGION) + Children(BBO_IMAGE_REGION) + Children(BBO_GRAPHIC_REGION), 0);
  // The run takes the raster off the page even when it finds nothing, so a second run needs a new
  // one.
  EXPECT_EQ(page_->BlackRaster(), nullptr);
}

TEST_F(RegionKSTest, TextPageGivesATextRegionInPixels) {
  GiveRaster(10, 14);
  kwPageKS ks;
  kwBBOList list(4);
  ASSERT_TRUE(list.Add(*page_));
  EXPECT_EQ(ks.RunOnList(&list), kStatusOk);
  list.Flush(0);
  // The kind given to this ink is left open; what matters is that the five inked rows come out as
  // one region and not as several.
  ASSERT_EQ(Children(BBO_TEXT_REGION) + Children(BBO_GRAPHIC_REGION) + Children(BBO_IMAGE_REGION) +
                Children(BBO_NOISE),
            1);
  EXPECT_EQ(page_->BlackRaster(), nullptr);
}

TEST_F(RegionKSTest, GraphicRegionsMergeIntoOne) {
  // The three boxes do not touch, and the text region added below lies between the first two, so a
  // merge that worked by nearness or swept up other kinds would show in the counts.
  for (const kwRect& r : {kwRect(10, 20, 10, 200), kwRect(100, 110, 10, 200), kwRect(300, 400, 50, 52)}) {
    auto* g = new (PoolGlobals().bboPool) kwRegion(BBO_GRAPHIC_REGION, r);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_TRUE(TheBlackboard().AddChild(g, page_));
  }
  auto* t = new (PoolGlobals().bboPool) kwRegion(BBO_TEXT_REGION, kwRect(30, 90, 10, 200));
  ASSERT_TRUE(TheBlackboard().AddChild(t, page_));
  ASSERT_EQ(MergeGraphicRegions(page_), kStatusOk);
  ASSERT_EQ(Children(BBO_GRAPHIC_REGION), 1);
  EXPECT_EQ(Children(BBO_TEXT_REGION), 1);
  kwRegion* g = First(BBO_GRAPHIC_REGION);
  EXPECT_TRUE(g->Position().SameEdges(kwRect(10, 400, 10, 200)));
  // The merged area is the sum of the parts, 1900 + 1900 + 200 = 4000 pixels, and not the bounding
  // box of 390 by 190.
  EXPECT_EQ(g->GetArea()->SummedArea(), 10 * 190 + 10 * 190 + 100 * 2);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

TEST_F(RegionKSTest, RunOnListWithoutAnIteratorIs9011) {
  GiveRaster(10, 14);
  kwBBOList list(4);
  ASSERT_TRUE(list.Add(*page_));
  kwPageKS finder;
  kwTextRegionKS text;
  for (kwKS* ks : {static_cast<kwKS*>(&finder), static_cast<kwKS*>(&text)}) {
    // The very first allocation of the run fails, so the list cannot be walked at all. Passing 0
    // afterwards switches the failure off before the next source runs.
    PoolFailNthAllocation(PoolGlobals().ksPool, 1);
    EXPECT_EQ(ks->RunOnList(&list), kStatusNoMemory);
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  }
  // Nothing was run: the raster is still there and the page has no region.
  EXPECT_NE(page_->BlackRaster(), nullptr);
  EXPECT_EQ(Children(BBO_TEXT_REGION), 0);
  // A null list counts as nothing to do and not as an error.
  EXPECT_EQ(finder.RunOnList(nullptr), kStatusOk);
  list.Flush(0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

// Makes a colour cluster whose area is the given rectangles, with two fixed colours. The cluster
// comes from the work pool and is meant to be pushed on a list of the colour analysis.
ColorCluster* Cluster(std::initializer_list<kwRect> pixels) {
  auto* c = new (PoolGlobals().ksPool) ColorCluster();
  c->area = NewArea(false);
  for (const kwRect& r : pixels) c->area->AddCopy(r);
  c->first.Set(10, 20, 30);
  c->second.Set(40, 50, 60);
  return c;
}

TEST_F(RegionKSTest, ColourPageWithoutWorkingImageMakesZonesBlocksAndPictures) {
  BitmapHandle colour = 0;
  ASSERT_EQ(BCreate(800, 1000, 24, &colour), kStatusOk);
  page_->SetResolution(colour, kScannedImage);
  // The raster is blank, so the engine has no ink to make regions from and the objects counted
  // below come from the clusters.
  GiveRaster();
  ColorAnalysisData& c = TheColorAnalysis();
  PushColorCluster(&c.twoColourClusters, Cluster({kwRect(10, 50, 10, 300)}));
  PushColorCluster(&c.plainClusters, Cluster({kwRect(100, 104, 10, 700), kwRect(200, 204, 10, 700)}));
  // A picture class of two parts apart: two PICTURE_ZONEs, two IMAGE_REGIONs.
  PushColorCluster(&c.inkClusters, Cluster({kwRect(300, 400, 10, 200), kwRect(500, 600, 300, 500)}));
  kwPageKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Children(BBO_COLOR_ZONE), 4);
  EXPECT_EQ(Children(BBO_GRAPHIC_BLOCK), 2);
  ASSERT_EQ(Children(BBO_IMAGE_REGION), 2);
  EXPECT_EQ(First(BBO_IMAGE_REGION)->kind, 6);
  EXPECT_EQ(Children(BBO_TEXT_REGION), 0);
  // The lists are the page's no more.
  EXPECT_EQ(c.twoColourClusters, nullptr);
  EXPECT_EQ(c.plainClusters, nullptr);
  EXPECT_EQ(c.inkClusters, nullptr);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
