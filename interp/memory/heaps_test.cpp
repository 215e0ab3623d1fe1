#include "interp/memory/heaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "interp/memory/arbiter.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/pools.h"
#include "interp/memory/relheap.h"
#include "platform/memrange.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

PageArbiterOps* A() { return PageArbiter(); }

MemoryStats Stats() {
  MemoryStats s;
  A()->GetMemoryStats(A(), &s);
  return s;
}

void* Alloc(Allocator* h, uint32_t n) { return h->ops->Alloc(h, n); }
void Free(Allocator* h, void* p) { h->ops->Free(h, p); }
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(ClassHeap, BlockSizesAndAlignment) {
  Allocator* h = StartTestMemory();
  struct Row {
    uint32_t size;
    uint32_t blockBytes;
  };
  // Header word plus payload, rounded to 8 so that payloads stay 8-aligned.
  const Row rows[] = {{0, 8}, {1, 8}, {4, 8}, {5, 16}, {12, 16}, {13, 24}, {100, 104}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    uint8_t* a = static_cast<uint8_t*>(Alloc(h, r.size));
    uint8_t* b = static_cast<uint8_t*>(Alloc(h, 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Addr(a) % 8, 0u);
    EXPECT_EQ(static_cast<uint32_t>(b - a), r.blockBytes);
  }
}

TEST(ClassHeap, NeighbouringFreeBlocksJoinWithoutGrowth) {
  Allocator* h = StartTestMemory();
  uint8_t* a = static_cast<uint8_t*>(Alloc(h, 100));
  uint8_t* b = static_cast<uint8_t*>(Alloc(h, 100));
  uint8_t* c = static_cast<uint8_t*>(Alloc(h, 100));
  std::memset(c, 0x5A, 100);
  // Fill the rest of the one-page area (8184 bytes of blocks) exactly.
  ASSERT_NE(Alloc(h, 8184 - 3 * 104 - 4), nullptr);
  int32_t used = Stats().totalPages - Stats().freePages;
  Free(h, a);
  Free(h, b);
  uint8_t* both = static_cast<uint8_t*>(Alloc(h, 204));
  EXPECT_EQ(both, a);
  EXPECT_EQ(Stats().totalPages - Stats().freePages, used);
  EXPECT_EQ(c[99], 0x5A);
}

TEST(ClassHeap, RandomWorkKeepsContentsAndReclaimReturnsEveryPage) {
  Allocator* h = StartTestMemory();
  A()->EnableReclaim(A());
  std::mt19937 rng(7);
  struct Live {
    uint8_t* p;
    uint32_t n;
    uint8_t stamp;
  };
  std::vector<Live> live;
  auto check = [&] {
    for (const Live& l : live) {
      for (uint32_t k = 0; k < l.n; k += 97) ASSERT_EQ(l.p[k], l.stamp);
    }
  };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 800; ++i) {
      if (!live.empty() && rng() % 3 == 0) {
        size_t k = rng() % live.size();
        Free(h, live[k].p);
        live.erase(live.begin() + static_cast<long>(k));
        continue;
      }
      uint32_t n = rng() % 5 == 0 ? 8000 + rng() % 20000 : rng() % 300;
      auto* p = static_cast<uint8_t*>(Alloc(h, n));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(Addr(p) % 8, 0u);
      uint8_t stamp = static_cast<uint8_t>(rng());
      std::memset(p, stamp, n);
      live.push_back({p, n, stamp});
    }
    check();
    A()->PurgeAndCompact(A());
    CheckPageTables();
    check();
  }
  for (const Live& l : live) Free(h, l.p);
  A()->PurgeAndCompact(A());
  EXPECT_EQ(Stats().freePages, Stats().totalPages);
  // Still usable afterwards.
  EXPECT_NE(Alloc(h, 20000), nullptr);
  CheckPageTables();
}

TEST(ClassHeap, ReclaimWithoutAFreeGivesNothing) {
  Allocator* h = StartTestMemory();
  A()->EnableReclaim(A());
  void* big = Alloc(h, 30000);
  ASSERT_NE(big, nullptr);
  int32_t freeBefore = Stats().freePages;
  A()->PurgeAndCompact(A());
  EXPECT_EQ(Stats().freePages, freeBefore);
  Free(h, big);
  A()->PurgeAndCompact(A());
  EXPECT_GT(Stats().freePages, freeBefore);
}

