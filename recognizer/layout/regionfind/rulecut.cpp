/*
 * Cuts the pending blocks that hold more than a quarter of all pending area at their ruling lines.
 * For each such block strip splitters are built, rule candidates are collected into two shared
 * tables (cross rules and line rules), weak ones are dropped, framed boxes are cut out, and the
 * area of each deciding rule is taken from the block. Live rules go to the done list as blocks of
 * their own, while the remainder stays pending. The tables are global and are emptied before and
 * after each block. Functions returning int32_t give 3 when done and 6 when memory runs out.
 */
#include "recognizer/layout/regionfind/rulecut.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/blockarea.h"
#include "recognizer/layout/regionfind/blockclassify.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/linegrouping.h"
#include "recognizer/layout/regionfind/ruleseparators.h"
#include "recognizer/layout/regionfind/ruletables.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/regionfind/stripsplit.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

// Marks every slot, not only those below the count, so nothing from an earlier block survives past
// the end of a shorter table. The tables themselves stay allocated.
void DeleteAllRules() {
  for (int32_t o = 0; o < 2; ++o) {
    RuleCandidate* t = RuleTable(o);
    for (int32_t i = 0; t && i < kRuleTableSize; ++i) MarkCandidateDeleted(&t[i]);
    RuleCount(o) = 0;
  }
}

// Takes the rule's area out of the pending blocks cut from the block as
// frames or cells; a block left without any black cell goes.
int32_t TakeRuleOutOfCells(const kwLayoutBlock* block, const kwRectSet& rule) {
  kwLayoutBlock* b = *PendingList();
  while (b) {
    // Read before the work below, since RemoveBlock can take b out of the list.
    kwLayoutBlock* next = b->next;
    if (b != block && b->parentNumber == block->number && (b->cellBetweenRules || b->framedBox) &&
        !AreasDisjoint(*b->area, rule)) {
      bool changed = false;
      if (AreaSubtract(b->area, rule, &changed) == kStatusNoMemory) return 6;
      if (changed) {
        ComputeBlockDensity(b);
        // The pixel count must be fresh for the emptiness test below, and the line entries still
        // describe the area before the subtraction, so they go before the lines are analysed
        // again.
        kwLayoutBlock::FreeLineEntries(b);
        if (b->area->Count() == 0 || b->blackPixels == 0) {
          RemoveBlock(PendingList(), &b, true);
        } else if (kwLayoutBlock::ReanalyseLines(b, 0) == 6) {
          return 6;
        }
      }
    }
    b = next;
  }
  return 3;
}

}  // namespace

int32_t TestRuleBox(kwLayoutBlock* block, const RuleCandidate& a, const RuleCandidate& b, bool* isBox) {
  *isBox = false;
  // The span is the smallest rectangle round both rules: start and end run along a rule, outerLow
  // and outerHigh across it.
  const int16_t top = std::min(a.start, b.start), bottom = std::max(a.end, b.end);
  const int16_t left = std::min(a.outerLow, b.outerLow), right = std::max(a.outerHigh, b.outerHigh);
  kwRectSet* area = nullptr;
  if (ClipAreaToRect(InclusiveAreaBox(block), top, bottom, left, right, &area) == 6) return 6;
  if (!area || area->Count() == 0) {
    if (area) AreaDeleteChain(&area);
    return 3;
  }
  auto* trial = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!trial || trial->status != 3) {
    PoolDelete(trial);
    AreaDeleteChain(&area);
    return 6;
  }
  // The trial block gives up the area it was built with and takes over the clipped one. From here
  // deleting the trial is the only cleanup; before this point the clipped area had to be freed
  // separately.
  AreaDeleteChain(&trial->area);
  trial->area = area;
  trial->vertical = block->vertical;
  ComputeBlockDensity(trial);
  if (kwLayoutBlock::AnalyseLines(trial, 0, false) == 6) {
    PoolDelete(trial);
    return 6;
  }
  SetBlockLineKind(trial, false);
  *isBox = TestLineStructure(trial, 1, true);
  // A trial that fails the text structure test still counts as a box when the line analysis has
  // classed it 6 or found a picture in it.
  if (!*isBox && (trial->lineClass == 6 || trial->pictureFound)) *isBox = true;
  PoolDelete(trial);
  return 3;
}

