// Record pools and movable record pools.
#include "interp/memory/pools.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/fatalids.h"

namespace {

// Hands out fixed-size records from blocks chained per pool. A record comes from the free list
// first, then from the untouched tail of the first block, then from a spare or newly allocated
// block; freed records are linked through their own first four bytes. Blocks are allocator memory
// or whole pages obtained through a memory client, and PoolCallback lets that client reclaim empty
// blocks or move a page of a variable pool. Pools of all storage classes hang on one global list,
// which reclaiming and class release walk, so a pool is found by them once FinishPool has linked
// it.
constexpr int32_t kBlockHeader = 8;
// Together with the header a default block stays within 1024 bytes: records of 24 bytes give 1016
// / 24 = 42 per block and 42 * 24 + 8 = 1016 bytes.
constexpr int32_t kDefaultBlockPayload = 1016;
constexpr int32_t kWholePageThreshold = kPageSize * 6 / 10;

struct BlockHeader {
  int32_t work;  // records in use, rebuilt while trimming
  Ref next;
};
static_assert(sizeof(BlockHeader) == kBlockHeader, "block header is two words");

RecordPool* g_pools = nullptr;
// One client per storage class index, made by the first CreateRecordPool of that class and used by
// its later pools. Variable pools register a client of their own instead.
ClientHandle* g_sharedClients[11];

BlockHeader* Block(Ref b) { return RefTo<BlockHeader>(b); }
uint8_t* Records(Ref b) { return RefTo<uint8_t>(b) + kBlockHeader; }

// The link overlays the record's first four bytes, so it is valid only while the record is free;
// this is why record sizes are raised to at least 4.
Ref PoolLinkOf(Ref r) {
  Ref next;
  std::memcpy(&next, RefToPtr(r), 4);
  return next;
}
void SetLink(Ref r, Ref next) { std::memcpy(RefToPtr(r), &next, 4); }

RecordPool* Checked(RecordPool* p) {
  if (!p) FatalSystemError(kFatalNullPool);
  return p;
}

// The initial block is sized by initialRecords, every other block by recordsPerBlock. Page slack
// and the bitmap lie outside this area.
int32_t AreaBytes(RecordPool* p, Ref b) {
  return b == p->initialBlock ? p->initialRecords * p->recordSize : p->payloadBytes;
}

bool BlockHolds(RecordPool* p, Ref b, Ref r) {
  Ref lo = b + kBlockHeader;
  return r >= lo && r < lo + static_cast<Ref>(AreaBytes(p, b));
}

// The upper bound is inclusive so that a fully used block still counts as current. An adjacent
// block cannot match, as its records start only after its own header.
bool IsCurrent(RecordPool* p, Ref b) {
  return p->bump && p->bump >= Records(b) && p->bump <= Records(b) + AreaBytes(p, b);
}

// The cache helps when successive records share a block. Whoever frees or moves blocks must clear
// or redirect it, as PoolReset, TrimRecordPool and MovePage do. A record that lies in no block of
// the pool is fatal.
Ref FindBlock(RecordPool* p, Ref r) {
  if (p->cachedBlock && BlockHolds(p, p->cachedBlock, r)) return p->cachedBlock;
  for (Ref b = p->firstBlock; b; b = Block(b)->next) {
    if (BlockHolds(p, b, r)) {
      p->cachedBlock = b;
      return b;
    }
  }
  FatalSystemError(kFatalPoolBlock);
}

// The initial block comes from the allocator even in a pool whose other blocks are pages, so it
// must go back there.
void FreeBlock(RecordPool* p, Ref b) {
  if (p->pagesPerBlock > 0 && b != p->initialBlock) {
    p->client->ops->FreePages(RefToPtr(b), p->pagesPerBlock, p->client);
  } else {
    p->allocator->ops->Free(p->allocator, RefToPtr(b));
  }
}

// Only the first block can have an untouched tail. Call this when the previous tail is used up or
// given up, since records left there would be on no list and would count as in use.
void StartBlock(RecordPool* p, Ref b) {
  Block(b)->next = p->firstBlock;
  p->firstBlock = b;
  p->bump = Records(b);
  p->end = p->bump + AreaBytes(p, b);
}

// Drops from the free list every record for which drop(record) holds.
template <class Pred>
void DropFreeRecords(RecordPool* p, Pred drop) {
  Ref prev = 0;
  for (Ref r = p->freeList; r;) {
    // Read before drop runs and before any relinking; prev stays put after a drop so that runs of
    // dropped records unlink correctly.
    Ref next = PoolLinkOf(r);
    if (drop(r)) {
      if (prev) {
        SetLink(prev, next);
      } else {
        p->freeList = next;
      }
    } else {
      prev = r;
    }
    r = next;
  }
}

// Answers null when the block limit is reached or memory runs out; PoolAlloc turns that into
// limitcheck.
void* PoolTake(RecordPool* p) {
  Checked(p);
  if (p->freeList) {
    Ref r = p->freeList;
    p->freeList = PoolLinkOf(r);
    return RefToPtr(r);
  }
  if (!p->bump || p->bump + p->recordSize > p->end) {
    Ref b;
    if (p->spare) {
      b = p->spare;
      p->spare = Block(b)->next;
    } else {
      // Spare blocks are already counted in blocks, the initial block never is, so the limit
      // applies to additional blocks alone.
      if (p->blocks >= p->maxBlocks) return nullptr;
      void* mem = p->pagesPerBlock > 0 ? p->client->ops->AllocPages(p->pagesPerBlock, p->client)
                                       : p->allocator->ops->Alloc(p->allocator, static_cast<uint32_t>(p->blockSize));
      if (!mem) return nullptr;
      b = PtrToRef(mem);
      ++p->blocks;
    }
    StartBlock(p, b);
  }
  void* r = p->bump;
  p->bump += p->recordSize;
  return r;
}

void* PoolAlloc(RecordPool* p) {
  void* r = PoolTake(p);
  if (!r) RaiseLimitCheck();
  return r;
}

// The record must come from this pool: its block is not looked up here, but TrimRecordPool and its
// FindBlock rely on it.
void PoolFree(RecordPool* p, void* record) {
  Checked(p);
  Ref r = PtrToRef(record);
  SetLink(r, p->freeList);
  p->freeList = r;
}

// Frees all records at once without visiting them, keeps up to keepBlocks blocks and answers the
// first record position, or null when no block is left.
void* PoolReset(RecordPool* p) {
  Checked(p);
  p->freeList = 0;
  p->cachedBlock = 0;
  // With a single kept block, rewinding the bump pointer is enough and the block lists stay
  // untouched.
  if (p->blocks == 1 && p->keepBlocks >= 1 && !p->spare && !p->initialBlock && p->firstBlock) {
    p->bump = Records(p->firstBlock);
    p->end = p->bump + p->payloadBytes;
    return p->bump;
  }
  for (Ref b = p->firstBlock; b;) {
    Ref next = Block(b)->next;
    if (b != p->initialBlock) {
      Block(b)->next = p->spare;
      p->spare = b;
    }
    b = next;
  }
  p->firstBlock = 0;
  p->bump = p->end = nullptr;
  // Everything but the initial block is spare by now. With 5 blocks and keepBlocks 2, three are
  // freed; one of the two left becomes current below unless there is an initial block.
  while (p->blocks > p->keepBlocks && p->spare) {
    Ref b = p->spare;
    p->spare = Block(b)->next;
    FreeBlock(p, b);
    --p->blocks;
  }
  if (p->initialBlock) {
    StartBlock(p, p->initialBlock);
    Block(p->initialBlock)->next = 0;
  } else if (p->spare) {
    Ref b = p->spare;
    p->spare = Block(b)->next;
    Block(b)->next = 0;
    StartBlock(p, b);
  }
  return p->bump;
}

int32_t PoolStatsOp(RecordPool* p, PoolStats* out) {
  Checked(p);
  int64_t capacity = static_cast<int64_t>(p->blocks) * p->recordsPerBlock + p->initialRecords;
  *out = PoolStats{p->recordsPerBlock, capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity),
                   p->blockSize, p->maxBlocks, p->keepBlocks};
  return p->blockSize;
}

