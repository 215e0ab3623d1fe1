// The rule candidates of a large block: the two fixed tables of the engine
// (cross rules, which cross the text lines, and line rules, which run
// along them), each holding at most 99 live entries, with deletion by mark
// and compaction by sorting so that passes may delete while they walk.
#pragma once
#include <cstdint>

#include "recognizer/framework/rectset.h"
#include "recognizer/layout/regionfind/enginestate.h"

struct RuleCandidate {
  int32_t direction = 0;
  int32_t orientation = 0;
  uint8_t live = 1;
  int16_t outerLow = 16383;
  int16_t outerHigh = -16384;
  int16_t clearLow = 16383;
  int16_t clearHigh = -16384;
  int16_t start = 16383;
  int16_t end = -16384;
  int16_t reachStart = 16383;
  int16_t reachEnd = -16384;
  uint8_t openAtStart = 0;
  uint8_t openAtEnd = 0;
  int16_t cutLow[2] = {16383, 16383};
  int16_t cutHigh[2] = {-16384, -16384};
  int16_t spare = 0;
  int16_t limits[2] = {-16384, -16384};
  uint8_t strong = 1;
  uint8_t cut = 0;
  uint8_t deleted = 0;
  uint8_t used = 0;
  uint8_t stepBefore = 0;
  uint8_t stepAfter = 0;
  kwRectSet* area = nullptr;
};

constexpr int32_t kCrossRules = 0;
constexpr int32_t kLineRules = 1;

// The table of an orientation and its live count.
RuleCandidate* RuleTable(int32_t orientation);
int16_t& RuleCount(int32_t orientation);

void InitRuleCandidate(RuleCandidate* entry);
void FreeRuleCandidate(RuleCandidate* entry);
// A copy of the entry appended while the table holds 98 or fewer; else none.
RuleCandidate* AddRuleCandidate(const RuleCandidate& entry, int32_t orientation);
void PurgeDeletedCandidates(int32_t orientation);
void PurgeDeletedCandidatesBySize(int32_t orientation);
// Sorts entries first..count-1 by position and recounts; the old count.
int16_t SortCandidatesFrom(int32_t orientation, int16_t first);
void MarkCandidateDeleted(RuleCandidate* entry);
void MarkCandidateDeletedAt(int16_t index, int32_t orientation);
bool CandidatesOverlapAlong(int16_t a, int16_t b, int32_t orientation);
bool RuleMeetsLineRuleStart(int16_t crossRule, int16_t lineRule);
bool RuleMeetsLineRuleEnd(int16_t crossRule, int16_t lineRule);
// The line rules at cross rule n's start and end and a second cross rule
// that closes the frame; count the line rules met between.
bool FindRuleFrame(int16_t n, int16_t* top, int16_t* bottom, int16_t* second, int16_t* count);
// The rule's crosswise thickness and its length along itself.
int32_t RuleWidth(const RuleCandidate& rule);
int32_t RuleLength(const RuleCandidate& rule);
// Strong unless short against its thickness or against the text height T.
void SetRuleStrength(RuleCandidate* rule, int32_t T);
int16_t HalfTextHeight();
int16_t QuadTextHeight();
// Both tables' entries from the knowledge-source pool (3), or 6.
int32_t AllocateRuleTables();
// Every area freed and the tables released.
void FreeRuleTables();
