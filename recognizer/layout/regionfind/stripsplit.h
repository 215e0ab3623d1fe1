// Rule candidates of a large block found by strips: the block cut into
// parallel strips, each strip's profile read for narrow steep peaks, every
// peak that looks like a rule made a candidate, and the candidates of
// neighbouring strips merged, extended to the ends of their ink, given the
// area of their ink, thinned out and joined.
#pragma once
#include <cstdint>

class kwLayoutBlock;
struct RuleCandidate;

constexpr int16_t kMaxStrips = 16;

class StripSplitter {
 public:
  // Orientation 1: horizontal strips (row ranges) for cross rules; 0:
  // vertical strips for line rules. The result is in status.
  StripSplitter(kwLayoutBlock* block, int32_t orientation);
  ~StripSplitter() { FreeStrips(); }
  StripSplitter(const StripSplitter&) = delete;
  StripSplitter& operator=(const StripSplitter&) = delete;
  // 3, 4 (no strip or no peaks) or 6.
  int32_t AnalyseStrip(int16_t index);
  void FreeStrips();
  // The strips' peaks (the lengthwise array for orientation 1, else the crosswise one).
  const struct ProfilePeak* Peaks(int16_t index) const;

  int32_t status = 3;
  int32_t orientation = 1;
  kwLayoutBlock* block = nullptr;
  int16_t stripCount = 0;
  uint8_t analysed = 0;
  int16_t halfOffset = 0;
  kwLayoutBlock* strips[kMaxStrips] = {};
  int16_t stripOrigin[kMaxStrips] = {};
  int16_t stripStart[kMaxStrips] = {};
  int16_t stripEnd[kMaxStrips] = {};
  int16_t peakCount[kMaxStrips] = {};
};

// Strips along the axis of orientation o (height for 1, width for 0).
int16_t StripCountFor(int32_t length, int32_t orientation);
// 3, 4 (no cross-rule splitter) or 6.
int32_t BuildStripSplitters(kwLayoutBlock* block);
void FreeStripSplitters();
StripSplitter* CrossRuleSplitter();
StripSplitter* LineRuleSplitter();
// Table 0 cross rules, 1 line rules: 3 or 6.
int32_t CollectRuleCandidates(kwLayoutBlock* block, int32_t table);
bool RuleQualifies(const StripSplitter& splitter, int16_t strip, int32_t table, int16_t peak);
void AddRuleCandidateFromPeak(const StripSplitter& splitter, int16_t strip, int32_t table, int16_t peak);
void ExtendRuleCandidate(kwLayoutBlock* block, RuleCandidate* rule, int32_t table);
int32_t LocateRuleInk(kwLayoutBlock* block, int32_t table);
void MergeAlignedRules(int32_t table);
int32_t MergeOverlappingRules(kwLayoutBlock* block, int32_t table);
void DropIsolatedCrossRules(kwLayoutBlock* block);
int32_t JoinCrossRuleAreas();
