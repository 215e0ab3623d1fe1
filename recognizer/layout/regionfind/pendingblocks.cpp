/*
 * Works the pending list off, head first, until it is empty. ProcessPendingBlocks calls
 * AnalysePendingHead, which measures the head block, asks ChooseBlockStep what to do next and does
 * it: cut between lines or columns, split by strips, cut off edge lines, or retire the block to
 * the done list. Pieces of a cut join the pending list for a later pass. The bits in pendingTests
 * say which steps are still open; a search that finds nothing closes its step, which brings the
 * loop to an end.
 */
#include "recognizer/layout/regionfind/pendingblocks.h"

#include <algorithm>

#include "recognizer/framework/userstop.h"
#include "recognizer/layout/lines/areatidy.h"
#include "recognizer/layout/lines/blockarea.h"
#include "recognizer/layout/regionfind/blockclassify.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blocktexture.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/linegrouping.h"
#include "recognizer/layout/regionfind/profilepeaks.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/regionfind/textstrips.h"
#include "recognizer/layout/structure/blockcut.h"
#include "recognizer/layout/structure/edgemeasures.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/linecuts.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

// Open steps in pendingTests: 1 cut between lines, 2 cut between columns, 4 split by strips, 8 cut
// off edge lines. The values are masks, so 7 opens the first three.
constexpr int32_t kBit1 = 1, kBit2 = 2, kBit3 = 4, kBit4 = 8;

#ifndef NDEBUG
// A block that keeps the analysis choosing steps without end fails the run.
constexpr int32_t kMaxStepsPerBlock = 100000;
#endif

// Moves the block to the done list (it heads the pending list).
int32_t Retire(kwLayoutBlock* block) { return RetireBlock(block); }

}  // namespace

// Noise in one direction is enough, and a missing or empty table counts as noise. ChooseBlockStep
// then stops with its preset step, 21.
bool TestAllNoisePeaks(kwLayoutBlock* block) {
  auto allNoise = [](const ProfilePeak* t, int16_t n) {
    if (!t || n == 0) return true;
    for (int32_t i = 0; i < n; ++i)
      if (t[i].kind != 9) return false;
    return true;
  };
  if (allNoise(block->lines, block->lineCount) || allNoise(block->bands, block->bandCount)) {
    SetTypeVote(block, 2, 100);
    return true;
  }
  return false;
}

// Decides a block whose lines or columns form one single entry of kind 11 or 12. Step 21 means
// finished, 4 a split by strips and 0 no decision; the return value only tells success from
// failure.
int32_t TestSingleEntryBlock(kwLayoutBlock* block, int32_t* step) {
  RegionEngineState& e = RegionEngine();
  *step = 0;
  const int32_t w = block->box.right - block->box.left + 1, h = block->box.bottom - block->box.top + 1;
  bool applied = false;
  if (block->lineCount == 1 && (block->lines[0].kind == 11 || block->lines[0].kind == 12)) {
    applied = true;
    if (e.maxTextHeight >= w) {
      SetTypeVote(block, 2, 90);
      *step = 21;
      return 3;
    }
    FixLineHeight(block);
  }
  if (block->bandCount == 1 && (block->bands[0].kind == 11 || block->bands[0].kind == 12)) {
    applied = true;
    if (e.maxTextHeight >= h) {
      SetTypeVote(block, 2, 90);
      *step = 21;
      return 3;
    }
    FixLineHeight(block);
  }
  // Without a single band-like entry the block is left to the other steps.
  if (!applied) return 3;
  if (block->lineCount != 1 && (block->pendingTests & kBit3)) {
    int16_t count = 0, width = 0;
    PlanStrips(block, 1, &count, &width);
    if (count > 3) {
      int32_t result = 1;
      int16_t tp = 0, bp = 0, strips = 0, tt = 0, bt = 0, best = 0;
      if (ClassifyBlockTexture(block, 1, false, &result, &tp, &bp, &strips, &tt, &bt, &best) == 6) return 6;
      if (result == 10 || result == 1) {
        // With 4 as the sole open step, ChooseBlockStep skips this test next time, as it excludes
        // exactly that value.
        block->pendingTests = 4;
        *step = 4;
        return 3;
      }
    }
  }
  SetTypeVote(block, 8, 90);
  *step = 21;
  return 3;
}

