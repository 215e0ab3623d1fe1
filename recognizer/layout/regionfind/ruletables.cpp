/*
 * Fills, sorts, prunes and measures the engine's two tables of rule candidates. AllocateRuleTables
 * initialises the slots, new entries are appended at the count, deletion sets a mark, and a later
 * sort moves the marked entries behind the rest and lowers the count. An entry in a table owns its
 * area, so deleting, purging and the final release free it through FreeRuleCandidate. The
 * geometric tests take table indices, which a sort changes, so an index must not be kept across
 * one.
 */
#include "recognizer/layout/regionfind/ruletables.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

// Not deleted before deleted; then by the outer sum, then by start + end.
int32_t ComparePosition(const RuleCandidate& a, const RuleCandidate& b) {
  // Deleted entries compare equal among themselves and after the rest, so a sort gathers them at
  // the tail.
  if (a.deleted != b.deleted) return a.deleted ? 1 : -1;
  if (a.deleted) return 0;
  // The sum of the two edges is twice the centre line, which avoids rounding: 10..11 gives 21 and
  // comes before 10..12 with 22.
  const int32_t oa = a.outerLow + a.outerHigh, ob = b.outerLow + b.outerHigh;
  if (oa != ob) return oa < ob ? -1 : 1;
  const int32_t la = a.start + a.end, lb = b.start + b.end;
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Longest first; entries of equal length keep their table order because the sort is stable.
int32_t CompareSize(const RuleCandidate& a, const RuleCandidate& b) {
  if (a.deleted != b.deleted) return a.deleted ? 1 : -1;
  if (a.deleted) return 0;
  const int16_t la = static_cast<int16_t>(a.end - a.start), lb = static_cast<int16_t>(b.end - b.start);
  return la > lb ? -1 : (la < lb ? 1 : 0);
}

// Here count is the end index of the range and not its size: first 3 and count 5 sort entries 3
// and 4.
void SortRange(RuleCandidate* t, int32_t first, int32_t count, int32_t (*compare)(const RuleCandidate&,
                                                                                   const RuleCandidate&)) {
  if (count - first < 2) return;
  StableMergeSort(t + first, count - first,
                   [compare](const RuleCandidate& a, const RuleCandidate& b) { return compare(a, b) < 0; });
}

void Purge(int32_t orientation, int32_t (*compare)(const RuleCandidate&, const RuleCandidate&)) {
  RuleCandidate* t = RuleTable(orientation);
  int16_t& n = RuleCount(orientation);
  if (!t || n == 0) return;
  SortRange(t, 0, n, compare);
  int16_t live = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (t[i].deleted) {
      // The mark may have been set directly with the area still held; it must go now, since an
      // append may later overwrite the slot.
      FreeRuleCandidate(&t[i]);
    } else {
      ++live;
    }
  }
  // The sort left the remaining entries at the front, so their number can serve as the new count.
  n = live;
}

bool Within(int32_t v, int32_t low, int32_t high) { return low <= v && v <= high; }

}  // namespace

RuleCandidate* RuleTable(int32_t orientation) { return RegionEngine().ruleTables[orientation != 0 ? 1 : 0]; }
int16_t& RuleCount(int32_t orientation) { return RegionEngine().ruleCounts[orientation != 0 ? 1 : 0]; }

void InitRuleCandidate(RuleCandidate* entry) {
  *entry = RuleCandidate{};
  entry->direction = RegionEngine().textDirection;
}

void FreeRuleCandidate(RuleCandidate* entry) {
  if (entry->area) AreaDeleteChain(&entry->area);
}

// The copy is shallow: the table's entry and the caller's then hold the same area pointer, and
// since the table frees it, the caller must not.
RuleCandidate* AddRuleCandidate(const RuleCandidate& entry, int32_t orientation) {
  RuleCandidate* t = RuleTable(orientation);
  int16_t& n = RuleCount(orientation);
  if (!t || n > 98) return nullptr;
  t[n] = entry;
  return &t[n++];
}

void PurgeDeletedCandidates(int32_t orientation) { Purge(orientation, ComparePosition); }
void PurgeDeletedCandidatesBySize(int32_t orientation) { Purge(orientation, CompareSize); }

// Entries before first are not moved, yet the recount includes them, so none of them may be
// deleted, or the lowered count would cut off a live entry at the end. With nothing from first on,
// first itself comes back. Areas are not freed here, unlike in a purge.
int16_t SortCandidatesFrom(int32_t orientation, int16_t first) {
  RuleCandidate* t = RuleTable(orientation);
  int16_t& n = RuleCount(orientation);
  if (!t || first >= n) return first;
  const int16_t old = n;
  SortRange(t, first, n, ComparePosition);
  int16_t live = 0;
  for (int32_t i = 0; i < old; ++i)
    if (!t[i].deleted) ++live;
  n = live;
  return old;
}

// The entry keeps its slot, so the indices of a walk in progress stay valid until the next sort.
void MarkCandidateDeleted(RuleCandidate* entry) {
  entry->deleted = 1;
  FreeRuleCandidate(entry);
}

void MarkCandidateDeletedAt(int16_t index, int32_t orientation) {
  RuleCandidate* t = RuleTable(orientation);
  if (t && index >= 0 && index < kRuleTableSize) MarkCandidateDeleted(&t[index]);
}

bool CandidatesOverlapAlong(int16_t a, int16_t b, int32_t orientation) {
  const RuleCandidate* t = RuleTable(orientation);
  // Both ends are inclusive, so sharing one position is enough: 0..10 overlaps 10..20 but not
  // 11..20.
  return t[a].start < t[b].end + 1 && t[b].start < t[a].end + 1;
}