TEST(ClassHeap, AlignedResizeAndFailures) {
  Allocator* h = StartTestMemory(200000);
  for (uint32_t align : {2u, 8u, 64u, 4096u}) {
    SCOPED_TRACE(align);
    void* p = h->ops->AllocAligned(h, align, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % (align < 8 ? 8 : align), 0u);
  }
  EXPECT_EQ(FatalIdOf([&] { h->ops->AllocAligned(h, 24, 8); }), kFatalHeapAlignment);

  auto* p = static_cast<uint8_t*>(Alloc(h, 10));
  std::memcpy(p, "0123456789", 10);
  auto* q = static_cast<uint8_t*>(h->ops->Resize(h, p, 400));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "0123456789", 10), 0);
  auto* r = static_cast<uint8_t*>(h->ops->Resize(h, q, 4));
  EXPECT_EQ(std::memcmp(r, "0123", 4), 0);
  EXPECT_EQ(h->ops->Resize(h, r, 1u << 30), nullptr);  // too big: the old block stays
  EXPECT_EQ(std::memcmp(r, "0123", 4), 0);

  auto* z = static_cast<uint8_t*>(h->ops->AllocZeroed(h, 10, 30));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0);
  EXPECT_EQ(h->ops->AllocZeroed(h, 0x10000, 0x10000), nullptr);
  EXPECT_EQ(Alloc(h, 1u << 20), nullptr);
  EXPECT_EQ(FatalIdOf([&] { h->ops->AllocOrFail(h, 1u << 20); }), kFatalHeapExhausted);
  Free(h, z);
  EXPECT_EQ(FatalIdOf([&] { Free(h, z); }), kFatalHeapBlock);
  EXPECT_EQ(FatalIdOf([&] { h->ops->Unused(h); }), kFatalHeapOp);
}

// What the heap should hold for a set of live requests.
uint32_t BlockOf(uint32_t n) { return (n + 4 + 7) & ~7u; }

ClassHeapStats HeapStats(Allocator* h) {
  ClassHeapStats st{};
  CheckClassHeap(h, &st);
  return st;
}

struct LiveBlock {
  uint8_t* p;
  uint32_t n;
  uint8_t stamp;
};

// The heap's counts against the live requests: payloads, blocks, and every
// byte of its pages either in a block, in a free block or in an area's pad
// word and end marker.
void ExpectModel(Allocator* h, const std::vector<LiveBlock>& live) {
  ClassHeapStats st = HeapStats(h);
  uint64_t payload = 0, blocks = 0;
  for (const LiveBlock& l : live) {
    payload += BlockOf(l.n) - 4;
    blocks += BlockOf(l.n);
  }
  EXPECT_EQ(st.blocksInUse, live.size());
  EXPECT_EQ(st.bytesInUse, payload);
  EXPECT_EQ(uint64_t(st.freeBytes) + blocks + 8u * uint32_t(st.areas), uint64_t(st.pages) * kPageSize);
  EXPECT_LE(st.largestFree, st.freeBytes);
}

