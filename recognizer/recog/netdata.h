// The memory of the neural nets: every array of a net is first recorded as
// a block (its size, and for a table of rows their number) with the field
// that is to receive its address; then a few segments of at most 65000
// bytes are allocated for all of them at once, locked, and every field gets
// its address. No block and no row crosses a segment's end. The segments
// come from one process-wide table of 128, shared by every net, and a net
// that is freed gives its entries back.
#pragma once
#include <cstdint>

#include "recognizer/framework/datasegment.h"
#include "recognizer/framework/status.h"

constexpr int32_t kSegmentBytes = 65000;
constexpr int16_t kMaxDataSegments = 128;
// Blocks that one net may record.
constexpr int16_t kNetBlockLimit = 50;
// Every block and row starts on a multiple of this, the widest element a block holds (a row pointer).
constexpr int32_t kBlockAlign = 8;

struct kwDataBlock {
  void** target;    // receives the block's address (the row table's, when rows > 0)
  int32_t offset;   // of the block's first part in its segment
  int16_t segment;  // among the net's segments
  uint16_t size;    // of the block, or of one row
  uint16_t rows;    // 0: one block; n: a table of n row pointers, then n rows
};

// A net's blocks and segments.
struct kwNetBlocks {
  DataSegment tableMemory;
  kwDataBlock* table = nullptr;  // locked address of the block records
  int16_t capacity = 0;
  int16_t blockCount = 0;
  int16_t segmentCount = 0;
  int16_t segments[kMaxDataSegments] = {};  // entries of the process-wide table
};

// The recording in progress and the process-wide segment table.
struct NetDataState {
  kwNetBlocks* current = nullptr;
  int32_t offset = 0;         // bytes used in the segment being filled
  int16_t completed = 0;      // segments of the current net already full
  int16_t blockIndex = 0;
  Status recordStatus = kStatusOk;  // the first refusal since the table was made
  bool memoryStarted = false;
  DataSegment segments[kMaxDataSegments];
  bool used[kMaxDataSegments] = {};
  int16_t usedCount = 0;
};
NetDataState& NetDataGlobals();
// Forgets every segment (their memory is the default pool's, which the reset gives back).
void ResetNetDataState();

// Starts the global-memory service once; -100.
Status StartGlobalMemory();
// The zero-filled table of capacity records, locked; the net becomes the one recorded: -100, 9011.
Status InitDataBlockTable(kwNetBlocks* net, int16_t capacity);
// Records one block of the current net. -100; 9020 past the table's capacity
// or for a block, row or row table that no segment can hold (the net's
// allocation then fails with it).
Status AddDataBlock(uint16_t size, uint16_t rows, void** target);
// The net's segments: full ones of 65000 bytes, the last of what it uses. -100; 9011 past 128 in the process.
Status AllocDataSegments(kwNetBlocks* net);
// Locks them and gives every block its address and every row table its rows: -100, 9011.
Status LockDataSegments(kwNetBlocks* net);
Status UnlockDataSegments(kwNetBlocks* net);
// Frees the segments (their entries become free again) and the block table; -100, 9011.
Status FreeDataSegments(kwNetBlocks* net);
