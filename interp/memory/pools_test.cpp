/*
 * Drives record pools through their ops table and checks what callers can see: block sizing, the
 * errors raised, growth, reuse of freed records, reset, trimming and page moves. Each test starts
 * test memory afresh and then creates the pools it uses, so no pool is carried from one test to
 * the next. The last two tests size memory in pages and turn reclaim on, which lets the page
 * arbiter call back into the pool. They finish with a check of the page tables.
 */
#include "interp/memory/pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "interp/base/errors.h"
#include "interp/memory/fatalids.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

PageArbiterOps* A() { return PageArbiter(); }

PoolStats StatsOf(RecordPool* p) {
  PoolStats s;
  p->ops->Stats(p, &s);
  return s;
}

// The PostScript error a call raised (-1 when it returned).
template <class Fn>
int RaisedPSError(Fn&& fn) {
  // RunProtected answers true when the call returned normally. A raise of another kind gives -100,
  // which differs from both the -1 of a plain return and the error a test expects.
  HandlerFrame f;
  if (RunProtected(f, fn)) return -1;
  return f.code == kRaisePSError ? LastPSError() : -100;
}

TEST(RecordPool, CreationArithmetic) {
  Allocator* h = StartTestMemory();
  struct Row {
    const char* name;
    int32_t size, perBlock, maxRecords, initial, keep;
    PoolStats expected;
    int32_t pagesPerBlock;
  };
  // Block bytes are records times size plus 8, so 10 x 44 gives 448, until blocks become whole
  // pages: 3 x 5000 needs two pages, 16384. Block limits round up after the initial records are
  // taken off: (2000 - 5) / 4 gives 499. Kept blocks do the same: (25 - 10) / 10 gives 2. Capacity
  // equals the initial records because no block exists yet.
  const Row rows[] = {
      {"tiny records grow to 4", 1, 0, 0, 0, 0, {254, 0, 1024, kUnlimitedBlocks, 0}, 0},
      {"default count", 40, -1, 0, 0, 0, {25, 0, 1008, kUnlimitedBlocks, 0}, 0},
      {"colour records", 44, 10, 0, 10, 0, {10, 10, 448, kUnlimitedBlocks, 0}, 0},
      {"graphics states", 220, 0, 2000, 5, 0, {4, 5, 888, 499, 0}, 0},
      {"blocks past 6/10 of a page are pages", 3000, 2, 0, 0, 0, {2, 0, 8192, kUnlimitedBlocks, 0}, 1},
      {"two-page blocks", 5000, 3, 0, 0, 7, {3, 0, 16384, kUnlimitedBlocks, 3}, 2},
      {"keep counts the initial records", 32, 10, 0, 10, 25, {10, 10, 328, kUnlimitedBlocks, 2}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordPool* p = CreateRecordPool(A(), h, r.size, r.perBlock, r.maxRecords, r.initial, r.keep);
    PoolStats s = StatsOf(p);
    EXPECT_EQ(s.recordsPerBlock, r.expected.recordsPerBlock);
    EXPECT_EQ(s.capacity, r.expected.capacity);
    EXPECT_EQ(s.blockBytes, r.expected.blockBytes);
    EXPECT_EQ(s.maxBlocks, r.expected.maxBlocks);
    EXPECT_EQ(s.keepBlocks, r.expected.keepBlocks);
    EXPECT_EQ(p->pagesPerBlock, r.pagesPerBlock);
  }
}

TEST(RecordPool, BadArgumentsRaiseRangecheck) {
  Allocator* h = StartTestMemory();
  struct Row {
    int32_t perBlock, maxRecords, initial, keep;
  };
  // Each row makes one argument bad and leaves the others at 0. The records per block use -2
  // because -1 is a valid request for the default count.
  for (const Row& r : {Row{-2, 0, 0, 0}, Row{0, -2, 0, 0}, Row{0, 0, -1, 0}, Row{0, 0, 0, -1}}) {
    SCOPED_TRACE(r.perBlock * 1000 + r.maxRecords * 100 + r.initial * 10 + r.keep);
    EXPECT_EQ(RaisedPSError([&] { CreateRecordPool(A(), h, 16, r.perBlock, r.maxRecords, r.initial, r.keep); }),
              static_cast<int>(PSError::rangecheck));
  }
  // These two end in a fatal error and not in a PostScript error, so they are read through
  // FatalIdOf. A movable pool's record has to fit in one page beside the block's own data, and
  // 8183 bytes is refused.
  EXPECT_EQ(FatalIdOf([&] { CreateVariableRecordPool(A(), h, nullptr, nullptr, 8183, 0, 0, 0); }), kFatalPoolRecord);
  EXPECT_EQ(FatalIdOf([] { CreateRecordPool(A(), nullptr, 16, 0, 0, 0, 0); }), kFatalBadStorageClass);
}

TEST(RecordPool, ExhaustionRaisesLimitcheckOrAnswersNull) {
  Allocator* h = StartTestMemory();
  // The maximum of 3 equals the initial records, so the pool has no room for a block and the
  // fourth request must fail.
  RecordPool* p = CreateRecordPool(A(), h, 24, 4, 3, 3, 0);
  std::set<void*> got;
  for (int i = 0; i < 3; ++i) got.insert(p->ops->Alloc(p));
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(p->ops->TryAlloc(p), nullptr);
  EXPECT_EQ(RaisedPSError([&] { p->ops->Alloc(p); }), static_cast<int>(PSError::limitcheck));
  // A freed record comes back first.
  void* one = *got.begin();
  p->ops->Free(p, one);
  EXPECT_EQ(p->ops->Alloc(p), one);
}

TEST(RecordPool, RecordsNeverOverlapAcrossGrowthFreeAndReset) {
  Allocator* h = StartTestMemory();
  // With 3 initial records and 8 per block, keeping 17 means (17 - 3) / 8 rounded up, 2 blocks.
  // Later rounds therefore run on a mix of the initial block, kept blocks and new ones.
  RecordPool* p = CreateRecordPool(A(), h, 20, 8, 0, 3, 17);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t*> live;
    for (int i = 0; i < 60; ++i) {
      auto* r = static_cast<uint8_t*>(p->ops->Alloc(p));
      // The whole record is filled with its own number, so a neighbour that overlaps it would
      // spoil its first or last byte, which are compared below.
      std::memset(r, i, 20);
      live.push_back(r);
      // Every fifth step frees the record two before the newest, so freed slots are reused in the
      // middle of growth; 48 of the 60 records stay live.
      if (i % 5 == 4) {
        p->ops->Free(p, live[live.size() - 3]);
        live.erase(live.end() - 3);
      }
    }
    std::vector<uint8_t*> sorted = live;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], 20);
    for (uint8_t* r : live) ASSERT_EQ(r[19], r[0]);
    p->ops->Reset(p);
  }
}