void PoolNothing(RecordPool*) {}

const RecordPoolOps kPoolOps = {PoolReset, PoolAlloc, PoolTake, PoolFree, PoolStatsOp, PoolNothing};

// --- movable pages ------------------------------------------------------------------

uint8_t* Bitmap(RecordPool* p, Ref b) { return Records(b) + p->payloadBytes; }
// The highest bit comes first: record 10 is in byte 1 under mask 0x80 >> 2 = 0x20. A set bit means
// free.
bool BitSet(const uint8_t* map, int32_t i) { return (map[i >> 3] & (0x80 >> (i & 7))) != 0; }

// Marks the free records of block b (free list and, for the current block,
// those beyond the bump pointer).
void BuildBitmap(RecordPool* p, Ref b) {
  uint8_t* map = Bitmap(p, b);
  std::memset(map, 0, static_cast<size_t>(p->recordsPerBlock + 7) / 8);
  uint8_t* base = Records(b);
  auto mark = [&](uint8_t* r) {
    int32_t i = static_cast<int32_t>((r - base) / p->recordSize);
    map[i >> 3] = static_cast<uint8_t>(map[i >> 3] | (0x80 >> (i & 7)));
  };
  for (Ref r = p->freeList; r; r = PoolLinkOf(r)) {
    if (BlockHolds(p, b, r)) mark(RefTo<uint8_t>(r));
  }
  if (IsCurrent(p, b)) {
    for (uint8_t* r = p->bump; r + p->recordSize <= p->end; r += p->recordSize) mark(r);
  }
}

