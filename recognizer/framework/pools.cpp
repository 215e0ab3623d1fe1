// Named pools: 64 KiB chunks cut into 16-byte-aligned blocks behind a header,
// freed blocks kept on lists by size; big blocks and the blocks of malloc
// mode are single mallocs linked to their pool, so the pool frees them all.
#include "recognizer/framework/pools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/stagetimers.h"

namespace {

constexpr uint32_t kLive = 0x6b77426c;  // "kwBl"
constexpr uint32_t kFreed = 0x6b774672;
constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kArenaMax = 4096;  // bigger blocks are mallocs of their own
// One free list for each multiple of 16 from 0 to 4096, so 257 in all; a 4096-byte block uses
// index 256.
constexpr size_t kClasses = kArenaMax / kPoolAlign + 1;

// Sits directly before the bytes the caller gets. The links of a live arena block are idle; next
// joins it to a free list once freed. Single mallocs use both links for the pool's ownBlocks list.
struct BlockHeader {
  Pool* pool;
  BlockHeader* next;
  BlockHeader* prev;
  uint32_t size;  // as asked
  uint32_t magic;
};
// Blocks start right behind the header, so a size that is no multiple of 16 would shift every
// block off its alignment.
static_assert(sizeof(BlockHeader) % kPoolAlign == 0, "block header keeps the alignment");

struct Chunk {
  Chunk* next;
  size_t bytes;
  size_t pad[2];
};
static_assert(sizeof(Chunk) % kPoolAlign == 0, "chunk header keeps the alignment");

size_t RoundUp(size_t n) { return (n + kPoolAlign - 1) / kPoolAlign * kPoolAlign; }

}  // namespace

struct Pool {
  Pool* walkPrev = nullptr;
  Pool* walkNext = nullptr;
  int32_t number = 0;
  bool mallocMode = false;
  size_t fixedSize = 0;  // 0: blocks of any size
  Chunk* chunks = nullptr;
  char* bump = nullptr;
  char* bumpEnd = nullptr;
  BlockHeader* freeLists[kClasses] = {};
  BlockHeader* ownBlocks = nullptr;  // single mallocs, doubly linked
  int32_t blocks = 0;
  int64_t bytes = 0;
  int32_t failIn = 0;
};

namespace {
bool DefaultMallocMode();
}  // namespace

PoolState& PoolGlobals() {
  static PoolState state = [] {
    PoolState s;
    s.mallocMode = DefaultMallocMode();
    return s;
  }();
  return state;
}