// Returns a step number, but ChooseBlockStep acts on 2 and 21 alone. Where pendingTests is
// returned, a 7 for example means going on in the usual order, now with lineClass 1.
int32_t TestHeadlineBlock(kwLayoutBlock* block) {
  const bool bit2 = (block->pendingTests & kBit2) != 0;
  if (bit2 || block->pictureTested) {
    if (TestLineStructure(block, 1, true)) {
      block->lineClass = 4;
      return 2;
    }
    if (!block->pictureFound) {
      block->lineClass = 1;
      return block->pendingTests;
    }
    if (bit2) {
      block->pendingTests = 2;
      return 2;
    }
    block->pendingTests = 0;
    block->lineClass = 6;
    SetTypeVote(block, 6, 90);
    return 21;
  }
  const bool yes = TestLineStructure(block, 1, true);
  if (!block->pictureFound) {
    if (yes) {
      SetTypeVote(block, 4, 90);
      return 21;
    }
    // A length of at least two thirds of the thickness: at thickness 90 a length of 60 just passes
    // (180 against 180). Such a block finishes with lineClass 1 and no type vote here; a shorter
    // one gets type 6.
    if (3 * block->length >= 2 * block->thickness) {
      block->lineClass = 1;
      block->countH = 0;
      return 21;
    }
  }
  SetTypeVote(block, 6, 90);
  return 21;
}