// Drops cross rules unlikely to divide the block, judging each one by its neighbours. Entries are
// only marked while the loops run, so the indices i, j and partner stay valid; the purge at the
// end closes the gaps.
int32_t SelectCrossRules(kwLayoutBlock* block) {
  const int32_t T = RegionEngine().typicalTextHeight;
  const int32_t Q = QuadTextHeight();
  const kwRect box = InclusiveAreaBox(block);
  PurgeDeletedCandidates(kCrossRules);
  RuleCandidate* t = RuleTable(kCrossRules);
  bool deleted = false;
  for (int32_t i = 0; i < RuleCount(kCrossRules); ++i) {
    RuleCandidate& p = t[i];
    if (!p.live || p.deleted) continue;
    const int32_t L = RuleLength(p), W = RuleWidth(p);
    const bool isShort = L < Q;
    const bool nearEdge = std::abs(p.clearLow - box.left) <= 2 * T || std::abs(box.right - p.clearLow) <= 2 * T;
    // With T = 3 a rule 5 cells wide is thick up to a length of 80 (16 * 5 = 80) and thin from 81
    // on.
    const bool thick = W >= std::max(T, 4) && 16 * W >= L;
    // Set before the neighbours are looked at, because a lone rule near an edge has its strength
    // put back to 0 further down.
    SetRuleStrength(&p, T);
    int32_t partner = -1;
    bool otherOverlap = false;
    for (int32_t j = 0; j < RuleCount(kCrossRules); ++j) {
      const RuleCandidate& q = t[j];
      if (j == i || q.deleted) continue;
      const int32_t Lq = q.end - q.start + 1;
      const int32_t overlap = std::min(p.end, q.end) - std::max(p.start, q.start) + 1;
      // Rules must run side by side for more than a quarter of the shorter one. For lengths 40 and
      // 100 an overlap of 10 is ignored and 11 counts.
      if (overlap <= std::min(L, Lq) / 4) continue;
      // A candidate that is not live cannot be a partner, but its presence is enough to keep a
      // short rule from being deleted as isolated.
      if (!q.live) {
        otherOverlap = true;
        continue;
      }
      const bool qThick = RuleWidth(q) >= std::max(T, 4) && 16 * RuleWidth(q) >= Lq;
      if (!thick && !qThick) {
        partner = j;
        break;
      }
      // Two thin rules pair at any distance, two thick ones only when their low edges are more
      // than four times the largest of both widths and T apart. A thick and a thin rule never
      // pair.
      if (thick && qThick && std::abs(q.outerLow - p.outerLow) > 4 * std::max({RuleWidth(q), W, T})) {
        partner = j;
        break;
      }
    }
    if (thick) {
      // A thick rule is kept only if it has a partner and the span between them is not itself text
      // or a picture; in that case both go, and the partner is skipped when its own turn comes.
      if (partner < 0) {
        MarkCandidateDeleted(&p);
        deleted = true;
        continue;
      }
      bool isBox = false;
      if (TestRuleBox(block, p, t[partner], &isBox) == 6) return 6;
      if (isBox) {
        MarkCandidateDeleted(&p);
        MarkCandidateDeleted(&t[partner]);
        deleted = true;
      }
      continue;
    }
    // Looks for another live rule in the same columns, as when one long rule is broken into
    // pieces. For a width of 3 an overlap of 2 is enough (4 > 3), and a short piece is then kept.
    bool crosswise = false;
    for (int32_t j = 0; j < RuleCount(kCrossRules) && !crosswise; ++j) {
      const RuleCandidate& q = t[j];
      if (j == i || !q.live || q.deleted) continue;
      const int32_t overlap = std::min(p.outerHigh, q.outerHigh) - std::max(p.outerLow, q.outerLow) + 1;
      if (2 * overlap > W) crosswise = true;
    }
    if (isShort && !nearEdge && !crosswise && partner < 0 && !otherOverlap) {
      MarkCandidateDeleted(&p);
      deleted = true;
    } else if (nearEdge && partner < 0 && !otherOverlap) {
      p.strong = 0;
    }
  }
  if (deleted) PurgeDeletedCandidates(kCrossRules);
  return 3;
}

