/*
 * Drives a relocatable heap through an owner that fills its blocks with stamp bytes and logs what
 * the heap asks of its callback. Blocks come and go through Take and Give, while OwnerProc answers
 * move and reclaim requests and keeps the block list pointing at the current addresses. A lost or
 * overwritten block therefore shows up in Intact, and Stats shows how many segment bytes the heap
 * holds. StartTestMemory has to run before a heap is made, and later tests also let the page
 * arbiter move or reclaim the heap's segments.
 */
#include "interp/memory/relheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/memory/fatalids.h"
#include "interp/memory/heaps.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

PageArbiterOps* A() { return PageArbiter(); }

// An owner that follows its blocks and checks their stamps.
struct Owner {
  RelocatableHeap* heap = nullptr;
  bool agree = true;
  struct Block {
    uint8_t* p;
    uint32_t n;
    uint8_t stamp;
  };
  std::vector<Block> blocks;
  std::vector<int32_t> ops;
  std::vector<uint8_t*> moveSources;
  int32_t asked = 0;  // bytes asked for by ops 3, 4 and 5
  bool giveOnRequest = false;

  // A failed allocation returns null and adds no entry, so blocks lists just what the heap really
  // gave out.
  uint8_t* Take(uint32_t n, uint8_t stamp) {
    auto* p = static_cast<uint8_t*>(heap->ops->Alloc(heap, n));
    if (p) {
      std::memset(p, stamp, n);
      blocks.push_back({p, n, stamp});
    }
    return p;
  }
  // Takes an index, not a pointer; the erase shifts later entries down by one, so callers freeing
  // several blocks by fixed index go from the highest down.
  void Give(size_t i) {
    heap->ops->Free(heap, blocks[i].p);
    blocks.erase(blocks.begin() + static_cast<long>(i));
  }
  bool Intact() const {
    for (const Block& b : blocks) {
      for (uint32_t k = 0; k < b.n; ++k) {
        if (b.p[k] != b.stamp) return false;
      }
    }
    return true;
  }
  RelHeapStats Stats() const {
    RelHeapStats s;
    heap->ops->Stats(heap, &s);
    return s;
  }
};

// The heap leaves the copying to its owner: on a move this copies the payload and then repoints
// the matching entry. A reclaim request gives up at most the last block, whatever number of bytes
// was asked, and answers the size that block was requested with; 0 means nothing was freed.
int32_t OwnerProc(int32_t op, void* payload, void* newPayload, int32_t bytes, void* data) {
  auto* o = static_cast<Owner*>(data);
  o->ops.push_back(op);
  switch (op) {
    case kMemOpMayMove:
      return o->agree ? 1 : 0;
    case kMemOpMove:
      std::memmove(newPayload, payload, static_cast<size_t>(bytes));
      o->moveSources.push_back(static_cast<uint8_t*>(payload));
      for (auto& b : o->blocks) {
        if (b.p == payload) b.p = static_cast<uint8_t*>(newPayload);
      }
      return 0;
    case kMemOpReclaim:
    case kMemOpReclaimHard:
    case kMemOpLimitLowered: {
      o->asked = bytes;
      if (!o->giveOnRequest || o->blocks.empty()) return 0;
      // Read before Give, which erases the entry.
      int32_t n = static_cast<int32_t>(o->blocks.back().n);
      o->Give(o->blocks.size() - 1);
      return n;
    }
    default:
      return 0;
  }
}

// The heap hands o back to OwnerProc on each call, so the Owner must stay at its address while the
// heap is in use. A limit of 0 reads back as kRelUnlimited.
RelocatableHeap* MakeHeap(Owner* o, int32_t limit = 0, int32_t growth = 0) {
  o->heap = CreateHeap(A(), OwnerProc, o, limit, growth, kDefaultStorageClass);
  return o->heap;
}