// Looks for edge lines at the block's borders. firstLine becomes the last entry of the leading run
// and lineEnd the first of the trailing run; what lies between stays. The result is the flags to
// cut by, 0 for no cut or -1 on failure, and the indices may be set even when it is 0.
int32_t FindEdgeLines(kwLayoutBlock* block, EdgeLineIndices* ix, int32_t flag) {
  *ix = EdgeLineIndices{};
  ix->lineEnd = block->lineCount;
  ix->columnEnd = block->bandCount;
  if (!block->lines || !block->bands) return 0;
  RegionEngineState& e = RegionEngine();
  const int32_t lineHeight = block->textHeight > 0 ? block->textHeight : e.typicalTextHeight;
  int32_t flags = 0;
  bool rejudged = false;
  kwRect ink;
  FindBlockInkExtent(block, &ink);
  // The ink box's centres; a vertical block's lines run down the page, so
  // its line entries lie along x.
  const int16_t centreY = static_cast<int16_t>((ink.top + ink.bottom) / 2);
  const int16_t centreX = static_cast<int16_t>((ink.left + ink.right) / 2);
  auto scan = [&](ProfilePeak* t, int16_t n, int32_t bound, bool lines, int16_t hintFirst, int16_t* first,
                  int16_t* end) {
    // Leading edge entries.
    for (int16_t i = 0; i < n; ++i) {
      // Noise is stepped over without ending the run. Edge, noise, edge, text, edge gives first 2
      // and end 4; an edge entry thicker than the bound ends the run as text does.
      if (t[i].kind == 9) continue;
      if (!IsEdgeEntryKind(t[i].kind) || t[i].bodyWidth > bound) break;
      *first = i;
      if (i > 0 && hintFirst >= 0) t[i].atPageEdge = 1;
    }
    for (int16_t i = static_cast<int16_t>(n - 1); i > *first; --i) {
      if (t[i].kind == 9) continue;
      if (!IsEdgeEntryKind(t[i].kind) || t[i].bodyWidth > bound) break;
      *end = i;
    }
    if (*first >= 0) flags |= lines ? kFirstEdgeLine : kFirstEdgeColumn;
    if (*end < n) flags |= lines ? kLastEdgeLine : kLastEdgeColumn;
  };
  int16_t m = 0, hintFirst = -1, hintLast = -1;
  if (block->lineCount > 1) {
    MeasureLineEdges(block, block->vertical ? centreX : centreY, &m, &hintFirst, &hintLast);
    scan(block->lines, block->lineCount, block->thickness / 4, true, hintFirst, &ix->firstLine, &ix->lineEnd);
    // The first and last remaining lines judged again by their bands.
    for (int32_t which = 0; which < 2 && ix->firstLine + 1 < ix->lineEnd; ++which) {
      const int16_t i = which == 0 ? static_cast<int16_t>(ix->firstLine + 1) : static_cast<int16_t>(ix->lineEnd - 1);
      ProfilePeak& p = block->lines[i];
      if (IsEdgeEntryKind(p.kind)) continue;
      const int16_t bandEnd = which == 0 ? std::min<int16_t>(static_cast<int16_t>(p.bodyEnd + 1), p.fallEnd) : p.fallEnd;
      // Only a peak of at least twice m, or one at the page edge, gets a second look, and only if
      // its band is thinner than four line heights: at a line height of 12 that is 47 at most.
      if (!((p.peakValue >= 2 * m && m > 0) || p.atPageEdge) || bandEnd - p.start >= 4 * lineHeight) continue;
      char gap = 0;
      int16_t widest = 0;
      const int32_t kind = ClassifyLineBand(block, p.start, bandEnd, 1, false, &gap, &widest);
      // The band has to reach over at least half the block's length, so that a short dash is not
      // taken for an edge line.
      if ((kind == 11 || kind == 12) && 2 * widest >= block->length) {
        p.kind = kind;
        rejudged = true;
        if (which == 0) {
          ix->firstLine = i;
          flags |= kFirstEdgeLine;
        } else {
          ix->lineEnd = i;
          flags |= kLastEdgeLine;
        }
      }
    }
  }
  int16_t cm = 0, cFirst = -1, cLast = -1;
  // With flag 1 columns are measured only once an edge line has turned up; with 0 they are
  // measured in any case.
  if (flag == 0 || flags != 0) {
    MeasureColumnEdges(block, block->vertical ? centreY : centreX, &cm, &cFirst, &cLast);
    scan(block->bands, block->bandCount, block->length / 4, false, cFirst, &ix->firstColumn, &ix->columnEnd);
  }
  const bool lineRange = ix->firstLine < ix->lineEnd, columnRange = ix->firstColumn < ix->columnEnd;
  const bool edgeLines = (flags & (kFirstEdgeLine | kLastEdgeLine)) != 0;
  const bool edgeColumns = (flags & (kFirstEdgeColumn | kLastEdgeColumn)) != 0;
  // Edge lines justify a cut by themselves. Edge columns need edge lines beside them, or both line
  // hints from MeasureLineEdges. Entries must also remain between the edges in both directions.
  if (lineRange && columnRange && ((edgeLines && edgeColumns) || (edgeColumns && hintFirst >= 0 && hintLast >= 0)))
    return flags;
  if (lineRange && columnRange && flags != 0 && !edgeColumns) return flags;
  // No cut follows, yet some kinds were changed above, so the lines are analysed again.
  if (rejudged && kwLayoutBlock::ReanalyseLines(block, 0) == 6) return -1;
  return 0;
}

