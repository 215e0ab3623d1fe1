/*
 * Turns the engine's zone peak table into text lines by rewriting letters, kinds, open flags and
 * group links in place. GroupLines is the main path: one walk classes the entries, a second lets
 * line heads take in small neighbours, then SplitTallLines sets the letters by height and ends in
 * CollectLineStatistics, which marks the last entry of a line and fills the block's counts and ink
 * sums. ComputeLineHeights needs those marks and SetBlockLineKind needs those counts, so both come
 * after them. The table is shared engine state and must be filled and its groups linked
 * beforehand.
 */
#include "recognizer/layout/regionfind/linegrouping.h"

#include <algorithm>

#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/lineanalysis.h"
#include "recognizer/layout/regionfind/linestate.h"

namespace {

// Heights of the line-height histogram: 1 to 100.
constexpr int32_t kHeights = 100;
// Entries a join may span.
constexpr int32_t kJoinSpan = 4;


PeakTable& Zone() { return RegionEngine().zonePeaks; }

// Clamps groupLast to i..n - 1, so an entry whose link lies before itself counts as a group of one
// and a link past the table stops at its end.
int32_t GroupEnd(const ProfilePeak* t, int32_t n, int32_t i) {
  return std::min<int32_t>(std::max<int32_t>(t[i].groupLast, i), n - 1);
}

// The height of the line headed by entry i: to its group's last body end
// when a part follows it (next is where the walk goes on), else its body.
int32_t LineHeight(const ProfilePeak* t, int32_t n, int32_t i, int32_t* next) {
  // Only the letter of the following entry decides whether the group link is used; without a 'P'
  // there the entry stands alone, whatever its groupLast says.
  if (i + 1 < n && t[i + 1].letter == 'P') {
    const int32_t last = GroupEnd(t, n, i);
    *next = last + 1;
    return t[last].bodyEnd - t[i].bodyStart + 1;
  }
  *next = i + 1;
  return t[i].bodyWidth;
}

// Parts and broad entries fail this test, so a line made of several entries is counted once, at
// its head.
bool IsLineHead(const ProfilePeak& p) { return p.openBefore && p.kind == 0 && (p.letter == 'G' || p.letter == 'H'); }

}  // namespace

// Tells whether the small peak i belongs to the line from start to i - 1. It must be at most a
// quarter as high as its neighbour (10 beside 40 passes, 11 does not), and the valley before it
// must be at least as high as the one after it. The product with 100 is taken in 64 bits because
// walkArea is a sum that can be large.
bool CanJoinPrevious(int16_t start, int16_t i) {
  const PeakTable& z = Zone();
  const int32_t n = z.count;
  if (i < 1 || i >= n || start < 0 || i - start > kJoinSpan) return false;
  const ProfilePeak* t = z.entries;
  const ProfilePeak &p = t[i], &prev = t[i - 1], &first = t[start];
  return prev.peakValue >= 4 * p.peakValue && int64_t{p.walkArea} * 100 > prev.peakValue &&
         p.startValue > p.peakValue / 4 && p.bodyEnd - first.bodyStart + 1 > 3 * (p.bodyEnd - prev.fallEnd) &&
         (i == n - 1 || t[i + 1].startValue <= p.startValue);
}

// The mirror test for a small peak above its line. Here the valley towards the next entry must be
// strictly higher than the one before, so with equal valleys only CanJoinPrevious can succeed and
// a peak is not claimed from both sides. The first entry has no rival valley and skips that
// condition.
bool CanJoinNext(int16_t i, int16_t end) {
  const PeakTable& z = Zone();
  const int32_t n = z.count;
  if (i < 0 || i + 1 >= n || end >= n || end - i > kJoinSpan) return false;
  const ProfilePeak* t = z.entries;
  const ProfilePeak &p = t[i], &next = t[i + 1], &last = t[end];
  return next.peakValue >= 4 * p.peakValue && int64_t{p.walkArea} * 100 > next.peakValue &&
         last.bodyEnd - p.bodyStart + 1 > 3 * (p.bodyEnd - last.fallEnd) && (i == 0 || next.startValue > p.startValue);
}