TEST(ClassHeap, ChurnOfManySizesMatchesASimpleModel) {
  Allocator* h = StartTestMemory();
  A()->EnableReclaim(A());
  std::mt19937 rng(11);
  // Tiny blocks, the small classes, the edge of the ranged classes, a page
  // and more than a page.
  const uint32_t ranges[][2] = {{0, 4}, {5, 120}, {1000, 1100}, {2000, 9000}, {8170, 8200}, {20000, 40000}};
  std::vector<LiveBlock> live;
  auto check = [&] {
    for (const LiveBlock& l : live) {
      for (uint32_t k = 0; k < l.n; k += 61) ASSERT_EQ(l.p[k], l.stamp);
      if (l.n) ASSERT_EQ(l.p[l.n - 1], l.stamp);
    }
  };
  for (int step = 0; step < 6000; ++step) {
    bool freeOne = !live.empty() && (rng() % 100 < (step < 3000 ? 48u : 60u));
    if (freeOne) {
      size_t k = rng() % live.size();
      Free(h, live[k].p);
      live[k] = live.back();
      live.pop_back();
    } else {
      const uint32_t* r = ranges[rng() % 6];
      uint32_t n = r[0] + rng() % (r[1] - r[0] + 1);
      // Now and then an aligned block, whose gap stays free.
      uint32_t align = rng() % 8 == 0 ? 16u << (rng() % 5) : 8u;
      auto* p = static_cast<uint8_t*>(align > 8 ? h->ops->AllocAligned(h, align, n) : Alloc(h, n));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(Addr(p) % align, 0u);
      uint8_t stamp = static_cast<uint8_t>(rng());
      std::memset(p, stamp, n);
      live.push_back({p, n, stamp});
    }
    if (step % 97 == 0) {
      ExpectModel(h, live);
      check();
    }
    if (step % 1500 == 1499) {
      A()->PurgeAndCompact(A());
      ExpectModel(h, live);
      check();
    }
  }
  std::shuffle(live.begin(), live.end(), rng);
  while (!live.empty()) {
    Free(h, live.back().p);
    live.pop_back();
  }
  // Everything joined again: each area is one free block.
  ClassHeapStats st = HeapStats(h);
  EXPECT_EQ(st.blocksInUse, 0u);
  EXPECT_EQ(st.freeBlocks, uint32_t(st.areas));
  A()->PurgeAndCompact(A());
  st = HeapStats(h);
  EXPECT_EQ(st.pages, 0);
  EXPECT_EQ(Stats().freePages, Stats().totalPages);
  EXPECT_NE(Alloc(h, 100), nullptr);
  HeapStats(h);
}

TEST(ClassHeap, FreedNeighboursJoinInEveryOrder) {
  // Three neighbours (one of them a header-only block) freed in each order
  // become one block that an allocation of their joint size takes again.
  const uint32_t sizes[] = {40, 0, 200};
  int order[] = {0, 1, 2};
  do {
    for (bool guard : {true, false}) {
      SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << " guard " << guard);
      Allocator* h = StartTestMemory();
      uint8_t* p[3];
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t*>(Alloc(h, sizes[i]));
      uint8_t* g = guard ? static_cast<uint8_t*>(Alloc(h, 16)) : nullptr;
      ClassHeapStats before = HeapStats(h);
      for (int i : order) Free(h, p[i]);
      ClassHeapStats after = HeapStats(h);
      EXPECT_EQ(after.freeBlocks, guard ? 2u : 1u);
      EXPECT_EQ(after.pages, before.pages);
      uint32_t joint = BlockOf(40) + BlockOf(0) + BlockOf(200);
      if (guard) {
        EXPECT_EQ(Alloc(h, joint - 4), p[0]);
        HeapStats(h);
        Free(h, g);
      }
      EXPECT_EQ(HeapStats(h).pages, before.pages);
    }
  } while (std::next_permutation(order, order + 3));
}

TEST(ClassHeap, HeaderOnlyHolesJoinWhenANeighbourIsFreed) {
  Allocator* h = StartTestMemory();
  auto* a = static_cast<uint8_t*>(Alloc(h, 100));
  auto* t = static_cast<uint8_t*>(Alloc(h, 3));
  auto* b = static_cast<uint8_t*>(Alloc(h, 100));
  ASSERT_EQ(t - a, 104);
  ASSERT_EQ(b - t, 8);
  Alloc(h, 16);
  uint32_t freeBefore = HeapStats(h).freeBlocks;
  Free(h, t);  // between two blocks in use: a free block of its own
  EXPECT_EQ(HeapStats(h).freeBlocks, freeBefore + 1);
  Free(h, b);  // joins the hole before it
  ClassHeapStats st = HeapStats(h);
  EXPECT_EQ(st.freeBlocks, freeBefore + 1);
  EXPECT_EQ(Alloc(h, 8 + 104 - 4), t);
  Free(h, t);
  Free(h, a);
  HeapStats(h);  // the quick lists are freed for good
  EXPECT_EQ(Alloc(h, 8 + 2 * 104 - 4), a);
  HeapStats(h);
}

