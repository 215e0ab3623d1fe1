/*
 * Exercises the page arbiter through its table of procedures, from region sizing and run placement
 * to reclaim, compaction, client registration and the reserved top block. Tests usually start
 * memory on a block of an exact page count, register clients, and predict which page each run
 * lands on. The shared callback plays a cooperative client: it records each operation, copies
 * moved runs and gives whole runs back when asked. Stamped page contents then show whether moves
 * kept the data, and CheckPageTables turns a damaged page table into a fatal error.
 */
#include "interp/memory/arbiter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/base/errors.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/heaps.h"
#include "platform/memrange.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

PageArbiterOps* A() { return PageArbiter(); }

// Address of page 0 in the latest StartPages block. PageIndexOf divides the distance from here by
// the page size, so it is meaningful only for addresses in that first region, not in one added by
// growth.
uint8_t* g_base = nullptr;

// Starts memory on a block that holds exactly `pages` pages.
void StartPages(int32_t pages) {
  MemRangeReset();
  // BytesForPages adds the bookkeeping, so 8 pages ask for 8 * 8202 + 52 = 65668 bytes and the
  // region comes out at exactly 8 pages. One byte less would lose a page and shift the page
  // indices the tests expect.
  uint32_t bytes = A()->BytesForPages(A(), static_cast<uint32_t>(pages) * kPageSize);
  g_base = static_cast<uint8_t*>(MemRangeTakeBlock(bytes));
  StartMemory(g_base, bytes);
}

// A client that keeps a list of its runs, stamps each with a byte pattern,
// copies on moves and gives whole runs back on reclaim.
struct TestClient {
  ClientHandle* h = nullptr;
  bool agree = true;
  bool allocInCallback = false;
  // Starts as a non-null dummy, so a null found here later proves both that the callback tried to
  // allocate and that it was refused.
  void* allocatedInCallback = reinterpret_cast<void*>(1);
  struct Run {
    uint8_t* addr;
    int32_t pages;
    uint8_t stamp;
  };
  // Mirrors what the client owns. The callback must keep the addresses current after a move,
  // because Give and Intact use them directly.
  std::vector<Run> runs;
  std::vector<int32_t> ops;
  int32_t moves = 0;

  // Stamps every byte of a new run so that Intact can detect a bad copy later. On failure it
  // returns null and records nothing.
  uint8_t* Take(int32_t pages, uint8_t stamp) {
    auto* p = static_cast<uint8_t*>(h->ops->AllocPages(pages, h));
    if (p) {
      std::memset(p, stamp, static_cast<size_t>(pages) * kPageSize);
      runs.push_back({p, pages, stamp});
    }
    return p;
  }
  void Give(size_t i) {
    h->ops->FreePages(runs[i].addr, runs[i].pages, h);
    // Erasing shifts later runs down by one index, so loops that give back several runs go from
    // the highest index to the lowest.
    runs.erase(runs.begin() + static_cast<long>(i));
  }
  bool Intact() const {
    for (const Run& r : runs) {
      // Samples rather than reading every byte. Since 509 does not divide 8192, the offsets differ
      // from page to page: the last sample in page 0 is at 8144 and the first in page 1 is at
      // offset 461.
      for (int32_t k = 0; k < r.pages * kPageSize; k += 509) {
        if (r.addr[k] != r.stamp) return false;
      }
    }
    return true;
  }
};

int32_t TestCallback(int32_t op, int32_t pages, void* address, void* newAddress, void* userData) {
  auto* c = static_cast<TestClient*>(userData);
  c->ops.push_back(op);
  // Tries an allocation from inside the callback, skipping the two phase notices. The result is
  // overwritten on each call, so the last attempt is the one a test sees.
  if (c->allocInCallback && op != kMemOpPhaseBegin && op != kMemOpPhaseEnd) {
    c->allocatedInCallback = c->h->ops->AllocPages(1, c->h);
  }
  switch (op) {
    case kMemOpMayMove:
      return c->agree ? 1 : 0;
    case kMemOpMove:
      // Source and destination may overlap when a run shifts by less than its own length, hence
      // memmove.
      std::memmove(newAddress, address, static_cast<size_t>(pages) * kPageSize);
      for (auto& r : c->runs) {
        // Without this update, a later Give would free the run's old pages and Intact would read
        // them.
        if (r.addr == address) r.addr = static_cast<uint8_t*>(newAddress);
      }
      ++c->moves;
      return 0;
    case kMemOpReclaim:
    case kMemOpReclaimHard: {
      int32_t given = 0;
      // Gives back whole runs, newest first, until the request is covered or none are left. It can
      // exceed the request: asked for 3 pages with 2-page runs, it frees two runs and returns 4.
      while (given < pages && !c->runs.empty()) {
        given += c->runs.back().pages;
        c->Give(c->runs.size() - 1);
      }
      return given;
    }
    default:
      return 0;
  }
}

