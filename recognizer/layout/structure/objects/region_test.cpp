/*
 * Checks how regions are built from a rectangle or a record, what a failed allocation leaves
 * behind, how regions sort and what they print. The fixture sets up the pools before each test.
 * Regions normally come from bboPool through the two helpers; the failure tests use bbPool and
 * make one chosen allocation fail. A constructor cannot return a status, so tests fetch it with
 * TakeConstructionStatus right after construction. Regions are given back with PoolDelete, which
 * also exercises the destructor on partly built ones.
 */
#include "recognizer/layout/structure/objects/region.h"

#include <sstream>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/statcounter.h"
#include "recognizer/testks/recenv.h"

namespace {

class RegionTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The helpers allocate from bboPool, so the pools must exist before a test body runs.
    CreatePools();
  }
  static kwRegion* FromRect(int32_t type, const kwRect& r) {
    return new (PoolGlobals().bboPool) kwRegion(type, r);
  }
  static kwRegion* FromRecord(const RegionInitRecord& record) {
    return new (PoolGlobals().bboPool) kwRegion(record);
  }
};

TEST_F(RegionTest, RectangleConstructorByType) {
  struct Row {
    int32_t type;
    int32_t kind;
    int16_t textBit;
  } rows[] = {{BBO_TEXT_REGION, 3, 1}, {BBO_IMAGE_REGION, 0, 0}, {BBO_UNKNOWN_REGION, 0, 0}, {BBO_GRAPHIC_REGION, 0, 0}};
  // Only the text type gets kind 3 and with it flag bit 0; the other types share kind 0.
  for (const Row& row : rows) {
    // The arguments run top, bottom, left, right, as the checks on the area's single rectangle
    // show.
    kwRegion* r = FromRect(row.type, kwRect(10, 20, 30, 60));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(r->kind, row.kind) << row.type;
    EXPECT_EQ(r->flags & 1, row.textBit) << row.type;
    EXPECT_EQ(r->readingOrder, -1);
    EXPECT_EQ(r->slant.run, 1);
    EXPECT_EQ(r->slant.rise, 0);
    EXPECT_EQ(r->GetForegroundColor(), 0u);
    EXPECT_EQ(r->GetBackgroundColor(), 0xffffffu);
    EXPECT_EQ(r->GetCapHeight(), -1);
    EXPECT_EQ(r->GetXHeight(), -1);
    EXPECT_EQ(r->GetEWidth(), -1);
    EXPECT_EQ(r->descender, -1);
    EXPECT_EQ(r->italicness, -999);
    EXPECT_EQ(r->kindPercent[1], 100);
    ASSERT_NE(r->GetArea(), nullptr);
    ASSERT_EQ(r->GetArea()->Count(), 1);
    const kwRect& m = *r->GetArea()->GetAt(0);
    EXPECT_EQ(m.top, 10);
    EXPECT_EQ(m.bottom, 20);
    EXPECT_EQ(m.left, 30);
    EXPECT_EQ(m.right, 60);
    // GetKind answers twice: it returns the text bit and writes the kind through the pointer.
    // Starting from -5 proves the write happened, since no row expects that value.
    int32_t kind = -5;
    EXPECT_EQ(r->GetKind(&kind), row.textBit);
    EXPECT_EQ(kind, row.kind);
    PoolDelete(r);
  }
}

