// A block's two line-entry arrays: filled from the zone and cross peak
// tables by the block's line analysers, and lent the tables while an
// analysis runs, so that the layout routines it calls read the entries
// being judged as the block's own.
#pragma once
#include <cstdint>

#include "recognizer/layout/regionfind/enginestate.h"

// The table copied as the block's first (first set) or second array from
// the knowledge-source pool; false when out of memory.
bool CopyLineEntries(kwLayoutBlock* block, bool first, const PeakTable& table);

// Lends the table as the block's first or second array until Return (or the
// end of the scope) puts the block's own back.
class BorrowedLineEntries {
 public:
  BorrowedLineEntries(kwLayoutBlock* block, bool first, PeakTable* table);
  ~BorrowedLineEntries() { Return(); }
  BorrowedLineEntries(const BorrowedLineEntries&) = delete;
  BorrowedLineEntries& operator=(const BorrowedLineEntries&) = delete;
  // Follows the table's count after it changed.
  void Update();
  void Return();

 private:
  kwLayoutBlock* block_;
  bool first_;
  PeakTable* table_;
  ProfilePeak* savedEntries_;
  int16_t savedCount_;
  bool lent_ = true;
};