// The client's own address becomes the callback's user data, so the object must stay at the same
// place for as long as the arbiter may call it. The default limit of -1 means no limit.
TestClient* Register(TestClient* c, uint16_t flags, int16_t priority = 100, int32_t limit = -1,
                     uint8_t storageClass = kDefaultStorageClass) {
  c->h = A()->RegisterMemoryClient(A(), TestCallback, c, flags, priority, limit, storageClass, "test");
  return c;
}

// Page index in the region StartPages made.
int32_t PageIndexOf(const void* p) { return static_cast<int32_t>((static_cast<const uint8_t*>(p) - g_base) / kPageSize); }

// The hook takes no user-data argument, so its record and its answer are globals. They outlive a
// test, and a test using them must reset both first.
std::vector<int32_t> g_hookReasons;
int32_t g_hookAnswer = 0;
int32_t RecordingHook(int32_t reason, int32_t, ClientHandle*) {
  g_hookReasons.push_back(reason);
  return g_hookAnswer;
}

TEST(Arbiter, RegionSizeArithmetic) {
  struct Row {
    const char* name;
    uint32_t bytes;
    int32_t pages;
  };
  // The edges follow from 8202 bytes per page plus 52 per region: 8202 + 52 = 8254 is the first
  // size that holds a page, and a second page needs 16456, one byte more than the third row gives.
  const Row rows[] = {
      {"below one page", 8253, 0},
      {"exactly one page", 8254, 1},
      {"two pages less one byte", 2 * 8202 + 51, 1},
      {"the shell's block", 5767168, 703},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PagePair pair{};
    int32_t bk = A()->PagesForBytes(A(), r.bytes, &pair);
    EXPECT_EQ(pair.pages, r.pages);
    EXPECT_EQ(bk, r.pages * 10 + 52);
    MemRangeReset();
    InitMemoryArbiter();
    void* block = MemRangeTakeBlock(r.bytes);
    int32_t added = A()->AddMemoryRegion(A(), block, r.bytes);
    MemoryStats s;
    A()->GetMemoryStats(A(), &s);
    EXPECT_EQ(s.totalPages, r.pages);
    if (r.pages > 0) {
      EXPECT_EQ(added, r.pages);
    }
  }
  EXPECT_EQ(A()->BytesForPages(A(), 1), 8202u + 52u);
  // One byte past a page boundary rounds up to a whole second page.
  EXPECT_EQ(A()->BytesForPages(A(), 8193), 2u * 8202u + 52u);
}

TEST(Arbiter, HugeRegionIsCappedAtTheLargestPageIndex) {
  MemRangeReset();
  InitMemoryArbiter();
  // Offers room for 40000 pages, more than a 16-bit signed run length can express, so the region
  // must stop at 32767.
  uint32_t bytes = A()->BytesForPages(A(), 40000u * kPageSize);
  A()->AddMemoryRegion(A(), MemRangeTakeBlock(bytes), bytes);
  MemoryStats s;
  A()->GetMemoryStats(A(), &s);
  EXPECT_EQ(s.totalPages, kMaxRegionPages);
  EXPECT_EQ(s.largestFreeRun, kMaxRegionPages);
}

