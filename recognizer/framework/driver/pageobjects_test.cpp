// The blackboard's page objects over real bitmaps, page after page: each
// page's blackboard and pools go, and nothing of the page may be reached
// from what stays (the job, the bitmaps, the stand-ins' process-wide values).
#include <vector>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/speller.h"
#include "recognizer/testks/recenv.h"

namespace {

class PageObjectsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
    CreatePools();
    job_ = new kwJobInfo();
    ASSERT_EQ(BCreate(2550, 3300, 1, &scan), kStatusOk);
    ASSERT_EQ(BSetXRes(scan, 300), kStatusOk);
    ASSERT_EQ(BSetYRes(scan, 200), kStatusOk);
    job_->inputPage.bitmap = scan;
    job_->inputPage.pageRect = kwRect(0, 3300, 0, 2550);
    ASSERT_EQ(job_->AddZone(100, 900, 100, 1200), kStatusOk);
    ASSERT_EQ(job_->AddZone(2000, 3000, 100, 2400), kStatusOk);
    ASSERT_EQ(job_->AddZone(1000, 1800, 100, 1200), kStatusOk);
  }
  void TearDown() override {
    NewBlackboard();
    delete job_;
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  // The blackboard of a new page: speller and blackboard cleared, the page pools made anew.
  void NewBlackboard() {
    kwBlackboard& bb = TheBlackboard();
    bb.CloseSpeller();
    bb.Clear();
    PoolState& pools = PoolGlobals();
    if (pools.bbPool) FreePool(&pools.bbPool);
    if (pools.pointPool) FreePool(&pools.pointPool);
    ASSERT_EQ(CreatePool(&pools.bbPool), kStatusOk);
    ASSERT_EQ(CreateFixedPool(&pools.pointPool, 16, 20000), kStatusOk);
    ASSERT_EQ(bb.Setup(), kStatusOk);
  }
  // A page as the page driver builds it, with a word, a blob and a work image made on it.
  kwPageBBO* RecognizePage() {
    kwBlackboard& bb = TheBlackboard();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    EXPECT_EQ(bb.OpenSpeller(), kStatusOk);
    kwPageBBO* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, job_->inputPage.pageRect);
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    page->SetResolution(job_->inputPage.bitmap, kScannedImage);
    EXPECT_TRUE(bb.AddRoot(page));
    EXPECT_EQ(ReadDocFontTable(job_->documentFile), kStatusOk);
    EXPECT_EQ(page->AddJobZones(*job_), kStatusOk);
    EXPECT_EQ(EnsureBuiltinTableResource(), kStatusOk);
    // What knowledge sources would leave: a work image, a word (which looks its font up) and a blob.
    BitmapHandle work = 0;
    EXPECT_EQ(BCreate(1275, 1650, 1, &work), kStatusOk);
    page->SetResolution(work, kWorkImage);
    kwBBO* region = page->GetChildren().ItemAt(0);
    KW_WORD* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(120, 150, 120, 300));
    EXPECT_TRUE(bb.AddChild(word, region));
    EXPECT_EQ(word->GetFontId(), -1);
    kwRunRecord run{{130, 125, nullptr}, 128};
    kwBlob* blob = new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(130, 131, 125, 128));
    EXPECT_EQ(blob->SetRunsFromRunList(&run), kStatusOk);
    EXPECT_TRUE(bb.AddChild(blob, region));
    // And the image maker's images of it: a kept run image, a cut bitmap, a spare.
    kwImageMaker& maker = TheImageMaker();
    EXPECT_NE(maker.MakeBBOImage(*blob, true), nullptr);
    EXPECT_NE(maker.MakeCutImage(*blob, 2), nullptr);
    maker.ReleaseImage(maker.MakeBBOImage(*region, false));
    PoolGlobals().ksPool = nullptr;
    PoolGlobals().bboPool = nullptr;
    return page;
  }
  std::vector<kwRegion*> Regions(kwPageBBO* page) {
    std::vector<kwRegion*> out;
    for (const kwBBOList::Node* n = page->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (auto* r = dynamic_cast<kwRegion*>(n->object)) out.push_back(r);
    return out;
  }
  // Made after the state's reset: its texts live in the pools that the reset makes anew.
  kwJobInfo* job_ = nullptr;
  BitmapHandle scan = 0;
};

