// Chunked record pools: fixed-size records in chunks of about 1 KB, for resources and pooled objects.
#pragma once
#include <cstdint>

// Every pooled record starts with its kind pointer and a flags word whose
// bit 0 says that it is in use.
struct PooledRecordHead {
  const void* kind;
  uint32_t flags;
};
constexpr uint32_t kRecordInUse = 0x1;

struct RecordChunk {
  RecordChunk* next;
  uint32_t inUse;  // records in use
  // the records follow, zeroed when the chunk is made
};

struct ChunkPool {
  uint32_t perChunk;    // 1024 / record size, at least 1
  uint32_t recordSize;  // the record size rounded up to a multiple of 8
  RecordChunk* chunks;
};

// Sizes the pool; no memory is taken yet.
void InitChunkPool(ChunkPool* pool, uint32_t recordSize);
// A free record of a chunk with room (a new chunk when none has), marked in
// use and counted; null when memory runs out. The record keeps what its last
// use left, apart from the head.
void* TakePooledRecord(ChunkPool* pool);
// The chunk that holds an in-use record of the pool on a record boundary, or null.
RecordChunk* ChunkOfRecord(const ChunkPool* pool, const void* record);
// Clears the in-use bit and counts the chunk down; false when the record is
// no in-use record of the pool.
bool ReturnPooledRecord(ChunkPool* pool, void* record);
// Frees the chunks with no record in use.
void FreeEmptyChunks(ChunkPool* pool);
// Frees every chunk.
void FreeAllChunks(ChunkPool* pool);
// Calls proc for every record in use, in chunk order, until it answers false.
using PooledRecordProc = bool (*)(void* record, void* data);
void ForEachPooledRecord(const ChunkPool* pool, PooledRecordProc proc, void* data);
// The first record of a chunk.
uint8_t* ChunkRecords(RecordChunk* chunk);