TEST(Arbiter, BadRegionsAreFatal) {
  MemRangeReset();
  InitMemoryArbiter();
  uint8_t* block = static_cast<uint8_t*>(MemRangeTakeBlock(65536));
  // Three ways to be rejected: a null block, an address only 2-byte aligned, and memory that did
  // not come from the host's range.
  EXPECT_EQ(FatalIdOf([] { A()->AddMemoryRegion(A(), nullptr, 65536); }), kFatalBadRegion);
  EXPECT_EQ(FatalIdOf([&] { A()->AddMemoryRegion(A(), block + 2, 60000); }), kFatalBadRegion);
  static uint8_t outside[65536];
  EXPECT_EQ(FatalIdOf([] { A()->AddMemoryRegion(A(), outside, sizeof outside); }), kFatalBadRegion);
  // A base 4 bytes off an 8-byte boundary is moved up: pages stay 8-aligned.
  ASSERT_EQ(A()->AddMemoryRegion(A(), block + 4, 60000), (60000 - 4 - 52) / 8202);
  // The first page starts at block + 8, so block + 9000 lies in the second page, whose base is
  // block + 8200.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(A()->PageBase(A(), block + 9000)) % 8, 0u);
}

TEST(Arbiter, RunsSplitWhenPartsAreFreed) {
  StartPages(32);
  TestClient c;
  Register(&c, 0);
  EXPECT_EQ(c.h->ops->AllocPages(0, c.h), nullptr);
  uint8_t* run = static_cast<uint8_t*>(c.h->ops->AllocPages(6, c.h));
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(MemoryClientOf(c.h)->pagesInUse, 6);
  // Cuts a hole in a 6-page run: pages 2 and 3 become free, and pages 0-1 and 4-5 must each get a
  // run length of their own or the later frees would fail.
  c.h->ops->FreePages(run + 2 * kPageSize + 100, 2, c.h);  // the page holding the address and the next
  CheckPageTables();
  EXPECT_EQ(PageOwner(run), c.h->index);
  EXPECT_EQ(PageOwner(run + 2 * kPageSize), 0);
  EXPECT_EQ(PageOwner(run + 3 * kPageSize), 0);
  EXPECT_EQ(PageOwner(run + 4 * kPageSize), c.h->index);
  EXPECT_EQ(MemoryClientOf(c.h)->pagesInUse, 4);
  // Both remaining parts are runs of their own.
  c.h->ops->FreePages(run, 2, c.h);
  c.h->ops->FreePages(run + 4 * kPageSize, 2, c.h);
  CheckPageTables();
  MemoryStats s;
  A()->GetMemoryStats(A(), &s);
  EXPECT_EQ(s.freePages, 32);
  EXPECT_EQ(s.largestFreeRun, 32);  // adjacent free runs merge when measured
  // One call may free consecutive runs of the caller, never pages of others.
  uint8_t* a = static_cast<uint8_t*>(c.h->ops->AllocPages(2, c.h));
  uint8_t* b = static_cast<uint8_t*>(c.h->ops->AllocPages(2, c.h));
  ASSERT_EQ(b, a + 2 * kPageSize);
  // Spans a run boundary: it frees the last page of a and the first page of b, leaving one page of
  // each.
  c.h->ops->FreePages(a + kPageSize, 2, c.h);
  CheckPageTables();
  EXPECT_EQ(PageOwner(a), c.h->index);
  EXPECT_EQ(PageOwner(b + kPageSize), c.h->index);
  TestClient other;
  Register(&other, 0);
  // Freeing needs ownership: a page of another client is fatal, and so is a page that is already
  // free, as in the next check.
  EXPECT_EQ(FatalIdOf([&] { other.h->ops->FreePages(a, 1, other.h); }), kFatalPageTable);
  EXPECT_EQ(FatalIdOf([&] { c.h->ops->FreePages(a + kPageSize, 1, c.h); }), kFatalPageTable);
}

TEST(Arbiter, MovableRunsGatherAtTheTopFixedAtTheBottom) {
  StartPages(40);
  TestClient fixed, movable;
  Register(&fixed, 0);
  Register(&movable, kClientMovable);
  uint8_t* f1 = fixed.Take(3, 1);
  uint8_t* m1 = movable.Take(4, 2);
  uint8_t* f2 = fixed.Take(2, 3);
  uint8_t* m2 = movable.Take(1, 4);
  EXPECT_EQ(PageIndexOf(f1), 0);
  EXPECT_EQ(PageIndexOf(f2), 3);
  // The first movable run takes the top four of 40 pages, 36-39, and the next goes directly below
  // it at 35, while fixed runs fill up from page 0.
  EXPECT_EQ(PageIndexOf(m1), 36);
  EXPECT_EQ(PageIndexOf(m2), 35);
  CheckPageTables();
}

