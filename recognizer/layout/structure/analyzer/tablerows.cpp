/*
 * Cuts the number-rich visual rows of a text region into separate text lines, at column gaps that
 * those rows share. The words of such rows are gathered first, and their horizontal spans are
 * projected to find the columns. Then one row at a time is taken off the word list and cut, until
 * no word is left. The column edges are fixed before the first cut and hold for every row. The
 * entry point owns the work lists it passes to the helpers, and frees them at its end.
 */
#include "recognizer/layout/structure/analyzer/tablerows.h"

#include <cstring>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/wordresult.h"

namespace {

// A word is numeric when its best text holds only numeric characters (an empty or missing text counts).
bool IsNumericWord(kwBBO& word) {
  auto* r = dynamic_cast<kwWordResult*>(word.FirstKSEntry());
  if (!r) return true;
  for (const char* t = r->GetString().GetText(); *t; ++t)
    if (!IsNumericChar(*t)) return false;
  return true;
}

// Edges snapped outwards to the 3-pixel bins, so a word that helped form a column lies wholly
// inside it.
struct Column {
  int16_t left, right;
};

// The words of the visual lines of which more than a quarter are numeric.
bool GatherRowWords(kwBBO& region, int16_t q, kwBBOList& rowWords) {
  kwBBOList* pending = NewWorkList();
  if (!pending) return false;
  bool ok = true;
  int32_t words = 0, numeric = 0;
  // Ends a visual row, keeping or dropping its words together. With 4 words and 1 number, 4 < 4
  // fails and the row is dropped; with 3 words and 1 number, 3 < 4 keeps it.
  auto close = [&] {
    if (words < 4 * numeric) EachMember(*pending, [&](kwBBO* w) { ok = rowWords.Add(*w) && ok; });
    EmptyWorkList(*pending);
    words = numeric = 0;
  };
  kwBBO* previous = nullptr;
  EachMember(region.GetChildren(), [&](kwBBO* l) {
    if (l->GetType() != BBO_TEXT_LINE) return;
    // Text lines that overlap the previous one by q or more continue its visual row. With q 10 and
    // a previous bottom of 140, a top of 130 gives 0 and continues the row, while 131 gives 1 and
    // closes it.
    if (previous && l->Position().top - previous->Position().bottom + q >= 1) close();
    previous = l;
    EachMember(l->GetChildren(), [&](kwBBO* w) {
      if (w->GetType() != BBO_WORD) return;
      ++words;
      if (IsNumericWord(*w)) ++numeric;
      ok = pending->Add(*w) && ok;
    });
  });
  int32_t lines = 0;
  EachMember(region.GetChildren(), [&](kwBBO* l) { lines += l->GetType() == BBO_TEXT_LINE; });
  // The last row has no following line to close it. With a single text line nothing is closed at
  // all, so the region yields no row words.
  if (lines >= 2) close();
  FreeWorkList(pending);
  return ok;
}

// The columns of the row words from their projection on bins of 3 pixels;
// none (count 0) when the first gap starts in the right half of the span or
// there is no gap between words. False when out of memory.
bool FindColumns(const kwBBOList& rowWords, Column** columns, int32_t* count) {
  *columns = nullptr;
  *count = 0;
  // The list must not be empty, or these start values would give a negative number of bins.
  int32_t m = 32767, last = -32768;
  EachMember(rowWords, [&](kwBBO* w) {
    if (w->Position().left < m) m = w->Position().left;
    if (w->Position().right > last) last = w->Position().right;
  });
  // The extra bin past the last right edge stays empty, so the final column is also followed by a
  // gap and the empty runs count the columns. Words at 100 to 160 and 190 to 250 give 52 bins, of
  // which 21 to 29 and 51 are empty: two runs.
  const int32_t bins = (last - m) / 3 + 2;
  auto* covered = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(bins), 0, EnginePool()));
  if (!covered) return false;
  std::memset(covered, 0, sizeof(int16_t) * static_cast<size_t>(bins));
  EachMember(rowWords, [&](kwBBO* w) {
    for (int32_t b = (w->Position().left - m) / 3; b <= (w->Position().right - m) / 3; ++b) ++covered[b];
  });
  int32_t runs = 0;
  for (int32_t b = 0; b < bins; ++b) {
    if (covered[b] != 0) continue;
    if (runs == 0 && b > (bins >> 1)) break;
    ++runs;
    while (b + 1 < bins && covered[b + 1] == 0) ++b;
  }
  bool ok = true;
  if (runs >= 2) {
    *columns = static_cast<Column*>(PoolAlloc(sizeof(Column) * static_cast<size_t>(runs), 0, EnginePool()));
    ok = *columns != nullptr;
    for (int32_t b = 0; ok && b < bins;) {
      if (covered[b] == 0) {
        ++b;
        continue;
      }
      const int32_t first = b;
      while (b < bins && covered[b] != 0) ++b;
      // Bin b is the first empty one, so the right edge lies beyond the words: the two spans above
      // become 100 to 163 and 190 to 253.
      if (*count < runs)
        (*columns)[(*count)++] = {static_cast<int16_t>(m + 3 * first), static_cast<int16_t>(m + 3 * b)};
    }
  }
  PoolFree(covered);
  return ok;
}