TEST_F(RegionTest, RecordConstructorCopiesWhatTheBlockHands) {
  kwRectSet* blockArea = new (PoolGlobals().bboPool) kwRectSet();
  // Set so that the copy can be checked for the edge convention as well as for its two rectangles.
  blockArea->SetInclusive(true);
  ASSERT_EQ(blockArea->AddNew(0, 9, 0, 9), kStatusOk);
  ASSERT_EQ(blockArea->AddNew(10, 19, 0, 4), kStatusOk);
  kwPoint points[4];
  // Point i gets y = 10 * i and x = i, so index 3 must read back as 30 and 3 from the copy.
  for (int i = 0; i < 4; ++i) {
    points[i].y = static_cast<int16_t>(10 * i);
    points[i].x = static_cast<int16_t>(i);
  }
  struct Row {
    int32_t kind;
    int16_t textBit;
    bool withArea;
    int16_t baselines;
  } rows[] = {{9, 1, true, 2}, {8, 0, true, 0}, {3, 1, false, 2}, {6, 0, false, 0}};
  // The rows mix text kinds 9 and 3 with the others 8 and 6, and vary the area and the baselines.
  // With 2 baselines the constructor reads all four points.
  for (const Row& row : rows) {
    RegionInitRecord rec;
    rec.bboType = row.textBit ? BBO_TEXT_REGION : BBO_IMAGE_REGION;
    rec.position = kwRect(0, 19, 0, 9);
    rec.kind = row.kind;
    rec.confidence = 77;
    rec.area = row.withArea ? blockArea : nullptr;
    rec.slant = kwSlope{40, -1};
    rec.textHeight = 12;
    rec.baselineCount = row.baselines;
    rec.baselinePoints = row.baselines ? points : nullptr;
    rec.linePitch = 14;
    rec.cutFlag = 1;
    rec.readingOrder = 0;
    kwRegion* r = FromRecord(rec);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(r->kind, row.kind);
    EXPECT_EQ(r->flags & 1, row.textBit);
    EXPECT_EQ(r->confidence, 77);
    EXPECT_EQ(r->GetKindPercent(), 100);
    // This includes index 1, whose member default of 100 the record constructor has to clear.
    for (int k = 0; k < kRegionKindCount; ++k)
      if (k != row.kind) EXPECT_EQ(r->kindPercent[k], 0) << k;
    EXPECT_EQ(r->GetSlant().run, 40);
    EXPECT_EQ(r->GetSlant().rise, -1);
    EXPECT_EQ(r->GetTextHeight(), 12);
    EXPECT_EQ(r->linePitch, 14);
    EXPECT_EQ(r->cutFlag, 1);
    EXPECT_EQ(r->readingOrder, 0);
    EXPECT_EQ(r->GetCapHeight(), -1);
    ASSERT_NE(r->GetArea(), nullptr);
    // A different address shows that the region holds a copy and not the block's own set.
    EXPECT_NE(r->GetArea(), blockArea);
    if (row.withArea) {
      EXPECT_EQ(r->GetArea()->Count(), 2);
      EXPECT_TRUE(r->GetArea()->IsInclusive());
    } else {
      ASSERT_EQ(r->GetArea()->Count(), 1);
      // Without an area in the record the position stands in for it, hence one rectangle with
      // bottom 19.
      EXPECT_EQ(r->GetArea()->GetAt(0)->bottom, 19);
    }
    EXPECT_EQ(r->GetBaselineCount(), row.baselines);
    if (row.baselines) {
      ASSERT_NE(r->baselinePoints, nullptr);
      EXPECT_NE(r->baselinePoints, points);
      EXPECT_EQ(r->baselinePoints[3].y, 30);
      EXPECT_EQ(r->baselinePoints[3].x, 3);
    } else {
      EXPECT_EQ(r->baselinePoints, nullptr);
    }
    // The memory count adds 16 bytes a baseline, nothing without.
    kwRegion::ResetMemStats();
    // The counters are statics that add up over calls, so without the reset a row would see its
    // predecessors' bytes. Two baselines must give exactly 32.
    r->AccountMemoryOf(false);
    EXPECT_EQ(kwRegion::BaselineCounter().GetSizeSum(), 16 * row.baselines);
    EXPECT_GT(kwRegion::LocationCounter().GetSizeSum(), 0);
    PoolDelete(r);
  }
  // The copy is the region's own: changing the block's area later leaves it.
  RegionInitRecord rec;
  rec.position = kwRect(0, 19, 0, 9);
  rec.area = blockArea;
  kwRegion* r = FromRecord(rec);
  // The source now holds three rectangles while the region's copy must still hold two.
  ASSERT_EQ(blockArea->AddNew(30, 39, 0, 9), kStatusOk);
  EXPECT_EQ(r->GetArea()->Count(), 2);
  PoolDelete(r);
  // The record only lends its area, so the test still owns the set and deletes it after the
  // regions.
  PoolDelete(blockArea);
}

TEST_F(RegionTest, RecordConstructorOutOfMemoryStillDestroys) {
  kwRectSet* blockArea = new (PoolGlobals().bboPool) kwRectSet();
  ASSERT_EQ(blockArea->AddNew(0, 9, 0, 9), kStatusOk);
  kwPoint points[2];
  bool failed = false;
  // Each round fails a later allocation, moving the failure through the region's own block and the
  // parts made after it. Rounds past the last allocation simply succeed, so the loop need not know
  // how many there are; the flag proves that at least one failure was reported.
  for (int32_t n = 1; n < 12; ++n) {
    RegionInitRecord rec;
    rec.position = kwRect(0, 9, 0, 9);
    rec.area = blockArea;
    rec.baselineCount = 1;
    rec.baselinePoints = points;
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    // PartsPool looks up the region's own pool, so the parts come from bbPool too and fall under
    // the same failure count.
    kwRegion* r = new (PoolGlobals().bbPool) kwRegion(rec);
    // Switched off as soon as construction ends, so that the steps after it are not hit.
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    const Status s = TakeConstructionStatus();
    // Here the region's own block was refused: no constructor ran and there is nothing to delete.
    if (!r) continue;
    if (s == kStatusNoMemory) failed = true;
    // The point of the test: a region that stopped halfway must release just what it had obtained.
    PoolDelete(r);
  }
  EXPECT_TRUE(failed);
  PoolDelete(blockArea);
}