TEST(Arbiter, OversizedRequestGoesStraightToTheHook) {
  StartPages(16);
  g_hookReasons.clear();
  g_hookAnswer = 0;
  A()->SetLowMemoryHook(A(), RecordingHook);
  A()->EnableReclaim(A());
  TestClient c;
  Register(&c, kClientPurgeable);
  c.Take(2, 1);
  EXPECT_EQ(c.h->ops->AllocPages(17, c.h), nullptr);
  // A single reason 0 means the hook heard of the failure but never of a reclaim pass, which would
  // have added reason 1 or 2. No reclaim could make 17 pages fit in a 16-page region.
  EXPECT_EQ(g_hookReasons, std::vector<int32_t>{0});
  EXPECT_TRUE(std::find(c.ops.begin(), c.ops.end(), kMemOpReclaim) == c.ops.end()) << "no reclaim was tried";
}

TEST(Arbiter, PageLimitHoldsEvenWhenTheHostAddsMemory) {
  StartPages(16);
  TestGrowLog* grow = InstallTestGrow();
  TestClient c;
  Register(&c, 0, 100, 3);
  ASSERT_NE(c.Take(3, 1), nullptr);
  // Thirteen pages are still free here, so only the client's limit can refuse this request.
  EXPECT_EQ(c.h->ops->AllocPages(1, c.h), nullptr);
  EXPECT_EQ(grow->calls, 1);  // the hook still hears of it
  EXPECT_EQ(MemoryClientOf(c.h)->pagesInUse, 3);
  c.h->ops->SetPageLimit(c.h, -5);
  // A negative limit is stored as kNoPageLimit, which lets the next allocation through.
  EXPECT_EQ(MemoryClientOf(c.h)->pageLimit, kNoPageLimit);
  EXPECT_NE(c.h->ops->AllocPages(1, c.h), nullptr);
}

TEST(Arbiter, HostGrowthAddsARegionForTheRequest) {
  StartPages(8);
  TestGrowLog* grow = InstallTestGrow();
  TestClient c;
  Register(&c, 0);
  uint8_t* p = c.Take(20, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(grow->calls, 1);
  EXPECT_EQ(grow->lastAsked, A()->BytesForPages(A(), 20 * kPageSize));
  MemoryStats s;
  A()->GetMemoryStats(A(), &s);
  // The 8 original pages plus the 20 of the region added for the request.
  EXPECT_EQ(s.totalPages, 28);
  grow->refuse = true;
  EXPECT_EQ(c.h->ops->AllocPages(40, c.h), nullptr);
  EXPECT_EQ(grow->calls, 2);
  CheckPageTables();
}

TEST(Arbiter, ReclaimFreesPagesForAFailedRequest) {
  StartPages(10);
  A()->EnableReclaim(A());
  TestClient cache, user;
  Register(&cache, kClientPurgeable, 50);
  Register(&user, 0, 200);
  // Fills all 10 pages, so the 3-page request below can succeed only if the cache gives something
  // back.
  for (int i = 0; i < 5; ++i) cache.Take(2, static_cast<uint8_t>(10 + i));
  ASSERT_EQ(cache.runs.size(), 5u);
  uint8_t* p = user.Take(3, 1);
  ASSERT_NE(p, nullptr);
  // The cache was told of the phase around the request.
  std::vector<int32_t> seen(cache.ops.begin(), cache.ops.begin() + 3);
  EXPECT_EQ(seen, (std::vector<int32_t>{kMemOpPhaseBegin, kMemOpReclaim, kMemOpPhaseEnd}));
  EXPECT_TRUE(cache.Intact());
  CheckPageTables();
}

TEST(Arbiter, ReclaimAsksLowPriorityFirstAndLaterRegistrationsFirstOnTies) {
  StartPages(6);
  A()->EnableReclaim(A());
  std::vector<int32_t> order;
  // ClientCallback is a plain function pointer, so the lambda may not capture; it reaches the
  // local list through this static pointer.
  static std::vector<int32_t>* s_order;
  s_order = &order;
  struct Tag {
    int32_t id;
  };
  static Tag tags[3] = {{1}, {2}, {3}};
  auto cb = [](int32_t op, int32_t, void*, void*, void* ud) -> int32_t {
    if (op == kMemOpReclaim) s_order->push_back(static_cast<Tag*>(ud)->id);
    // Returning 0 reports nothing freed, so the pass goes on to ask every client and the full
    // order becomes visible.
    return 0;
  };
  A()->RegisterMemoryClient(A(), cb, &tags[0], kClientPurgeable, 20, -1, kDefaultStorageClass, "a");
  A()->RegisterMemoryClient(A(), cb, &tags[1], kClientPurgeable, 10, -1, kDefaultStorageClass, "b");
  A()->RegisterMemoryClient(A(), cb, &tags[2], kClientPurgeable, 20, -1, kDefaultStorageClass, "c");
  TestClient user;
  Register(&user, 0, 100);
  EXPECT_EQ(user.h->ops->AllocPages(7, user.h), nullptr);  // larger than the region: no reclaim
  EXPECT_TRUE(order.empty());
  user.Take(6, 1);
  EXPECT_EQ(user.h->ops->AllocPages(1, user.h), nullptr);
  ASSERT_GE(order.size(), 3u);
  // Priority 10 is asked first; of the two clients at 20, the one registered later comes before
  // the earlier one.
  EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 3), (std::vector<int32_t>{2, 3, 1}));
}

