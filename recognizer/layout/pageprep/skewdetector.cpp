/*
 * Finds how far text lines slant on a reduced page raster and records their heights and density in
 * that raster's statistics. Measure boxes the ink, then Analyse runs SearchDirection across the
 * page and, when that result is missing or weak, down it. A search tries rising strip counts; for
 * each one CountLinesInStrips and MatchStrips both draw on FindStripLines, and IsBetterResult
 * decides whether the pass replaces the best so far. The passes share the profile, the line
 * tables, the counters and candidate, so a result has to be copied out before the next search
 * starts.
 */
#include "recognizer/layout/pageprep/skewdetector.h"

#include <cstring>

namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// a * b / c rounded to the nearest whole number as (2ab + c) / (2c), c > 0.
int64_t RoundedMulDiv(int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); }

// The nine line statistics by index.
enum : int32_t {
  kMinHeight = 0,
  kMaxHeight = 1,
  kTypicalHeight = 2,
  kHeightLimit3 = 3,
  kHeightLimit4 = 4,
  kHeightLimit5 = 5,
  kHeightLimit6 = 6,
  kHeightLimit7 = 7,
  kLineDensity = 8,
};

}  // namespace

kwSkewDetector::kwSkewDetector(kwPageRaster* pageRaster) : raster(pageRaster) {
  if (!raster) {
    status = RecordError(kStatusWrongObject);
    return;
  }
  profile = new (PoolGlobals().ksPool) kwProjProfile(raster);
  if (!profile || profile->status != kStatusOk) {
    PoolDelete(profile);
    profile = nullptr;
    status = RecordError(kStatusNoMemory);
    return;
  }
  status = AllocateTables();
}

kwSkewDetector::~kwSkewDetector() {
  FreeTables();
  PoolDelete(profile);
}

Status kwSkewDetector::AllocateTables() {
  // Caps the lines kept per strip; a reduced resolution of 75 gives 14 * 75 = 1050. The line
  // tables need two entries for each, a start and an end.
  capacity = static_cast<int16_t>(14 * Max(raster->reducedXResolution, raster->reducedYResolution));
  if (capacity <= 0) capacity = 1;
  Pool* pool = PoolGlobals().ksPool;
  const size_t n = static_cast<size_t>(capacity);
  previousLines = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * 2 * n, 0, pool));
  currentLines = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * 2 * n, 0, pool));
  previousAreas = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * n, 0, pool));
  previousInks = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * n, 0, pool));
  currentAreas = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * n, 0, pool));
  currentInks = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * n, 0, pool));
  if (!previousLines || !currentLines || !previousAreas || !previousInks || !currentAreas || !currentInks) {
    FreeTables();
    return RecordError(kStatusNoMemory);
  }
  return kStatusOk;
}

void kwSkewDetector::FreeTables() {
  PoolFree(previousLines);
  PoolFree(currentLines);
  PoolFree(previousAreas);
  PoolFree(previousInks);
  PoolFree(currentAreas);
  PoolFree(currentInks);
  // The null pointers matter beyond cleanup: Measure tests previousLines to learn whether the
  // tables must be allocated again.
  previousLines = currentLines = nullptr;
  previousAreas = previousInks = currentAreas = currentInks = nullptr;
}

Status kwSkewDetector::Measure(int32_t) {
  if (!raster || !profile) return status != kStatusOk ? status : RecordError(kStatusWrongObject);
  // An earlier page with nothing to measure has freed the tables, and the detector can still be
  // used for another measurement.
  if (!previousLines) {
    Status s = AllocateTables();
    if (s != kStatusOk) return s;
  }
  Status s = FindContentBox();
  if (s != kStatusOk) {
    FreeTables();
    return s;
  }
  int32_t isVertical = 0;
  s = Analyse(&isVertical);
  if (s != kStatusOk) return s;
  // Lines that match too poorly are no error: the status is still kStatusOK and valid is false, so
  // a caller has to look at both.
  slope = vertical ? verticalSlope : horizontal;
  valid = vertical ? verticalValid : horizontalValid;
  // The run positive, the sign of the slope kept.
  const int32_t r = slope.run, u = slope.rise;
  // Only the relative sign counts, so -100 over 3 and 100 over -3 both come out as run 100, rise
  // -3.
  const bool sameSign = (r > 0 && u > 0) || (r < 0 && u < 0);
  slope.run = static_cast<int16_t>(Abs(r));
  slope.rise = static_cast<int16_t>(sameSign ? Abs(u) : -Abs(u));
  return kStatusOk;
}

