// Named memory pools: chunked arenas whose blocks are freed one by one or all
// at once with their pool (no destructors run), a walk in creation order, and
// the free-memory watch. With QUOR_POOLS_MALLOC=1 (the default under the
// sanitizers) every block is its own malloc, still released with its pool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "recognizer/framework/status.h"

struct Pool;

// The flags every named pool is made with.
constexpr uint32_t kPoolFlags = 0x8000;
// Block alignment.
constexpr size_t kPoolAlign = 16;
// Block size of the fixed-size point pool: one contour ring point (a point
// with its two links).
constexpr size_t kPointPoolBlockBytes = 32;

struct PoolState {
  Pool* bbPool = nullptr;
  Pool* ui = nullptr;
  Pool* utilPool = nullptr;
  Pool* bmpPool = nullptr;
  Pool* docPool = nullptr;
  Pool* bboPool = nullptr;
  Pool* ksPool = nullptr;
  Pool* pointPool = nullptr;
  Pool* lastPool = nullptr;
  Pool* defaultPool = nullptr;
  bool sampling = false;
  int32_t lowestFree = 2147483647;
  bool stageMemory = false;
  // Mode of the pools made from now on.
  bool mallocMode = false;
  // Test hook: pool creations left before one fails (0: none fails).
  int32_t failCreationIn = 0;
  // Walk: every live pool in creation order.
  Pool* first = nullptr;
  Pool* last = nullptr;
  int32_t made = 0;
};
PoolState& PoolGlobals();
// Frees every pool, clears every handle and takes the mode from QUOR_POOLS_MALLOC.
void ResetPoolState();

// Allocation entry points. Size 0 is taken as 1; pool none is the default pool.
// Null when nothing can be had (the caller reports 9011).
void* PoolAlloc(size_t size, uint32_t flags, Pool* pool);
void* PoolNew(size_t size);
void PoolFree(void* block);
// The size asked for when the block was made; 0 for none.
size_t PoolBlockSize(const void* block);
// The pool a block came from.
Pool* PoolOfBlock(const void* block);

Pool* GetDefaultPool();
Pool* CreateDefaultPool();
void UseDefaultPool();
// docPool, ui, bmpPool, utilPool and bbPool; 9011 in ConstructionStatus when one fails.
void CreatePools();
Status CreatePool(Pool** variable);
Status CreateFixedPool(Pool** variable, size_t blockSize, int32_t count);
// Frees the pool with everything in it (the variable becomes none).
Status FreePool(Pool** variable);
// The first name of the pool name table whose variable holds the pool; "Unknown" when none.
const char* FindPoolName(const Pool* pool);

// Pool walk and each pool's live blocks and bytes.
Pool* PoolWalkFirst();
Pool* PoolWalkNext(const Pool* pool);
int32_t PoolBlockCount(const Pool* pool);
int64_t PoolByteCount(const Pool* pool);
bool PoolIsMalloc(const Pool* pool);

void EnableFreeMemorySampling(bool on);
void SetStageMemoryTracking(bool on);
void SampleFreeMemory();
int32_t GetLowestFreeMemory();
// MemAvailable + SwapFree of a /proc/meminfo text in bytes, clamped to int32; -1 when unreadable.
int32_t FreeMemoryFromMeminfo(const char* text);
// The report of every pool to the error log.
void LogPoolStatistics();
// The entry points that the global strategy parameters 42 to 44 reach.
void PoolParameter42(int32_t value);
void PoolParameter43(int32_t value);
void PoolParameter44(int32_t value);

// A module that keeps pointers into the page pools (the blackboard and point
// pools, freed whole between pages) past one knowledge source registers a
// function that forgets them; ForgetPagePoolPointers, called before those
// pools go, runs every one, so that nothing points into them afterwards.
// Registered once each, at most 8.
void RegisterPagePoolRelease(void (*forget)());
void ForgetPagePoolPointers();

// Test hooks: the pool's nth allocation from now fails (0 clears); the nth pool creation from now fails.
void PoolFailNthAllocation(Pool* pool, int32_t n);
void PoolFailNthCreation(int32_t n);

// Destroys an object made in a pool and frees its block.
template <class T>
void PoolDelete(T* object) {
  if (!object) return;
  object->~T();
  PoolFree(const_cast<void*>(static_cast<const void*>(object)));
}

void* operator new(size_t size, Pool* pool) noexcept;
void* operator new[](size_t size, Pool* pool) noexcept;
void operator delete(void* block, Pool* pool) noexcept;
void operator delete[](void* block, Pool* pool) noexcept;