TEST(ClassHeap, QuickListedBlocksServeTheirSizeAndGoBeforeTheHeapGrows) {
  Allocator* h = StartTestMemory();
  A()->EnableReclaim(A());
  std::vector<uint8_t*> p;
  for (int i = 0; i < 6; ++i) {
    p.push_back(static_cast<uint8_t*>(Alloc(h, 40)));
    Alloc(h, 16);
  }
  // The last freed block of a size serves the next request of that size.
  Free(h, p[1]);
  Free(h, p[4]);
  EXPECT_EQ(Alloc(h, 44), p[4]);
  EXPECT_EQ(Alloc(h, 40), p[1]);
  // A waiting block cannot be freed twice.
  Free(h, p[2]);
  EXPECT_EQ(FatalIdOf([&] { Free(h, p[2]); }), kFatalHeapBlock);
  EXPECT_EQ(FatalIdOf([&] { h->ops->Resize(h, p[2], 80); }), kFatalHeapBlock);
  HeapStats(h);

  // Pages of small blocks come back in one reclaim, waiting or not.
  std::vector<void*> many;
  for (int i = 0; i < 3 * kPageSize / 48; ++i) many.push_back(Alloc(h, 40));
  for (int i = 0; i < 3 * kPageSize / 48; i += 2) many.push_back(Alloc(h, 200));
  int32_t grown = HeapStats(h).pages;
  std::mt19937 rng(3);
  std::shuffle(many.begin(), many.end(), rng);
  for (void* q : many) Free(h, q);
  for (uint8_t* q : p) {
    if (q != p[2]) Free(h, q);
  }
  A()->PurgeAndCompact(A());
  ClassHeapStats st = HeapStats(h);
  EXPECT_LT(st.pages, grown);
  EXPECT_EQ(st.pages, 1);  // the one that holds the 16-byte blocks between p
  // Neighbours of many sizes, all freed, most of them waiting: a request
  // they can serve once joined does not grow the heap.
  auto fill = [&] {
    for (st = HeapStats(h); st.largestFree >= 16; st = HeapStats(h)) ASSERT_NE(Alloc(h, st.largestFree - 4), nullptr);
  };
  fill();
  void* room = Alloc(h, 12400);
  fill();
  Free(h, room);
  std::vector<void*> row;
  uint32_t rowBytes = 0;
  for (int i = 0; rowBytes < 12000; ++i) {
    uint32_t n = 8 + 8 * uint32_t(i % 100);
    row.push_back(Alloc(h, n));
    rowBytes += BlockOf(n);
  }
  fill();
  ASSERT_LE(rowBytes, BlockOf(12400));
  for (void* q : row) Free(h, q);
  EXPECT_NE(Alloc(h, rowBytes - 100), nullptr);
  EXPECT_EQ(HeapStats(h).pages, st.pages);
}

TEST(ClassHeap, AFittingFreeBlockIsFoundBeforeTheHeapGrows) {
  // Free blocks of one ranged class, most of them too small for the request
  // and the one that fits looked at last.
  Allocator* h = StartTestMemory();
  std::vector<uint8_t*> small;
  uint8_t* fits = static_cast<uint8_t*>(Alloc(h, 1140));
  Alloc(h, 16);
  for (int i = 0; i < 12; ++i) {
    small.push_back(static_cast<uint8_t*>(Alloc(h, 1028)));
    Alloc(h, 16);
  }
  Free(h, fits);
  for (uint8_t* p : small) Free(h, p);
  // Take every larger free block, so that only the class's own can serve.
  for (;;) {
    ClassHeapStats st = HeapStats(h);
    if (st.largestFree <= BlockOf(1140)) break;
    ASSERT_NE(Alloc(h, st.largestFree - 4), nullptr);
  }
  int32_t pages = HeapStats(h).pages;
  EXPECT_EQ(Alloc(h, 1140), fits);
  EXPECT_EQ(HeapStats(h).pages, pages);
  // The small ones still serve their own size, then the heap grows.
  for (uint8_t* p : small) EXPECT_NE(Alloc(h, 1028), nullptr) << static_cast<void*>(p);
  EXPECT_EQ(HeapStats(h).pages, pages);
  EXPECT_NE(Alloc(h, 1028), nullptr);
  EXPECT_GT(HeapStats(h).pages, pages);
}

