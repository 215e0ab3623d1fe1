// Whole segment lists: headers and blocks with their one-entry caches, copy, join, translation and unfixing, reversal, the last point, the rectangle tests and the box without a trailing moveto.
#pragma once
#include <cstdint>

#include "interp/paths/pathrecords.h"

// --- headers and blocks ---------------------------------------------------------------------------

// The pools of headers, code blocks and point blocks (40, 56 and 332 bytes).
void CreateSegmentPools();
// Gives the spare header, code block and point block back to their pools.
void ReleaseSpareSegmentRecords();
// Forgets the pools and spares (their memory went with a memory restart).
void ForgetSegmentPools();
// Tests: the pool of point blocks grows no further.
void CapPointBlockPoolForTest();

// A zeroed header with the fixed flag set; limitcheck when none can be had.
SegmentList* NewSegmentList();
// Every block and the header go to their spares or pools; null is allowed.
void FreeSegmentList(SegmentList* list);
// A fresh empty block (capacity 40); limitcheck when none can be had.
CodeBlock* NewCodeBlock();
PointBlock* NewPointBlock();
void FreeCodeBlock(CodeBlock* block);
void FreePointBlock(PointBlock* block);

// Reads the entries of a list's chain of code or point blocks in order,
// passing over empty blocks; a segment's points may run on into the next.
template <class Block>
struct SegmentBlockReader {
  Block* block;
  int32_t index = 0;
  explicit SegmentBlockReader(Ref first) : block(RefTo<Block>(first)) { Skip(); }
  bool Valid() const { return block != nullptr; }
  void Next() {
    ++index;
    Skip();
  }

 private:
  void Skip() {
    while (block && index >= block->used) {
      block = RefTo<Block>(block->next);
      index = 0;
    }
  }
};
struct CodeReader : SegmentBlockReader<CodeBlock> {
  explicit CodeReader(const SegmentList* l) : SegmentBlockReader(l->firstCodes) {}
  uint8_t& Code() const { return block->codes[index]; }
};
struct PointReader : SegmentBlockReader<PointBlock> {
  explicit PointReader(const SegmentList* l) : SegmentBlockReader(l->firstPoints) {}
  uint32_t* Point() const { return block->points[index]; }
  // The current point, then a step on; null past the last.
  uint32_t* Take() {
    if (!block) return nullptr;
    uint32_t* p = Point();
    Next();
    return p;
  }
};

// --- lists ----------------------------------------------------------------------------------------

// A deep copy, or null for a null list or one of 0 codes; limitcheck (after
// freeing the partial copy) when blocks cannot be had.
SegmentList* CopySegmentList(const SegmentList* list);
// The cursor takes the list: not bounded, its last blocks found.
void BindCursorToList(SegmentCursor* cursor, SegmentList* list);
// List, bounded flag and last blocks set to null.
void ClearCursorHead(SegmentCursor* cursor);
// The last stored point as reals.
void LastListPoint(const SegmentCursor* cursor, FloatPoint* out);
// A fixed list becomes real, with the cursor's subpath start.
void UnfixSegmentList(SegmentCursor* cursor);
void TranslateSegmentList(SegmentList* list, const FloatPoint* offset);
// Translates (offset given) or unfixes (null) the list; answers its new fixed flag.
int32_t ShiftOrUnfixSegmentList(SegmentList* list, const FloatPoint* offset);
// Moves the source's segments to the end of the destination; the caller
// clears the source cursor afterwards.
void JoinSegmentLists(SegmentCursor* source, SegmentCursor* destination);
// The list read backwards, in place.
void ReverseSegmentList(SegmentCursor* cursor);
// Removes a trailing moveto or implicit moveto with its point, freeing a
// block it leaves empty; answers whether one was removed.
bool DropTrailingMoveTo(SegmentCursor* cursor);

// Moves a path by a device offset: derived kinds become segment lists, shared
// storage is unshared, the region cache is dropped and the client mark cleared.
void OffsetPath(PathRecord* path, float dx, float dy);

// Rectangle tests; with a box given and answer 1 the box gets xmin, ymin,
// xmax, ymax.
int32_t IsClosedRectangleList(const SegmentList* list, float* box);
int32_t IsRectangleLikeList(const SegmentList* list, float* box);
// 1 when the list has more than one code and ends in a moveto; the box then
// bounds every other point.
int32_t BBoxWithoutTrailingMoveTo(const SegmentCursor* cursor, float* box);