void MakeLine(int16_t first, int16_t last) {
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  if (first < 0 || first >= n) return;
  // The height is measured to the end of first's group, not to last, so the group links must be
  // right before the call. It decides 'G' or 'H'; the links and open flags themselves are left as
  // they are.
  const int32_t span = t[GroupEnd(t, n, first)].bodyEnd - t[first].bodyStart + 1;
  t[first].kind = 0;
  t[first].letter = span < RegionEngine().twoHeightLimit ? 'G' : 'H';
  for (int32_t j = first + 1; j <= last && j < n; ++j) {
    t[j].letter = 'P';
    t[j].kind = 10;
  }
}

// A noise peak that fits the following entry becomes the head and that entry its part. On failure
// nothing is changed and next stays at i; on success next is the part, so the caller's loop
// increment steps past both.
bool JoinNoiseToNext(kwLayoutBlock*, int16_t i, int16_t* next) {
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  *next = i;
  if (i >= n - 1 || !t[i].openBefore || !CanJoinNext(i, t[i + 1].groupLast)) return false;
  // Two entries not yet linked to anything are tied here by closing the valley between them. If
  // either is already closed after itself, the existing links are kept.
  if (t[i].openAfter && t[i + 1].openAfter) {
    t[i].openAfter = 0;
    t[i + 1].openBefore = 0;
    t[i].groupLast = static_cast<int16_t>(i + 1);
    t[i + 1].groupFirst = i;
  }
  t[i].letter = 'G';
  t[i].kind = 0;
  t[i + 1].letter = 'P';
  t[i + 1].kind = 10;
  *next = static_cast<int16_t>(i + 1);
  return true;
}

// Kind 4 is tall whatever its size. Kinds 0 and 1, and kind 2 when its fill is low enough, need a
// body between the lower of the two text limits and largeLimit, and must be open on both sides,
// which keeps members of a group out.
bool MarkTallLine(int16_t i, kwLayoutBlock* block, int16_t* firstOut, int16_t* lastOut, int16_t* startValue,
                  int16_t* endValue) {
  const RegionEngineState& e = RegionEngine();
  ProfilePeak& p = Zone().entries[i];
  bool tall = p.kind == 4;
  if (!tall && (p.kind == 0 || p.kind == 1 || (p.kind == 2 && p.fill < e.graphicsDensityLimit))) {
    const int32_t low = std::min<int32_t>(e.twoHeightLimit, e.maxTextHeightPlusOne);
    tall = p.bodyWidth >= low && p.bodyWidth <= e.largeLimit && p.openBefore && p.openAfter;
  }
  if (!tall) return false;
  p.letter = 'H';
  p.mark = 1;
  ++block->countH;
  // heightH is a running sum at this point, held within 16 bits; ComputeLineHeights later replaces
  // it with the height or rounded mean.
  block->heightH = Sat16(block->heightH + p.bodyWidth);
  if (block->firstH < 0) block->firstH = p.bodyStart;
  *firstOut = *lastOut = i;
  *startValue = p.startValue;
  *endValue = p.fallEndValue;
  return true;
}