TEST(Arbiter, ObserversHearEveryPass) {
  StartPages(5);  // the observer's node takes a page of the default heap
  A()->EnableReclaim(A());
  static std::vector<int32_t> heard;
  heard.clear();
  A()->AddReclaimObserver(A(), 3, [](int32_t op, void*) { heard.push_back(op); }, nullptr);
  TestClient user;
  Register(&user, 0);
  user.Take(4, 1);
  EXPECT_EQ(user.h->ops->AllocPages(1, user.h), nullptr);
  ASSERT_GE(heard.size(), 6u);
  // Two complete passes, each framed by begin (6) and end (7): the cheap reclaim (3) first, then
  // the hard one (4) because the first freed nothing.
  EXPECT_EQ(std::vector<int32_t>(heard.begin(), heard.begin() + 6),
            (std::vector<int32_t>{6, 3, 7, 6, 4, 7}));
}

TEST(Arbiter, AllocationFromInsideACallbackIsRefused) {
  StartPages(8);
  A()->EnableReclaim(A());
  TestClient cache, user;
  Register(&cache, kClientPurgeable);
  Register(&user, 0);
  cache.Take(4, 1);
  user.Take(4, 2);
  cache.allocInCallback = true;
  // The region is full, so this request forces a reclaim callback, in which the cache frees its
  // 4-page run. Freeing from a callback is allowed even though allocating is not.
  EXPECT_NE(user.Take(2, 3), nullptr);
  EXPECT_EQ(cache.allocatedInCallback, nullptr);
  CheckPageTables();
}

TEST(Arbiter, FixedRequestMovesMovableRunsOutOfTheWay) {
  StartPages(16);
  A()->EnableReclaim(A());
  TestClient fixed, movable;
  Register(&fixed, 0);
  Register(&movable, kClientMovable);
  fixed.Take(2, 1);     // 0-1
  movable.Take(2, 2);   // 14-15
  movable.Take(2, 3);   // 12-13
  movable.Take(2, 4);   // 10-11
  movable.Give(1);      // 12-13 free: free space is 2-9 and 12-13
  ASSERT_EQ(PageIndexOf(movable.runs[1].addr), 10);
  // Nine pages starting at 2 need pages 2-10, but the run at 10-11 is in the way. It moves into
  // the hole at 12-13, which leaves 2-11 free.
  ASSERT_NE(fixed.Take(9, 5), nullptr);
  EXPECT_EQ(PageIndexOf(fixed.runs.back().addr), 2);
  EXPECT_EQ(movable.moves, 1);
  EXPECT_EQ(PageIndexOf(movable.runs[1].addr), 12);
  EXPECT_TRUE(movable.Intact());
  EXPECT_TRUE(fixed.Intact());
  CheckPageTables();
}

