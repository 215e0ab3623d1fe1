/*
 * Exercises the bitmap cache through its public calls and judges it mostly by handle numbers,
 * status codes and the first pixel of small images. Images get multiples of 256 as base handles,
 * and handles derived from an image add a small number to its base, such as 257 under 256. The
 * fixture starts the cache before each test and empties it afterwards, so each test can count on
 * its first image being 256. Tests that name an image also follow what happens on its release: it
 * may be parked for a later find or destroyed.
 */
#include "recognizer/image/bitmapcache.h"

#include <cstring>

#include "recognizer/testks/recenv.h"

namespace {

class BitmapCacheTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
  }
  void TearDown() override {
    // Images go before the start count drops. The loop below drains whatever count a test leaves,
    // including none.
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  // Pixel 0 of row 0 of an 8-bit image through the handle.
  int FirstPixel(BitmapHandle h) {
    // -1 lies outside the range of a byte, so a failed lock or a missing row cannot pass for a
    // pixel value.
    if (BLock(h, false) != kStatusOk) return -1;
    const uint8_t* v = BGetRowPixels(h, 0);
    int r = v ? v[0] : -1;
    BUnlock(h);
    return r;
  }
  // Writes a whole row of four bytes, which fits the 4-pixel-wide 8-bit images the tests hand in.
  // An ASSERT here ends only this helper, not the calling test.
  void SetFirstPixel(BitmapHandle h, uint8_t value) {
    ASSERT_EQ(BLock(h, false), kStatusOk);
    uint8_t row[4] = {value, 0, 0, 0};
    ASSERT_EQ(BPutMaskedRow(h, 0, row), kStatusOk);
    BUnlock(h);
  }
};

TEST_F(BitmapCacheTest, HandlesAreReusedAndLimited) {
  BitmapHandle a, b, c;
  ASSERT_EQ(BCreate(4, 4, 8, &a), kStatusOk);
  ASSERT_EQ(BCreate(4, 4, 8, &b), kStatusOk);
  EXPECT_EQ(a, 256);
  EXPECT_EQ(b, 512);
  // Frees the lower of the two slots, so the next image must take 256 again and not go on to 768.
  ASSERT_EQ(BFree(256), kStatusOk);
  EXPECT_EQ(BGetBitmap(256), nullptr);
  ASSERT_EQ(BCreate(4, 4, 8, &c), kStatusOk);
  EXPECT_EQ(c, 256);
  // 768 would be the third image and 257 a derived handle of the first; neither was made, so both
  // are refused.
  EXPECT_EQ(BFree(768), kStatusWrongObject);
  EXPECT_EQ(BFree(257), kStatusWrongObject);
  EXPECT_NE(BGetBitmap(512), nullptr);
  // Slots 1 and 2 are taken, so this fills 3 to 127. The last handle is 127 x 256 = 32512.
  for (int i = 3; i <= 127; ++i) {
    BitmapHandle h;
    ASSERT_EQ(BCreate(1, 1, 1, &h), kStatusOk) << i;
    EXPECT_EQ(h, i * 256);
  }
  // Starts at a value other than 0, so the check below shows that a refused creation writes 0 to
  // its output.
  BitmapHandle more = 5;
  EXPECT_EQ(BCreate(1, 1, 1, &more), kStatusLimit);
  EXPECT_EQ(more, 0);
  ASSERT_EQ(BFree(32512), kStatusOk);
  ASSERT_EQ(BCreate(1, 1, 1, &more), kStatusOk);
  EXPECT_EQ(more, 32512);
}