bool GroupLines(kwLayoutBlock* block, int16_t splitWidth, int16_t* firstOut, int16_t* lastOut, int16_t* startValue,
                int16_t* endValue) {
  const RegionEngineState& e = RegionEngine();
  const LineAnalysisState& s = LineAnalysis();
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  // Letters as they were on entry, kept to report a change at the end. The array bounds the table:
  // count may not exceed kPeakTableSize.
  char before[kPeakTableSize];
  for (int32_t i = 0; i < n; ++i) before[i] = t[i].letter;
  block->countG = block->countH = block->countB = block->countPassG = 0;
  block->massG = block->massB = 0;
  // M is the joining limit in tenths of a row, about twice the line height. A lineHeight10 of 50
  // gives 7 * 50 / 4 = 87, so a joined line may be at most 8 rows high. A split width can only
  // raise it.
  int64_t M = s.lineHeight10 <= 40 ? 2 * s.lineHeight10 : 7 * s.lineHeight10 / 4;
  if (splitWidth > 0) M = std::max<int64_t>(M, 3 * splitWidth / 2);
  block->heightH = 0;
  block->firstH = -1;
  *firstOut = *lastOut = *startValue = *endValue = -1;
  int64_t valleySum = 0;
  int16_t minimum = 32767;
  // The valleys between entries are the start values from the second entry on, so n entries have n
  // - 1 of them. With fewer than two entries both the minimum and the mean are set to 0.
  for (int32_t i = 1; i < n; ++i) {
    valleySum += t[i].startValue;
    minimum = std::min(minimum, t[i].startValue);
  }
  block->minStartValue = n > 1 ? minimum : 0;
  block->meanStartValue = n > 1 ? Sat16(valleySum / (n - 1)) : 0;

  for (int32_t i = 0; i < n; ++i) {
    ProfilePeak& p = t[i];
    if (p.kind == 9) {
      int16_t next = 0;
      if (JoinNoiseToNext(block, static_cast<int16_t>(i), &next))
        i = next;
      else
        p.letter = 'N';
      continue;
    }
    if (MarkTallLine(static_cast<int16_t>(i), block, firstOut, lastOut, startValue, endValue)) continue;
    // Open before and closed after means the entry heads a group of several peaks. The group
    // becomes one line if its small head fits the next peak within M, or if it is short enough in
    // rows and entries and does not begin with two kind 0 peaks, which are lines of their own.
    if (p.openBefore && !p.openAfter) {
      const int32_t last = GroupEnd(t, n, i);
      const int64_t span = t[last].bodyEnd - p.bodyStart;
      const bool joins = CanJoinNext(static_cast<int16_t>(i), static_cast<int16_t>(last)) && 10 * span + 10 <= M;
      const bool fits = span + 1 <= e.largeLimit && last - i <= kJoinSpan && i + 1 < n &&
                        !(p.kind == 0 && t[i + 1].kind == 0);
      if (last > i && (joins || fits)) {
        MakeLine(static_cast<int16_t>(i), static_cast<int16_t>(last));
        i = last;
        continue;
      }
    }
    if (p.kind == 0 || p.kind == 1) continue;
    const bool joinable = p.kind == 3 || (p.kind >= 10 && p.kind <= 14);
    // The last entry of a group whose head did not make a line in the branch above. It is tried
    // backwards with a limit half as large again: with M = 87, 261 >= 20 * height allows 13 rows
    // instead of 8.
    if (joinable && !p.openBefore && p.openAfter) {
      const int32_t headIndex = std::min<int32_t>(std::max<int32_t>(p.groupFirst, 0), i);
      if (3 * M >= 20 * (p.bodyEnd - t[headIndex].bodyStart) + 20) {
        if (p.kind == 3 || p.kind == 11 || p.kind == 12) p.kind = 3;
        MakeLine(static_cast<int16_t>(headIndex), static_cast<int16_t>(i));
        continue;
      }
    }
    // A kind 12 entry standing alone gets 'G' here, yet CollectLineStatistics still counts it as
    // broad, because it excludes that kind from the lines.
    p.letter = p.kind == 12 && p.openBefore && p.openAfter ? 'G' : 'B';
  }
  // Tall entries may have come in with another kind. They need kind 0 from here on, since the next
  // walk and IsLineHead accept nothing else as a head.
  for (int32_t i = 0; i < n; ++i)
    if (t[i].letter == 'H') t[i].kind = 0;

  // A line head may take the entry before it as its head, and the entry after it as a part.
  for (int32_t i = 0; i < n; ++i) {
    if (t[i].kind != 0) continue;
    int32_t last = GroupEnd(t, n, i);
    if (!(t[i].letter == 'H' || last > i) || last - i > kJoinSpan) continue;
    int32_t head = i;
    if (i > 0) {
      ProfilePeak& pr = t[i - 1];
      const bool kindFits = (pr.kind == 10 && pr.letter == 'B') || (pr.kind == 0 && pr.letter == 'G');
      if (pr.openBefore && pr.openAfter && kindFits &&
          CanJoinNext(static_cast<int16_t>(i - 1), static_cast<int16_t>(last))) {
        // The entry before becomes the new head. The 'H' is provisional when the block has two or
        // more lines, because SplitTallLines then sets the letter again from the height.
        pr.letter = 'H';
        pr.kind = 0;
        pr.openAfter = 0;
        t[i].letter = 'P';
        t[i].kind = 10;
        t[i].openBefore = 0;
        head = i - 1;
        // The links are rewritten over the whole line, since GroupEnd on the new head must reach
        // the old last entry.
        for (int32_t j = head; j <= last; ++j) {
          t[j].groupFirst = static_cast<int16_t>(head);
          t[j].groupLast = static_cast<int16_t>(last);
        }
      }
    }
    if (last < n - 1 && CanJoinPrevious(static_cast<int16_t>(head), static_cast<int16_t>(last + 1))) {
      ProfilePeak& nx = t[last + 1];
      nx.letter = 'P';
      nx.kind = 10;
      nx.openBefore = 0;
      t[last].openAfter = 0;
      // The mark stands on the last entry of a line, so it moves along when the line grows by one.
      if (t[last].mark) {
        t[last].mark = 0;
        nx.mark = 1;
      }
      ++last;
      for (int32_t j = head; j <= last; ++j) {
        t[j].groupFirst = static_cast<int16_t>(head);
        t[j].groupLast = static_cast<int16_t>(last);
      }
    }
    i = last;
  }
  // SplitTallLines must run even when letters have already changed, as it also gathers the
  // statistics and output values. The comparison with the earlier letters is needed only if it
  // reports no change.
  bool changed = SplitTallLines(block, firstOut, lastOut, startValue, endValue);
  for (int32_t i = 0; i < n && !changed; ++i) changed = before[i] != t[i].letter;
  return changed;
}