TEST(ClassHeap, AFullHeapFailsAndServesWhatIsFreed) {
  Allocator* h = StartTestMemory(200000);
  std::vector<uint8_t*> blocks;
  while (auto* p = static_cast<uint8_t*>(Alloc(h, 1000))) blocks.push_back(p);
  ASSERT_GT(blocks.size(), 20u);
  EXPECT_EQ(Stats().freePages, 0);
  ClassHeapStats full = HeapStats(h);
  EXPECT_LT(full.largestFree, BlockOf(1000));
  EXPECT_EQ(FatalIdOf([&] { h->ops->AllocOrFail(h, 1000); }), kFatalHeapExhausted);
  // A freed block is found again; two freed neighbours serve their joint size.
  uint8_t* mid = blocks[blocks.size() / 2];
  Free(h, mid);
  EXPECT_EQ(Alloc(h, 1000), mid);
  EXPECT_EQ(Alloc(h, 2000), nullptr);
  Free(h, blocks[10]);
  Free(h, blocks[11]);
  EXPECT_EQ(Alloc(h, 2 * BlockOf(1000) - 4), blocks[10]);
  EXPECT_EQ(HeapStats(h).pages, full.pages);
  // A second free of a block that was joined to the one before it is caught.
  EXPECT_EQ(FatalIdOf([&] { Free(h, blocks[11]); }), kFatalHeapBlock);
  blocks.erase(blocks.begin() + 11);
  for (uint8_t* p : blocks) Free(h, p);
  ClassHeapStats empty = HeapStats(h);
  EXPECT_EQ(empty.blocksInUse, 0u);
  EXPECT_EQ(empty.freeBlocks, uint32_t(empty.areas));
}

TEST(ClassHeap, ReclaimCutsAreasAndKeepsTheChainWhole) {
  Allocator* h = StartTestMemory();
  A()->EnableReclaim(A());
  // One area: a small block, a block of several pages, a small block and
  // the free rest.
  auto* x = static_cast<uint8_t*>(Alloc(h, 100));
  auto* big = static_cast<uint8_t*>(Alloc(h, 5 * kPageSize));
  auto* y = static_cast<uint8_t*>(Alloc(h, 100));
  ASSERT_LT(x, big);
  ASSERT_EQ(y - big, int64_t(BlockOf(5 * kPageSize)));
  ClassHeapStats st = HeapStats(h);
  ASSERT_EQ(st.areas, 1);
  ASSERT_EQ(st.pages, 7);
  std::memset(x, 1, 100);
  std::memset(y, 2, 100);
  // The four pages inside the big block go, and so does the free last page
  // with the end marker: the area splits in two.
  Free(h, big);
  A()->PurgeAndCompact(A());
  ClassHeapStats cut = HeapStats(h);
  EXPECT_EQ(cut.areas, 2);
  EXPECT_EQ(cut.pages, 2);
  EXPECT_EQ(x[99], 1);
  EXPECT_EQ(y[99], 2);
  // The lower area ends up empty and goes whole; the upper one keeps y.
  Free(h, x);
  A()->PurgeAndCompact(A());
  ClassHeapStats upper = HeapStats(h);
  EXPECT_EQ(upper.areas, 1);
  EXPECT_EQ(upper.blocksInUse, 1u);
  EXPECT_EQ(y[99], 2);
  // The pieces that stayed serve again; the last free gives every page back.
  std::vector<void*> again;
  for (int i = 0; i < 20; ++i) again.push_back(Alloc(h, 300));
  HeapStats(h);
  for (void* p : again) Free(h, p);
  Free(h, y);
  A()->PurgeAndCompact(A());
  EXPECT_EQ(HeapStats(h).pages, 0);
  EXPECT_EQ(Stats().freePages, Stats().totalPages);
}