Status kwSkewDetector::FindContentBox() {
  // The rectangle takes top, bottom, left, right, all inclusive, which is why extents are computed
  // with + 1 further on.
  kwRect box(0, static_cast<int16_t>(raster->cellRows - 1), 0, static_cast<int16_t>(raster->cellColumns - 1));
  int16_t first = 0;
  // Rows are trimmed before columns, so the column profile covers only the rows that hold content.
  // Sums of 0 or 1 at the borders count as blank, which keeps lone specks from stretching the box.
  profile->Compute(box, kRowProfile, &first);
  const int32_t rows = profile->count;
  int32_t top = 0;
  while (top < rows && profile->raw[top] <= 1) ++top;
  if (top >= rows) return RecordError(kStatusNothingToMeasure);
  int32_t bottom = rows - 1;
  while (bottom > 0 && profile->raw[bottom] <= 1) --bottom;
  // Profile indexes start at 0, so first is added to get back to raster cells.
  box.top = static_cast<int16_t>(first + top);
  box.bottom = static_cast<int16_t>(first + bottom);
  profile->Compute(box, kColumnProfile, &first);
  const int32_t columns = profile->count;
  int32_t left = 0;
  while (left < columns && profile->raw[left] <= 1) ++left;
  // Rows of scattered single levels: no column holds enough ink.
  if (left >= columns) return RecordError(kStatusNothingToMeasure);
  int32_t right = columns - 1;
  while (right > 0 && profile->raw[right] <= 1) --right;
  box.left = static_cast<int16_t>(first + left);
  box.right = static_cast<int16_t>(first + right);
  contentBox = box;
  return kStatusOk;
}

Status kwSkewDetector::Analyse(int32_t* verticalOut) {
  // Results of an earlier measurement are cleared, and the default statistics are set before any
  // search because SearchDirection takes its height limit from them.
  bestStripWidths[0] = bestStripWidths[1] = 0;
  bestDensities[0] = bestDensities[1] = chosenDensity = 0;
  vertical = 0;
  candidate = horizontal = verticalSlope = reference = kwSlope{};
  horizontalValid = verticalValid = false;
  SetDefaultLineStatistics();

  const int64_t w = contentBox.right - contentBox.left + 1, h = contentBox.bottom - contentBox.top + 1;
  const int64_t area = w * h;
  const int64_t ink = raster->CountInRect(contentBox.left, contentBox.top, contentBox.right, contentBox.bottom);
  // Nearly blank and nearly solid boxes are both turned away, since neither has lines to tell
  // apart. Solid means more than 99 percent of 7 units per cell: with 1000 cells, 6930 units still
  // pass and 6931 do not.
  if (ink < 10 || 100 * (7 * area - ink) < 7 * area) {
    FreeTables();
    return RecordError(kStatusNothingToMeasure);
  }

  int16_t stripWidth = 0;
  int32_t piecesH = 0, perStripH = 0, scoreH = 0;
  SearchDirection(kAcrossLines, &stripWidth, &piecesH, &perStripH, &scoreH);
  // A score from 26 to 49 is accepted only for a slope flatter than 1 in 30: rise 20 over run 1200
  // passes, as 30 * 20 = 600 is below 1200, while rise 40 fails.
  horizontalValid = piecesH > 1 && (scoreH >= kSkewScoreLimit ||
                                    (scoreH > kSkewWeakScore && 30 * Abs(candidate.rise) < candidate.run));
  horizontal = horizontalValid ? candidate : kwSlope{};

  // A page on its side shows faint rows across its lines, which pass as
  // horizontal lines only by the weak score: such a page is searched for
  // vertical lines too, and they win when they score twice as high, or half
  // as high again over horizontal lines of the weak score.
  const bool weakHorizontal = horizontalValid && scoreH < kSkewScoreLimit;
  int32_t piecesV = 0, perStripV = 0, scoreV = 0;
  if ((!horizontalValid || weakHorizontal) && w > 2 * int64_t{raster->reducedXResolution} &&
      h > 2 * int64_t{raster->reducedYResolution}) {
    // The second search overwrites candidate, so the horizontal slope is kept here in case the
    // vertical lines lose.
    const kwSlope across = candidate;
    SearchDirection(kDownLines, &stripWidth, &piecesV, &perStripV, &scoreV);
    verticalValid = piecesV > 1 && scoreV >= kSkewScoreLimit;
    verticalSlope = verticalValid ? candidate : kwSlope{};
    // Winning needs more than the limit itself, so a vertical score of exactly 50 is valid but
    // does not turn the page. If the horizontal search matched nothing, scoreH is still the
    // negative kNoScore and the ratio test holds for every valid vertical score.
    if (verticalValid && scoreV > kSkewScoreLimit && VerticalLinesWin(scoreV, scoreH, weakHorizontal)) {
      vertical = 1;
      // The rows across the lines were no lines.
      horizontalValid = false;
    } else {
      verticalValid = false;
      if (weakHorizontal) candidate = across;
    }
  }
  *verticalOut = vertical;

  const int16_t chosen = vertical ? kDownLines : kAcrossLines;
  chosenDensity = bestDensities[chosen];
  raster->statistics.lines[kLineDensity] = static_cast<int16_t>(chosenDensity);
  // The height table belongs to the best pass of the chosen direction. A direction without matches
  // passes 0 pieces, and the defaults are then set again.
  SetLineStatistics(vertical ? piecesV : piecesH, DirectionTable(chosen));
  return kStatusOk;
}