// Lets a tall line take the entry right after its group when that entry is small enough to be its
// part. The walk then goes on behind that part, so a tall line gains at most one part per call.
void JoinTallLineParts() {
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  for (int32_t i = 0; i < n; ++i) {
    if (t[i].letter != 'H') continue;
    const int32_t last = GroupEnd(t, n, i);
    const int32_t h = last + 1;
    // The tall line reaches the end of the table, so neither it nor a later line has an entry left
    // to take.
    if (h >= n) break;
    ProfilePeak& head = t[h];
    const bool fits = (head.letter == 'G' && head.kind == 0) || head.kind == 10;
    if (!(head.openAfter && fits && CanJoinPrevious(static_cast<int16_t>(i), static_cast<int16_t>(h)))) continue;
    const int16_t newLast = std::max<int16_t>(head.groupLast, static_cast<int16_t>(h));
    for (int32_t j = i; j <= last; ++j) t[j].groupLast = newLast;
    t[last].openAfter = 0;
    t[last].mark = 0;
    head.openBefore = 0;
    head.groupFirst = t[i].groupFirst;
    head.letter = 'P';
    head.kind = 10;
    i = h;
  }
}

bool SplitTallLines(kwLayoutBlock* block, int16_t* firstOut, int16_t* lastOut, int16_t* startValue,
                    int16_t* endValue) {
  const RegionEngineState& e = RegionEngine();
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  int32_t histogram[kHeights + 1] = {};
  int32_t lines = 0;
  bool sawG = false, sawH = false;
  for (int32_t i = 0; i < n;) {
    if (!IsLineHead(t[i])) {
      ++i;
      continue;
    }
    int32_t next = i + 1;
    // Heights are clamped to 1..100 for the histogram only. The relabelling below uses the true
    // height, so a line of 250 rows still compares as 250.
    const int32_t h = std::min(std::max(LineHeight(t, n, i, &next), 1), kHeights);
    ++histogram[h];
    ++lines;
    sawG = sawG || t[i].letter == 'G';
    sawH = sawH || t[i].letter == 'H';
    i = next;
  }
  // A single line has nothing to be compared with, so its letter stays and only the statistics are
  // gathered.
  if (lines < 2) {
    CollectLineStatistics(block, firstOut, lastOut, startValue, endValue);
    return false;
  }
  int32_t first = 0, last = 0, mode = 0;
  for (int32_t h = 1; h <= kHeights; ++h)
    if (histogram[h] > 0) {
      if (first == 0) first = h;
      last = h;
      // With >= the tallest of equally common heights wins.
      if (histogram[h] >= histogram[mode]) mode = h;
    }
  int32_t d = mode;
  while (d < kHeights && histogram[d + 1] > 0) ++d;
  int32_t low = mode;
  while (low > 1 && histogram[low - 1] > 0) --low;
  // If no height occurs twice, the cluster is stretched down to the smallest one. Lines of 5 and 7
  // rows give mode 7 and low 5, which is not wide, so both become text.
  if (histogram[mode] == 1) low = first;
  const bool wide = d - mode > 2 || mode - low > 2;
  int32_t v = 0, c = 0;
  for (int32_t h = d + 1; h < kHeights; ++h)
    if (histogram[h] > 0) {
      v += histogram[h];
      if (c == 0) c = h;
    }
  // The widest empty stretch above the first height that ends below a
  // height which is not the last one (of equal widths the lowest).
  int32_t b = 0, E = -1, D = 0;
  for (int32_t h = first + 1; h < last;) {
    if (histogram[h] > 0) {
      ++h;
      continue;
    }
    int32_t end = h;
    while (end + 1 < last && histogram[end + 1] == 0) ++end;
    if (end + 1 != last && end - h + 1 > D) {
      D = end - h + 1;
      b = h;
      E = end;
    }
    h = end + 1;
  }
  const int32_t T = e.typicalTextHeight;
  const auto between = [&](int32_t limit) { return limit > b && limit < E; };
  int32_t splitAt = -1;
  bool allText = false;
  // Heights 10, 20 and 40 show the split: the stretch 11..19 counts, while 21..39 is passed over
  // because it ends right below the last height. So b = 11, E = 19, and 4 * (11 - 10) < 19 puts
  // splitAt at 12: the line of 10 rows is 'G', the other two 'H'.
  if (D >= 3 && (2 * b < E || 4 * (b - first) < E ||
                 (D > 2 * T && (between(e.twoHeightLimit) || between(e.fourHeightLimit)))))
    splitAt = b + 1;
  if (splitAt < 0) {
    // Without a gap the cluster around the mode decides. If no taller heights were counted, the
    // lines are text when the cluster is narrow or its low end is at least five sevenths of the
    // mode: for mode 20, 15 passes and 14 does not. Taller heights cut the lines at d, unless they
    // begin below one and a half modes and both letters were present.
    if (v == 0)
      allText = !wide || 7 * low >= 5 * mode;
    else if (2 * c < 3 * mode && sawG && sawH)
      allText = true;
    else
      splitAt = d;
  }
  block->countG = block->countH = block->countPassG = block->countB = 0;
  block->massG = block->massB = 0;
  bool changed = false;
  for (int32_t i = 0; i < n;) {
    if (!IsLineHead(t[i])) {
      ++i;
      continue;
    }
    int32_t next = i + 1;
    const int32_t h = LineHeight(t, n, i, &next);
    char letter;
    // The last case is a wide cluster with nothing above it. Its outer heights are judged
    // together, so all line heads receive the same letter.
    if (allText)
      letter = 'G';
    else if (splitAt >= 0)
      letter = h > splitAt ? 'H' : 'G';
    else
      letter = (low + d < 2 * e.twoHeightLimit || (lines > 3 && low + d < e.largeLimit)) ? 'G' : 'H';
    changed = changed || letter != t[i].letter;
    t[i].letter = letter;
    if (letter == 'G')
      ++block->countG;
    else
      ++block->countH;
    i = next;
  }
  CollectLineStatistics(block, firstOut, lastOut, startValue, endValue);
  return changed;
}