// Follows one named image through release, parking and lookup. Name and page number both belong to
// the key, and a successful lookup returns a derived handle, not the base.
TEST_F(BitmapCacheTest, NamedImageIsParkedAndFoundAgain) {
  BitmapHandle h;
  ASSERT_EQ(BCreate(4, 4, 8, &h), kStatusOk);
  SetFirstPixel(h, 77);
  ASSERT_EQ(BSetFileName(h, "/in/Page.tif", 0), kStatusOk);
  ASSERT_EQ(BFree(h), kStatusOk);
  EXPECT_EQ(BParkedHandle(), 256);
  BitmapHandle found;
  EXPECT_EQ(BFindCached("/in/page.tif", 0, &found), kStatusWrongObject) << "names match with case";
  EXPECT_EQ(BParkedHandle(), 0) << "a miss drops the parked image";
  EXPECT_EQ(found, 0);

  // The miss freed slot 256, so the new image lands there again; the checks on 256 and 257 below
  // rest on that.
  ASSERT_EQ(BCreate(4, 4, 8, &h), kStatusOk);
  SetFirstPixel(h, 77);
  ASSERT_EQ(BSetFileName(h, "/in/Page.tif", 3), kStatusOk);
  ASSERT_EQ(BFree(h), kStatusOk);
  ASSERT_EQ(BFindCached("/in/Page.tif", 3, &found), kStatusOk);
  EXPECT_EQ(found, 257);
  // The base handle was released and stays invalid even while 257 keeps its image alive. The name
  // can still be asked for under 256.
  EXPECT_EQ(BGetBitmap(256), nullptr);
  EXPECT_EQ(FirstPixel(257), 77);
  EXPECT_STREQ(BGetFileName(256), "/in/Page.tif");
  ASSERT_EQ(BFree(257), kStatusOk);
  EXPECT_EQ(BParkedHandle(), 256);
  // A write through the found handle goes to a copy of its own; the cached
  // image is then no longer held by anyone and goes, never showing that write.
  ASSERT_EQ(BFindCached("/in/Page.tif", 3, &found), kStatusOk);
  BitmapHandle second;
  // Made before the write, so it stays with the cached image and goes on showing 77 while found
  // shows 5.
  ASSERT_EQ(BMakeDerivedHandle(found, false, &second), kStatusOk);
  SetFirstPixel(found, 5);
  EXPECT_EQ(FirstPixel(found), 5);
  EXPECT_EQ(FirstPixel(second), 77);
  ASSERT_EQ(BFree(second), kStatusOk);
  ASSERT_EQ(BFree(found), kStatusOk);
  EXPECT_EQ(BFindCached("/in/Page.tif", 3, &found), kStatusWrongObject);
  // A new image drops the parked one.
  ASSERT_EQ(BCreate(1, 1, 8, &h), kStatusOk);
  ASSERT_EQ(BSetFileName(h, "/in/b.tif", 0), kStatusOk);
  ASSERT_EQ(BFree(h), kStatusOk);
  EXPECT_EQ(BParkedHandle(), 256);
  // The parked image is dropped although plenty of slots are still free.
  ASSERT_EQ(BCreate(1, 1, 8, &h), kStatusOk);
  EXPECT_EQ(BParkedHandle(), 0);
}

// A file written again: its pages, held or parked, are not found again until
// a page is read from it anew; other files' pages stay found.
TEST_F(BitmapCacheTest, PagesOfAFileWrittenAgainAreNotFound) {
  BitmapHandle held, parked, other, found = 0;
  for (BitmapHandle* h : {&held, &parked, &other}) ASSERT_EQ(BCreate(4, 4, 8, h), kStatusOk);
  ASSERT_EQ(BSetFileName(held, "/in/a.tif", 0), kStatusOk);
  ASSERT_EQ(BSetFileName(parked, "/in/a.tif", 1), kStatusOk);
  ASSERT_EQ(BSetFileName(other, "/in/b.tif", 0), kStatusOk);
  ASSERT_EQ(BFree(parked), kStatusOk);
  ASSERT_EQ(BParkedHandle(), parked);
  BForgetCachedFile("/in/a.tif");
  EXPECT_EQ(BParkedHandle(), 0);
  EXPECT_EQ(BFindCached("/in/a.tif", 0, &found), kStatusWrongObject);
  EXPECT_EQ(BFindCached("/in/a.tif", 1, &found), kStatusWrongObject);
  ASSERT_EQ(BFindCached("/in/b.tif", 0, &found), kStatusOk);
  // Finding gives a derived handle, so the mask strips its low part: with other at 768, a found
  // 769 becomes 768.
  EXPECT_EQ(found & 0x7F00, other);
  // The owner's handle of other is still held, so this release parks nothing and the parked check
  // below speaks for held alone.
  BFree(found);
  // The held page keeps its name; released, it is destroyed, not parked.
  EXPECT_STREQ(BGetFileName(held), "/in/a.tif");
  ASSERT_EQ(BFree(held), kStatusOk);
  EXPECT_EQ(BParkedHandle(), 0);
  // Read anew, a page is found again.
  BitmapHandle fresh;
  ASSERT_EQ(BCreate(4, 4, 8, &fresh), kStatusOk);
  ASSERT_EQ(BSetFileName(fresh, "/in/a.tif", 0), kStatusOk);
  ASSERT_EQ(BFindCached("/in/a.tif", 0, &found), kStatusOk);
  EXPECT_EQ(found & 0x7F00, fresh);
}