// Cuts one edge per round, in the order first line, last line, first column, last column, and
// searches again after each, because the old indices do not fit the smaller block. If the rest
// falls apart, its pieces are queued, the block is removed and the cutting ends.
int32_t CutEdgeLines(kwLayoutBlock** blockRef, int32_t edgeFlags, EdgeLineIndices* ix) {
  RegionEngineState& e = RegionEngine();
  kwLayoutBlock* block = *blockRef;
  ++e.cutCounter;
  // Holds for a numbered block under three quarters of the content area: with content of 1000 by
  // 1000, below 750000.
  if (block->number != 0 && int64_t{e.contentHeight} * e.contentWidth * 3 > int64_t{4} * block->areaPixels)
    block->reservedGroup = e.cutCounter;
  kwLayoutBlock::SaveParams(block);
  int32_t flags = edgeFlags;
  while (flags != 0) {
    const kwRect& box = block->box;
    int16_t position = 0;
    bool horizontal = true, keepFirst = false;
    if (flags & kFirstEdgeLine) {
      const ProfilePeak& p = block->lines[ix->firstLine];
      // One past the body, but not past the fall, and one more to stand behind the entry: top 100,
      // bodyEnd 8 and fallEnd 12 give 100 + min(9, 12) + 1 = 110.
      position = static_cast<int16_t>(box.top + std::min<int16_t>(static_cast<int16_t>(p.bodyEnd + 1), p.fallEnd) + 1);
    } else if (flags & kLastEdgeLine) {
      position = static_cast<int16_t>(box.top + block->lines[ix->lineEnd].start);
      keepFirst = true;
    } else if (flags & kFirstEdgeColumn) {
      const ProfilePeak& p = block->bands[ix->firstColumn];
      position = static_cast<int16_t>(box.left + std::min<int16_t>(static_cast<int16_t>(p.bodyEnd + 1), p.fallEnd) + 1);
      horizontal = false;
    } else {
      position = static_cast<int16_t>(box.left + block->bands[ix->columnEnd].start);
      horizontal = false;
      keepFirst = true;
    }
    // The edge line is cut off and filed as a rule or picture block; the
    // rest of the block (a group when it fell apart) goes on.
    kwLayoutBlock* out = nullptr;
    const int32_t direction = horizontal == (block->vertical == 0) ? 1 : 0;
    const int32_t s = CutOffRulePortion(block, position, direction, !keepFirst, block->vertical, &out);
    if (s == 6) return 6;
    if (s == 5 || !out) break;
    if (out->nextSibling) {
      RemoveBlock(PendingList(), blockRef, true);
      kwLayoutBlock* piece = out;
      while (piece) {
        kwLayoutBlock* next = piece->nextSibling;
        piece->nextSibling = piece->prevSibling = nullptr;
        if (InsertBlock(PendingList(), piece, 15, 19, 0, true) == 6) return 6;
        if (kwLayoutBlock::FinishCutPiece(piece) == 6) return 6;
        piece = next;
      }
      return 3;
    }
    if (out != block) {
      ReplaceBlock(PendingList(), blockRef, out);
      *blockRef = block = out;
    }
    const int32_t found = FindEdgeLines(block, ix, 0);
    if (found < 0) return 6;
    ComputeBlockDensity(block);
    flags = found;
    if (ix->firstLine >= 0) flags |= kFirstEdgeLine;
    if (ix->lineEnd < block->lineCount) flags |= kLastEdgeLine;
    if (ix->firstColumn >= 0) flags |= kFirstEdgeColumn;
    if (ix->columnEnd < block->bandCount) flags |= kLastEdgeColumn;
    // A 0 outweighs the flags just rebuilt from the indices, which can name an edge column that
    // does not justify a cut.
    if (found == 0) break;
  }
  return kwLayoutBlock::FinishCutPiece(block) == 6 ? 6 : 3;
}