namespace {

// Tells whether cross rule p reaches line rule q near position at along q. The slack m is the
// larger of the two widths, at least 2. With p at 10..11 running 20..60 and q at 20..21 starting
// at 10, m is 2 and p's band touches 8..12, so they meet.
bool MeetsAt(const RuleCandidate& p, const RuleCandidate& q, int32_t at) {
  const int32_t d = std::max(2, RuleWidth(p));
  const int32_t m = std::max(RuleWidth(q), d);
  return q.outerHigh + m >= p.start && p.end >= q.outerLow - m && p.outerHigh >= at - m && at + m >= p.outerLow;
}

}  // namespace

bool RuleMeetsLineRuleStart(int16_t crossRule, int16_t lineRule) {
  const RuleCandidate& q = RuleTable(kLineRules)[lineRule];
  return MeetsAt(RuleTable(kCrossRules)[crossRule], q, q.start);
}

bool RuleMeetsLineRuleEnd(int16_t crossRule, int16_t lineRule) {
  const RuleCandidate& q = RuleTable(kLineRules)[lineRule];
  return MeetsAt(RuleTable(kCrossRules)[crossRule], q, q.end);
}

// Needs the line rules sorted by position, because a bottom is accepted only after a top has been
// found. The rule n itself is not tested for live or used, and on false the outputs may be partly
// filled.
bool FindRuleFrame(int16_t n, int16_t* top, int16_t* bottom, int16_t* second, int16_t* count) {
  const RuleCandidate* cross = RuleTable(kCrossRules);
  const RuleCandidate* lines = RuleTable(kLineRules);
  const RuleCandidate& r = cross[n];
  const int32_t m = std::max(3, RuleWidth(r));
  *top = *bottom = *second = -1;
  *count = 0;
  for (int16_t i = 0; i < RuleCount(kLineRules); ++i) {
    const RuleCandidate& q = lines[i];
    if (q.used || !RuleMeetsLineRuleStart(n, i)) continue;
    const int32_t b = std::max(2, RuleWidth(r));
    const int32_t m2 = std::max(RuleWidth(q), b);
    if (Within(r.start, q.outerLow - m2, q.outerHigh + m2)) {
      *top = i;
    } else if (*top >= 0 && std::abs(q.end - lines[*top].end) <= m) {
      // A line rule that ends level with the top one closes the frame if it lies at r's end;
      // otherwise it is an inner line and is counted.
      if (Within(r.end, q.outerLow - m2, q.outerHigh + m2)) {
        *bottom = i;
        break;
      }
      ++*count;
    }
  }
  if (*top < 0 || *bottom < 0) return false;
  for (int16_t j = 0; j < RuleCount(kCrossRules); ++j) {
    if (j == n || !cross[j].live || cross[j].used || !RuleMeetsLineRuleEnd(j, *top)) continue;
    // The second side must start and end level with r, within m, besides meeting the top rule's
    // far end.
    if (std::abs(r.start - cross[j].start) <= m && std::abs(r.end - cross[j].end) <= m) {
      *second = j;
      return true;
    }
  }
  return false;
}

int32_t RuleWidth(const RuleCandidate& r) { return r.outerHigh - r.outerLow + 1; }
int32_t RuleLength(const RuleCandidate& r) { return r.end - r.start + 1; }

// Length must reach 8 widths, and also 8 text heights once the rule is thicker than half the text
// height. With T = 10 and W = 6 that means 80, with W = 2 just 16.
void SetRuleStrength(RuleCandidate* r, int32_t T) {
  const int32_t L = RuleLength(*r), W = RuleWidth(*r);
  r->strong = !((T < 2 * W && L < 8 * T) || L < 8 * W);
}

int16_t HalfTextHeight() {
  return static_cast<int16_t>(std::max(2, (RegionEngine().typicalTextHeight + 1) / 2));
}

int16_t QuadTextHeight() {
  const int32_t T = RegionEngine().typicalTextHeight;
  return static_cast<int16_t>(T > 2 ? 4 * T : 10);
}

int32_t AllocateRuleTables() {
  RegionEngineState& e = RegionEngine();
  // Releasing the old tables first lets this be called again without leaking them.
  FreeRuleTables();
  for (int32_t o = 0; o < 2; ++o) {
    void* block = PoolAlloc(sizeof(RuleCandidate) * kRuleTableSize, 0, PoolGlobals().ksPool);
    if (!block) return 6;
    auto* t = static_cast<RuleCandidate*>(block);
    for (int32_t i = 0; i < kRuleTableSize; ++i) {
      // Pool memory is raw, so the slot is constructed before it is assigned to; the null area
      // this leaves lets FreeRuleTables visit unused slots.
      new (&t[i]) RuleCandidate();
      InitRuleCandidate(&t[i]);
    }
    e.ruleTables[o] = t;
    e.ruleCounts[o] = 0;
  }
  return 3;
}

void FreeRuleTables() {
  RegionEngineState& e = RegionEngine();
  for (int32_t o = 0; o < 2; ++o) {
    if (!e.ruleTables[o]) continue;
    // The walk covers the whole table and not just the count, since a slot behind the count can
    // still hold an area after SortCandidatesFrom.
    for (int32_t i = 0; i < kRuleTableSize; ++i) FreeRuleCandidate(&e.ruleTables[o][i]);
    PoolFree(e.ruleTables[o]);
    e.ruleTables[o] = nullptr;
    e.ruleCounts[o] = 0;
  }
}