TEST_F(BitmapCacheTest, CopyOnWriteKeepsTheOldPixelsAndModifiedBasesAreDestroyed) {
  BitmapHandle h, shared, cow;
  ASSERT_EQ(BCreate(4, 4, 8, &h), kStatusOk);
  SetFirstPixel(h, 10);
  // With false the derived handle follows later writes through the base; with true it keeps the
  // pixels of this moment. The write of 20 below tells the two apart.
  ASSERT_EQ(BMakeDerivedHandle(h, false, &shared), kStatusOk);
  ASSERT_EQ(BMakeDerivedHandle(h, true, &cow), kStatusOk);
  EXPECT_EQ(shared, 257);
  EXPECT_EQ(cow, 258);
  ASSERT_EQ(BSetFileName(h, "/in/a.tif", 0), kStatusOk);
  SetFirstPixel(h, 20);
  EXPECT_EQ(FirstPixel(h), 20);
  EXPECT_EQ(FirstPixel(shared), 20);
  EXPECT_EQ(FirstPixel(cow), 10);
  // The base handle released: derived handles keep working.
  ASSERT_EQ(BFree(h), kStatusOk);
  EXPECT_EQ(BGetBitmap(h), nullptr);
  // A second release of the base is refused even though its image lives on under the derived
  // handles.
  EXPECT_EQ(BFree(h), kStatusWrongObject);
  EXPECT_EQ(FirstPixel(shared), 20);
  ASSERT_EQ(BFree(shared), kStatusOk);
  // Modified after it was named: not parked.
  EXPECT_EQ(BParkedHandle(), 0);
  EXPECT_EQ(FirstPixel(cow), 10);
  ASSERT_EQ(BFree(cow), kStatusOk);
  BitmapHandle again;
  ASSERT_EQ(BCreate(1, 1, 1, &again), kStatusOk);
  EXPECT_EQ(again, 256) << "everything of the first image is gone";
}

TEST_F(BitmapCacheTest, FreeAllSkipsWhatDerivedReleasesAlreadyTook) {
  BitmapHandle a, b, d1, d2, d3;
  ASSERT_EQ(BCreate(4, 4, 8, &a), kStatusOk);
  ASSERT_EQ(BCreate(4, 4, 8, &b), kStatusOk);
  ASSERT_EQ(BMakeDerivedHandle(a, false, &d1), kStatusOk);
  ASSERT_EQ(BMakeDerivedHandle(a, true, &d2), kStatusOk);
  ASSERT_EQ(BMakeDerivedHandle(b, false, &d3), kStatusOk);
  // The name would make b a candidate for parking, so the check after BFreeAll shows that freeing
  // everything parks nothing.
  ASSERT_EQ(BSetFileName(b, "/in/b.tif", 1), kStatusOk);
  // a's owner is gone: its last derived release destroys it inside the walk.
  ASSERT_EQ(BFree(a), kStatusOk);
  // b gets an image of its own under it through copy-on-write.
  SetFirstPixel(d2, 3);
  ASSERT_EQ(BFreeAll(0), kStatusOk);
  EXPECT_EQ(BParkedHandle(), 0);
  for (BitmapHandle h : {a, b, d1, d2, d3}) EXPECT_EQ(BGetBitmap(h), nullptr) << h;
  BitmapHandle n;
  ASSERT_EQ(BCreate(1, 1, 1, &n), kStatusOk);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(FreeBitmapHandle(n), kStatusOk);
}

