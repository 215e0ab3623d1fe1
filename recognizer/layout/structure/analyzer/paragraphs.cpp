// Text regions cut into paragraphs by their lines' margins and gaps; a
// region left whole learns its alignment and first-line indent.
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/analyzer/logicalstructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/analyzer/psmake.h"
#include "recognizer/layout/structure/objects/region.h"

// Values must be sorted, because the most frequent one is found as the longest run of equal
// neighbours. If more than percentage percent lie within tolerance of it, it is returned with
// true; otherwise the mean is returned with false. With tolerance 5 and 75 percent, 100, 100, 103,
// 104, 200 gives 100, since 4 of 5 are near; without the 104 exactly 75 percent are near, which is
// not enough, and the mean 125 comes back.
bool DominantValue(const int16_t* v, int32_t n, int16_t tolerance, int16_t percentage, int16_t* out) {
  if (n <= 0) {
    *out = 0;
    return false;
  }
  int16_t mode = v[0];
  int32_t best = 0, run = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (v[i] == v[i - 1]) {
      ++run;
    } else {
      run = 0;
    }
    // Only a longer run replaces the current one, so the smallest value wins a tie, and v[0] wins
    // when no value repeats.
    if (run > best) {
      best = run;
      mode = v[i];
    }
  }
  int32_t within = 0, sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum += v[i];
    if (v[i] >= mode - tolerance && v[i] <= mode + tolerance) ++within;
  }
  if (within * 100 > n * percentage) {
    *out = mode;
    return true;
  }
  *out = static_cast<int16_t>(sum / n);
  return false;
}

namespace {

// A copy of each line's edges and measures, indexed like the region's child list. A child that is
// not a kwTextLine has -1 for its four measures.
struct LineFacts {
  int16_t top, bottom, left, right, cap, xh, ew, desc;
  int32_t words;
};

struct Means {
  int16_t cap = -1, xh = -1, ew = -1, desc = -1;
};

// Integer means of the positive values of lines first to last; none or 0 stored as -1.
Means MeansOf(const LineFacts* f, int32_t first, int32_t last) {
  int32_t sum[4] = {}, count[4] = {};
  for (int32_t i = first; i <= last; ++i) {
    const int16_t v[4] = {f[i].cap, f[i].xh, f[i].ew, f[i].desc};
    for (int k = 0; k < 4; ++k)
      if (v[k] > 0) {
        sum[k] += v[k];
        ++count[k];
      }
  }
  int16_t m[4];
  for (int k = 0; k < 4; ++k) {
    m[k] = static_cast<int16_t>(count[k] ? sum[k] / count[k] : 0);
    // The mean of positive integers is at least 1, so 0 occurs only where no line had the value.
    if (m[k] == 0) m[k] = -1;
  }
  return Means{m[0], m[1], m[2], m[3]};
}

// Ascending order is what DominantValue relies on.
void SortValues(int16_t* v, int32_t n) { StableMergeSort(v, n, [](int16_t a, int16_t b) { return a < b; }); }

// A new part of the region over lines first to last, its lines attached.
Status MakePart(kwRegion& region, kwBBOList& lines, const LineFacts* f, int32_t first, int32_t last, kwRegion** out) {
  // The part gets the union of its lines' boxes, and its area is the region's area cut down to
  // that box, so holes and steps in the region's outline are kept.
  kwRect box(f[first].top, f[first].bottom, f[first].left, f[first].right);
  for (int32_t i = first + 1; i <= last; ++i) box.Include(kwRect(f[i].top, f[i].bottom, f[i].left, f[i].right));
  kwRectSet area(4);
  Status st = region.GetArea() ? area.AssignUnion(*region.GetArea()) : area.AssignRect(box);
  if (st == kStatusOk) st = area.IntersectRect(box);
  if (st != kStatusOk) return kStatusNoMemory;
  kwRegion* part = nullptr;
  if (CreateRegion(&area, box, &region, &part, region.GetBitmap(), BBO_TEXT_REGION) != kStatusOk || !part)
    return kStatusNoMemory;
  // Lines are fetched by index while they are attached to the part, so both parts count on the
  // region's own list keeping its members and their order.
  for (int32_t i = first; i <= last; ++i) TheBlackboard().AddChild(lines.ItemAt(i), part);
  Means m = MeansOf(f, first, last);
  // The measures come from the part's own lines, not from the region, so the next round of
  // splitting works with limits that fit the remaining text.
  part->capHeight = m.cap;
  part->xHeight = m.xh;
  part->eWidth = m.ew;
  part->descender = m.desc;
  *out = part;
  return kStatusOk;
}

}  // namespace