// Points whatever links to block `from` (list head or a block's next) at `to`.
bool Relink(Ref* head, Ref from, Ref to) {
  for (Ref* link = head; *link; link = &Block(*link)->next) {
    if (*link == from) {
      *link = to;
      return true;
    }
  }
  return false;
}

bool OnList(Ref head, Ref b) {
  for (Ref x = head; x; x = Block(x)->next) {
    if (x == b) return true;
  }
  return false;
}

// A spare page holds no records and may move at once. Otherwise each record in use is put to the
// callback, and one refusal, or having no callback, keeps the page in place.
int32_t MayMovePage(RecordPool* p, void* page) {
  Ref b = PtrToRef(page);
  if (OnList(p->spare, b)) return 1;
  if (!OnList(p->firstBlock, b)) FatalSystemError(kFatalPoolBlock);
  BuildBitmap(p, b);
  uint8_t* map = Bitmap(p, b);
  for (int32_t i = 0; i < p->recordsPerBlock; ++i) {
    if (BitSet(map, i)) continue;
    if (!p->callback || !p->callback(kMemOpMayMove, Records(b) + i * p->recordSize, nullptr, p->userData)) return 0;
  }
  return 1;
}

// Keeps every record at its index in the new page. The bitmap is built first because the steps
// after it clear the bump pointer and the free list entries it is derived from.
void MovePage(RecordPool* p, void* oldPage, void* newPage) {
  Ref from = PtrToRef(oldPage), to = PtrToRef(newPage);
  if (OnList(p->spare, from)) {
    std::memcpy(newPage, oldPage, kBlockHeader);
    Relink(&p->spare, from, to);
    return;
  }
  if (!OnList(p->firstBlock, from)) FatalSystemError(kFatalPoolBlock);
  BuildBitmap(p, from);
  // The header goes over before relinking, so the chain behind the new block is intact as soon as
  // something points at it.
  std::memcpy(newPage, oldPage, kBlockHeader);
  Relink(&p->firstBlock, from, to);
  if (p->cachedBlock == from) p->cachedBlock = to;
  if (IsCurrent(p, from)) p->bump = p->end = nullptr;
  // Free records of the old page leave the list here and return below at their new addresses. The
  // untouched tail joins them, since its bits are set too and the bump pointer was cleared.
  DropFreeRecords(p, [&](Ref r) { return BlockHolds(p, from, r); });
  const uint8_t* map = Bitmap(p, from);
  for (int32_t i = 0; i < p->recordsPerBlock; ++i) {
    uint8_t* oldRec = Records(from) + i * p->recordSize;
    uint8_t* newRec = Records(to) + i * p->recordSize;
    if (BitSet(map, i)) {
      PoolFree(p, newRec);
    } else {
      p->callback(kMemOpMove, oldRec, newRec, p->userData);
    }
  }
}

