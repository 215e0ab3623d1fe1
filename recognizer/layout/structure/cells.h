// Framed blocks and table cells: once a block's separator tables are
// complete, the inside of a frame becomes a block of its own, and the
// strips between neighbouring column separators are cut into cells at the
// gaps between their text lines. New blocks take the analysed block's
// parameters from the first save slot and its number as their parent.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;
class kwRectSet;
struct SeparatorCandidate;

// The frame between column entries colA and colB and row entries rowTop and
// rowBottom: 3 made, 4 nothing to make, 6 out of memory.
int32_t MakeFrameBlock(kwLayoutBlock* block, int16_t colA, int16_t colB, int16_t rowTop, int16_t rowBottom,
                       int16_t innerRows);
bool HasRegularLinePitch(kwLayoutBlock* block);
// Cuts the cells between every pair of neighbouring column separators (the
// block's edges count as separators): 3, or 6; made tells whether any cell
// was made.
int32_t WalkCells(kwLayoutBlock* block, bool* made);
// Cells between two column separators (-1 for an edge): 3, or 6.
int32_t MakeCellsBetween(kwLayoutBlock* block, int16_t left, int16_t right, bool* made);
// Trims a separator's area to the cells beside it: 3, or 6.
int32_t ClipSeparatorArea(SeparatorCandidate* entry);

// The pairs of column separators between which cells may lie: -1 no pair
// (or used up), 0 neighbours, 1 a third separator between them. from is -1
// for the first edge, to -1 (stored as n) for the last.
class SeparatorPairMatrix {
 public:
  SeparatorPairMatrix();
  ~SeparatorPairMatrix();
  SeparatorPairMatrix(const SeparatorPairMatrix&) = delete;
  SeparatorPairMatrix& operator=(const SeparatorPairMatrix&) = delete;
  void Init();
  void Set(int16_t value, int16_t from, int16_t to);
  int16_t Get(int16_t from, int16_t to) const;
  bool NextPair(int16_t* from, int16_t* to) const;
  bool Prune();
  int16_t status = 3;
  int16_t size = 0;
  int16_t* cells = nullptr;

 private:
  int16_t Index(int16_t from, int16_t to) const;
  bool Between(int16_t from, int16_t to, int16_t k) const;
};
