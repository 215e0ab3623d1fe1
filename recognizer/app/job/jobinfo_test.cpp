/*
 * Checks what a job record holds when new, after a reset and after a copy, and how the orientation
 * flags treat bad indexes. The fixture sets up the pools and file tables that the records rely on,
 * and turns a zone list into strings so that content and order are compared in one step. The copy
 * test also makes pool allocations fail one after another, to show that a copy has either all the
 * zones or none.
 */
#include "recognizer/app/job/jobinfo.h"

#include <string>
#include <vector>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class JobInfoTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The pools are made before the tables and before a test builds its first record, as records
    // and their zones are allocated from them.
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
  // Writes each zone as top, bottom, left, right in list order, so 10, 90, 50, 400 reads "10 90 50
  // 400". A missing list and an empty one both give an empty vector; tests that care check the
  // pointer itself.
  static std::vector<std::string> Zones(const kwJobInfo& job) {
    std::vector<std::string> out;
    if (!job.zoneList) return out;
    for (const kwSkipList::Node* n = job.zoneList->FirstNode(); n != job.zoneList->EndNode(); n = n->forward[0]) {
      const kwRect& r = static_cast<const kwRect&>(*n->object);
      out.push_back(std::to_string(r.top) + " " + std::to_string(r.bottom) + " " + std::to_string(r.left) + " " +
                    std::to_string(r.right));
    }
    return out;
  }
};

TEST_F(JobInfoTest, ANewRecordHoldsTheClientsDefaults) {
  kwJobInfo job;
  EXPECT_EQ(job.jobType, 5);
  EXPECT_EQ(job.languageId, 1);
  EXPECT_STREQ(job.strategyFile.GetStem(), "default");
  EXPECT_EQ(job.strategyFile.GetKind(), kStrategyFileKind);
  EXPECT_EQ(std::string(job.strategyFile.GetNameExt()), "default.kwx");
  EXPECT_EQ(std::string(job.strategyFile.GetFolder()), std::string(GetModuleFolderText()) + "/strategies");
  EXPECT_EQ(job.graphicFeedback, 1);
  EXPECT_EQ(job.confirmStop, 1);
  EXPECT_EQ(job.imageOutRes, 75);
  EXPECT_EQ(job.outputFormatCount, 0);
  for (int16_t code : job.outputFormats) EXPECT_EQ(code, -1);
  // The flags start as 1, 1, 0, 0, which gives a count of 2.
  EXPECT_EQ(job.orientOptions.Count(), 2);
  EXPECT_TRUE(job.orientOptions.Get(0));
  EXPECT_TRUE(job.orientOptions.Get(1));
  EXPECT_EQ(job.suspectPrefs, 245);
  EXPECT_EQ(job.suspectThreshold, 95);
  EXPECT_EQ(job.zoneList, nullptr);
  EXPECT_EQ(job.inputPage.bitmap, -1);
  EXPECT_EQ(job.documentPage.bitmap, -1);
  EXPECT_EQ(job.documentFile.GetKind(), -1);
  EXPECT_TRUE(job.outBaseName.IsEmpty());
}

TEST_F(JobInfoTest, TheResetKeepsOrientationAndNamesButNotTheSettings) {
  kwJobInfo job;
  // orientOpts 8: flag 3 alone.
  for (int32_t i = 0; i < 4; ++i) job.orientOptions.Set(i, (8 >> i & 1) != 0);
  // These values differ from the defaults, so a field that the reset skips can be told from one it
  // sets.
  job.outPath.AssignText("/srv/scans");
  job.strategyFile.Set("pd_only", kStrategyFileKind, 0, "");
  job.jobType = 2;
  job.imageOutRes = 300;
  job.outputFormatCount = 2;
  job.outputFormats[0] = 1;
  job.outputFormats[1] = 3;
  job.suspectThreshold = 60;
  job.inputPage.bitmap = 300;
  job.inputPage.pageRect = kwRect(1, 2, 3, 4);
  job.inputPage.imageInfo.xResolution = 300;
  job.inputPage.pageCount = 4;
  job.pagesFinished = 3;
  ASSERT_EQ(job.AddZone(10, 20, 30, 40), kStatusOk);
  job.ResetToDefaults();
  // 8 >> i & 1 is 0 for 0 to 2 and 1 for 3, so the flags were 0, 0, 0, 1 before the reset. A
  // return to the defaults would give 2 here.
  EXPECT_EQ(job.orientOptions.Count(), 1);
  EXPECT_TRUE(job.orientOptions.Get(3));
  EXPECT_STREQ(job.outPath.GetText(), "/srv/scans");
  EXPECT_STREQ(job.strategyFile.GetStem(), "default");
  EXPECT_EQ(job.jobType, 5);
  EXPECT_EQ(job.imageOutRes, 75);
  EXPECT_EQ(job.outputFormatCount, 0);
  EXPECT_EQ(job.outputFormats[0], -1);
  EXPECT_EQ(job.suspectThreshold, 60);  // left alone
  EXPECT_EQ(job.zoneList, nullptr);
  EXPECT_EQ(job.inputPage.bitmap, -1);
  EXPECT_TRUE(job.inputPage.pageRect.SameEdges(kwRect(0, 0, 0, 0)));
  EXPECT_EQ(job.inputPage.imageInfo.xResolution, 0);
  EXPECT_EQ(job.inputPage.pageCount, 0);
  EXPECT_EQ(job.pagesFinished, 0);
}