// A line runs from an entry of kind 0 to the next marked entry, so marks must be set first;
// without one it would run to the end of the table. The mean is taken only for two or more lines,
// which also keeps a count of zero from becoming a divisor.
void ComputeLineHeights(kwLayoutBlock* block) {
  PeakTable& z = Zone();
  const ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  block->textHeight = 0;
  block->heightH = 0;
  block->firstH = -1;
  int64_t textSum = 0, tallSum = 0;
  for (int32_t i = 0; i < n;) {
    if (t[i].kind != 0) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j < n - 1 && !t[j].mark) ++j;
    const int32_t height = t[j].bodyEnd - t[i].bodyStart + 1;
    if (t[i].letter == 'H') {
      tallSum += height;
      if (block->firstH < 0) block->firstH = t[i].bodyStart;
    } else {
      textSum += height;
    }
    i = j + 1;
  }
  block->textHeight = Sat16(block->countG >= 2 ? RoundDiv(textSum, block->countG) : textSum);
  block->heightH = Sat16(block->countH >= 2 ? RoundDiv(tallSum, block->countH) : tallSum);
}

void CollectLineStatistics(kwLayoutBlock* block, int16_t* firstLine, int16_t* lastLineEnd, int16_t* firstStartValue,
                           int16_t* lastEndValue) {
  const RegionEngineState& e = RegionEngine();
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  const int32_t n = z.count;
  *firstLine = *lastLineEnd = *firstStartValue = *lastEndValue = -1;
  if (n <= 0) {
    block->countG = block->countH = block->countPassG = block->countB = 0;
    block->massG = block->massB = 0;
    ComputeLineHeights(block);
    return;
  }
  const int64_t along = block->length;
  const int64_t bound = std::max(e.graphicsDensityLimit, e.veryDarkLimit);
  // Dense bands.
  for (int32_t i = 0; i < n; ++i) {
    ProfilePeak& p = t[i];
    // A band darker than both limits, higher than typical text and thinner than a quarter of the
    // block's length, gets kind 8 on the head of its group.
    if (p.kind == 2 && 4 * p.bodyWidth < along && p.bodyWidth > e.typicalTextHeight && p.fill > bound) {
      t[std::min<int32_t>(std::max<int32_t>(p.groupFirst, 0), i)].kind = 8;
    } else if (p.letter == 'H' && p.kind == 0) {
      const int32_t last = GroupEnd(t, n, i);
      const int64_t height = t[last].bodyEnd - p.bodyStart + 1;
      int64_t walk = 0;
      for (int32_t j = i; j <= last; ++j) walk += t[j].walkArea;
      // The ink of the whole group as a percentage of its area; the height is checked to be
      // positive before the division.
      if (2 * height < along && along * height > 0 && walk * 100 / (along * height) > bound) p.kind = 8;
    }
  }
  if (t[0].kind == 8 && GroupEnd(t, n, 0) == n - 1) {
    // The block is one tall line.
    block->countH = 1;
    block->countG = 0;
    block->heightH = t[0].bodyWidth;
    block->firstH = t[0].bodyStart;
    t[0].letter = 'H';
    t[0].kind = 0;
    t[0].mark = 1;
    block->countB = 0;
    block->countPassG = 1;
    block->massG = t[0].walkArea;
    block->headGroupFlag = 1;
    ComputeLineHeights(block);
    return;
  }
  // A head whose following entry ended up broad has lost its line, so it becomes broad as well.
  for (int32_t i = 0; i + 1 < n; ++i)
    if (t[i].openBefore && !t[i].openAfter && t[i].letter == 'G' && t[i + 1].letter == 'B') {
      t[i].letter = 'B';
      t[i].kind = 2;
    }
  // Marks and counts are rebuilt from nothing, which lets this routine run repeatedly on the same
  // table.
  for (int32_t i = 0; i < n; ++i) t[i].mark = 0;
  block->countG = block->countH = block->countB = 0;
  block->massG = block->massB = 0;
  for (int32_t i = 0; i < n;) {
    const int32_t last = GroupEnd(t, n, i);
    const ProfilePeak& head = t[i];
    const bool qualifies = head.letter == 'H' || (head.letter == 'G' && head.kind != 12) || head.letter == 'P';
    for (int32_t j = i; j <= last; ++j) {
      if (!qualifies || t[j].letter == 'B') {
        ++block->countB;
        block->massB += t[j].walkArea;
        continue;
      }
      // The 'P' entries that follow belong to the same line: their ink is added, and the last of
      // them takes the mark.
      int32_t k = j;
      int64_t walk = t[j].walkArea;
      while (k + 1 <= last && t[k + 1].letter == 'P') walk += t[++k].walkArea;
      t[k].mark = 1;
      block->massG = static_cast<int32_t>(std::min<int64_t>(block->massG + walk, INT32_MAX));
      if (t[j].letter == 'H') {
        ++block->countH;
      } else {
        ++block->countG;
        // Both line outputs hold the index of a line's last entry, while the start value comes
        // from its first. Tall lines do not enter into them.
        if (*firstLine < 0) {
          *firstLine = static_cast<int16_t>(k);
          *firstStartValue = t[j].startValue;
        }
        *lastLineEnd = static_cast<int16_t>(k);
        *lastEndValue = t[k].fallEndValue;
      }
      j = k;
    }
    i = last + 1;
  }
  block->countPassG = Sat16(block->countG + block->countH);
  ComputeLineHeights(block);
}