namespace {

std::mutex& HeapLock() {
  static std::mutex lock;
  return lock;
}

// A non-empty variable decides: "0" turns malloc mode off, anything else turns it on. Otherwise
// the build's default holds.
bool DefaultMallocMode() {
  const char* v = std::getenv("QUOR_POOLS_MALLOC");
  if (v && *v) return std::strcmp(v, "0") != 0;
#ifdef QUOR_POOLS_MALLOC_DEFAULT
  return true;
#else
  return false;
#endif
}

// The mode is copied into the pool, so its blocks are freed the way they were made even if the
// global mode changes later. A fixed size is rounded up as requests are: 20 becomes 32. On failure
// the walk and the numbering stay untouched.
Pool* MakePool(size_t fixedSize) {
  PoolState& g = PoolGlobals();
  if (g.failCreationIn > 0 && --g.failCreationIn == 0) return nullptr;
  void* mem = std::malloc(sizeof(Pool));
  if (!mem) return nullptr;
  Pool* p = new (mem) Pool();
  p->mallocMode = g.mallocMode;
  p->fixedSize = fixedSize ? RoundUp(fixedSize) : 0;
  p->number = g.made++;
  p->walkPrev = g.last;
  if (g.last)
    g.last->walkNext = p;
  else
    g.first = p;
  g.last = p;
  return p;
}

// Frees the memory, unlinks the pool from the walk, then destroys it. No destructor of an object
// in the pool runs, and pointers into it are dead afterwards.
void DestroyPool(Pool* p) {
  PoolState& g = PoolGlobals();
  for (Chunk* c = p->chunks; c;) {
    Chunk* next = c->next;
    std::free(c);
    c = next;
  }
  for (BlockHeader* b = p->ownBlocks; b;) {
    BlockHeader* next = b->next;
    b->magic = kFreed;
    std::free(b);
    b = next;
  }
  if (p->walkPrev)
    p->walkPrev->walkNext = p->walkNext;
  else
    g.first = p->walkNext;
  if (p->walkNext)
    p->walkNext->walkPrev = p->walkPrev;
  else
    g.last = p->walkPrev;
  // Several handles may hold the same pool, as when bboPool is set to bbPool, so each one equal to
  // it is cleared.
  for (Pool** v : {&g.bbPool, &g.ui, &g.utilPool, &g.bmpPool, &g.docPool, &g.bboPool, &g.ksPool, &g.pointPool,
                   &g.lastPool, &g.defaultPool})
    if (*v == p) *v = nullptr;
  p->~Pool();
  std::free(p);
}

// New blocks go to the head of the list, where prev is null; PoolFree relies on that to know when
// ownBlocks must move. AllocateFrom fills in size and magic.
void* OwnBlock(Pool* p, size_t size) {
  void* mem = std::malloc(sizeof(BlockHeader) + size);
  if (!mem) return nullptr;
  BlockHeader* h = static_cast<BlockHeader*>(mem);
  h->pool = p;
  h->prev = nullptr;
  h->next = p->ownBlocks;
  if (p->ownBlocks) p->ownBlocks->prev = h;
  p->ownBlocks = h;
  return h;
}

// Takes a freed block of the same size class first, then cuts from the current chunk, then starts
// a new one. A request for 20 bytes arrives here as 32, which is class 2.
void* ArenaBlock(Pool* p, size_t rounded) {
  size_t cls = rounded / kPoolAlign;
  if (BlockHeader* h = p->freeLists[cls]) {
    p->freeLists[cls] = h->next;
    return h;
  }
  size_t need = sizeof(BlockHeader) + rounded;
  // With too little room left, a new chunk becomes the current one and the old chunk's tail is no
  // longer cut.
  if (static_cast<size_t>(p->bumpEnd - p->bump) < need) {
    size_t bytes = kChunkBytes;
    if (bytes < sizeof(Chunk) + need) bytes = sizeof(Chunk) + need;
    Chunk* c = static_cast<Chunk*>(std::malloc(bytes));
    if (!c) return nullptr;
    c->next = p->chunks;
    c->bytes = bytes;
    p->chunks = c;
    p->bump = reinterpret_cast<char*>(c) + sizeof(Chunk);
    p->bumpEnd = reinterpret_cast<char*>(c) + bytes;
  }
  void* h = p->bump;
  p->bump += need;
  return h;
}

BlockHeader* HeaderOf(const void* block) {
  return const_cast<BlockHeader*>(reinterpret_cast<const BlockHeader*>(block) - 1);
}

void* AllocateFrom(Pool* p, size_t size) {
  // A countdown from 3 lets two calls through, fails the third and then rests at 0, where later
  // calls pass.
  if (p->failIn > 0 && --p->failIn == 0) return nullptr;
  // Keeps the rounded size below 2^32 and the size within the header's 32-bit field.
  if (size > UINT32_MAX - kPoolAlign) return nullptr;
  size_t rounded = RoundUp(size);
  if (p->fixedSize) {
    if (rounded > p->fixedSize) return nullptr;
    rounded = p->fixedSize;
  }
  void* mem = p->mallocMode || rounded > kArenaMax ? OwnBlock(p, rounded) : ArenaBlock(p, rounded);
  if (!mem) return nullptr;
  BlockHeader* h = static_cast<BlockHeader*>(mem);
  h->pool = p;
  // The size as asked, not as rounded, so PoolBlockSize and the byte count report what callers
  // requested.
  h->size = static_cast<uint32_t>(size);
  h->magic = kLive;
  ++p->blocks;
  p->bytes += static_cast<int64_t>(size);
  return h + 1;
}

}  // namespace

void ResetPoolState() {
  PoolState& g = PoolGlobals();
  while (g.first) DestroyPool(g.first);
  g = PoolState();
  g.mallocMode = DefaultMallocMode();
}

