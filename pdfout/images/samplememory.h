// Image memory budget: sample blocks in memory within the job's budget, the rest spilled first-fit into the image temporary stream.
#pragma once
#include <cstdint>

struct StreamRecord;

// Kinds of block.
enum : int32_t {
  kSampleBlockMemory = 0,
  kSampleBlockSpilled = 1,
  kSampleBlockExternal = 2,  // the interpreter's rows of the current band
};

// One block of sample memory. A memory block's data follows the record in
// the same allocation; sizeof(SampleBlock) is counted against the budget
// beside the data. Each kind's blocks form a list in both directions, so a
// release touches only the block and its neighbours.
struct SampleBlock {
  union {
    uint8_t* data;                 // memory: the data
    const uint8_t* const* planes;  // external: the caller's row pointer of each plane
    SampleBlock* nextFree;         // spilled and free: the next free spilled block (in no order)
  };
  uint64_t offset;              // spilled: byte offset in the image temporary stream
  uint64_t size;                // bytes
  int32_t kind;
  int32_t inUse;
  SampleBlock* next;
  SampleBlock* previous;
};
static_assert(sizeof(SampleBlock) == 48, "the budget counts a block's record as 48 bytes");

// The image temporary stream (created at the first use of a job, else
// reopened for appending and reading); the budget is read at the first
// open after a reset. A missing stream raises undefined.
void OpenImageTempStream();
// Closes the stream and forgets it; its index is kept.
void ResetImageTempStream();
// The open image temporary stream (null when not open) and its index (-1 when none).
StreamRecord* ImageTempStream();
int32_t ImageTempStreamIndex();

// An in-use block of at least size bytes, or null when no record can be had.
SampleBlock* AllocSampleBlock(uint64_t size);
// A record over the caller's plane rows (null when memory runs out).
SampleBlock* AllocExternalSampleBlock(const uint8_t* const* planes, uint64_t size);
void ReleaseSampleBlock(SampleBlock* block);

// Row buffers for a stage: three, each zeroed over at least bytes[i] + 8
// bytes. They are made once, grown for a wider row and kept for the job, so
// that a band of one row costs no allocation; a stage that runs while
// another holds them (a band drawn from inside a stage) gets buffers of its
// own. False when memory runs out (nothing is held then).
bool TakeImageWorkRows(const uint64_t bytes[3], uint8_t* rows[3]);
void GiveBackImageWorkRows(uint8_t* rows[3]);

void ResetImageMemoryCounters();
void ResetImageMemory();
void FreeImageMemory(bool all);

// Row access: row r of rowBytes bytes in the block. A memory block answers
// its data in place; a spilled block is read into buffer (a failed seek or
// a short read raises ioerror); an external block answers plane's row.
const uint8_t* GetSampleBlockRow(SampleBlock* block, uint32_t rowBytes, uint32_t r, uint8_t* buffer, int32_t plane = 0);
// Stores a row (a failed seek or a short write raises ioerror).
void PutSampleBlockRow(SampleBlock* block, uint32_t rowBytes, uint32_t r, const uint8_t* row);

// The budget state, for reports and tests.
struct ImageMemoryState {
  int64_t total;
  int64_t remaining;
  uint64_t spillEnd;
  int32_t memoryBlocks;
  int32_t spilledBlocks;
};
ImageMemoryState GetImageMemoryState();
// The first spilled block (in offset order), for tests.
const SampleBlock* FirstSpilledBlock();
