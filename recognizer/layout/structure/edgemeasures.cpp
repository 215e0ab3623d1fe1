#include "recognizer/layout/structure/edgemeasures.h"

#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/profilepeak.h"

bool IsEdgeEntryKind(int32_t kind) { return kind == 8 || kind == 11 || kind == 12; }

namespace {

bool IsTextEntry(const ProfilePeak& p) { return !IsEdgeEntryKind(p.kind) && p.kind != 9; }

// The entry that holds the position, else the one nearest to it.
int16_t EntryAt(const ProfilePeak* entries, int16_t count, int32_t position) {
  int16_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (int16_t i = 0; i < count; ++i) {
    const ProfilePeak& p = entries[i];
    int32_t d = 0;
    if (position < p.start) d = p.start - position;
    else if (position > p.fallEnd) d = position - p.fallEnd;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
    if (d == 0) break;
  }
  return best;
}

}  // namespace

int32_t MeasureEntryEdges(const ProfilePeak* entries, int16_t count, int16_t origin, int16_t centre,
                          int16_t* measure, int16_t* hintFirst, int16_t* hintLast) {
  int16_t m = 0, first = -1, last = -1;
  int32_t result = 5;
  if (entries && count > 0) {
    result = 3;
    const int32_t position = int32_t{centre} - origin;
    const int16_t c = EntryAt(entries, count, position);
    // The body of text lines around the centre, bounded by the rules or
    // borders on either side; a centre on a rule measures every text entry.
    int16_t low = 0, high = static_cast<int16_t>(count - 1);
    if (!IsEdgeEntryKind(entries[c].kind)) {
      low = high = c;
      while (low > 0 && !IsEdgeEntryKind(entries[low - 1].kind)) --low;
      while (high + 1 < count && !IsEdgeEntryKind(entries[high + 1].kind)) ++high;
    }
    int64_t sum = 0;
    int32_t n = 0;
    for (int16_t i = low; i <= high; ++i) {
      if (!IsTextEntry(entries[i])) continue;
      sum += entries[i].peakValue;
      ++n;
    }
    if (n > 0) m = static_cast<int16_t>(sum / n);
    for (int16_t i = 0; i < count; ++i) {
      const ProfilePeak& p = entries[i];
      if (!p.atPageEdge) continue;
      if (p.fallEnd < position && first < 0) first = i;
      if (p.start > position) last = i;
    }
  }
  if (measure) *measure = m;
  if (hintFirst) *hintFirst = first;
  if (hintLast) *hintLast = last;
  return result;
}

namespace {

// One of the block's arrays: the lines lie across the lines' direction from
// the box's top (its left for vertical lines), the columns along it.
int32_t MeasureBlockArray(const kwLayoutBlock* block, bool lines, int16_t centre, int16_t* measure,
                          int16_t* hintFirst, int16_t* hintLast) {
  if (!block) return MeasureEntryEdges(nullptr, 0, 0, centre, measure, hintFirst, hintLast);
  const bool fromTop = lines == (block->vertical == 0);
  return MeasureEntryEdges(lines ? block->lines : block->bands, lines ? block->lineCount : block->bandCount,
                           fromTop ? block->box.top : block->box.left, centre, measure, hintFirst, hintLast);
}

}  // namespace

int32_t MeasureLineEdges(kwLayoutBlock* block, int16_t centre, int16_t* measure, int16_t* hintFirst,
                         int16_t* hintLast) {
  return MeasureBlockArray(block, true, centre, measure, hintFirst, hintLast);
}

int32_t MeasureColumnEdges(kwLayoutBlock* block, int16_t centre, int16_t* measure, int16_t* hintFirst,
                           int16_t* hintLast) {
  return MeasureBlockArray(block, false, centre, measure, hintFirst, hintLast);
}