Pool* CreateDefaultPool() {
  // Check and creation happen under one lock, so threads that ask at the same time get the same
  // pool.
  std::lock_guard<std::mutex> hold(HeapLock());
  PoolState& g = PoolGlobals();
  if (!g.defaultPool) g.defaultPool = MakePool(0);
  return g.defaultPool;
}

Pool* GetDefaultPool() { return PoolGlobals().defaultPool ? PoolGlobals().defaultPool : CreateDefaultPool(); }

void UseDefaultPool() { PoolGlobals().lastPool = GetDefaultPool(); }

void* PoolAlloc(size_t size, uint32_t flags, Pool* pool) {
  PoolState& g = PoolGlobals();
  if (size == 0) size = 1;
  if (!pool) pool = GetDefaultPool();
  if (!pool) return nullptr;
  // Set before the attempt, so it names the last pool asked even when the allocation fails.
  g.lastPool = pool;
  void* block = AllocateFrom(pool, size);
  if (!block) return nullptr;
  if (g.sampling) SampleFreeMemory();
  if (g.stageMemory) AddStageMemory(block);
  return block;
}

void* PoolNew(size_t size) { return PoolAlloc(size, 0, nullptr); }

void PoolFree(void* block) {
  if (!block) return;
  BlockHeader* h = HeaderOf(block);
  if (h->magic != kLive) return;  // freed twice: nothing to do
  if (PoolGlobals().stageMemory) SubStageMemory(block);
  Pool* p = h->pool;
  h->magic = kFreed;
  --p->blocks;
  p->bytes -= h->size;
  // Must repeat the rounding of AllocateFrom, or the block would land on the list of another size.
  // In a 16-byte fixed pool a 4-byte request goes back as 16, class 1.
  size_t rounded = p->fixedSize ? p->fixedSize : RoundUp(h->size);
  if (p->mallocMode || rounded > kArenaMax) {
    if (h->prev)
      h->prev->next = h->next;
    else
      p->ownBlocks = h->next;
    if (h->next) h->next->prev = h->prev;
    std::free(h);
    return;
  }
  size_t cls = rounded / kPoolAlign;
  // Arena memory goes back to its pool's list for reuse and reaches the heap only when the pool is
  // destroyed.
  h->next = p->freeLists[cls];
  p->freeLists[cls] = h;
}

size_t PoolBlockSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

Pool* PoolOfBlock(const void* block) { return block ? HeaderOf(block)->pool : nullptr; }

Status CreatePool(Pool** variable) {
  Pool* p = MakePool(0);
  if (!p) return kStatusNoMemory;
  *variable = p;
  return kStatusOk;
}

Status CreateFixedPool(Pool** variable, size_t blockSize, int32_t count) {
  // The count must be positive but sets no ceiling: the pool grows as blocks are asked for.
  if (blockSize == 0 || count <= 0) return kStatusNoMemory;
  Pool* p = MakePool(blockSize);
  if (!p) return kStatusNoMemory;
  *variable = p;
  return kStatusOk;
}

void CreatePools() {
  PoolState& g = PoolGlobals();
  // This order is the one the walk and the pool numbers follow. The first failure ends the loop,
  // and the handles after it keep their values.
  for (Pool** v : {&g.docPool, &g.ui, &g.bmpPool, &g.utilPool, &g.bbPool}) {
    if (CreatePool(v) != kStatusOk) {
      ConstructionStatus() = kStatusNoMemory;
      return;
    }
  }
}

Status FreePool(Pool** variable) {
  if (!variable || !*variable) return kStatusNoMemory;
  DestroyPool(*variable);
  *variable = nullptr;
  return kStatusOk;
}

const char* FindPoolName(const Pool* pool) {
  const PoolState& g = PoolGlobals();
  // The first match wins: a pool shared by bbPool and bboPool is named bbPool, and "(lastPool)"
  // goes only to a pool that no earlier entry holds. The default pool has no entry of its own.
  const struct {
    Pool* const* variable;
    const char* name;
  } table[] = {{&g.bbPool, "bbPool"},   {&g.ui, "ui"},         {&g.utilPool, "utilPool"},
               {&g.bmpPool, "bmpPool"}, {&g.docPool, "docPool"}, {&g.bboPool, "bboPool"},
               {&g.ksPool, "ksPool"},   {&g.pointPool, "pointPool"}, {&g.lastPool, "(lastPool)"}};
  if (pool)
    for (const auto& e : table)
      if (*e.variable == pool) return e.name;
  return "Unknown";
}