void kwSkewDetector::StripCountRange(int32_t e, int32_t* least, int32_t* most) const {
  // Four strips are the usual least, fewer when that would make them narrower than
  // minimumStripWidth, but at least two, as one strip has no neighbour. With the default widths,
  // 600 cells give 4 to 48 strips (600 / 12 = 50, cut to a multiple of 4), and 80 cells give 3 to
  // 4.
  int32_t lo = e / 4 < minimumStripWidth ? e / minimumStripWidth : 4;
  lo = Max(lo, 2);
  int32_t hi = Max(e / stripDivisor, lo);
  if (hi > 4) hi = hi / 4 * 4;
  hi = Max(hi, lo);
  *least = lo;
  *most = hi;
}

int16_t* kwSkewDetector::DirectionTable(int16_t direction) const {
  return direction == kAcrossLines ? raster->horizontalHeights : raster->verticalHeights;
}

kwRect kwSkewDetector::StripRect(int16_t direction, int32_t low, int32_t high) const {
  if (direction == kAcrossLines)
    return kwRect(contentBox.top, contentBox.bottom, static_cast<int16_t>(low), static_cast<int16_t>(high));
  return kwRect(static_cast<int16_t>(low), static_cast<int16_t>(high), contentBox.left, contentBox.right);
}