TEST_F(PageObjectsTest, APageTakesTheImagesResolutionAndTheJobsZones) {
  NewBlackboard();
  kwPageBBO* page = RecognizePage();
  EXPECT_TRUE(page->Position().SameEdges(kwRect(0, 3300, 0, 2550)));
  EXPECT_EQ(page->GetResolution(kScannedImage), scan);
  EXPECT_NE(page->GetResolution(kWorkImage), scan);
  EXPECT_EQ(page->XResolution(), 75);  // the work image's, the last set
  page->SetResolution(scan, kScannedImage);
  EXPECT_EQ(page->XResolution(), 300);
  EXPECT_EQ(page->YResolution(), 200);
  std::vector<kwRegion*> regions = Regions(page);
  ASSERT_EQ(regions.size(), 3u);
  // In the zone list's order (top first), numbered from 0, each sharing the page image by a reference of its own.
  const int16_t tops[] = {100, 1000, 2000};
  for (int16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(regions[i]->GetType(), BBO_TEXT_REGION);
    EXPECT_EQ(regions[i]->Position().top, tops[i]);
    EXPECT_EQ(regions[i]->GetZoneNumber(), i);
    BitmapHandle h = regions[i]->GetRegionImage();
    EXPECT_NE(h, scan);
    EXPECT_EQ(h & ~0xFF, scan);
    EXPECT_EQ(BGetBitmap(h), BGetBitmap(scan));
  }
  EXPECT_EQ(page->CountChildrenOfType(BBO_TEXT_REGION), 3);
}

// The zones are in the page's own pixels: on a copy at twice the own
// image's resolutions (300 x 200 dpi of 150 x 100) they are twice as far.
TEST_F(PageObjectsTest, ZonesOfTheOwnImageOnACopyAtOtherResolutions) {
  job_->inputPage.imageInfo.xResolution = 150;
  job_->inputPage.imageInfo.yResolution = 100;
  NewBlackboard();
  kwPageBBO* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, job_->inputPage.pageRect);
  ASSERT_TRUE(TheBlackboard().AddRoot(page));
  EXPECT_EQ(page->AddJobZones(*job_), kStatusOk);
  std::vector<kwRegion*> regions = Regions(page);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_TRUE(regions[0]->Position().SameEdges(kwRect(200, 1800, 200, 2400))) << regions[0]->Position().top;
  EXPECT_TRUE(regions[2]->Position().SameEdges(kwRect(4000, 6000, 200, 4800))) << regions[2]->Position().top;
}

TEST_F(PageObjectsTest, AJobWithoutZonesOrImage) {
  job_->FreeZones();
  NewBlackboard();
  kwPageBBO* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, job_->inputPage.pageRect);
  ASSERT_TRUE(TheBlackboard().AddRoot(page));
  EXPECT_EQ(page->AddJobZones(*job_), kStatusOk);
  EXPECT_EQ(page->CountChildrenOfType(BBO_TEXT_REGION), 0);
  // A zone of a job without page image: a region without image.
  ASSERT_EQ(job_->AddZone(0, 10, 0, 10), kStatusOk);
  job_->inputPage.bitmap = -1;
  EXPECT_EQ(page->AddJobZones(*job_), kStatusOk);
  ASSERT_EQ(Regions(page).size(), 1u);
  EXPECT_EQ(Regions(page)[0]->GetRegionImage(), 0);
}

// Whichever allocation fails, the zones made before it stay under the page and the others are not made.
TEST_F(PageObjectsTest, NoMemoryForARegionKeepsThoseMade) {
  bool keptSome = false;
  for (int32_t n = 1; n < 200; ++n) {
    NewBlackboard();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    kwPageBBO* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, job_->inputPage.pageRect);
    ASSERT_TRUE(TheBlackboard().AddRoot(page));
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    Status s = page->AddJobZones(*job_);
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    size_t made = Regions(page).size();
    if (s == kStatusOk) {
      EXPECT_EQ(made, 3u);
      EXPECT_TRUE(keptSome);
      return;
    }
    ASSERT_EQ(s, kStatusNoMemory) << n;
    ASSERT_LT(made, 3u);
    for (size_t i = 0; i < made; ++i) EXPECT_EQ(Regions(page)[i]->GetZoneNumber(), static_cast<int16_t>(i));
    keptSome = keptSome || made > 0;
  }
  FAIL() << "the zones never came through";
}