int32_t PoolCallback(int32_t op, int32_t pages, void* address, void* newAddress, void* userData) {
  RecordPool* own = static_cast<RecordPool*>(userData);
  switch (op) {
    case kMemOpReclaim:
    case kMemOpReclaimHard: {
      int32_t counted = 0;
      // Walks the pools of all classes, not just the caller's, and stops once enough pages came
      // free. TrimRecordPool answers blocks, and as the initial block is never among them, each
      // one stands for pagesPerBlock pages.
      for (RecordPool* p = g_pools; p && counted < pages; p = p->next) {
        if (p->pagesPerBlock > 0) counted += p->pagesPerBlock * TrimRecordPool(p);
      }
      if (counted < pages) {
        // Allocator-backed pools are trimmed only when pages fell short. What they free goes to
        // their allocators and is not added to the answer.
        for (RecordPool* p = g_pools; p; p = p->next) {
          if (p->pagesPerBlock == 0) TrimRecordPool(p);
        }
      }
      return counted;
    }
    case kMemOpMayMove:
      return MayMovePage(Checked(own), address);
    case kMemOpMove:
      MovePage(Checked(own), address, newAddress);
      return 0;
    case kMemOpPhaseBegin:
    case kMemOpPhaseEnd:
      // Shared clients are registered without a pool, so own is null for them and the phase is
      // ignored.
      if (own && own->callback) own->callback(op, nullptr, nullptr, own->userData);
      return 0;
    default:
      FatalSystemError(kFatalPoolOp);
  }
}

int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

void CheckCounts(int32_t maxRecords, int32_t initialRecords, int32_t keepRecords) {
  if (maxRecords < -1 || initialRecords < 0 || keepRecords < 0) RaiseRangeCheck();
}

// Both limits count blocks beyond the initial one and round up. With 20 initial records, 63 per
// block and maxRecords 100, the remaining 80 need 2 blocks; maxRecords 20 gives 0. A maximum of 0
// or -1 means unlimited.
void SetLimits(RecordPool* p, int32_t maxRecords, int32_t keepRecords) {
  p->maxBlocks = kUnlimitedBlocks;
  if (maxRecords != 0 && maxRecords != -1) {
    int64_t extra = static_cast<int64_t>(maxRecords) - p->initialRecords;
    p->maxBlocks = extra > 0 ? CeilDiv(extra, p->recordsPerBlock) : 0;
  }
  p->keepBlocks = keepRecords > p->initialRecords ? CeilDiv(keepRecords - p->initialRecords, p->recordsPerBlock) : 0;
}

// The pool record lives in the default allocator, whatever allocator serves its blocks, and must
// be freed there. Zeroed memory gives it empty lists and no current block.
RecordPool* NewPoolRecord(Allocator* a, int32_t recordSize, int32_t initialRecords) {
  Allocator* d = DefaultAllocator();
  auto* p = static_cast<RecordPool*>(d ? d->ops->AllocZeroed(d, 1, sizeof(RecordPool)) : nullptr);
  if (!p) RaiseLimitCheck();
  p->ops = &kPoolOps;
  p->recordSize = recordSize;
  p->initialRecords = initialRecords;
  p->allocator = a;
  p->storageClass = StorageClassOf(a);
  return p;
}

