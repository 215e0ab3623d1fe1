// Record pools: fixed-size records from blocks of an allocator or of whole
// pages, with a free list; movable pools keep each block in one page that
// the page arbiter may move.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"

struct RecordPool;

struct PoolStats {
  int32_t recordsPerBlock;
  int32_t capacity;  // blocks x records per block + initial records
  int32_t blockBytes;
  int32_t maxBlocks;
  int32_t keepBlocks;
};

struct RecordPoolOps {
  void* (*Reset)(RecordPool* p);
  void* (*Alloc)(RecordPool* p);     // limitcheck when the pool cannot grow
  void* (*TryAlloc)(RecordPool* p);  // null instead
  void (*Free)(RecordPool* p, void* record);
  int32_t (*Stats)(RecordPool* p, PoolStats* out);
  void (*Nothing)(RecordPool* p);
};

// A movable pool's user: op 1 may this record move (nonzero = yes); op 2 the
// record moves from record to newRecord (the user copies it and fixes every
// reference); ops 6 and 7 around each phase.
using RecordMoveProc = int32_t (*)(int32_t op, void* record, void* newRecord, void* userData);

constexpr int32_t kUnlimitedBlocks = INT32_MAX;

struct RecordPool {
  const RecordPoolOps* ops;
  RecordPool* next;
  int32_t recordSize;
  int32_t blockSize;
  int32_t recordsPerBlock;
  int32_t blocks;
  int32_t maxBlocks;
  int32_t keepBlocks;
  int32_t pagesPerBlock;  // 0: blocks come from the allocator
  ClientHandle* client;
  Ref firstBlock;  // newest first
  Ref spare;
  int32_t initialRecords;
  Ref initialBlock;
  Ref cachedBlock;
  Ref freeList;
  uint8_t* bump;
  uint8_t* end;
  int32_t payloadBytes;
  RecordMoveProc callback;
  void* userData;
  uint8_t storageClass;
  PageArbiterOps* arbiter;
  Allocator* allocator;
};

RecordPool* CreateRecordPool(PageArbiterOps* arbiter, Allocator* a, int32_t recordSize, int32_t recordsPerBlock,
                             int32_t maxRecords, int32_t initialRecords, int32_t keepRecords, int32_t unused = 0);

RecordPool* CreateVariableRecordPool(PageArbiterOps* arbiter, Allocator* a, RecordMoveProc callback,
                                     void* userData, int32_t recordSize, int32_t maxRecords,
                                     int32_t initialRecords, int32_t keepRecords, int32_t unused = 0);

// Gives back the empty blocks of one pool; answers the blocks freed.
int32_t TrimRecordPool(RecordPool* p);

// Destroys every pool of a storage class (class 254 is fatal).
void ReleaseClassRecordPools(uint8_t storageClass);

// Forgets every pool (memory start-up).
void ResetRecordPools();