// Finds the next frame made of two cross rules and two line rules and gives their table indices.
// The outputs are written only when it returns true.
bool FindRuleBox(kwLayoutBlock* block, int16_t* first, int16_t* second, int16_t* top, int16_t* bottom,
                 int16_t* count) {
  if (RuleCount(kLineRules) < 2 || RuleCount(kCrossRules) < 3) return false;
  PurgeDeletedCandidatesBySize(kCrossRules);
  const RuleCandidate* cross = RuleTable(kCrossRules);
  const RuleCandidate* lines = RuleTable(kLineRules);
  for (int16_t i = 0; i < RuleCount(kCrossRules); ++i) {
    if (!cross[i].live || cross[i].used) continue;
    int16_t t = -1, b = -1, j = -1, k = 0;
    if (!FindRuleFrame(i, &t, &b, &j, &k)) continue;
    const int64_t height = lines[b].outerHigh - lines[t].outerLow;
    const int64_t width = cross[j].outerHigh - cross[i].outerLow;
    // A frame is worth cutting out when it covers at most nine tenths of the block's area, or when
    // k is above 1. For an area of 1000 a frame of 900 passes (9000 >= 9000) and one of 901 does
    // not.
    if (9 * int64_t{block->areaPixels} >= 10 * height * width || k > 1) {
      *first = i;
      *second = j;
      *top = t;
      *bottom = b;
      *count = k;
      return true;
    }
  }
  return false;
}