TEST(RecordPool, ResetKeepsSpareBlocks) {
  Allocator* h = StartTestMemory();
  RecordPool* p = CreateRecordPool(A(), h, 100, 4, 0, 0, 8);  // keep 2 blocks
  std::vector<void*> firsts;
  for (int i = 0; i < 20; ++i) {
    void* r = p->ops->Alloc(p);
    // Four records fill a block, so every fourth allocation is the first record of a new one.
    if (i % 4 == 0) firsts.push_back(r);
  }
  ASSERT_EQ(p->blocks, 5);
  void* first = p->ops->Reset(p);
  EXPECT_EQ(p->blocks, 2);
  EXPECT_EQ(StatsOf(p).capacity, 8);
  // Which kept block comes first is left open; the answer of Reset only has to be the start of one
  // of the five and the record that the next Alloc hands out.
  EXPECT_NE(std::find(firsts.begin(), firsts.end(), first), firsts.end());
  EXPECT_EQ(p->ops->Alloc(p), first);
  std::set<void*> got{first};
  for (int i = 1; i < 8; ++i) got.insert(p->ops->Alloc(p));
  EXPECT_EQ(got.size(), 8u);
  EXPECT_EQ(p->blocks, 2) << "both kept blocks were reused before a new one";
  p->ops->Alloc(p);
  EXPECT_EQ(p->blocks, 3);
}