// Allocates the initial block and links the pool in; a failure frees the
// pool record and raises limitcheck.
void FinishPool(RecordPool* p) {
  if (p->initialRecords > 0) {
    int64_t bytes = static_cast<int64_t>(p->initialRecords) * p->recordSize + kBlockHeader;
    void* mem = bytes <= INT32_MAX ? p->allocator->ops->Alloc(p->allocator, static_cast<uint32_t>(bytes)) : nullptr;
    if (!mem) {
      // A private client is given up with the pool, whereas the shared one stays for other pools
      // of the class.
      if (p->client && p->client != g_sharedClients[StorageClassIndex(p->storageClass)]) {
        UnregisterMemoryClient(p->client);
      }
      Allocator* d = DefaultAllocator();
      d->ops->Free(d, p);
      RaiseLimitCheck();
    }
    p->initialBlock = PtrToRef(mem);
    StartBlock(p, p->initialBlock);
  }
  p->next = g_pools;
  g_pools = p;
}

}  // namespace

RecordPool* CreateRecordPool(PageArbiterOps* arbiter, Allocator* a, int32_t recordSize, int32_t recordsPerBlock,
                             int32_t maxRecords, int32_t initialRecords, int32_t keepRecords, int32_t) {
  uint8_t storageClass = StorageClassOf(a);
  int32_t idx = StorageClassIndex(storageClass);
  if (recordSize < 4) recordSize = 4;
  if (recordsPerBlock < -1) RaiseRangeCheck();
  CheckCounts(maxRecords, initialRecords, keepRecords);
  if (recordsPerBlock == 0 || recordsPerBlock == -1) {
    recordsPerBlock = kDefaultBlockPayload / recordSize;
    if (recordsPerBlock < 1) recordsPerBlock = 1;
  }
  int64_t blockSize = static_cast<int64_t>(recordSize) * recordsPerBlock + kBlockHeader;
  int32_t pages = 0;
  // Large blocks become whole pages, and the rounding is filled with more records. If a page had
  // 4096 bytes, 100 records of 30 bytes would need 3008, above the threshold of 2457, so the block
  // would be one page with 4088 / 30 = 136 records.
  if (blockSize > kWholePageThreshold) {
    if (blockSize > static_cast<int64_t>(kMaxRegionPages) * kPageSize) RaiseRangeCheck();
    pages = CeilDiv(blockSize, kPageSize);
    blockSize = static_cast<int64_t>(pages) * kPageSize;
    recordsPerBlock = static_cast<int32_t>((blockSize - kBlockHeader) / recordSize);
  }
  if (!g_sharedClients[idx]) {
    g_sharedClients[idx] =
        arbiter->RegisterMemoryClient(arbiter, PoolCallback, nullptr, kClientPurgeable, 15, -1, storageClass, nullptr);
  }
  RecordPool* p = NewPoolRecord(a, recordSize, initialRecords);
  p->arbiter = arbiter;
  p->recordsPerBlock = recordsPerBlock;
  p->blockSize = static_cast<int32_t>(blockSize);
  p->payloadBytes = recordsPerBlock * recordSize;
  p->pagesPerBlock = pages;
  p->client = g_sharedClients[idx];
  SetLimits(p, maxRecords, keepRecords);
  FinishPool(p);
  return p;
}

RecordPool* CreateVariableRecordPool(PageArbiterOps* arbiter, Allocator* a, RecordMoveProc callback,
                                     void* userData, int32_t recordSize, int32_t maxRecords,
                                     int32_t initialRecords, int32_t keepRecords, int32_t) {
  uint8_t storageClass = StorageClassOf(a);
  if (recordSize < 4) recordSize = 4;
  // A page must hold the 8-byte header, one record and at least one bitmap byte.
  if (recordSize + 9 >= kPageSize) FatalSystemError(kFatalPoolRecord);
  CheckCounts(maxRecords, initialRecords, keepRecords);
  RecordPool* p = NewPoolRecord(a, recordSize, initialRecords);
  p->arbiter = arbiter;
  // Counts in bits: 64 for the header, then each record plus its one bitmap bit. With a 4096-byte
  // page and 16-byte records this would give 32704 / 129 = 253 records, using 8 + 4048 + 32 bytes.
  p->recordsPerBlock = (kPageSize * 8 - 64) / (recordSize * 8 + 1);
  p->blockSize = kPageSize;
  p->payloadBytes = p->recordsPerBlock * recordSize;
  p->pagesPerBlock = 1;
  p->callback = callback;
  p->userData = userData;
  SetLimits(p, maxRecords, keepRecords);
  p->client = arbiter->RegisterMemoryClient(arbiter, PoolCallback, p, kClientPurgeable | kClientMovable, 15, -1,
                                            storageClass, nullptr);
  FinishPool(p);
  return p;
}