TEST(Arbiter, RefusedMovesLeaveTheRequestUnmet) {
  StartPages(8);
  A()->EnableReclaim(A());
  TestClient fixed, movable;
  Register(&fixed, 0);
  Register(&movable, kClientMovable);
  // The callback now answers 0 to kMemOpMayMove, so a move made regardless would show up in the
  // moves count.
  movable.agree = false;
  fixed.Take(2, 1);
  movable.Take(2, 2);  // 6-7
  movable.Take(1, 3);  // 5
  movable.Take(1, 4);  // 4
  EXPECT_EQ(fixed.h->ops->AllocPages(5, fixed.h), nullptr);
  EXPECT_EQ(movable.moves, 0);
  CheckPageTables();
}

TEST(Arbiter, PurgeAndCompactPacksMovableRunsUpwards) {
  StartPages(24);
  TestClient movable;
  Register(&movable, kClientMovable);
  // Compaction before EnableReclaim is fatal, so reclaim has to be switched on first.
  EXPECT_EQ(FatalIdOf([] { A()->PurgeAndCompact(A()); }), kFatalReclaimOff);
  for (int i = 0; i < 8; ++i) movable.Take(3, static_cast<uint8_t>(20 + i));
  // Free every other run: the free space is scattered.
  for (int i = 6; i >= 0; i -= 2) movable.Give(static_cast<size_t>(i));
  MemoryStats before;
  A()->GetMemoryStats(A(), &before);
  EXPECT_EQ(before.largestFreeRun, 3);
  A()->EnableReclaim(A());
  A()->PurgeAndCompact(A());
  MemoryStats after;
  A()->GetMemoryStats(A(), &after);
  EXPECT_EQ(after.freePages, 12);
  // The four remaining 3-page runs are packed into pages 12-23, which joins the four 3-page holes
  // into one free run at 0-11.
  EXPECT_EQ(after.largestFreeRun, 12);
  EXPECT_TRUE(movable.Intact());
  for (const auto& r : movable.runs) EXPECT_GE(PageIndexOf(r.addr), 12);
  CheckPageTables();
}

TEST(Arbiter, MovableRequestDefragmentsOnceReclaimHelped) {
  StartPages(17);
  A()->EnableReclaim(A());
  TestClient cache, a, b;
  Register(&cache, kClientPurgeable);
  Register(&a, kClientMovable);
  Register(&b, kClientMovable);
  cache.Take(1, 9);  // page 0
  // Alternate one-page runs above it, then free every other page.
  for (int i = 0; i < 16; ++i) (i % 2 ? b : a).Take(1, static_cast<uint8_t>(30 + i));
  for (int i = 7; i >= 0; --i) b.Give(static_cast<size_t>(i));
  MemoryStats s;
  A()->GetMemoryStats(A(), &s);
  ASSERT_EQ(s.largestFreeRun, 1);
  // The free pages are the odd ones, 1 to 15. Even with the cache's page 0 given back the longest
  // run is 0-1, so some of a's pages must move before 4 pages fit together.
  uint8_t* p = b.Take(4, 99);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(cache.runs.empty());
  EXPECT_GT(a.moves, 0);
  EXPECT_TRUE(a.Intact());
  EXPECT_TRUE(b.Intact());
  CheckPageTables();
}