TEST(RecordPool, ResetOfASingleBlockDropsTheFreeList) {
  Allocator* h = StartTestMemory();
  RecordPool* p = CreateRecordPool(A(), h, 16, 10, 0, 0, 10);
  void* a = p->ops->Alloc(p);
  void* b = p->ops->Alloc(p);
  // b is now on the free list and also lies in the block that Reset rewinds. If the list survived,
  // b would be handed out twice and the ten allocations below would give only nine addresses.
  p->ops->Free(p, b);
  EXPECT_EQ(p->ops->Reset(p), a);
  std::set<void*> got;
  for (int i = 0; i < 10; ++i) got.insert(p->ops->Alloc(p));
  EXPECT_EQ(got.size(), 10u);
  EXPECT_EQ(p->blocks, 1);
}

TEST(RecordPool, TrimGivesBackEmptyBlocksOnly) {
  Allocator* h = StartTestMemory();
  // The initial records are not a block that can be given back, so trimming answers 0 even when
  // all of them are free.
  RecordPool* initialOnly = CreateRecordPool(A(), h, 32, 10, 0, 10, 0);
  void* r = initialOnly->ops->Alloc(initialOnly);
  initialOnly->ops->Free(initialOnly, r);
  EXPECT_EQ(TrimRecordPool(initialOnly), 0);

  RecordPool* p = CreateRecordPool(A(), h, 32, 4, 0, 0, 0);
  std::vector<void*> recs;
  for (int i = 0; i < 12; ++i) recs.push_back(p->ops->Alloc(p));  // three full blocks
  for (int i = 4; i < 8; ++i) p->ops->Free(p, recs[i]);           // the middle block empties
  // The first block keeps three records in use, so it must survive the trim with its one free
  // slot.
  p->ops->Free(p, recs[0]);
  EXPECT_EQ(TrimRecordPool(p), 1);
  EXPECT_EQ(p->blocks, 2);
  EXPECT_EQ(TrimRecordPool(p), 0);
  // The freed record of a kept block is still handed out; the records of
  // the freed block left the free list, so the next one takes a new block.
  EXPECT_EQ(p->ops->Alloc(p), recs[0]);
  p->ops->Alloc(p);
  EXPECT_EQ(p->blocks, 3);
}

TEST(RecordPool, ArbiterReclaimTrimsPagePools) {
  StartTestMemory(PageArbiter()->BytesForPages(PageArbiter(), 12 * kPageSize));
  Allocator* h = DefaultAllocator();
  A()->EnableReclaim(A());
  // A record of 8000 bytes takes a page to itself, so eight freed records leave eight empty pages
  // held by the pool.
  RecordPool* p = CreateRecordPool(A(), h, 8000, 1, 0, 0, 0);  // one page per record
  std::vector<void*> recs;
  for (int i = 0; i < 8; ++i) recs.push_back(p->ops->Alloc(p));
  for (void* r : recs) p->ops->Free(p, r);
  ClientHandle* user = A()->RegisterMemoryClient(A(), nullptr, nullptr, 0, 100, -1, kDefaultStorageClass, "user");
  // Ten pages cannot be had beside the pool's eight when memory is sized for twelve, so this
  // succeeds only if the arbiter makes the pool trim its blocks.
  EXPECT_NE(user->ops->AllocPages(10, user), nullptr);
  EXPECT_EQ(p->blocks, 0);
  CheckPageTables();
}

// The user of a movable pool: records hold their own address so that a
// move can be checked.
struct Tracker {
  // The answer to every may-move question; one flag makes all records refuse or agree together.
  bool agree = true;
  int32_t moves = 0;
  // Pointers to the records in use. TrackerProc rewrites an entry when its record moves, so the
  // test can follow it.
  std::vector<uint8_t*> live;
};

int32_t TrackerProc(int32_t op, void* record, void* newRecord, void* userData) {
  auto* t = static_cast<Tracker*>(userData);
  if (op == kMemOpMayMove) return t->agree ? 1 : 0;
  if (op == kMemOpMove) {
    // 48 is the record size the test gives its pool; the two must change together.
    std::memcpy(newRecord, record, 48);
    for (auto& r : t->live) {
      if (r == record) r = static_cast<uint8_t*>(newRecord);
    }
    ++t->moves;
  }
  return 0;
}