// Picks the next step in a fixed order: settled types, noise, single entries, edge lines, headline
// test, cuts, strips. The preset 21 stands when nothing else applies.
int32_t ChooseBlockStep(kwLayoutBlock* block, int32_t* edgeFlags, EdgeLineIndices* ix, int32_t* step) {
  *edgeFlags = 0;
  *step = 21;
  if (block->stripSource >= 0) block->pendingTests &= ~kBit3;
  if (block->type == 5 || block->type == 8) return 3;
  block->type = 0;
  const int32_t analysed = kwLayoutBlock::AnalyseLines(block, 0, false);
  if (analysed == 6) return 6;
  if (analysed == 5) {
    block->textHeight = 0;
    block->countB = 0;
    block->countPassG = 0;
    SetTypeVote(block, 2, 100);
    return 3;
  }
  if (TestAllNoisePeaks(block)) return 3;
  if ((block->lineCount == 1 || block->bandCount == 1) && block->pendingTests != 4) {
    int32_t s = 0;
    if (TestSingleEntryBlock(block, &s) == 6) return 6;
    if (s == 21 || s == 4) {
      *step = s;
      return 3;
    }
    block->pendingTests &= ~kBit4;
  }
  if (block->pendingTests & kBit4) {
    // Cleared before the search, so that it is not repeated when the block comes round again.
    block->pendingTests &= ~kBit4;
    if (block->lineCount != 1 && block->bandCount != 1) {
      const int32_t f = FindEdgeLines(block, ix, 1);
      if (f < 0) return 6;
      if (f != 0) {
        *edgeFlags = f;
        *step = 8;
        return 3;
      }
    }
  }
  if (block->lineClass == 4 || block->lineClass == 9) {
    const int32_t a = TestHeadlineBlock(block);
    if (a == 2 || a == 21) {
      *step = a;
      return 3;
    }
  }
  if (block->lineCount == 1) block->pendingTests &= ~kBit1;
  if ((block->pendingTests & kBit2) && block->length < 45) block->pendingTests &= ~kBit2;
  const int32_t f = block->pendingTests;
  if ((f & 3) == 3) {
    *step = 3;
    return 3;
  }
  if ((f & kBit2) && !(f & kBit1)) {
    *step = 2;
    return 3;
  }
  if ((f & kBit1) && !(f & kBit2)) {
    *step = 1;
    return 3;
  }
  // Reached once both cut bits are clear, so strips are tried after cutting has nothing more to
  // give. Only result 10 leads to the split; other results become the lineClass and the block
  // retires.
  if ((f & kBit3) && block->type == 0 && block->lineClass == 1) {
    int32_t result = 1;
    int16_t tp = 0, bp = 0, strips = 0, tt = 0, bt = 0, best = 0;
    if (ClassifyBlockTexture(block, block->vertical ? 0 : 1, false, &result, &tp, &bp, &strips, &tt, &bt, &best) == 6)
      return 6;
    if (result == 1 && block->engineFlag) result = 6;
    if (result == 10) {
      *step = 4;
      return 3;
    }
    block->lineClass = result;
  }
  *step = 21;
  return 3;
}