// Makes the nth allocation fail for rising n, first in one pool, then in the other. Whether the
// call then fails or succeeds, the number of live blocks must come back to where it was.
TEST_F(BitmapCacheTest, NoMemoryForAnEntryOrItsListNodeLeavesNothingBehind) {
  CreatePools();
  BitmapHandle warm;
  // One creation and release beforehand, so that anything a first use leaves allocated is already
  // in the baseline count.
  ASSERT_EQ(BCreate(8, 8, 8, &warm), kStatusOk);
  ASSERT_EQ(BFree(warm), kStatusOk);
  // Blocks of the pools an entry and its node come from.
  auto live = [] { return PoolBlockCount(GetDefaultPool()) + PoolBlockCount(PoolGlobals().bmpPool); };
  for (Pool* pool : {GetDefaultPool(), PoolGlobals().bmpPool}) {
    ASSERT_NE(pool, nullptr);
    int32_t blocks = live();
    bool failed = false;
    for (int32_t n = 1; n <= 12; ++n) {
      BitmapHandle h = 7;
      PoolFailNthAllocation(pool, n);
      Status st = BCreate(8, 8, 8, &h);
      // Switched off at once: when the call needed fewer than n allocations, the pending failure
      // must not strike later work.
      PoolFailNthAllocation(pool, 0);
      if (st == kStatusOk) {
        EXPECT_EQ(h, 256) << n;
        ASSERT_EQ(BFree(h), kStatusOk);
      } else {
        failed = true;
        EXPECT_EQ(st, kStatusNoMemory) << n;
        EXPECT_EQ(h, 0) << n;
        EXPECT_EQ(BGetBitmap(256), nullptr) << n;
      }
      EXPECT_EQ(live(), blocks) << n;
    }
    // Without a single failure the loop would have proved nothing about this pool.
    EXPECT_TRUE(failed);
  }
  BitmapHandle base;
  ASSERT_EQ(BCreate(8, 8, 8, &base), kStatusOk);
  for (Pool* pool : {GetDefaultPool(), PoolGlobals().bmpPool}) {
    // Counted anew, since base now holds blocks of its own.
    int32_t blocks = live();
    for (int32_t n = 1; n <= 4; ++n) {
      BitmapHandle d = 7;
      PoolFailNthAllocation(pool, n);
      Status st = BMakeDerivedHandle(base, true, &d);
      PoolFailNthAllocation(pool, 0);
      if (st == kStatusOk) {
        EXPECT_EQ(d, 257) << n;
        ASSERT_EQ(BFree(d), kStatusOk);
      } else {
        EXPECT_EQ(st, kStatusNoMemory) << n;
        EXPECT_EQ(d, 0) << n;
        EXPECT_EQ(BGetBitmap(257), nullptr) << n;
      }
      EXPECT_EQ(live(), blocks) << n;
    }
  }
  // The base holds no reference of a handle that was not made.
  ASSERT_EQ(BFree(base), kStatusOk);
  EXPECT_EQ(BGetBitmap(base), nullptr);
  BitmapHandle again;
  ASSERT_EQ(BCreate(1, 1, 1, &again), kStatusOk);
  EXPECT_EQ(again, 256);
}

TEST_F(BitmapCacheTest, StartupCounts) {
  // Undoes the fixture's start, so creating an image is refused.
  BShutdown();
  BitmapHandle h;
  EXPECT_EQ(BCreate(1, 1, 1, &h), kStatusWrongObject);
  // One shutdown too many leaves the count at 0, not below it.
  BShutdown();
  EXPECT_EQ(BStartCount(), 0);
  BStartup();
  BStartup();
  BShutdown();
  EXPECT_EQ(BStartCount(), 1);
  EXPECT_EQ(BFreeAll(0), kStatusOk);
}

}  // namespace