TEST(StorageClasses, SetUpViewsAndMisuse) {
  Allocator* def = StartTestMemory();
  EXPECT_EQ(StorageClassOf(def), kDefaultStorageClass);
  EXPECT_EQ(StorageClassOf(nullptr), kNoStorageClass);
  InitStorageClasses(nullptr);
  ByteAllocator* strict = GetStorageClassStrictAllocator(kDefaultStorageClass);
  ByteAllocator* plain = GetStorageClassAllocator(kDefaultStorageClass);
  for (ByteAllocator* v : {strict, plain}) {
    EXPECT_EQ(v->ops->Query(v, kQueryUnit, 0), 1);
    EXPECT_EQ(v->ops->Query(v, kQueryAvailable, 0), -1);
    EXPECT_EQ(v->ops->Destroy(v), -1);
    void* p = v->ops->Alloc(v, 24);
    ASSERT_NE(p, nullptr);
    v->ops->Free(v, p);
  }
  EXPECT_EQ(plain->ops->Alloc(plain, 1u << 29), nullptr);
  EXPECT_EQ(FatalIdOf([&] { strict->ops->Alloc(strict, 1u << 29); }), kFatalHeapExhausted);

  EXPECT_EQ(FatalIdOf([] { GetStorageClassAllocator(3); }), kFatalBadStorageClass);
  EXPECT_EQ(FatalIdOf([] { GetStorageClassAllocator(12); }), kFatalBadStorageClass);
  Allocator* three = InitClassHeap(A(), 3);
  EXPECT_EQ(FatalIdOf([] { InitClassHeap(A(), 3); }), kFatalHeapTwice);
  InitStorageClasses(three);
  InitStorageClasses(three);  // twice does nothing
  EXPECT_EQ(StorageClassOf(three), 3);
  ByteAllocator* b3 = GetStorageClassAllocator(3);
  void* p = b3->ops->Alloc(b3, 64);
  EXPECT_EQ(PageOwner(p), PageOwner(Alloc(three, 8)));
  EXPECT_NE(PageOwner(p), PageOwner(Alloc(def, 8)));
  CallbackAllocator* pool = GetStorageClassPool(3);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->base.ops->Query(&pool->base, kQueryLimit, 0), 400000000);
  EXPECT_EQ(pool->base.ops->Destroy(&pool->base), -1);
}

// A user of a movable callback allocator that follows its blocks.
struct Mover {
  std::vector<uint8_t*> blocks;
  std::vector<int32_t> ops;
  int32_t excess = 0;
};

int32_t MoverProc(int32_t op, void* payload, int32_t bytes, void* newPayload, void* userData) {
  auto* m = static_cast<Mover*>(userData);
  m->ops.push_back(op);
  if (op == kMemOpMove) {
    std::memmove(newPayload, payload, static_cast<size_t>(bytes));
    for (auto& b : m->blocks) {
      if (b == payload) b = static_cast<uint8_t*>(newPayload);
    }
  }
  if (op == kMemOpLimitLowered) m->excess = bytes;
  return op == kMemOpMayMove ? 1 : 0;
}

TEST(CallbackAllocator, LimitQueriesAndBlocks) {
  Allocator* def = StartTestMemory();
  InitStorageClasses(nullptr);
  Mover m;
  // Room for a one-page and a two-page block: three pages less two headers.
  const int32_t limit = 3 * kPageSize - 2 * kCallbackBlockHeader;
  CallbackAllocator* c = CreateCallbackAllocatorDefault(MoverProc, &m, limit, def, "test");
  ByteAllocator* b = &c->base;
  EXPECT_EQ(MemoryClientOf(c->client)->flags, kClientMovable);
  EXPECT_EQ(MemoryClientOf(c->client)->priority, 100);
  EXPECT_STREQ(MemoryClientOf(c->client)->name, "test");
  EXPECT_EQ(b->ops->Query(b, kQueryUnit, 0), kCallbackPageBytes);
  EXPECT_EQ(b->ops->Query(b, kQueryLimit, 0), limit);
  EXPECT_EQ(b->ops->Query(b, 9, 0), -1);
  uint8_t* one = static_cast<uint8_t*>(b->ops->Alloc(b, kCallbackPageBytes));  // exactly one page
  uint8_t* two = static_cast<uint8_t*>(b->ops->Alloc(b, kCallbackPageBytes + 1));  // two pages
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(Addr(one) % 8, 0u);
  EXPECT_EQ(c->bytesInUse, limit);
  EXPECT_EQ(b->ops->Query(b, kQueryAvailable, 0), 0);
  EXPECT_EQ(b->ops->Alloc(b, 1), nullptr) << "the limit refuses even with free pages";
  EXPECT_GT(Stats().freePages, 100);
  b->ops->Free(b, two);
  EXPECT_EQ(c->bytesInUse, kCallbackPageBytes);
  EXPECT_EQ(b->ops->Query(b, kQueryAvailable, 0), limit - kCallbackPageBytes);
  EXPECT_EQ(b->ops->Query(b, kQuerySetLimit, 100), 0);
  EXPECT_EQ(m.excess, kCallbackPageBytes - 100);
  EXPECT_EQ(b->ops->Query(b, kQuerySetLimit, 0), 0);
  EXPECT_EQ(b->ops->Query(b, kQueryAvailable, 0), Stats().freePages * kCallbackPageBytes);
  b->ops->Free(b, one);
  EXPECT_EQ(b->ops->Destroy(b), 0);
}

