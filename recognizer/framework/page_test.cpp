#include "recognizer/framework/page.h"

#include <sstream>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pagework.h"
#include "recognizer/testks/recenv.h"

namespace {

// Images by handle as the image library would give them: resolutions and the releases seen.
struct FakeImages {
  static std::vector<kwImageHandle>& Freed() {
    static std::vector<kwImageHandle> freed;
    return freed;
  }
  static uint16_t XRes(kwImageHandle h) { return static_cast<uint16_t>(h == 256 ? 300 : 150); }
  static uint16_t YRes(kwImageHandle h) { return static_cast<uint16_t>(h == 256 ? 200 : 75); }
  static Status Derive(kwImageHandle h, bool, kwImageHandle* out) {
    *out = static_cast<kwImageHandle>(h + 1);
    return kStatusOk;
  }
  static Status Free(kwImageHandle h) {
    Freed().push_back(h);
    return kStatusOk;
  }
};
const kwPageImageServices kFakeImages = {FakeImages::XRes, FakeImages::YRes, FakeImages::Derive, FakeImages::Free};

// The image maker's resets and the rasters the image code would free for the page.
struct FakeRasters {
  static std::vector<const kwPageRaster*>& Freed() {
    static std::vector<const kwPageRaster*> freed;
    return freed;
  }
  static int32_t& Resets() {
    static int32_t resets = 0;
    return resets;
  }
  static void Reset() { ++Resets(); }
  static void Free(kwPageRaster* raster) { Freed().push_back(raster); }
};
const kwPageWorkServices kFakeWork = {FakeRasters::Reset, FakeRasters::Free};

class PageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    FakeImages::Freed().clear();
    RegisterPageImageServices(&kFakeImages);
    FakeRasters::Freed().clear();
    RegisterPageWorkServices(&kFakeWork);
  }
};

TEST_F(PageTest, ScannedAndWorkImages) {
  kwPageBBO* page = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
  EXPECT_STREQ(page->GetClassName(), "kwPage_CLASS");
  EXPECT_EQ(page->GetClassId(), 270u);
  EXPECT_EQ(page->GetBackgroundColor(), 0xFFFFFF);
  EXPECT_EQ(page->Slant().run, 1);
  EXPECT_EQ(page->Slant().rise, 0);
  EXPECT_TRUE(page->Transform().IsIdentity());
  page->SetResolution(256, kScannedImage);
  EXPECT_EQ(page->XResolution(), 300);
  EXPECT_EQ(page->YResolution(), 200);
  // No work image: either selector gives the scanned image.
  EXPECT_EQ(page->GetResolution(kWorkImage), 256);
  EXPECT_EQ(page->GetResolution(kScannedImage), 256);
  page->SetResolution(512, kWorkImage);
  EXPECT_EQ(page->GetResolution(kWorkImage), 512);
  EXPECT_EQ(page->GetResolution(kScannedImage), 256);
  EXPECT_EQ(page->XResolution(), 150);  // the last image set
  EXPECT_EQ(page->YResolution(), 75);
  // Stand-ins for rasters: the page hands them to the image code, never reads them.
  int32_t rasterBlocks[3] = {};
  auto* first = reinterpret_cast<kwPageRaster*>(&rasterBlocks[0]);
  auto* black = reinterpret_cast<kwPageRaster*>(&rasterBlocks[1]);
  auto* colour = reinterpret_cast<kwPageRaster*>(&rasterBlocks[2]);
  page->SetBlackRaster(first);
  page->SetBlackRaster(first);  // the same raster again stays
  EXPECT_TRUE(FakeRasters::Freed().empty());
  page->SetBlackRaster(black);  // a new one replaces (and frees) the one there
  EXPECT_EQ(FakeRasters::Freed(), std::vector<const kwPageRaster*>{first});
  page->SetColourRaster(colour);
  int32_t blocks = PoolBlockCount(PoolGlobals().bbPool);
  int32_t resets = FakeRasters::Resets();
  delete page;
  // The work image goes with the page, the scanned one stays the job's; the rasters go too.
  EXPECT_EQ(FakeImages::Freed(), std::vector<kwImageHandle>{512});
  EXPECT_EQ(FakeRasters::Resets(), resets + 1);
  EXPECT_EQ(FakeRasters::Freed(), (std::vector<const kwPageRaster*>{first, black, colour}));
  EXPECT_LE(PoolBlockCount(PoolGlobals().bbPool), blocks - 1);
}

