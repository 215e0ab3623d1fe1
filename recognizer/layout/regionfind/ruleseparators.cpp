/*
 * Lets the separator routines work on the rule tables by moving every entry into their own form,
 * running one step and moving the entries back. The wrappers for adding, checking, selecting and
 * marking rules and for cutting frames and cells all take this path, while trimming converts a
 * single entry. Areas are moved and not copied, so at any moment just one of the two sides holds
 * them, and a step must not touch the rule tables while it runs.
 */
#include "recognizer/layout/regionfind/ruleseparators.h"

#include <type_traits>

#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/ruletables.h"
#include "recognizer/layout/structure/cells.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/layouttables.h"
#include "recognizer/layout/structure/separators.h"

// The moves below use one index for both tables, so a difference in size would run past the end of
// one or leave entries behind.
static_assert(kRuleTableSize == kSeparatorCapacity, "the rule tables are the separator tables");

namespace {

// The fields of an entry in both forms, pair by pair; the area is moved
// apart.
template <typename Visit>
void PairFields(RuleCandidate& r, SeparatorCandidate& s, Visit visit) {
  // Both directions go through this one list, so a field added to either form must be paired here
  // or its value is lost on the way.
  visit(r.orientation, s.direction);
  visit(r.live, s.isRule);
  visit(r.outerLow, s.widthStart);
  visit(r.outerHigh, s.widthEnd);
  visit(r.clearLow, s.widthMin);
  visit(r.clearHigh, s.widthMax);
  visit(r.start, s.lengthStart);
  visit(r.end, s.lengthEnd);
  visit(r.reachStart, s.reachStart);
  visit(r.reachEnd, s.reachEnd);
  visit(r.openAtStart, s.openStart);
  visit(r.openAtEnd, s.openEnd);
  visit(r.cutLow[0], s.cellsBeforeFrom);
  visit(r.cutHigh[0], s.cellsBeforeTo);
  visit(r.cutLow[1], s.cellsAfterFrom);
  visit(r.cutHigh[1], s.cellsAfterTo);
  visit(r.strong, s.cellSource);
  visit(r.cut, s.boundsCell);
  visit(r.deleted, s.deleted);
  visit(r.used, s.usedByFrame);
  visit(r.stepBefore, s.sharpStart);
  visit(r.stepAfter, s.sharpEnd);
}

}  // namespace

void RuleToSeparator(RuleCandidate* r, SeparatorCandidate* s) {
  PairFields(*r, *s, [](auto& rule, auto& separator) {
    separator = static_cast<std::remove_reference_t<decltype(separator)>>(rule);
  });
  s->direction = s->direction != 0 ? 1 : 0;
  s->area = r->area;
  // The rule gives up its area. The separator's old pointer is overwritten unfreed, so the
  // separator must not own an area when this is called; the move back leaves it that way.
  r->area = nullptr;
}

void SeparatorToRule(SeparatorCandidate* s, RuleCandidate* r) {
  // Resets the rule first, so fields without a partner in the separator start from their initial
  // values and not from leftovers.
  InitRuleCandidate(r);
  PairFields(*r, *s, [](auto& rule, auto& separator) {
    rule = static_cast<std::remove_reference_t<decltype(rule)>>(separator);
  });
  r->orientation = r->orientation != 0 ? 1 : 0;
  r->area = s->area;
  s->area = nullptr;
}

void MoveRulesToSeparators() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int32_t o = 0; o < 2; ++o) {
    RuleCandidate* t = RuleTable(o);
    if (!t) continue;
    // Slots beyond the count are moved too, and each keeps its index, so indices stay valid across
    // the move.
    for (int16_t i = 0; i < kRuleTableSize; ++i) RuleToSeparator(&t[i], &s.separators[o][i]);
    s.separatorCount[o] = RuleCount(o);
  }
}

void MoveSeparatorsToRules() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int32_t o = 0; o < 2; ++o) {
    RuleCandidate* t = RuleTable(o);
    if (!t) continue;
    for (int16_t i = 0; i < kRuleTableSize; ++i) SeparatorToRule(&s.separators[o][i], &t[i]);
    RuleCount(o) = s.separatorCount[o];
    s.separatorCount[o] = 0;
  }
}

namespace {

// Runs one of the routines' steps on the tables moved over to their side.
template <typename Step>
int32_t OnSeparatorTables(Step step) {
  MoveRulesToSeparators();
  // The entries are moved back whatever the step returns, so a failing step still leaves the areas
  // with the rule tables, where cleanup expects them.
  const int32_t r = step();
  MoveSeparatorsToRules();
  return r;
}

}  // namespace

void NoteRuleCount(int16_t count) { LayoutRoutines().separatorBase = count; }

int32_t AddColumnCrossRules(kwLayoutBlock* block, int32_t flag) {
  if (flag) return 3;
  return OnSeparatorTables([block] { return FindGapSeparators(block, 0); });
}

int32_t CheckAddedCrossRules(kwLayoutBlock* block) {
  return OnSeparatorTables([block] { return DropGapsBesideRules(block); });
}

int32_t SelectRuleCuts(kwLayoutBlock* block) {
  return OnSeparatorTables([block] {
    // This routine gives no result to pass on, so the wrapper reports 3.
    CheckColumnSeparatorLengths(block);
    return 3;
  });
}

int32_t MarkRuleCuts(kwLayoutBlock* block) {
  return OnSeparatorTables([block] {
    ReorderColumnSeparators(block);
    return 3;
  });
}

int32_t CutOutRuleBox(kwLayoutBlock* block, RuleCandidate* crossA, RuleCandidate* crossB, RuleCandidate* lineA,
                      RuleCandidate* lineB, int16_t count) {
  const RuleCandidate* cross = RuleTable(kCrossRules);
  const RuleCandidate* lines = RuleTable(kLineRules);
  if (!cross || !lines || !crossA || !crossB || !lineA || !lineB) return 4;
  // The pointers are turned into indices before the move, because during the step the rule entries
  // no longer hold their areas. A pointer to the third entry becomes 2.
  const auto a = static_cast<int16_t>(crossA - cross), b = static_cast<int16_t>(crossB - cross);
  const auto t = static_cast<int16_t>(lineA - lines), u = static_cast<int16_t>(lineB - lines);
  const int16_t nc = RuleCount(kCrossRules), nl = RuleCount(kLineRules);
  // An index outside the filled part of its table gives 4, before anything has been moved.
  if (a < 0 || a >= nc || b < 0 || b >= nc || t < 0 || t >= nl || u < 0 || u >= nl) return 4;
  return OnSeparatorTables([=] { return MakeFrameBlock(block, a, b, t, u, count); });
}

int32_t DecideRuleCuts(kwLayoutBlock* block, bool* cut) {
  bool made = false;
  const int32_t r = OnSeparatorTables([block, &made] { return WalkCells(block, &made); });
  // A cut is reported only when the walk finished with 3, so a failure never looks like one. The
  // caller may pass null if it does not need the answer.
  if (cut) *cut = r == 3 && made;
  return r;
}

int32_t TrimRuleArea(RuleCandidate* rule) {
  if (!rule) return 3;
  SeparatorCandidate entry;
  RuleToSeparator(rule, &entry);
  const int32_t r = ClipSeparatorArea(&entry);
  // Only the area comes back from the temporary entry, and it may be null after clipping; other
  // fields the routine changed are dropped.
  rule->area = entry.area;
  return r;
}