TEST_F(RegionTest, RectangleConstructorReportsAFailedArea) {
  bool failed = false;
  for (int32_t n = 1; n < 10; ++n) {
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    kwRegion* r = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, kwRect(0, 9, 0, 9));
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    const Status s = TakeConstructionStatus();
    if (!r) continue;
    // A surviving region either reports the failure or has an area; a round with neither would be
    // a silent failure.
    if (s == kStatusNoMemory) failed = true;
    else EXPECT_NE(r->GetArea(), nullptr);
    PoolDelete(r);
  }
  EXPECT_TRUE(failed);
}

TEST_F(RegionTest, ReadingOrderSortsFirst) {
  struct Row {
    int16_t a, b;
    kwRect pa, pb;
    bool aFirst;
  } rows[] = {
      {2, 5, kwRect(100, 110, 0, 10), kwRect(0, 10, 0, 10), true},
      {5, 2, kwRect(0, 10, 0, 10), kwRect(100, 110, 0, 10), false},
      {0, -1, kwRect(100, 110, 0, 10), kwRect(0, 10, 0, 10), true},
      {-1, 0, kwRect(0, 10, 0, 10), kwRect(100, 110, 0, 10), false},
      {-1, -1, kwRect(0, 10, 50, 60), kwRect(0, 10, 0, 10), false},
      {-1, -1, kwRect(0, 10, 0, 10), kwRect(5, 10, 0, 10), true},
  };
  // In the first four rows the positions contradict the reading orders, so comparing by position
  // alone would fail them. The last two have no order: one is decided by left, 50 against 0, the
  // other by top, 0 against 5.
  for (const Row& row : rows) {
    kwRegion* a = FromRect(BBO_TEXT_REGION, row.pa);
    kwRegion* b = FromRect(BBO_TEXT_REGION, row.pb);
    a->readingOrder = row.a;
    b->readingOrder = row.b;
    EXPECT_EQ(a->IsLessThan(*b), row.aFirst) << row.a << " " << row.b;
    // No row is a tie, so the reversed comparison must give the opposite answer.
    EXPECT_EQ(b->IsLessThan(*a), !row.aFirst) << row.a << " " << row.b;
    PoolDelete(a);
    PoolDelete(b);
  }
  // Equal reading orders and equal positions: the earlier serial first.
  kwRegion* a = FromRect(BBO_TEXT_REGION, kwRect(0, 10, 0, 10));
  kwRegion* b = FromRect(BBO_TEXT_REGION, kwRect(0, 10, 0, 10));
  EXPECT_TRUE(a->IsLessThan(*b));
  EXPECT_FALSE(b->IsLessThan(*a));
  // Equal assigned orders take an earlier branch than equal positions, with a serial comparison of
  // its own, so the tie is tested again.
  a->readingOrder = b->readingOrder = 4;
  EXPECT_TRUE(a->IsLessThan(*b));
  PoolDelete(a);
  PoolDelete(b);
}

TEST_F(RegionTest, NamesAndPrintout) {
  kwRegion* r = FromRect(BBO_TEXT_REGION, kwRect(0, 10, 0, 10));
  EXPECT_EQ(r->GetClassId(), 269u);
  EXPECT_STREQ(r->GetClassName(), "kwRegion_CLASS");
  std::ostringstream out;
  r->PrintOn(out);
  // Searching backwards from position 0 can match only at the very start, so the result 0 means
  // the dump begins with this text.
  EXPECT_EQ(out.str().rfind("Parent: Page\n", 0), 0u);
  std::ostringstream report;
  // The report is static and uses the name kwTextRegion, which differs from what GetClassName
  // returns.
  kwRegion::ReportMemoryUse(report);
  EXPECT_NE(report.str().find("kwTextRegion"), std::string::npos);
  EXPECT_NE(report.str().find("regionLocationData"), std::string::npos);
  EXPECT_NE(report.str().find("baseLineEndPointsData"), std::string::npos);
  PoolDelete(r);
}

}  // namespace