// Cuts at the first break found, puts the upper part into kept and calls itself on the rest. A
// region that was cut is listed in replaced and not deleted here. On kStatusNoMemory both lists
// may already hold results of earlier cuts.
Status SplitAtParagraphBreaks(kwRegion& region, kwBBOList& kept, kwBBOList& replaced) {
  kwBBOList& lines = region.GetChildren();
  const int32_t n = lines.Count();
  if (n < 2) {
    kept.Add(region);
    return kStatusOk;
  }
  // Half an e width and half a cap height are the units of the limits below. Without a cap height
  // the whole x height stands in, and without either 150 is used.
  const int16_t halfEWidth = region.eWidth > 0 ? static_cast<int16_t>(region.eWidth >> 1) : 150;
  const int16_t halfCap = region.capHeight > 0 ? static_cast<int16_t>(region.capHeight >> 1)
                          : region.xHeight > 0 ? region.xHeight
                                               : 150;
  auto* facts = static_cast<LineFacts*>(PoolAlloc(sizeof(LineFacts) * static_cast<size_t>(n), 0, EnginePool()));
  // One block serves three arrays of n values each, which is enough because there are never more
  // entries than lines.
  auto* lefts = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n) * 3, 0, EnginePool()));
  if (!facts || !lefts) {
    if (facts) PoolFree(facts);
    if (lefts) PoolFree(lefts);
    return kStatusNoMemory;
  }
  int16_t* rights = lefts + n;
  int16_t* gaps = rights + n;
  int32_t shortLines = 0;
  for (int32_t i = 0; i < n; ++i) {
    kwBBO* l = lines.ItemAt(i);
    const kwRect& p = l->Position();
    auto* t = dynamic_cast<kwTextLine*>(l);
    facts[i] = LineFacts{p.top, p.bottom, p.left, p.right, t ? t->capHeight : int16_t{-1},
                         t ? t->xHeight : int16_t{-1}, t ? t->eWidth : int16_t{-1}, t ? t->descender : int16_t{-1},
                         l->GetChildren().Count()};
    if (facts[i].words < 5) ++shortLines;
  }
  // One entry per run of lines that overlap vertically by more than halfCap.
  int32_t entries = 0;
  int16_t runLeft = facts[0].left;
  bool inRun = false;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t g = facts[i].top - facts[i - 1].bottom;
    // With halfCap 10, a line starting 12 above the bottom of the one before gives -12 + 10 < 0
    // and continues the run. The entry then takes its left edge from the first line of the run and
    // its right edge from the last.
    if (g + halfCap < 0) {
      if (!inRun) runLeft = facts[i - 1].left;
      inRun = true;
      continue;
    }
    lefts[entries] = inRun ? runLeft : facts[i - 1].left;
    rights[entries] = facts[i - 1].right;
    gaps[entries] = static_cast<int16_t>(g);
    ++entries;
    inRun = false;
  }
  lefts[entries] = inRun ? runLeft : facts[n - 1].left;
  rights[entries] = facts[n - 1].right;
  ++entries;
  Status st = kStatusOk;
  auto done = [&] {
    PoolFree(facts);
    PoolFree(lefts);
  };
  if (entries == 1) {
    kept.Add(region);
    done();
    return kStatusOk;
  }
  SortValues(lefts, entries);
  SortValues(rights, entries);
  SortValues(gaps, entries - 1);
  int16_t leftMargin = 0, rightMargin = 0, typicalGap = 0;
  const bool leftAligned = DominantValue(lefts, entries, halfEWidth, 75, &leftMargin);
  const bool rightAligned = DominantValue(rights, entries, region.eWidth, 75, &rightMargin);
  DominantValue(gaps, entries - 1, halfCap, 75, &typicalGap);
  // Tight or overlapping lines would otherwise make the gap limit so small that ordinary spacing
  // breaks paragraphs.
  if (typicalGap < halfCap) typicalGap = halfCap;
  const bool mostlyShort = shortLines * 5 > n * 4;
  const int32_t indentLimit = leftMargin + 3 * halfEWidth;
  // With margins 300 and 2000, a line counts as short below 1445 in a block aligned on both sides,
  // and below 1020 otherwise, where uneven ends are normal.
  const int32_t shortLimit = (int32_t{rightMargin} - leftMargin) * (leftAligned && rightAligned ? 85 : 60) / 100;
  // With two entries the only gap is also the typical one and could never exceed itself plus
  // halfCap. The cap makes a break possible: for halfCap 15 and gap 50 the limit is 30 + 15 = 45.
  const int32_t capStep = entries == 2 ? 2 * halfCap : 4 * halfCap;
  const int32_t gapLimit = (typicalGap < capStep ? typicalGap : capStep) + halfCap;
  bool skipping = region.cutFlag != 0, overlapMark = false, firstIndented = false;
  int32_t breakAfter = -1;
  for (int32_t j = 0; j + 1 < n && breakAfter < 0; ++j) {
    const LineFacts& a = facts[j];
    const LineFacts& b = facts[j + 1];
    const int32_t g = b.top - a.bottom;
    // In a region with cutFlag set, leading lines right of the margin are passed over without any
    // test until one starts at the margin.
    if (skipping) {
      if (a.left > leftMargin + halfEWidth) continue;
      skipping = false;
    }
    // A line clearly taller than the region's average is split off only if the next line is lower
    // and lies below it, so a heading of several lines stays together.
    if (region.capHeight > 0 && a.cap - region.capHeight > halfCap / 2) {
      const int16_t other = b.cap > 0 ? b.cap : b.xh;
      if (a.cap - other > halfCap / 2 && g > 0) breakAfter = j;
      continue;
    }
    // Pieces side by side say little about margins, so the pair is skipped and the following pair
    // breaks only at a gap of more than twice the limit.
    if (g + halfCap < 0 || b.bottom - a.bottom < halfCap) {
      overlapMark = true;
      continue;
    }
    if (overlapMark) {
      overlapMark = false;
      if (g > 2 * gapLimit) breakAfter = j;
      continue;
    }
    if (g > gapLimit) {
      breakAfter = j;
      continue;
    }
    // Where over 80 percent of the lines have fewer than five words, indents and short lines are
    // normal, so only gaps may break.
    if (mostlyShort) continue;
    bool shortTest = true;
    if (leftAligned) {
      if (a.left > indentLimit) {
        if (j > 0) {
          if (!(b.left > indentLimit)) {
            breakAfter = j;
            continue;
          }
          // Two indented lines in a row are treated as one indented block, and the short line test
          // is left out for them.
          shortTest = false;
        } else {
          firstIndented = true;
        }
      } else if (b.left > indentLimit) {
        breakAfter = j;
        continue;
      }
    }
    // A short line before a full one ends a paragraph; two short lines in a row do not.
    if (shortTest && a.right - a.left < shortLimit && !(b.right - b.left < shortLimit)) breakAfter = j;
  }
  auto setFlags = [&](kwRegion& r) {
    if (leftAligned) r.flags = static_cast<int16_t>(r.flags | kRegionLeftAligned);
    if (rightAligned) r.flags = static_cast<int16_t>(r.flags | kRegionRightAligned);
    if (firstIndented) r.flags = static_cast<int16_t>(r.flags | kRegionFirstLineIndented);
  };
  if (breakAfter < 0) {
    setFlags(region);
    kept.Add(region);
    done();
    return kStatusOk;
  }
  replaced.Add(region);
  kwRegion* first = nullptr;
  kwRegion* second = nullptr;
  st = MakePart(region, lines, facts, 0, breakAfter, &first);
  if (st == kStatusOk) {
    setFlags(*first);
    kept.Add(*first);
    st = MakePart(region, lines, facts, breakAfter + 1, n - 1, &second);
  }
  // The scratch arrays are released before the recursion, so a region with many paragraphs does
  // not hold one set per level.
  done();
  if (st != kStatusOk) return kStatusNoMemory;
  return SplitAtParagraphBreaks(*second, kept, replaced) == kStatusOk ? kStatusOk : kStatusNoMemory;
}