Pool* PoolWalkFirst() { return PoolGlobals().first; }
Pool* PoolWalkNext(const Pool* pool) { return pool ? pool->walkNext : nullptr; }
int32_t PoolBlockCount(const Pool* pool) { return pool ? pool->blocks : 0; }
int64_t PoolByteCount(const Pool* pool) { return pool ? pool->bytes : 0; }
bool PoolIsMalloc(const Pool* pool) { return pool && pool->mallocMode; }

void EnableFreeMemorySampling(bool on) {
  PoolGlobals().sampling = on;
  PoolGlobals().lowestFree = 2147483647;
}

void SetStageMemoryTracking(bool on) { PoolGlobals().stageMemory = on; }

int32_t FreeMemoryFromMeminfo(const char* text) {
  int64_t available = -1, swap = -1;
  // Labels match only at the start of a line. A missing SwapFree counts as 0, a missing
  // MemAvailable makes the result -1. With 1000 kB available and 24 kB of swap the result is 1024
  // * 1024 = 1048576 bytes.
  for (const char* line = text; line && *line;) {
    long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %lld", &kib) == 1) available = kib;
    if (std::sscanf(line, "SwapFree: %lld", &kib) == 1) swap = kib;
    line = std::strchr(line, '\n');
    if (line) ++line;
  }
  if (available < 0) return -1;
  int64_t bytes = (available + (swap > 0 ? swap : 0)) * 1024;
  return bytes > 2147483647 ? 2147483647 : static_cast<int32_t>(bytes);
}

void SampleFreeMemory() {
  PoolState& g = PoolGlobals();
  if (!g.sampling) return;
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return;
  char text[4096];
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  int32_t free = FreeMemoryFromMeminfo(text);
  // Only a readable, lower value moves the mark, so -1 never becomes the minimum.
  if (free >= 0 && free < g.lowestFree) g.lowestFree = free;
}

int32_t GetLowestFreeMemory() { return PoolGlobals().lowestFree; }

void LogPoolStatistics() {
  constexpr size_t kBuffer = 10000;
  // Taken from malloc rather than a pool, so the buffer does not alter the counts being printed.
  char* text = static_cast<char*>(std::malloc(kBuffer));
  if (!text) return;
  int32_t number = 0;
  for (Pool* p = PoolWalkFirst(); p; p = PoolWalkNext(p), ++number) {
    std::snprintf(text, kBuffer, "Pool '%s'(#%d) statistics:\n %lld items, %lld bytes\n\n", FindPoolName(p), number,
                  static_cast<long long>(p->blocks), static_cast<long long>(p->bytes));
    WriteErrorLogLine(text, 42, __FILE__);
  }
  std::free(text);
}

void PoolParameter42(int32_t) {}
void PoolParameter43(int32_t) {}
void PoolParameter44(int32_t) {}

void PoolFailNthAllocation(Pool* pool, int32_t n) {
  if (pool) pool->failIn = n > 0 ? n : 0;
}

void PoolFailNthCreation(int32_t n) { PoolGlobals().failCreationIn = n > 0 ? n : 0; }

// Being noexcept, these may return null, and the new expression then skips the constructor and
// yields null. The matching deletes are called by a new expression only when a constructor throws.
void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
void* operator new[](size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
void operator delete[](void* block, Pool*) noexcept { PoolFree(block); }

namespace {

constexpr int32_t kPagePoolReleases = 8;
void (*pagePoolReleases[kPagePoolReleases])() = {};

}  // namespace

void RegisterPagePoolRelease(void (*forget)()) {
  // Slots fill from the front, so the first empty one ends the search for a duplicate.
  for (auto*& slot : pagePoolReleases) {
    if (slot == forget) return;
    if (!slot) {
      slot = forget;
      return;
    }
  }
}

void ForgetPagePoolPointers() {
  for (auto* forget : pagePoolReleases)
    if (forget) forget();
}