// Tries strip counts from least to most and leaves the best pass's slope in candidate, scaled to
// the page. When no pass pairs a line, the score stays kNoScore, the pieces stay 0 and the slope
// is flat.
void kwSkewDetector::SearchDirection(int16_t direction, int16_t* stripWidthOut, int32_t* linePiecesOut,
                                     int32_t* linesPerStripOut, int32_t* scoreOut) {
  int32_t bestScore = kNoScore, bestPerStrip = kNoScore;
  int32_t bestWidth = 0, bestPieces = 0, bestDensity = 0;
  int64_t bestRun = 1, bestRise = 0;
  bool widened = false;

  const bool across = direction == kAcrossLines;
  const int32_t extent = across ? contentBox.right - contentBox.left + 1 : contentBox.bottom - contentBox.top + 1;
  int32_t least = 0, most = 0;
  StripCountRange(extent, &least, &most);
  // The cap of 100 matches the highest index that MatchLines counts in the height table.
  const int32_t maxHeight = Min(raster->statistics.lines[kHeightLimit6], 100);
  kwRasterStatistics& stats = raster->statistics;

  int32_t n = least, previous = -1;
  bool firstPass = true;
  // Each step is clamped to most, so at the last count n repeats itself and the second condition
  // ends the loop.
  while (n <= most && n != previous) {
    previous = n;
    // MatchLines adds to heights, so every pass has to start from zero or it would inherit the
    // lines of the pass before.
    std::memset(stats.heights, 0, sizeof stats.heights);
    std::memset(stats.firstCounts, 0, sizeof stats.firstCounts);
    std::memset(stats.secondCounts, 0, sizeof stats.secondCounts);
    emptyWeight = 0;
    // The width is rounded up so that the strips cover the whole extent, which can leave the last
    // ones short or past the end. For 600 cells in 48 strips the width is 13: strip 46 starts at
    // 598 with two cells left, and strip 47 would start at 611.
    const int32_t w = (extent + n - 1) / n;
    int32_t total = 0, perStrip = 0;
    CountLinesInStrips(direction, n, w, &total, &perStrip);
    const bool wasFirst = firstPass;
    firstPass = false;
    if (total == 0) {
      // Nothing at the least count: straight to the most.
      if (wasFirst) {
        n = most;
        continue;
      }
      break;
    }
    kwStripMatch match;
    MatchStrips(direction, n, w, 1, maxHeight, &match);
    if (match.pairs == 0) {
      // Strips too wide for the slant blur their lines together, so the count doubles instead of
      // growing by 4. At most strips the value repeats and the loop ends.
      n = Min(2 * n, most);
      continue;
    }
    const int32_t next = Min(n + 4, most);
    // Every pair adds both its start shift and its end shift to offsets, hence the factor 2 in the
    // run. Ten pairs that each shift by one cell over strips 25 wide give rise 20 over run 500, or
    // 1 in 25.
    const int64_t passRun = 2 * int64_t{match.pairs} * w, passRise = match.offsets;
    const int32_t percent = tried > 0 ? static_cast<int32_t>(100 * int64_t{matched} / tried) : 0;
    const int32_t density = match.areas > 0 ? static_cast<int32_t>(100 * int64_t{match.inks} / match.areas) : 0;
    if (IsBetterResult(direction, bestScore, percent)) {
      bestScore = percent;
      bestRun = passRun;
      bestRise = passRise;
      bestWidth = w;
      bestPerStrip = perStrip;
      bestPieces = 2 * match.pairs;
      bestDensity = density;
      // The heights are saved along with the score because IsBetterResult compares later passes
      // against this table and SetLineStatistics reads it at the end.
      std::memcpy(DirectionTable(direction), stats.heights, sizeof stats.heights);
    }
    n = next;
    // Once: a steep skew at the most strips is searched again with twice as many.
    if (!widened && previous == most && percent > kWideningScore && 18000 * Abs64(bestRise) > 314 * bestRun) {
      widened = true;
      // n is set before most changes: with most at 4 the extra passes use 8 and then 9 strips. The
      // slope test asks for more than 314 / 18000, about 0.0174, which is the tangent of one
      // degree.
      n = 2 * most;
      most = 2 * most + 1;
    }
  }

  *stripWidthOut = static_cast<int16_t>(bestWidth);
  *linePiecesOut = bestPieces;
  *linesPerStripOut = bestPerStrip;
  *scoreOut = bestScore;
  bestStripWidths[direction] = static_cast<int16_t>(bestWidth);
  bestLineCounts[direction] = bestPieces;

  // The slope in pixels over the page's width (or height).
  const int64_t s = across ? raster->width : raster->height;
  const int64_t r = Abs64(bestRun), u = Abs64(bestRise);
  int64_t first, second;
  // The longer leg gets the full page size and the other is scaled to it, so neither exceeds that
  // size. Run 500 and rise 20 on a page 2400 wide become 2400 and 96.
  if (u < r) {
    first = s;
    second = RoundedMulDiv(s, u, r);
  } else {
    first = RoundedMulDiv(s, r, u);
    second = s;
  }
  if ((bestRun < 0) != (bestRise < 0) && bestRise != 0) second = -second;
  candidate.run = static_cast<int16_t>(first);
  candidate.rise = static_cast<int16_t>(second);
  bestDensities[direction] = bestDensity;
}

