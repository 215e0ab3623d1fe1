/*
 * Connects the line finder to the layout routines and moves peak tables into blocks. The zone step
 * must run before the block step, which takes its width range from LineAnalysis(). Results reach a
 * block as a pool copy it owns, or for a while as a loan of the engine's table that has to be
 * returned.
 */
#include "recognizer/layout/regionfind/lineentries.h"

#include <cstring>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/regionfind/crossprofile.h"
#include "recognizer/layout/regionfind/lineanalysis.h"
#include "recognizer/layout/regionfind/linestate.h"

namespace {

// 5 means that no lines were found, 6 that the copy got no memory.
int32_t ZoneLines(kwLayoutBlock* block, int32_t) {
  int16_t narrowest = 0, widest = 0;
  if (AnalyseZoneLines(block, &narrowest, &widest) != 3) return 5;
  return CopyLineEntries(block, true, RegionEngine().zonePeaks) ? 3 : 6;
}

int32_t BlockLines(kwLayoutBlock* block, int32_t) {
  const LineAnalysisState& s = LineAnalysis();
  const int16_t narrowest = s.zoneNarrowest, widest = s.widest;
  if (FindBlockLines(block, narrowest, widest, false) != 3) return 5;
  return CopyLineEntries(block, false, RegionEngine().crossPeaks) ? 3 : 6;
}

}  // namespace

bool CopyLineEntries(kwLayoutBlock* block, bool first, const PeakTable& table) {
  ProfilePeak*& entries = first ? block->lines : block->bands;
  int16_t& count = first ? block->lineCount : block->bandCount;
  // The old array is released and the fields cleared first, so a failed allocation leaves the
  // block empty rather than with a dangling pointer.
  if (entries) PoolFree(entries);
  entries = nullptr;
  count = 0;
  if (table.count <= 0 || !table.entries) return true;
  void* memory = PoolAlloc(sizeof(ProfilePeak) * static_cast<size_t>(table.count), 0, PoolGlobals().ksPool);
  if (!memory) return false;
  entries = static_cast<ProfilePeak*>(memory);
  // Pool memory is raw, so each entry is constructed in place.
  for (int32_t i = 0; i < table.count; ++i) new (&entries[i]) ProfilePeak(table.entries[i]);
  count = table.count;
  return true;
}

BorrowedLineEntries::BorrowedLineEntries(kwLayoutBlock* block, bool first, PeakTable* table)
    : block_(block), first_(first), table_(table) {
  ProfilePeak*& entries = first_ ? block_->lines : block_->bands;
  int16_t& count = first_ ? block_->lineCount : block_->bandCount;
  savedEntries_ = entries;
  savedCount_ = count;
  Update();
}

// The count is lent by value, so a change to the table during the loan reaches the block through
// another call.
void BorrowedLineEntries::Update() {
  if (!lent_) return;
  (first_ ? block_->lines : block_->bands) = table_->entries;
  (first_ ? block_->lineCount : block_->bandCount) = table_->count;
}

void BorrowedLineEntries::Return() {
  // Makes a second return harmless: it cannot overwrite entries the block has received since.
  if (!lent_) return;
  lent_ = false;
  (first_ ? block_->lines : block_->bands) = savedEntries_;
  (first_ ? block_->lineCount : block_->bandCount) = savedCount_;
}

void RegisterRegionLineAnalysers() {
  kwLineAnalysers& a = LayoutRoutines().analysers;
  a.zoneLines = ZoneLines;
  a.blockLines = BlockLines;
}