TEST_F(PageTest, AWorkImageThatIsTheScannedOneStays) {
  kwPageBBO* page = new kwPageBBO(BBO_PAGE, kwRect(0, 100, 0, 100));
  page->SetResolution(256, kScannedImage);
  page->SetResolution(256, kWorkImage);
  delete page;
  EXPECT_TRUE(FakeImages::Freed().empty());
}

TEST_F(PageTest, Prints) {
  kwPageBBO* page = new kwPageBBO(BBO_PAGE, kwRect(0, 10, 0, 20));
  page->SetResolution(256, kScannedImage);
  page->SetBackgroundColor(0xA0B0C0);
  std::ostringstream details;
  page->PrintDetails(details);
  EXPECT_EQ(details.str(), "     Image ID: 256\nBackground Color =0xA0B0C0\n\n" + std::string(64, '-') + "\n");
  std::ostringstream out;
  page->PrintOn(out);
  EXPECT_EQ(out.str().rfind("Parent: toplevel\nkwPage_CLASS\n{ \nname: PAGE\n", 0), 0u) << out.str();
  delete page;
}

TEST_F(PageTest, ZoneKindsAndLocation) {
  kwZone* zone = new kwZone(BBO_COLOR_ZONE, kwRect(1, 2, 3, 4));
  EXPECT_EQ(zone->kind, kPictureZone);
  EXPECT_EQ(zone->colour, 0xFFFFFF);
  const std::string rect = "kwRect:{ (t,b; l,r)=(1,2; 3,4);}\n\n";
  std::ostringstream details;
  zone->PrintDetails(details);
  EXPECT_EQ(details.str(), "PICTURE_ZONE \n" + rect + "LOCATION == 0 !!!!! \n" + std::string(64, '-') + "\n");
  zone->kind = kTextZone;
  std::ostringstream out;
  zone->PrintOn(out);
  EXPECT_EQ(out.str(), "TEXT_ZONE \n" + rect);
  zone->kind = kMonoZone;
  EXPECT_STREQ(zone->KindText(), "MONO_ZONE ");
  zone->kind = 7;
  EXPECT_STREQ(zone->KindText(), "PICTURE_ZONE ");

  // The zone keeps a copy: the set given may go.
  kwRectSet* set = new kwRectSet();
  ASSERT_EQ(set->AddNew(0, 10, 0, 10), kStatusOk);
  ASSERT_EQ(set->AddNew(20, 30, 0, 10), kStatusOk);
  ASSERT_EQ(zone->SetLocation(*set), kStatusOk);
  delete set;
  ASSERT_NE(zone->GetLocation(), nullptr);
  EXPECT_EQ(zone->GetLocation()->GetCount(), 2);
  std::ostringstream located;
  zone->PrintDetails(located);
  EXPECT_NE(located.str().find("kwComplex of 2 blocks\n"), std::string::npos) << located.str();
  // No memory for a new copy: the one there stays.
  kwRectSet other;
  ASSERT_EQ(other.AddNew(5, 6, 7, 8), kStatusOk);
  PoolFailNthAllocation(GetDefaultPool(), 1);
  EXPECT_EQ(zone->SetLocation(other), kStatusNoMemory);
  EXPECT_EQ(zone->GetLocation()->GetCount(), 2);
  delete zone;
}

}  // namespace