// Inner strips weigh double because each has two neighbours to be matched with, the outer two only
// one. perStrip is in tenths: four strips of 5 lines give t = 5 + 10 + 10 + 5 = 30 and a divisor
// of 6, so 300 / 6 = 50.
void kwSkewDetector::CountLinesInStrips(int16_t direction, int32_t strips, int32_t width, int32_t* total,
                                        int32_t* perStrip) {
  const bool across = direction == kAcrossLines;
  const int32_t start = across ? contentBox.left : contentBox.top;
  const int32_t end = across ? contentBox.right : contentBox.bottom;
  int32_t t = 0;
  for (int32_t i = 0; i < strips; ++i) {
    const int32_t low = start + i * width;
    const int32_t high = Min(low + width - 1, end);
    int32_t lines = 0;
    bool empty = true;
    if (low <= end) {
      FindStripLines(currentLines, currentAreas, currentInks, low, high, direction, &lines);
      // maxValue belongs to the profile that FindStripLines has just computed, so it must be read
      // before the next strip. A strip past the end of the box counts as empty and drops out of
      // the divisor.
      empty = profile->maxValue == 0;
    }
    const bool edge = i == 0 || i == strips - 1;
    if (empty) emptyWeight += edge ? 1 : 2;
    t += edge ? lines : 2 * lines;
  }
  *total = t;
  const int32_t divisor = 2 * strips - 2 - emptyWeight;
  *perStrip = divisor > 0 ? 10 * t / divisor : 0;
}

Status kwSkewDetector::FindStripLines(int16_t* lines, int32_t* areas, int32_t* inks, int32_t low, int32_t high,
                                      int16_t direction, int32_t* count) {
  *count = 0;
  if (!lines || !areas || !inks || !profile) return RecordError(kStatusWrongObject);
  // Every strip spans the whole content box across its direction, which makes line positions of
  // different strips comparable in MatchLines.
  stripRect = StripRect(direction, low, high);
  int16_t first = 0;
  profile->Compute(stripRect, direction == kAcrossLines ? kRowProfile : kColumnProfile, &first);
  const int16_t n = profile->count;
  const int16_t* v = profile->work;
  if (n <= 0 || !v) return kStatusOk;
  const int64_t across = high - low + 1;
  int32_t k = 0;
  int16_t position = 0;
  while (position < n && k < capacity) {
    const int16_t from = position;
    int32_t area = 0;
    int16_t start = 0, top = 0, end = 0;
    // The profile has zeros after its end: a walk may step onto the first of them.
    kwProjProfile::MeasurePeak(v, n, &position, &area, &start, &top, &end);
    if (end >= n) break;
    // The mean level of the peak serves as the threshold for trimming its faint flanks at both
    // ends.
    const int32_t g = end > start ? area / (end - start + 1) : area;
    const int16_t level = static_cast<int16_t>(Min(g, INT16_MAX));
    const int16_t topValue = v[top];
    const int16_t lineStart = static_cast<int16_t>(Max(start, FindProfileStart(top, v, topValue, level)));
    // FindProfileEnd gets a pointer, so it is given a copy and top remains good for the backward
    // scan below.
    int16_t walk = top;
    int16_t lineEnd = FindProfileEnd(&walk, v, topValue, static_cast<int16_t>(n - 1), level);
    // A line that runs on into a flat stretch past its peak ends at the last
    // position above that stretch.
    if (lineEnd >= end && end < n - 1 && v[end + 1] == v[end]) {
      // With values 2 6 9 6 3 3 3, top at 2 and end at 4, the scan steps back over the 3 and the
      // line ends at position 3.
      for (int32_t j = end; j >= top; --j)
        if (v[j] > v[end]) {
          lineEnd = static_cast<int16_t>(j);
          break;
        }
    }
    lines[2 * k] = lineStart;
    lines[2 * k + 1] = lineEnd;
    const int64_t boxArea = (int64_t{lineEnd} - lineStart + 1) * across;
    const int64_t density = boxArea > 0 ? 100 * int64_t{area} / boxArea : 0;
    // A line of unusual density keeps its place in the tables and can still be matched; its zeros
    // only keep it out of the density sums. Ink 700 in a box of 250 cells has density 280 and is
    // counted.
    if (density >= kLineDensityLow && density <= kLineDensityHigh) {
      areas[k] = static_cast<int32_t>(boxArea);
      inks[k] = area;
    } else {
      areas[k] = inks[k] = 0;
    }
    ++k;
    // A peak that does not move the position on would otherwise repeat until the tables were full.
    if (position <= from) break;
  }
  *count = k;
  return kStatusOk;
}