int32_t CutBlockAtRules(kwLayoutBlock** blockRef) {
  RegionEngineState& e = RegionEngine();
  kwLayoutBlock* B = *blockRef;
  const int32_t T = e.typicalTextHeight;
  DeleteAllRules();
  kwLayoutBlock::SaveParams(B);
  if (kwLayoutBlock::AnalyseLines(B, 0, false) == 6) return 6;
  e.noTextStatistics = B->lineClass == 3 && B->countH == 0 && B->countB == 0;
  if (CollectRuleCandidates(B, kCrossRules) == 6) return 6;
  // Counts the rules found by strips alone. Later tests use it, and not the current count, so
  // added gap candidates do not trigger the search for frames.
  const int16_t c0 = RuleCount(kCrossRules);
  NoteRuleCount(c0);
  const kwRect box = InclusiveAreaBox(B);
  if (box.bottom - box.top > 10 * T) {
    if (AddColumnCrossRules(B, 0) == 6) return 6;
    if (RuleCount(kCrossRules) > c0 && CheckAddedCrossRules(B) == 6) return 6;
  }
  if (SelectCrossRules(B) == 6) return 6;
  if (SelectRuleCuts(B) == 6) return 6;
  if (RuleCount(kCrossRules) > 0 && MarkRuleCuts(B) == 6) return 6;
  if (RuleCount(kCrossRules) == 0) {
    DeleteAllRules();
    return 3;
  }
  // Line rules serve only the search for frames, so they are not collected when there are fewer
  // than two cross rules to close one.
  if (c0 >= 2 && CollectRuleCandidates(B, kLineRules) == 6) return 6;
  bool changed = false, boxCut = false;
  if (c0 >= 2) {
    int16_t i = 0, j = 0, t = 0, b = 0, k = 0;
    while (FindRuleBox(B, &i, &j, &t, &b, &k)) {
      RuleCandidate* cross = RuleTable(kCrossRules);
      RuleCandidate* lines = RuleTable(kLineRules);
      const int32_t s = CutOutRuleBox(B, &cross[i], &cross[j], &lines[t], &lines[b], k);
      if (s == 6) return 6;
      // 4 means nothing was cut out, so the search stops here; going on could find the same frame
      // again.
      if (s == 4) break;
      changed = boxCut = true;
    }
    // The block has lost the boxes, so the remaining cross rules are judged again against its new
    // shape.
    if (boxCut && SelectCrossRules(B) == 6) return 6;
  }
  // When no box was cut and every remaining rule is open at both ends, the cell walk is skipped
  // and the block is not cut at its rules.
  bool allOpen = true;
  const RuleCandidate* cross = RuleTable(kCrossRules);
  for (int32_t i = 0; i < RuleCount(kCrossRules); ++i)
    if (!cross[i].deleted && !(cross[i].openAtStart && cross[i].openAtEnd)) allOpen = false;
  bool cut = false;
  if (boxCut || !allOpen) {
    if (DecideRuleCuts(B, &cut) == 6) return 6;
  }
  if (cut) {
    changed = true;
    RuleCandidate* t = RuleTable(kCrossRules);
    for (int32_t i = 0; i < RuleCount(kCrossRules); ++i) {
      RuleCandidate& r = t[i];
      if (r.deleted || !r.area || !r.cut) continue;
      if (TrimRuleArea(&r) == 6) return 6;
      // Trimming can leave a rule without any area, and then there is nothing to take out of the
      // block.
      if (!r.area) continue;
      bool subtracted = false;
      if (AreaSubtract(B->area, *r.area, &subtracted) == kStatusNoMemory) return 6;
          ComputeBlockDensity(B);
      kwLayoutBlock::FreeLineEntries(B);
      // The cells cut out of B before may hold the rule's cells too (a cell
      // between the block's two edges takes all that is left of it): a
      // rule that becomes a graphics block leaves them.
      if (r.live && TakeRuleOutOfCells(B, *r.area) == 6) return 6;
      if (r.live) {
        auto* g = new (PoolGlobals().ksPool) kwLayoutBlock();
        if (!g || g->status != 3) {
          PoolDelete(g);
          return 6;
        }
        // The area passes from the rule to the new block, and the rule's pointer is cleared so
        // that it never has two owners. It must come after the two subtractions above, which still
        // read it through the rule.
        AreaDeleteChain(&g->area);
        g->area = r.area;
        r.area = nullptr;
        if (SplitBlockIntoParts(DoneList(), g, 21, 21, 8) == 6) return 6;
      } else {
        FreeRuleCandidate(&r);
      }
    }
    // Run once after all rules are out, since each subtraction freed the line entries.
    if (kwLayoutBlock::ReanalyseLines(B, 0) == 6) return 6;
  }
  ComputeBlockExtent(B, nullptr, false, &B->box);
  if (changed) {
    B->profileSplitDone = 0;
    if (TidyBlock(PendingList(), blockRef) == 6) return 6;
    // Tidying works through the reference and may change it, so B is read again and looked up in
    // the pending list before use.
    B = *blockRef;
    if (B && FindBlock(PendingList(), B)) {
      ComputeBlockDensity(B);
      if (B->blackPixels == 0) RemoveBlock(PendingList(), blockRef, true);
    }
  }
  DeleteAllRules();
  return 3;
}

int32_t CutLargeBlocks() {
  for (int16_t i = 0; RuleTable(kLineRules) && i < kRuleTableSize; ++i) RuleTable(kLineRules)[i].orientation = 1;
  int64_t sum = 0, largest = 0;
  int32_t n = 0;
  for (const kwLayoutBlock* b = *PendingList(); b; b = b->next) {
    sum += b->areaPixels;
    largest = std::max<int64_t>(largest, b->areaPixels);
    ++n;
  }
  // Areas of 100, 60, 20 and 20 give a threshold of 50, so the first two are cut. It is fixed
  // before any cutting and does not shift as blocks shrink.
  const int64_t threshold = sum / 4;
  if (largest < threshold) return 3;
  kwLayoutBlock* b = *PendingList();
  // The count taken at the start bounds the walk, and next is read first because cutting can
  // remove b from the list.
  for (int32_t k = 0; b && k < n; ++k) {
    kwLayoutBlock* next = b->next;
    if (b->areaPixels > threshold) {
      const int32_t built = BuildStripSplitters(b);
      if (built == 6) return 6;
      if (built != 4) {
        // CutBlockAtRules may change the pointer it is given, so it gets a copy and the walk goes
        // on from next.
        kwLayoutBlock* ref = b;
        const int32_t s = CutBlockAtRules(&ref);
        FreeStripSplitters();
        if (s == 6) return 6;
      }
      FreeStripSplitters();
    }
    b = next;
  }
  return 3;
}