TEST(CallbackAllocator, MovedBlocksKeepTheirSizeAndContents) {
  Allocator* def = StartTestMemory();
  InitStorageClasses(nullptr);
  A()->EnableReclaim(A());
  Mover m;
  CallbackAllocator* c = CreateCallbackAllocatorDefault(MoverProc, &m, 0, def, "mover");
  ByteAllocator* b = &c->base;
  for (int i = 0; i < 6; ++i) {
    auto* p = static_cast<uint8_t*>(b->ops->Alloc(b, 9000));
    std::memset(p, 40 + i, 9000);
    m.blocks.push_back(p);
  }
  // Free blocks between the others, then compact: the rest slide up.
  b->ops->Free(b, m.blocks[4]);
  b->ops->Free(b, m.blocks[1]);
  m.blocks.erase(m.blocks.begin() + 4);
  m.blocks.erase(m.blocks.begin() + 1);
  std::vector<uint8_t*> before = m.blocks;
  A()->PurgeAndCompact(A());
  EXPECT_NE(m.blocks, before);
  const int stamps[] = {40, 42, 43, 45};
  for (size_t i = 0; i < m.blocks.size(); ++i) {
    for (int k = 0; k < 9000; k += 111) ASSERT_EQ(m.blocks[i][k], stamps[i]);
  }
  for (uint8_t* p : m.blocks) b->ops->Free(b, p);  // sizes survived the moves
  EXPECT_EQ(c->bytesInUse, 0);
  CheckPageTables();
}

TEST(StorageClasses, ReleaseTearsDownAClass) {
  Allocator* def = StartTestMemory();
  InitStorageClasses(nullptr);
  Allocator* five = InitClassHeap(A(), 5);
  InitStorageClasses(five);
  int32_t freeAtStart = Stats().freePages;
  for (int i = 0; i < 50; ++i) Alloc(five, 700);
  CallbackAllocator* c = CreateCallbackAllocatorDefault(nullptr, nullptr, 0, five, "five");
  c->base.ops->Alloc(&c->base, 20000);
  RecordPool* pool = CreateRecordPool(A(), five, 64, 0, 0, 4, 0);
  pool->ops->Alloc(pool);
  RelocatableHeap* rh = CreateHeap(A(), nullptr, nullptr, 0, 0, 5);
  rh->ops->Alloc(rh, 5000);
  ASSERT_LT(Stats().freePages, freeAtStart);
  void* keep = Alloc(def, 100);
  A()->ReleaseStorageClass(A(), 5);
  // Only the default heap's pages (grown for the class's records) remain.
  EXPECT_EQ(PageOwner(keep), PageOwner(Alloc(def, 8)));
  int32_t defaultPages = 0;
  for (uint8_t* p = static_cast<uint8_t*>(A()->PageBase(A(), keep)); PageOwner(p) == PageOwner(keep); p += kPageSize) {
    ++defaultPages;
  }
  EXPECT_GE(Stats().freePages, freeAtStart - defaultPages - 2);
  EXPECT_EQ(FatalIdOf([] { GetStorageClassAllocator(5); }), kFatalBadStorageClass);
  EXPECT_EQ(FatalIdOf([] { A()->ReleaseStorageClass(A(), kDefaultStorageClass); }), kFatalBadStorageClass);
  // The class can be set up again.
  InitStorageClasses(five);
  EXPECT_NE(Alloc(five, 100), nullptr);
  CheckPageTables();
}

}  // namespace QUOR_UNITY_ID
}  // namespace