// Counts the records in use per block, then frees the blocks that reach zero and all spares,
// without regard to keepBlocks. Answers the number of blocks freed.
int32_t TrimRecordPool(RecordPool* p) {
  Checked(p);
  bool anyEmpty = false;
  for (Ref b = p->firstBlock; b; b = Block(b)->next) {
    // The extra 1 keeps the initial block above zero even when all its records are free, so it is
    // never released here.
    Block(b)->work = b == p->initialBlock ? p->initialRecords + 1 : p->recordsPerBlock;
  }
  if (p->firstBlock && IsCurrent(p, p->firstBlock)) {
    // Untouched records are on no list and are subtracted apart. In a block of 63 with 23
    // untouched and 40 on the free list, 63 - 23 - 40 = 0, so it is empty.
    Block(p->firstBlock)->work -= static_cast<int32_t>((p->end - p->bump) / p->recordSize);
  }
  for (Ref r = p->freeList; r; r = PoolLinkOf(r)) --Block(FindBlock(p, r))->work;
  for (Ref b = p->firstBlock; b; b = Block(b)->next) {
    if (Block(b)->work <= 0) anyEmpty = true;
  }
  if (anyEmpty) {
    // Done while the blocks still exist: the links sit in the records, and a free list reaching
    // into a freed block would hand out lost memory.
    DropFreeRecords(p, [&](Ref r) { return Block(FindBlock(p, r))->work <= 0; });
  }
  if (!anyEmpty && !p->spare) return 0;
  if (p->firstBlock && IsCurrent(p, p->firstBlock) && Block(p->firstBlock)->work <= 0) p->bump = p->end = nullptr;
  int32_t freed = 0;
  while (p->spare) {
    Ref b = p->spare;
    p->spare = Block(b)->next;
    FreeBlock(p, b);
    --p->blocks;
    ++freed;
  }
  for (Ref* link = &p->firstBlock; *link;) {
    Ref b = *link;
    if (Block(b)->work <= 0) {
      *link = Block(b)->next;
      FreeBlock(p, b);
      --p->blocks;
      ++freed;
    } else {
      link = &Block(b)->next;
    }
  }
  p->cachedBlock = 0;
  return freed;
}

// Destroys each pool of the class with its blocks, in use or not, so no record of theirs may be
// touched afterwards. The default class is refused as fatal.
void ReleaseClassRecordPools(uint8_t storageClass) {
  int32_t idx = StorageClassIndex(storageClass);
  if (storageClass == kDefaultStorageClass) FatalSystemError(kFatalBadStorageClass);
  for (RecordPool** link = &g_pools; *link;) {
    RecordPool* p = *link;
    if (p->storageClass != storageClass) {
      link = &p->next;
      continue;
    }
    *link = p->next;
    for (Ref b = p->firstBlock; b;) {
      Ref next = Block(b)->next;
      FreeBlock(p, b);
      b = next;
    }
    for (Ref b = p->spare; b;) {
      Ref next = Block(b)->next;
      FreeBlock(p, b);
      b = next;
    }
    if (p->client && p->client != g_sharedClients[idx]) UnregisterMemoryClient(p->client);
    std::memset(p, 0, sizeof *p);
    Allocator* d = DefaultAllocator();
    d->ops->Free(d, p);
  }
  // The next CreateRecordPool of this class registers a new shared client.
  g_sharedClients[idx] = nullptr;
}

// Forgets pools and clients without freeing or unregistering them, so the memory behind them has
// to be given up elsewhere.
void ResetRecordPools() {
  g_pools = nullptr;
  for (auto& c : g_sharedClients) c = nullptr;
}