// The row of the anchor (the first remaining row word): the words level with it.
bool TakeRow(kwBBOList& rowWords, int16_t q, int16_t h, kwBBOList& row) {
  const kwRect a = rowWords.ItemAt(0)->Position();
  bool ok = true;
  EachMember(rowWords, [&](kwBBO* w) {
    const kwRect& d = w->Position();
    // Besides overlapping the anchor by more than h, a word must end less than q below its bottom
    // or start less than q below its top. With q 10 and an anchor at 100 to 140, a word at 130 to
    // 175 gives 65, under neither height (40 and 45), and waits; one at 100 to 145 gives 35 and
    // joins.
    const int32_t below = d.bottom - q - a.top;
    if (w == rowWords.ItemAt(0) ||
        (a.top + h < d.bottom && d.top + h < a.bottom && (below < a.bottom - a.top || below < d.bottom - d.top)))
      ok = row.Add(*w) && ok;
  });
  // Detached only after the scan, so the anchor stays at index 0 while words are compared with it.
  EachMember(row, [&](kwBBO* w) { DetachMember(rowWords, *w); });
  return ok;
}

// Rebuilds one row as a line for each column that has words in it. The parent of the row's last
// word is the template for the new lines; if it is not a text line, the row is refused before any
// word is moved.
Status CutRow(kwBBO& region, kwBBOList& row, const Column* columns, int32_t count, kwBBOList& newLines,
              kwBBOList& emptied, kwBBOList& group) {
  kwTextLine* templ = nullptr;
  EachMember(row, [&](kwBBO* w) { templ = dynamic_cast<kwTextLine*>(w->GetParent()); });
  if (!templ) return kStatusWrongObject;
  Status st = kStatusOk;
  EachMember(row, [&](kwBBO* w) {
    kwBBO* line = w->GetParent();
    if (!line || !line->ChildList()) return;
    // The word keeps its parent link until its new line takes it.
    DetachMember(*line->ChildList(), *w);
    MarkTypeStale(w->GetType());
    if (line->GetChildren().Count() == 0 && !Holds(emptied, *line) && !emptied.Add(*line)) st = kStatusNoMemory;
  });
  for (int32_t c = 0; c < count && st == kStatusOk; ++c) {
    EmptyWorkList(group);
    EachMember(row, [&](kwBBO* w) {
      if (w->Position().left >= columns[c].left && w->Position().right <= columns[c].right && !group.Add(*w))
        st = kStatusNoMemory;
    });
    if (st == kStatusOk && group.Count() > 0) st = MakeLineFromWords(*templ, group, newLines);
  }
  TheBlackboard().AddChildren(newLines, &region);
  TheBlackboard().RemoveChildren(emptied, &region);
  EmptyWorkList(newLines);
  EmptyWorkList(emptied);
  EmptyWorkList(group);
  return st;
}

}  // namespace

Status SplitNumericTableRows(kwBBO& region, kwKS* /*wordMaker*/) {
  if (region.GetChildren().Count() == 0) return kStatusOk;
  auto* r = dynamic_cast<kwRegion*>(&region);
  const int16_t q = r ? QuarterCap(*r) : 0;
  const int16_t h = static_cast<int16_t>(q >> 1);
  kwBBOList* rowWords = NewWorkList();
  kwBBOList* row = NewWorkList();
  kwBBOList* newLines = NewWorkList();
  kwBBOList* emptied = NewWorkList();
  kwBBOList* group = NewWorkList();
  Column* columns = nullptr;
  int32_t count = 0;
  Status st = rowWords && row && newLines && emptied && group ? kStatusOk : kStatusNoMemory;
  if (st == kStatusOk && !GatherRowWords(region, q, *rowWords)) st = kStatusNoMemory;
  if (st == kStatusOk && rowWords->Count() > 0 && !FindColumns(*rowWords, &columns, &count)) st = kStatusNoMemory;
  // Each pass takes at least the anchor off the row words, so the loop ends.
  while (st == kStatusOk && count >= 2 && rowWords->Count() > 0) {
    EmptyWorkList(*row);
    if (!TakeRow(*rowWords, q, h, *row)) {
      st = kStatusNoMemory;
      break;
    }
    st = CutRow(region, *row, columns, count, *newLines, *emptied, *group);
  }
  PoolFree(columns);
  for (kwBBOList* l : {rowWords, row, newLines, emptied, group}) FreeWorkList(l);
  return st;
}