int32_t SetBlockLineKind(kwLayoutBlock* block, bool subtract) {
  const RegionEngineState& e = RegionEngine();
  ProfilePeak* t = block->lines ? block->lines : e.zonePeaks.entries;
  const int32_t n = block->lines ? block->lineCount : e.zonePeaks.count;
  block->lineClass = 1;
  int32_t widest = 0, openObjects = 0, objects = 0;
  // Kept because the loop lowers countB for open objects; the later test compares the objects with
  // the broad entries there were before.
  const int16_t broadBefore = block->countB;
  for (int32_t i = 0; i < n; ++i) {
    if (t[i].kind != 11 && t[i].kind != 12) continue;
    ++objects;
    widest = std::max<int32_t>(widest, t[i].bodyWidth);
    const bool open = t[i].openBefore && t[i].openAfter;
    if (open) ++openObjects;
    if (subtract) {
      block->massB -= t[i].walkArea;
      block->massG += t[i].walkArea;
      if (open) --block->countB;
    }
  }
  // An empty table also ends here: no objects equal no entries and widest is 0, which gives kind
  // 8.
  if (objects == n) {
    if (n == 1 || e.typicalTextHeight >= widest) block->lineClass = 8;
    return 0;
  }
  if (8 * int64_t{block->massG} < block->massB) return 0;
  const int32_t lines = block->countG + block->countH;
  // Broad ink is weighed against the lines only when broad entries outnumber them and are not all
  // accounted for by objects.
  const bool needsArea = lines > 0 && block->countB > 0 && openObjects != broadBefore && lines < block->countB;
  if (lines > 0 && (!needsArea || 8 * int64_t{block->massB} < block->massG) && (block->countG > 0 || block->countH > 1)) {
    block->lineClass = block->countG > 0 ? 3 : 4;
    return 1;
  }
  if (block->countH == 1 && block->countG == 0) {
    if (n == 1 || (block->countB <= 2 && block->thickness < 2 * block->heightH)) {
      block->lineClass = 4;
      if (n > 0 && (t[n - 1].kind == 11 || t[n - 1].kind == 12)) block->lineClass = 9;
    }
    return 1;
  }
  if (lines > 0 && block->countH >= 2) {
    block->lineClass = 4;
    return 1;
  }
  return 0;
}