// Walks the strips in order and compares each with the one before, so two sets of tables are
// enough.
void kwSkewDetector::MatchStrips(int16_t direction, int32_t strips, int32_t width, int32_t minHeight,
                                 int32_t maxHeight, kwStripMatch* match) {
  tried = matched = 0;
  *match = kwStripMatch{};
  const int32_t start = direction == kAcrossLines ? contentBox.left : contentBox.top;
  const int32_t end = direction == kAcrossLines ? contentBox.right : contentBox.bottom;
  auto lines = [&](int32_t i, int16_t* l, int32_t* a, int32_t* k) {
    const int32_t low = start + i * width;
    int32_t count = 0;
    if (low <= end) FindStripLines(l, a, k, low, Min(low + width - 1, end), direction, &count);
    return count;
  };
  int32_t previousCount = lines(0, previousLines, previousAreas, previousInks);
  for (int32_t i = 1; i < strips; ++i) {
    const int32_t currentCount = lines(i, currentLines, currentAreas, currentInks);
    MatchLines(i - 1, strips, previousCount, currentCount, minHeight, maxHeight, match);
    // The current strip is the previous one of the next.
    int16_t* l = previousLines;
    // Swapping pointers keeps the lines just found without copying them; the next call overwrites
    // the older set. All three kinds of table must swap together, as they share one index per
    // line.
    previousLines = currentLines;
    currentLines = l;
    int32_t* a = previousAreas;
    previousAreas = currentAreas;
    currentAreas = a;
    int32_t* k = previousInks;
    previousInks = currentInks;
    currentInks = k;
    previousCount = currentCount;
  }
}

// Walks two lists of lines, both ordered by position, and pairs lines that overlap well. Every
// round of the main loop moves at least one index on, so it ends when either list runs out.
void kwSkewDetector::MatchLines(int32_t previousStrip, int32_t strips, int32_t np, int32_t nc, int32_t minHeight,
                                int32_t maxHeight, kwStripMatch* match) {
  auto pStart = [&](int32_t a) { return int32_t{previousLines[2 * a]}; };
  auto pEnd = [&](int32_t a) { return int32_t{previousLines[2 * a + 1]}; };
  auto cStart = [&](int32_t b) { return int32_t{currentLines[2 * b]}; };
  auto cEnd = [&](int32_t b) { return int32_t{currentLines[2 * b + 1]}; };
  int32_t a = 0, b = 0;
  // Lines that end before the other strip's first line begins have no partner.
  while (a < np && b < nc) {
    if (cEnd(b) < pStart(a))
      ++b;
    else if (pEnd(a) < cStart(b))
      ++a;
    else
      break;
  }
  // Lines of an inner strip are seen twice, once as current and once as previous. The outer strips
  // are seen once, so weight 2 gives all strips the same say in the height table.
  const int32_t previousWeight = previousStrip == 0 ? 2 : 1;
  const int32_t currentWeight = previousStrip + 1 == strips - 1 ? 2 : 1;
  int16_t* heights = raster->statistics.heights;
  while (a < np && b < nc) {
    // m counts the current lines that begin no later than line a ends, and k the previous lines
    // that begin no later than line b ends. k is left at 0 once m exceeds 1, since the step is
    // then already decided.
    int32_t m = 0;
    while (b + m < nc && cStart(b + m) <= pEnd(a)) ++m;
    int32_t k = 0;
    if (m <= 1)
      while (a + k < np && pStart(a + k) <= cEnd(b)) ++k;
    // Counted even when the two lines turn out not to overlap, so lines without a partner lower
    // the percentage that SearchDirection uses as score.
    ++tried;
    if (m <= 2 && k <= 2) {
      const int32_t hp = pEnd(a) - pStart(a) + 1, hc = cEnd(b) - cStart(b) + 1;
      const int32_t overlap = Min(pEnd(a), cEnd(b)) - Max(pStart(a), cStart(b)) + 1;
      if (hp >= minHeight && hp <= maxHeight && hc >= minHeight && hc <= maxHeight &&
          overlap >= (Max(hp, hc) + 1) / 2) {
        ++matched;
        ++match->pairs;
        // Previous 10 to 19 and current 12 to 23 overlap by 8 cells, and the taller height of 12
        // needs 6, so they pair and add 2 + 4 = 6, twice the mean shift of 3.
        match->offsets += (cStart(b) - pStart(a)) + (cEnd(b) - pEnd(a));
        match->areas += previousAreas[a] + currentAreas[b];
        match->inks += previousInks[a] + currentInks[b];
        if (hp <= 100) heights[hp] = static_cast<int16_t>(heights[hp] + previousWeight);
        if (hc <= 100) heights[hc] = static_cast<int16_t>(heights[hc] + currentWeight);
      }
    }
    if (m == 0) {
      // The previous line lies wholly above the current one.
      ++a;
    } else if (m == 1 && k == 0) {
      // The current line lies wholly above the previous one.
      ++b;
    } else if (m == 1 && k == 1) {
      ++a;
      ++b;
    } else if (m == 1) {
      // The current line reaches several previous lines, so it stays to be tried against the next
      // one.
      ++a;
    } else {
      // The previous line reaches several current lines and stays for the next of them.
      ++b;
    }
  }
}