TEST(Arbiter, RegistrationLimitAndUnregistering) {
  StartPages(8);
  std::vector<ClientHandle*> handles;
  for (int i = 0; i < 29; ++i) {
    handles.push_back(A()->RegisterMemoryClient(A(), nullptr, nullptr, 0, 9999, -1, kDefaultStorageClass, nullptr));
  }
  EXPECT_STREQ(MemoryClientOf(handles[0])->name, "Unknown");
  // Fewer than kMaxMemoryClients can be registered because built-in clients occupy records too;
  // after StartPages the thirtieth registration is fatal.
  EXPECT_EQ(FatalIdOf([] { A()->RegisterMemoryClient(A(), nullptr, nullptr, 0, 1, -1, 254, "thirtieth"); }),
            kFatalTooManyClients);
  void* p = handles[3]->ops->AllocPages(3, handles[3]);
  ASSERT_NE(p, nullptr);
  ClientHandle* gone = handles[3];
  UnregisterMemoryClient(gone);
  // Unregistering released the client's pages without a FreePages call.
  EXPECT_EQ(PageOwner(p), 0);
  EXPECT_EQ(FatalIdOf([&] { gone->ops = nullptr, UnregisterMemoryClient(gone); }), kFatalClientIndex);
  // The freed record can be registered again.
  ClientHandle* again = A()->RegisterMemoryClient(A(), nullptr, nullptr, 0, 1, -1, kDefaultStorageClass, nullptr);
  EXPECT_NE(again, nullptr);
  CheckPageTables();
}

TEST(Arbiter, ReclaimCandidatesAndPageBase) {
  StartPages(8);
  TestClient c;
  Register(&c, 0);
  uint8_t* p = c.Take(4, 1);
  EXPECT_EQ(A()->PageBase(A(), p + kPageSize + 77), p + kPageSize);
  static uint8_t outside[16];
  EXPECT_EQ(FatalIdOf([] { A()->PageBase(A(), outside); }), kFatalNotInRegion);
  struct Row {
    int32_t mode;
    int32_t inside, outsideWindow;
  };
  for (const Row& r : {Row{kReclaimAll, 1, 1}, Row{kReclaimInside, 1, 0}, Row{kReclaimOutside, 0, 1}}) {
    SCOPED_TRACE(r.mode);
    // The window covers just the second page of the run. Its high bound is exclusive: the query at
    // p + 2 * kPageSize starts exactly there and counts as outside.
    SetReclaimWindow(r.mode, p + kPageSize, p + 2 * kPageSize);
    EXPECT_EQ(A()->IsReclaimCandidate(A(), p + kPageSize, 1), r.inside);
    EXPECT_EQ(A()->IsReclaimCandidate(A(), p + 2 * kPageSize, 2), r.outsideWindow);
  }
  // An unknown mode is accepted here and becomes fatal only when IsReclaimCandidate reads it.
  SetReclaimWindow(9, nullptr, nullptr);
  EXPECT_EQ(FatalIdOf([&] { A()->IsReclaimCandidate(A(), p, 1); }), kFatalReclaimMode);
}

TEST(Arbiter, ReserveTopBlockClaimsTheTopForTheFrameBuffer) {
  StartPages(20);
  TestClient fixed, movable;
  Register(&fixed, 0);
  Register(&movable, kClientMovable);
  fixed.Take(4, 1);
  movable.Take(3, 2);  // 17-19
  // The block gets its minimum of 2 pages, 18-19, although a movable run held them; that run is
  // moved and its contents must survive. Client index 1 is the frame buffer.
  uint8_t* top = static_cast<uint8_t*>(A()->ReserveTopBlock(A(), 2 * kPageSize, 8 * kPageSize));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(PageIndexOf(top), 18);
  EXPECT_EQ(PageOwner(top), 1);
  EXPECT_TRUE(movable.Intact());
  // A fixed client may not use the pages the reserve may grow into.
  EXPECT_EQ(fixed.h->ops->AvailablePages(fixed.h), 8);
  uint8_t* grown = static_cast<uint8_t*>(A()->ResizeTopBlock(A(), 5 * kPageSize));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(PageIndexOf(grown), 15);
  // Growth beyond the 8-page maximum given to ReserveTopBlock is refused with null.
  EXPECT_EQ(A()->ResizeTopBlock(A(), 9 * kPageSize), nullptr);
  EXPECT_NE(A()->ResizeTopBlock(A(), 1 * kPageSize), nullptr);
  // The block stays anchored at the top of the region, so shrinking to one page gives up page 18
  // and keeps page 19.
  EXPECT_NE(PageOwner(top), 1);
  EXPECT_EQ(PageOwner(top + kPageSize), 1);
  EXPECT_TRUE(movable.Intact());
  CheckPageTables();
}

}  // namespace