// Reads two broad peaks as the upper and lower part of one line, if the block is long and thin and
// the gap measurement finds exactly one run.
void SplitTwoPeakLine(kwLayoutBlock* block, int16_t gapLevel) {
  const RegionEngineState& e = RegionEngine();
  PeakTable& z = Zone();
  ProfilePeak* t = z.entries;
  if (z.count != 2 || t[0].kind != 2 || t[1].kind != 2) return;
  if (block->thickness > e.largeLimit || block->length < 4 * block->thickness) return;
  int16_t runs = 0, mean = 0;
  MeanShortRunWidth(gapLevel, &runs, &mean);
  if (runs != 1) return;
  t[0].kind = 0;
  t[0].letter = 3 * e.typicalTextHeight < 2 * block->thickness ? 'H' : 'G';
  t[1].kind = 2;
  t[1].letter = 'P';
  t[0].mark = 0;
  t[1].mark = 1;
  ComputeLineHeights(block);
  // The ink has to move before SetBlockLineKind, which gives up when broad ink exceeds eight times
  // the line ink.
  block->massG += block->massB;
  block->massB = 0;
  if (t[0].letter == 'H') {
    block->countH = 1;
    block->countG = 0;
  } else {
    block->countG = 1;
    block->countH = 0;
    block->countPassG = 1;
    block->countB = 0;
  }
  LineAnalysis().regular = static_cast<char>(SetBlockLineKind(block, false) & 0xff);
}