// Gives the mean deviation from the mean height as a percentage of that mean, in tenths of a cell
// to keep precision in whole numbers. Two lines of height 8 and two of 12 have mean 100 and
// deviation 20, so the result is 20; an empty table gives 0.
int64_t kwSkewDetector::RelativeSpread(const int16_t* counts) {
  int64_t total = 0, sum = 0;
  for (int32_t h = 0; h < kRasterTableEntries; ++h) {
    total += counts[h];
    sum += 10 * int64_t{h} * counts[h];
  }
  const int64_t mean = total > 1 ? sum / total : sum;
  int64_t spread = 0;
  for (int32_t h = 0; h < kRasterTableEntries; ++h) spread += counts[h] * Abs64(mean - 10 * int64_t{h});
  if (total > 1) spread /= total;
  return mean > 1 ? 100 * spread / mean : 0;
}

bool kwSkewDetector::VerticalLinesWin(int32_t scoreV, int32_t scoreH, bool weakHorizontal) {
  return weakHorizontal ? kWeakVerticalFactor * scoreV >= kWeakVerticalRatio * scoreH
                        : kVerticalFactor * scoreV >= kVerticalRatio * scoreH;
}

bool kwSkewDetector::IsBetterResult(int16_t direction, int32_t best, int32_t current) const {
  // A pass that matches enough lines to give a valid skew always displaces
  // one that does not, and never the other way round, however even the poor
  // pass's line heights: small type at a steep skew pairs lines with their
  // neighbours in wide strips, a poor pass whose few heights all agree.
  const bool bestValid = best >= kSkewScoreLimit, currentValid = current >= kSkewScoreLimit;
  if (bestValid != currentValid) return currentValid;
  // The first pass with pairs is accepted here or one line earlier, because best is then negative.
  // The direction's table, not yet filled by this search, is therefore not weighed.
  if (10 * int64_t{best} < current) return true;
  const int64_t spreadBest = RelativeSpread(DirectionTable(direction));
  const int64_t spreadCurrent = RelativeSpread(raster->statistics.heights);
  // Score is weighed against unevenness of height, and the 5 keeps a spread of 0 from deciding
  // alone. A best of 60 with spread 20 loses to 55 with spread 10, as 55 * 25 = 1375 beats 60 * 15
  // = 900. On a tie the earlier pass stays.
  return current * (spreadBest + 5) > best * (spreadCurrent + 5);
}

void kwSkewDetector::SetDefaultLineStatistics() {
  int16_t* s = raster->statistics.lines;
  const int32_t c = raster->reducedYResolution;
  // All limits follow from the vertical resolution. For 75, h is 10, the heights run from 15 to 21
  // with 18 as typical, and limits 3 to 7 are 85, 14, 18, 37 and 112.
  const int32_t h = (20 * c + 72) / 144;
  defaultLineHeight = static_cast<int16_t>(h);
  s[kLineDensity] = 0;
  s[kMinHeight] = static_cast<int16_t>(Max(2 * h - 5, 1));
  s[kMaxHeight] = static_cast<int16_t>(2 * h + 1);
  s[kTypicalHeight] = static_cast<int16_t>((s[kMinHeight] + s[kMaxHeight] + 1) / 2);
  s[kHeightLimit3] = static_cast<int16_t>(s[kMinHeight] == 2 ? 10 : 5 * s[kMinHeight] + 10);
  s[kHeightLimit4] = static_cast<int16_t>((s[kMinHeight] + 1) * 7 / 8);
  s[kHeightLimit7] = static_cast<int16_t>(15 * c / 10);
  s[kHeightLimit6] = static_cast<int16_t>(c / 2);
  s[kHeightLimit5] = static_cast<int16_t>(c / 4);
}