int32_t MovableFiller(int32_t op, int32_t, void*, void*, void*) { return op == kMemOpMayMove ? 1 : 0; }

TEST(RecordPool, MovablePoolPagesMoveRecordByRecord) {
  StartTestMemory(PageArbiter()->BytesForPages(PageArbiter(), 16 * kPageSize));
  Allocator* h = DefaultAllocator();
  A()->EnableReclaim(A());
  // A movable filler takes the top page, so the pool's page lies below it.
  ClientHandle* filler = A()->RegisterMemoryClient(A(), MovableFiller, nullptr, kClientMovable, 100, -1,
                                                   kDefaultStorageClass, "filler");
  void* top = filler->ops->AllocPages(1, filler);
  Tracker t;
  RecordPool* p = CreateVariableRecordPool(A(), h, TrackerProc, &t, 48, 0, 0, 0);
  // In bits: a page less 64, divided by 48 x 8 + 1 per record, so 65472 / 385 gives 170 records.
  EXPECT_EQ(p->recordsPerBlock, (8192 * 8 - 64) / (48 * 8 + 1));
  for (int i = 0; i < 30; ++i) {
    auto* r = static_cast<uint8_t*>(p->ops->Alloc(p));
    std::memset(r, i, 48);
    t.live.push_back(r);
  }
  // Free a few: their slots must come back at the new place.
  std::set<uint8_t*> freedOld;
  for (int i : {3, 10, 11, 29}) {
    p->ops->Free(p, t.live[i]);
    freedOld.insert(t.live[i]);
  }
  // Erased from the highest index down, so that the lower indexes still name the same records.
  for (int i : {29, 11, 10, 3}) t.live.erase(t.live.begin() + i);
  uint8_t* oldPage = static_cast<uint8_t*>(A()->PageBase(A(), t.live[0]));

  t.agree = false;
  // The freed page above the pool's page gives compaction a place to move it to.
  filler->ops->FreePages(top, 1, filler);
  A()->PurgeAndCompact(A());
  EXPECT_EQ(t.moves, 0) << "a refusing record keeps the page in place";
  // Taking the top page and giving it back shows that it was still free after the refused move.
  top = filler->ops->AllocPages(1, filler);
  ASSERT_NE(top, nullptr);
  filler->ops->FreePages(top, 1, filler);

  t.agree = true;
  A()->PurgeAndCompact(A());
  // Only records in use are moved: 30 allocated less 4 freed.
  ASSERT_EQ(t.moves, 26);
  uint8_t* newPage = static_cast<uint8_t*>(A()->PageBase(A(), t.live[0]));
  EXPECT_NE(newPage, oldPage);
  for (size_t i = 0; i < t.live.size(); ++i) {
    EXPECT_EQ(A()->PageBase(A(), t.live[i]), newPage);
    EXPECT_EQ(t.live[i][47], t.live[i][0]);
  }
  // Every free slot of the page, the freed ones included, is handed out
  // again at the new place before the pool grows.
  int32_t freeSlots = p->recordsPerBlock - static_cast<int32_t>(t.live.size());
  std::set<uint8_t*> handedOut;
  for (int i = 0; i < freeSlots; ++i) {
    auto* r = static_cast<uint8_t*>(p->ops->Alloc(p));
    ASSERT_EQ(A()->PageBase(A(), r), newPage);
    handedOut.insert(r);
  }
  EXPECT_EQ(handedOut.size(), static_cast<size_t>(freeSlots));
  // A move keeps each slot at its offset in the page, so a freed slot is looked for at the same
  // distance from the new page's start.
  for (uint8_t* old : freedOld) EXPECT_EQ(handedOut.count(newPage + (old - oldPage)), 1u);
  EXPECT_EQ(p->blocks, 1);
  p->ops->Alloc(p);
  EXPECT_EQ(p->blocks, 2);
  CheckPageTables();
}

}  // namespace QUOR_UNITY_ID
}  // namespace