TEST(RelocatableHeap, BlockSizes) {
  StartTestMemory();
  Owner o;
  RelocatableHeap* h = MakeHeap(&o);
  struct Row {
    uint32_t size;
    int32_t block;
  };
  // The expected sizes are the request plus 4 bytes, rounded up to a multiple of 4, and at least
  // 12: 8 + 4 = 12, 9 + 4 = 13 becomes 16, 100 + 4 = 104.
  for (const Row& r : {Row{0, 12}, Row{1, 12}, Row{8, 12}, Row{9, 16}, Row{100, 104}}) {
    SCOPED_TRACE(r.size);
    void* p = h->ops->Alloc(h, r.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
    EXPECT_EQ(h->ops->SizeOf(h, p), r.block);
  }
  EXPECT_EQ(o.Stats().bytesInUse, 12 + 12 + 12 + 16 + 104);
  EXPECT_EQ(o.Stats().segmentBytes, kPageSize);
  EXPECT_EQ(o.Stats().limit, kRelUnlimited);
}

TEST(RelocatableHeap, AnEmptySegmentGoesBackAtOnce) {
  StartTestMemory();
  Owner o;
  RelocatableHeap* h = MakeHeap(&o, 0, 3 * kPageSize);
  // Taken after MakeHeap, so that the heap's own records do not count in the comparison at the
  // end.
  MemoryStats before;
  A()->GetMemoryStats(A(), &before);
  uint8_t* a = o.Take(100, 1);
  o.Take(20000, 2);  // needs a segment of its own: growth 3 pages holds both
  EXPECT_EQ(o.Stats().segmentBytes, 3 * kPageSize);
  // 30000 bytes exceed three pages, so this segment gets four despite the growth of 3.
  uint8_t* big = o.Take(30000, 3);  // a second segment
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(o.Stats().segmentBytes, 3 * kPageSize + 4 * kPageSize);
  o.Give(2);
  EXPECT_EQ(o.Stats().segmentBytes, 3 * kPageSize);
  o.Give(1);
  o.Give(0);
  EXPECT_EQ(o.Stats().segmentBytes, 0);
  EXPECT_EQ(o.Stats().bytesInUse, 0);
  MemoryStats after;
  A()->GetMemoryStats(A(), &after);
  EXPECT_EQ(after.freePages, before.freePages);
  // The segment that held a is gone, so freeing the stale pointer must end in the tag check.
  EXPECT_EQ(FatalIdOf([&] { h->ops->Free(h, a); }), kFatalRelHeapTag);
  CheckPageTables();
}

TEST(RelocatableHeap, CompactionFillsHolesInsteadOfGrowing) {
  StartTestMemory();
  Owner o;
  MakeHeap(&o, 0, 2 * kPageSize);
  // 50 blocks of 304 bytes leave a tail of 1168; freeing every other one
  // makes 25 holes of 304.
  for (int i = 0; i < 50; ++i) ASSERT_NE(o.Take(300, static_cast<uint8_t>(i)), nullptr);
  for (int i = 48; i >= 0; i -= 2) o.Give(static_cast<size_t>(i));
  RelHeapStats s = o.Stats();
  ASSERT_EQ(s.segmentBytes, 2 * kPageSize);
  // 3000 bytes fit in no hole, but in the space compaction opens.
  uint8_t* big = o.Take(3000, 99);
  ASSERT_NE(big, nullptr);
  // The 25 holes and the tail add up to 25 * 304 + 1168 = 8768 bytes, enough for the block once
  // they are joined.
  EXPECT_EQ(o.Stats().segmentBytes, 2 * kPageSize);
  EXPECT_FALSE(o.moveSources.empty());
  EXPECT_TRUE(o.Intact());
}

TEST(RelocatableHeap, RefusedMovesMeanGrowth) {
  StartTestMemory();
  Owner o;
  MakeHeap(&o, 0, 2 * kPageSize);
  for (int i = 0; i < 50; ++i) o.Take(300, static_cast<uint8_t>(i));
  for (int i = 48; i >= 0; i -= 2) o.Give(static_cast<size_t>(i));
  // With moves refused the holes stay apart, so the heap has to add another two pages.
  o.agree = false;
  ASSERT_NE(o.Take(3000, 99), nullptr);
  EXPECT_TRUE(o.moveSources.empty());
  EXPECT_EQ(o.Stats().segmentBytes, 4 * kPageSize);
  EXPECT_TRUE(o.Intact());
}

TEST(RelocatableHeap, NegativeLimitAsksTheOwnerBeforeGrowingPastIt) {
  StartTestMemory();
  Owner o;
  MakeHeap(&o, -2 * kPageSize, kPageSize);
  EXPECT_EQ(o.Stats().limit, 2 * kPageSize);
  while (o.Stats().segmentBytes < 2 * kPageSize) o.Take(4000, 5);
  o.ops.clear();
  o.giveOnRequest = true;
  ASSERT_NE(o.Take(6000, 6), nullptr);
  std::vector<int32_t> first(o.ops.begin(), o.ops.begin() + 3);
  EXPECT_EQ(first, (std::vector<int32_t>{kMemOpPhaseBegin, kMemOpReclaimHard, kMemOpPhaseEnd}));
  // The request is a tenth of the two pages held, which are also the limit, not the 6000 bytes
  // wanted.
  EXPECT_EQ(o.asked, 2 * kPageSize / 10);
  EXPECT_TRUE(o.Intact());
}

TEST(RelocatableHeap, LoweringTheLimitAsksTheOwnerToShrink) {
  StartTestMemory();
  Owner o;
  RelocatableHeap* h = MakeHeap(&o, 0, kPageSize);
  for (int i = 0; i < 6; ++i) o.Take(7000, static_cast<uint8_t>(i));
  ASSERT_EQ(o.Stats().segmentBytes, 6 * kPageSize);
  o.giveOnRequest = true;
  // Each block has a page-sized segment to itself, so every block given up returns one page; going
  // from six pages to three takes three requests.
  h->ops->SetLimit(h, 3 * kPageSize);
  EXPECT_EQ(o.Stats().segmentBytes, 3 * kPageSize);
  EXPECT_EQ(o.blocks.size(), 3u);
  EXPECT_EQ(o.asked, kPageSize);  // the last request: one segment too many
  EXPECT_TRUE(o.Intact());
}

int32_t MovableFiller(int32_t op, int32_t, void*, void*, void*) { return op == kMemOpMayMove ? 1 : 0; }

// Fills a segment with blocks, then lets the arbiter compact it `shift`
// pages upwards.
void MoveSegmentUp(int32_t segPages, int32_t shift, Owner* o) {
  StartTestMemory(PageArbiter()->BytesForPages(PageArbiter(), 24 * kPageSize));
  A()->EnableReclaim(A());
  ClientHandle* filler = A()->RegisterMemoryClient(A(), MovableFiller, nullptr, kClientMovable, 100, -1,
                                                   kDefaultStorageClass, "filler");
  // The filler takes its pages before the heap exists; freeing them later opens the gap that the
  // segment moves into.
  void* top = filler->ops->AllocPages(shift, filler);
  MakeHeap(o, 0, segPages * kPageSize);
  ASSERT_NE(o->Take(40, 1), nullptr);
  for (int i = 1;; ++i) {
    uint32_t n = 40 + static_cast<uint32_t>(i * 37) % 900;
    if (!o->Take(n, static_cast<uint8_t>(i + 1)) || o->Stats().segmentBytes != segPages * kPageSize) {
      // The block that opened a second segment goes back, and that segment with it.
      o->Give(o->blocks.size() - 1);
      break;
    }
  }
  ASSERT_EQ(o->Stats().segmentBytes, segPages * kPageSize);
  // Free some blocks so that the segment holds free blocks too, and let the
  // heap compact itself while nothing can move its segment.
  for (size_t i = 1; i < o->blocks.size(); i += 4) o->Give(i);
  // Each erase shifts the list by one, so the step of 4 above has freed every fifth block: 1, 6,
  // 11 and so on.
  A()->PurgeAndCompact(A());
  o->Take(30, 250);
  o->Give(o->blocks.size() - 1);
  // From here on the list holds only moves made by the arbiter's second compaction.
  o->moveSources.clear();
  filler->ops->FreePages(top, shift, filler);
  A()->PurgeAndCompact(A());
}

TEST(RelocatableHeap, SegmentMovedOntoItselfUpwardsKeepsEveryBlock) {
  Owner o;
  MoveSegmentUp(3, 1, &o);
  ASSERT_GT(o.moveSources.size(), 10u);
  // Three pages moved up by one overlap their old place; starting with the lowest block would
  // overwrite blocks not yet copied.
  for (size_t i = 1; i < o.moveSources.size(); ++i) {
    EXPECT_LT(o.moveSources[i], o.moveSources[i - 1]) << "moves go from the highest block down";
  }
  EXPECT_TRUE(o.Intact());
  // The heap still works: free lists were relinked.
  for (int i = 0; i < 20; ++i) ASSERT_NE(o.Take(60, 201), nullptr);
  EXPECT_TRUE(o.Intact());
  while (!o.blocks.empty()) o.Give(o.blocks.size() - 1);
  EXPECT_EQ(o.Stats().segmentBytes, 0);
  CheckPageTables();
}

TEST(RelocatableHeap, SegmentMovedFarKeepsEveryBlock) {
  Owner o;
  MoveSegmentUp(2, 4, &o);
  ASSERT_GT(o.moveSources.size(), 10u);
  // Two pages moved by four do not overlap, and here the blocks are copied from the lowest up.
  for (size_t i = 1; i < o.moveSources.size(); ++i) EXPECT_GT(o.moveSources[i], o.moveSources[i - 1]);
  EXPECT_TRUE(o.Intact());
  for (int i = 0; i < 20; ++i) ASSERT_NE(o.Take(100, 200), nullptr);
  EXPECT_TRUE(o.Intact());
  while (!o.blocks.empty()) o.Give(o.blocks.size() - 1);
  EXPECT_EQ(o.Stats().segmentBytes, 0);
  CheckPageTables();
}

TEST(RelocatableHeap, ArbiterReclaimReachesTheOwnerAndDestroyFreesAll) {
  StartTestMemory(PageArbiter()->BytesForPages(PageArbiter(), 12 * kPageSize));
  A()->EnableReclaim(A());
  MemoryStats start;
  A()->GetMemoryStats(A(), &start);
  Owner o;
  RelocatableHeap* h = MakeHeap(&o, 0, kPageSize);
  for (int i = 0; i < 6; ++i) o.Take(7000, static_cast<uint8_t>(i));
  o.giveOnRequest = true;
  ClientHandle* user = A()->RegisterMemoryClient(A(), nullptr, nullptr, 0, 100, -1, kDefaultStorageClass, "user");
  // The heap holds six of the few pages, so this request can succeed only if the owner gives
  // something up.
  void* p = user->ops->AllocPages(6, user);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(o.asked, 0);
  EXPECT_LE(o.blocks.size(), 5u);
  EXPECT_TRUE(o.Intact());
  user->ops->FreePages(p, 6, user);
  // Blocks are still allocated here; Destroy must return their segments too, and the owner's
  // pointers are dead afterwards.
  h->ops->Destroy(h);
  MemoryStats end;
  A()->GetMemoryStats(A(), &end);
  EXPECT_GE(end.freePages, start.freePages - 1);  // the default heap may keep one page of records
  CheckPageTables();
}

}  // namespace QUOR_UNITY_ID
}  // namespace