int32_t AnalysePendingHead() {
  RegionEngineState& e = RegionEngine();
  kwLayoutBlock* P = *PendingList();
  if (!P) return 3;
  if (kwLayoutBlock::AnalyseLines(P, 0, false) == 6) return 6;
  // Type 8 makes ChooseBlockStep return at once with step 21.
  if (P->lineClass == 8) P->type = 8;
  if (!P->profileSplitDone) {
    kwLayoutBlock* reviewed = P;
    if (ReviewPendingBlock(&reviewed, PendingList(), 0) == 6) return 6;
    P = reviewed;
    if (!P) return 3;
    if (P->nextSibling || !P->area || P->area->Count() == 0) {
      return TidyBlock(PendingList(), &P) == 6 ? 6 : 3;
    }
    // Trimming its empty rectangles may leave the block in pieces, which no
    // cut can divide: its parts are separated as well.
    bool connected = true;
    if (P->area->Count() > 1 && AreaConnected(*P->area, &connected) != kStatusOk) return 6;
    if (!connected) return TidyBlock(PendingList(), &P) == 6 ? 6 : 3;
  }
#ifndef NDEBUG
  int32_t steps = 0;
#endif
  for (;;) {
#ifndef NDEBUG
    if (++steps > kMaxStepsPerBlock) return 6;
#endif
    int32_t edgeFlags = 0, step = 21;
    EdgeLineIndices ix;
    if (ChooseBlockStep(P, &edgeFlags, &ix, &step) == 6) return 6;
    if (step != 21 && P->lineClass != 4 && !P->pictureTested && P->lineCount > 1 && step != 8 && step != 4 &&
        !P->linesTried) {
      bool again = false;
      if (P->lineClass == 3 || (P->lineClass == 1 && SetBlockLineKind(P, false) != 0)) {
        // A tall group of first lines at the block's left (a large initial
        // or a side heading) goes to the pending list of its own; what is
        // left of the block is measured again before its next step.
        kwLayoutBlock* head = nullptr;
        if (SplitOffHeadGroup(P, &again, &head) == 6) return 6;
        if (again) {
          ComputeBlockDensity(P);
          if (kwLayoutBlock::ReanalyseLines(P, 0) == 6) return 6;
        }
      }
      // Set even when nothing was split off, so the search for a head group runs once per block.
      // After a split the step chosen earlier may no longer fit, hence a new round.
      P->linesTried = 1;
      if (again) continue;
    }
    switch (step) {
      case 1:
      case 2:
      case 3: {
        bool foundLines = false, foundColumns = false;
        int16_t la = 0, lb = 0, ca = 0, cb = 0;
        if (step != 2 && FindBlockCut(P, 1, &foundLines, &la, &lb) == 6) return 6;
        if (step != 1 && FindBlockCut(P, 0, &foundColumns, &ca, &cb) == 6) return 6;
        if (!foundLines && !foundColumns) {
          if (step == 2 && P->pictureTested && (P->lineClass == 4 || P->lineClass == 6)) {
            SetTypeVote(P, P->lineClass, 90);
            P->pendingTests = 21;
            return Retire(P);
          }
          // The directions tried are closed, which moves the next round on to other steps.
          P->pendingTests &= step == 1 ? ~kBit1 : (step == 2 ? ~kBit2 : ~(kBit1 | kBit2));
          break;
        }
        // The larger first value wins and a tie goes to the columns: with la 5 and ca 7, or with
        // both at 6, the cut falls between columns.
        const bool betweenLines = foundLines && (!foundColumns || ca < la);
        const int32_t s = CutBlockAt(P, betweenLines ? 1 : 0, betweenLines ? lb : cb);
        if (s == 6) return 6;
        if (s == 3) {
          RemoveBlock(PendingList(), &P, true);
          return 3;
        }
        if (s == 5) P->pendingTests &= betweenLines ? ~kBit1 : ~kBit2;
        break;
      }
      case 4: {
        const int32_t s = SplitTextByStrips(P, P->vertical ? 0 : 1);
        if (s == 6) return 6;
        if (s != 4) {
          RemoveBlock(PendingList(), &P, true);
          return 3;
        }
        P->pendingTests = 0;
        P->lineClass = 1;
        break;
      }
      case 8: {
        kwLayoutBlock* before = P;
        if (CutEdgeLines(&P, edgeFlags, &ix) == 6) return 6;
        if (!P || !FindBlock(PendingList(), P) || (before != P && !FindBlock(PendingList(), P))) return 3;
        if (*PendingList() != P) return 3;
        // 7 opens cuts and strips but not the edge-line search (8), so this step does not repeat
        // for the block.
        P->pendingTests = 7;
        break;
      }
      case 21: {
        const int32_t T = e.typicalTextHeight;
        if (P->thickness >= 4 * T && P->length >= 4 * T && P->area && P->area->Count() > 0) {
          const int64_t contentArea = int64_t{e.contentWidth} * e.contentHeight;
          // A large block is trimmed when its area fills too little of its box: under an eighth if
          // the block has at most four fifths of the content area, otherwise under a quarter. For
          // a box of 800000 the limits are 100000 and 200000.
          const int32_t shift = 4 * contentArea >= 5 * int64_t{P->areaPixels} ? 3 : 2;
          const kwRect& box = P->area->GetBoxRef();
          const int64_t boxArea = int64_t{box.bottom - box.top + 1} * (box.right - box.left + 1);
          if ((int64_t{P->areaPixels} << shift) < boxArea) {
            bool changed = false;
            if (TrimEmptyBlockRects(P, false, &changed) == 6) return 6;
            if (TidyAreaChain(&P->area) == 6) return 6;
            if (kwLayoutBlock::ReanalyseLines(P, 0) == 6) return 6;
          }
        }
        return Retire(P);
      }
      default:
        break;
    }
  }
}

// A pass may add pieces, so the loop tests the list and not a count. Stop requests are answered
// between blocks; the list may then still hold some.
Status ProcessPendingBlocks() {
#ifndef NDEBUG
  int32_t passes = 0;
#endif
  while (*PendingList()) {
#ifndef NDEBUG
    // Every pass retires or cuts the head; a list that never empties is a fault.
    if (++passes > 1000000) return kStatusNoMemory;
#endif
    if (AnalysePendingHead() == 6) return kStatusNoMemory;
    if (CheckUserStop(true)) return kStatusUserStop;
  }
  return kStatusOk;
}