TEST_F(JobInfoTest, ACopyOwnsZonesOfItsOwn) {
  kwJobInfo source;
  ASSERT_EQ(source.AddZone(100, 200, 50, 400), kStatusOk);
  ASSERT_EQ(source.AddZone(10, 90, 50, 400), kStatusOk);
  ASSERT_EQ(source.AddZone(300, 500, 0, 10), kStatusOk);
  ASSERT_EQ(source.AddZone(300, 500, 0, 10), kStatusOk);  // an equal zone once
  source.outBaseName.AssignText("Scan7");
  source.outputFormatCount = 1;
  source.outputFormats[0] = 3;
  source.orientOptions.Set(2, true);
  source.inputPage.bitmap = 300;
  source.documentPageNumber = 4;
  // Added with tops 100, 10 and 300 but listed by rising top, with the repeated zone held once.
  const std::vector<std::string> zones = {"10 90 50 400", "100 200 50 400", "300 500 0 10"};
  ASSERT_EQ(Zones(source), zones);
  {
    kwJobInfo copy;
    ASSERT_EQ(copy.CopyFrom(source), kStatusOk);
    EXPECT_EQ(Zones(copy), zones);
    EXPECT_NE(copy.zoneList, source.zoneList);
    // Separate lists alone wouldn't do: if both held the same rectangles, they would be deleted
    // twice.
    EXPECT_NE(copy.zoneList->FirstNode()->object, source.zoneList->FirstNode()->object);
    EXPECT_STREQ(copy.outBaseName.GetText(), "Scan7");
    EXPECT_EQ(copy.outputFormats[0], 3);
    // The default 1, 1, 0, 0 with flag 2 set gives 3.
    EXPECT_EQ(copy.orientOptions.Count(), 3);
    EXPECT_EQ(copy.inputPage.bitmap, -1);  // pages and counters stay
    EXPECT_EQ(copy.documentPageNumber, 0);
    // Changes and then frees the copy's list, and the block's end destroys the copy; the source
    // must come through all of it unchanged.
    ASSERT_EQ(copy.AddZone(0, 5, 0, 5), kStatusOk);
    copy.FreeZones();
  }
  EXPECT_EQ(Zones(source), zones);
  // No list: none in the copy either; a zone that cannot be had leaves no zones.
  kwJobInfo bare, copy;
  // The copy starts with a zone, so the null list below shows that the old zones were removed and
  // not merely that none were added.
  ASSERT_EQ(copy.AddZone(1, 2, 3, 4), kStatusOk);
  ASSERT_EQ(copy.CopyFrom(bare), kStatusOk);
  EXPECT_EQ(copy.zoneList, nullptr);
  // Whichever allocation of the copy fails, the copy is left without zones.
  int32_t failures = 0;
  // Each round makes a later allocation fail, so the failure moves through the making of the list
  // and its zones. Once n is beyond what the copy allocates, the copy succeeds and must be
  // complete.
  for (int32_t n = 1; n <= 12; ++n) {
    PoolFailNthAllocation(GetDefaultPool(), n);
    Status s = copy.CopyFrom(source);
    // Set back before the results are looked at, so that the failure is confined to the copy.
    PoolFailNthAllocation(GetDefaultPool(), 0);
    if (s == kStatusOk) {
      EXPECT_EQ(Zones(copy), zones) << n;
      continue;
    }
    ++failures;
    EXPECT_EQ(s, kStatusNoMemory) << n;
    EXPECT_EQ(copy.zoneList, nullptr) << n;
  }
  // The copy needs at least the list and three zones, so at least four allocations can fail. This
  // also shows that the failures really took place.
  EXPECT_GE(failures, 4);
}

TEST_F(JobInfoTest, OrientationFlags) {
  OrientOptions o;
  EXPECT_EQ(o.Count(), 2);
  EXPECT_FALSE(o.Get(4));
  EXPECT_FALSE(o.Get(-1));
  // Indexes outside 0 to 3 must change nothing, so the count stays at 2.
  o.Set(7, true);
  o.Set(-1, true);
  EXPECT_EQ(o.Count(), 2);
  o.Set(1, false);
  o.Set(3, true);
  OrientOptions p;
  // The flags are now 1, 0, 0, 1 while p still has 1, 1, 0, 0, so flags 1 and 3 are the ones that
  // prove the copy.
  p.CopyFrom(o);
  EXPECT_TRUE(p.Get(0));
  EXPECT_FALSE(p.Get(1));
  EXPECT_FALSE(p.Get(2));
  EXPECT_TRUE(p.Get(3));
}

}  // namespace