// Replaces the default heights with measured ones where the counts allow it. The defaults must
// already be in place, because defaultLineHeight and limits 5 and 6 are read from them.
void kwSkewDetector::SetLineStatistics(int32_t linePieces, const int16_t* counts) {
  int64_t sum = 0;
  int32_t nonZero = 0;
  for (int32_t h = 0; h < 100; ++h)
    if (counts[h] > 0) {
      sum += counts[h];
      ++nonZero;
    }
  if (linePieces <= 0 || nonZero == 0) {
    SetDefaultLineStatistics();
    return;
  }
  // Heights counted at least a quarter of the mean count bound the band.
  const int64_t e = Max(static_cast<int32_t>((sum + 4 * nonZero - 1) / (4 * nonZero)), 1);
  int32_t g = -1, f = -1, p = 0;
  for (int32_t h = 0; h < 100; ++h) {
    if (counts[h] >= e) {
      if (g < 0) g = h;
      f = h;
    }
    // With >= the taller of two equally frequent heights becomes the peak.
    if (counts[h] >= counts[p]) p = h;
  }
  const int64_t hMean = f >= g && g >= 0 ? RoundedMulDiv(sum, 1, f - g + 1) : RoundedMulDiv(sum, 1, 100);
  const int64_t t = (counts[p] + hMean) / 2;

  // The main band: the first run of heights counted t or more times that
  // holds half the line pieces.
  int32_t o = 0, m = 0;
  bool seen = false;
  int64_t run = 0;
  for (int32_t h = 0; h < 100; ++h) {
    if (counts[h] >= t) {
      if (!seen) o = h;
      seen = true;
      m = h;
      run += counts[h];
    } else {
      if (run >= linePieces / 2 && run > 0) break;
      run = 0;
    }
  }

  if (!(hMean > 0 && f >= g && g > 0)) {
    SetDefaultLineStatistics();
    return;
  }
  int16_t* s = raster->statistics.lines;
  const int32_t defaultMin = Max(2 * defaultLineHeight - 5, 1);
  int32_t s0 = g;
  // The measured minimum is pulled halfway to the default: 9 against 15 gives 12. The maximum is
  // then raised to at least that, so the band cannot turn inside out.
  if (s0 != defaultMin) s0 = (s0 + defaultMin) / 2;
  const int32_t s1 = Max(f, s0);
  int32_t s2 = o == 0 || m == 0 ? (s0 + s1 + 1) / 2 : (m + o + 1) / 2;
  // The typical height is held inside the band; a value of 10 in a band from 12 to 12 becomes 12.
  s2 = Min(Max(s2, s0), s1);
  s[kMinHeight] = static_cast<int16_t>(s0);
  s[kMaxHeight] = static_cast<int16_t>(s1);
  s[kTypicalHeight] = static_cast<int16_t>(s2);
  s[kHeightLimit3] = static_cast<int16_t>(s0 == 2 ? 10 : 5 * s0 + 10);
  s[kHeightLimit4] = static_cast<int16_t>((s0 + 1) * 7 / 8);
  // Limits 5 and 6 can only grow, and each builds on the one before, so the order matters. A
  // typical height of 12 with defaults 18 and 37 gives 24, 48 and, for limit 7, 192.
  s[kHeightLimit5] = static_cast<int16_t>(Max(s[kHeightLimit5], 2 * s2));
  s[kHeightLimit6] = static_cast<int16_t>(Max(s[kHeightLimit6], 2 * s[kHeightLimit5]));
  s[kHeightLimit7] = static_cast<int16_t>(4 * s[kHeightLimit6]);
}