// Twenty pages one after the other: the regions give their references back,
// the work images go, the page pools start empty, and what the stand-ins keep
// across pages (the default font of the words' lookup, the class table, the
// speller's language) lives outside them.
TEST_F(PageObjectsTest, PageAfterPageNothingPointsIntoFreedPools) {
  std::vector<BitmapHandle> firstRegions;
  int32_t utilBlocks = 0, bbBlocks = 0, emptyBlocks = 0;
  kwBBResource* table = nullptr;
  const kwFontRecord* font = nullptr;
  for (int32_t pageNumber = 1; pageNumber <= 20; ++pageNumber) {
    NewBlackboard();
    if (pageNumber == 1) emptyBlocks = PoolBlockCount(PoolGlobals().bbPool);
    EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), emptyBlocks) << pageNumber;  // the root list alone
    kwPageBBO* page = RecognizePage();
    BitmapHandle work = page->GetResolution(kWorkImage);
    kwSpeller* speller = TheBlackboard().GetSpeller();
    ASSERT_NE(speller, nullptr);
    EXPECT_TRUE(speller->IsOpen());
    EXPECT_EQ(PoolOfBlock(speller), PoolGlobals().bbPool);
    std::vector<BitmapHandle> handles;
    for (kwRegion* r : Regions(page)) handles.push_back(r->GetRegionImage());
    if (pageNumber == 1) {
      firstRegions = handles;
      utilBlocks = PoolBlockCount(PoolGlobals().utilPool);
      bbBlocks = PoolBlockCount(PoolGlobals().bbPool);
      table = TheBlackboard().GetResource(0);
      font = DocumentFontTable().GetFont(-1);
    }
    // The same references again: the last page's were given back.
    EXPECT_EQ(handles, firstRegions) << pageNumber;
    EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), utilBlocks) << pageNumber;
    EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), bbBlocks) << pageNumber;
    EXPECT_EQ(TheBlackboard().GetResource(0), table);
    EXPECT_EQ(DocumentFontTable().GetFont(-1), font);
    EXPECT_EQ(font->pointSize, 10);
    EXPECT_EQ(TheImageMaker().Images().Count(), 1);
    EXPECT_EQ(TheImageMaker().CutImages().Count(), 1);
    EXPECT_NE(TheImageMaker().SpareImage(), nullptr);
    // The page goes: its work image, its regions' references and the image maker's work with it.
    TheBlackboard().CloseSpeller();
    TheBlackboard().Clear();
    EXPECT_EQ(BGetBitmap(work), nullptr) << pageNumber;
    for (BitmapHandle h : handles) EXPECT_EQ(BGetBitmap(h), nullptr) << pageNumber;
    EXPECT_NE(BGetBitmap(scan), nullptr);
    EXPECT_EQ(TheImageMaker().Images().Count(), 0);
    EXPECT_EQ(TheImageMaker().CutImages().Count(), 0);
    EXPECT_EQ(TheImageMaker().SpareImage(), nullptr);
    EXPECT_EQ(TheImageMaker().RowFillCapacity(), -1);
  }
}

TEST_F(PageObjectsTest, JobInformationDefaults) {
  kwJobInfo fresh;
  EXPECT_EQ(fresh.jobType, 5);
  EXPECT_EQ(fresh.languageId, 1);
  EXPECT_STREQ(fresh.strategyFile.GetStem(), "default");
  EXPECT_EQ(fresh.strategyFile.GetKind(), kStrategyFileKind);
  EXPECT_EQ(fresh.graphicFeedback, 1);
  EXPECT_EQ(fresh.inputPage.bitmap, -1);
  EXPECT_EQ(fresh.zoneList, nullptr);
  EXPECT_EQ(fresh.savedImage.pending, 0);
  // An equal zone is kept once; the list keeps its rectangles sorted.
  EXPECT_EQ(fresh.AddZone(5, 6, 7, 8), kStatusOk);
  EXPECT_EQ(fresh.AddZone(5, 6, 7, 8), kStatusOk);
  EXPECT_EQ(fresh.AddZone(1, 2, 3, 4), kStatusOk);
  ASSERT_EQ(fresh.zoneList->Count(), 2);
  EXPECT_EQ(static_cast<kwRect*>(fresh.zoneList->ItemAt(0))->top, 1);
  std::string longText(400, 'x');
  fresh.savedImage.SetText(3, longText.c_str());
  EXPECT_EQ(std::string(fresh.savedImage.texts[3]).size(), kwSavedImageRecord::kTextBytes - 1);
}

}  // namespace
