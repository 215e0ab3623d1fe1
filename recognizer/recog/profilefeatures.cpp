/*
 * Turns the edge pairs of a glyph's rows into runs linked from row to row, drops tiny spurs, and
 * measures the outline that is left. PrepareGlyphProfiles must run first on a FeatureContext: it
 * fills ctx.profiles, and the feature methods read their rows, offsets and side from there without
 * changing them. A run takes two slots, its left edge in the even one and its right edge in the
 * odd one, and links, offsets and flags use the same slots. Each feature method writes its values
 * and their count, with divisions scaled so that glyph size matters little.
 */
#include "recognizer/recog/profilefeatures.h"

#include <cstring>

#include "recognizer/framework/wrap16.h"

namespace {

// Spur removal lowers p.counts, so a row that held nothing but spurs counts as blank here. The
// range check lets callers pass any row number.
bool HasRuns(const kwGlyphProfiles& p, int32_t r) { return r >= 0 && r < kGlyphSize && p.counts[r] > 0; }

// First and last kept run of a row (first-slot indexes; -1 when none).
int32_t FirstKept(const kwGlyphProfiles& p, int32_t r) {
  for (int32_t x = 0; x + 1 < p.countsBefore[r]; x += 2)
    if (!(p.flags[r][x] & kRunRemoved)) return x;
  return -1;
}
int32_t LastKept(const kwGlyphProfiles& p, int32_t r) {
  // The mask drops an unpaired last edge, and the 2 taken off steps back to the left slot of the
  // last run.
  for (int32_t x = (p.countsBefore[r] & ~1) - 2; x >= 0; x -= 2)
    if (!(p.flags[r][x] & kRunRemoved)) return x;
  return -1;
}

// The left slot gets the middle of the run and the right slot its width as right minus left, so
// edges 10 and 13 give 11 and 3.
void SetRunShape(kwGlyphProfiles& p, const int8_t* e, int32_t r, int32_t x) {
  p.midWidth[r][x] = static_cast<int8_t>((e[x] + e[x + 1]) >> 1);
  p.midWidth[r][x + 1] = Wrap8(e[x + 1] - e[x]);
}

}  // namespace

void PrepareGlyphProfiles(FeatureContext& ctx) {
  const kwGlyphRecord& g = ctx.glyph;
  kwGlyphProfiles& p = ctx.profiles;
  std::memset(static_cast<void*>(&p), 0, sizeof(p));
  // Slot 0 is a valid link, so zeroed memory would link every run to the first run above.
  std::memset(p.links, kNoLink, sizeof(p.links));
  // counts shrinks as spurs go, while countsBefore keeps the original number for walking the
  // slots.
  for (int32_t r = 0; r < kGlyphSize; ++r) p.counts[r] = p.countsBefore[r] = g.edgeCounts[r];
  // 1-2. Links to the row above.
  for (int32_t r = 0; r < kGlyphSize; ++r) {
    const int8_t* e = g.edges[r];
    const int32_t n = g.edgeCounts[r] & ~1;
    for (int32_t x = 0; x < n; x += 2) SetRunShape(p, e, r, x);
    if (r > 0) {
      const int8_t* a = g.edges[r - 1];
      const int32_t m = g.edgeCounts[r - 1] & ~1;
      bool aboveUsed[kGlyphSize] = {};
      for (int32_t x = 0; x < n; x += 2)
        for (int32_t i = 0; i < m; i += 2) {
          // Runs that share just one edge column still link: 5-8 joins 2-5 above, but not 2-4.
          if (e[x] > a[i + 1] || a[i] > e[x + 1]) continue;
          if (p.links[r][x] == kNoLink) {
            p.links[r][x] = static_cast<uint8_t>(i);
            p.offsets[r][x] = Wrap8(e[x] - a[i]);
            p.offsets[r][x + 1] = Wrap8(e[x + 1] - a[i + 1]);
          } else {
            // A further run above makes this a merge. The right offset is now taken against the
            // latest run linked, so the two offsets compare with the outer edges of the merged
            // runs; a third overlap replaces the second link and counts as another merge.
            p.links[r][x + 1] = static_cast<uint8_t>(i);
            p.offsets[r][x + 1] = Wrap8(e[x + 1] - a[i + 1]);
            p.flags[r][x + 1] |= kRunMerge;
            ++p.merges[r];
          }
          // The first run below a shared run stays unmarked; each later one is the split, counted
          // once however many used runs it touches.
          if (aboveUsed[i]) {
            if (!(p.flags[r][x] & kRunSplit)) {
              p.flags[r][x] |= kRunSplit;
              ++p.splits[r];
            }
          }
          aboveUsed[i] = true;
        }
      // A run ends where nothing in the next row links to it, which is known only after all of row
      // r has been matched.
      for (int32_t i = 0; i < m; i += 2)
        if (!aboveUsed[i]) {
          p.flags[r - 1][i] |= kRunEnd;
          ++p.ends[r - 1];
        }
    }
    for (int32_t x = 0; x < n; x += 2)
      if (p.links[r][x] == kNoLink) {
        p.flags[r][x] |= kRunStart;
        ++p.starts[r];
      }
  }
  // Ends are found from the row below, which the last row lacks, so its runs are marked here.
  for (int32_t x = 0; x + 1 < p.countsBefore[31]; x += 2) {
    p.flags[31][x] |= kRunEnd;
    ++p.ends[31];
  }
  // 3. Split runs carry no offsets.
  for (int32_t r = 0; r < kGlyphSize; ++r)
    for (int32_t x = 0; x + 1 < p.countsBefore[r]; x += 2)
      if (p.flags[r][x] & kRunSplit) p.offsets[r][x] = p.offsets[r][x + 1] = 64;
  // 4. Spurs: short stroke ends.
  for (int32_t r = 0; r < kGlyphSize; ++r) {
    // A spur is one or two rows tall, so it needs an end in this row and a start in this row or
    // the one above.
    if (p.ends[r] == 0 || (p.starts[r] == 0 && (r == 0 || p.starts[r - 1] == 0))) continue;
    const int8_t* e = g.edges[r];
    const int32_t n = p.countsBefore[r] & ~1;
    for (int32_t x = 0; x < n; x += 2) {
      const uint8_t f = p.flags[r][x];
      if (!(f & kRunEnd) || (f & kRunRemoved) || p.midWidth[r][x + 1] >= 3 || p.links[r][x + 1] != kNoLink) continue;
      const uint8_t up = p.links[r][x];
      // No link above and an end here: the whole stroke is one narrow row. Each removal takes two
      // edges off counts.
      if (up == kNoLink) {
        p.flags[r][x] |= kRunRemoved;
        p.counts[r] = static_cast<int8_t>(p.counts[r] - 2);
        continue;
      }
      if (r == 0) continue;
      // The run above must itself be a narrow start that is still kept, or the stroke is longer
      // than two rows.
      if (p.links[r - 1][up] != kNoLink || p.midWidth[r - 1][up + 1] >= 3 || (p.flags[r - 1][up] & kRunRemoved)) continue;
      const int32_t lo = p.offsets[r][x], ro = p.offsets[r][x + 1];
      if (!(lo < 2 && ro > -2)) continue;
      // More than one column must separate the run from its neighbours on both sides.
      const bool alone = (x == 0 || e[x] - e[x - 1] > 1) && (x + 2 >= n || e[x + 2] - e[x + 1] > 1);
      // Width that both rows cover together. Runs 9-11 above and 10-11 below give 1 + 1 - 0 = 2
      // and go; 9-11 above and 10-12 below give 2 + 1 - 0 = 3 and stay.
      const int32_t reach = p.midWidth[r][x + 1] + (lo > 0 ? lo : 0) - (ro < 0 ? ro : 0);
      if (!alone || reach >= 3) continue;
      p.flags[r][x] |= kRunRemoved;
      p.counts[r] = static_cast<int8_t>(p.counts[r] - 2);
      p.flags[r - 1][up] |= kRunRemoved;
      p.counts[r - 1] = static_cast<int8_t>(p.counts[r - 1] - 2);
    }
  }
  // 5. Extent and profiles.
  p.top = 32;
  for (int32_t r = 0; r < kGlyphSize; ++r)
    if (p.counts[r] > 0) {
      p.top = static_cast<int16_t>(r);
      break;
    }
  p.bottom = 0;
  for (int32_t r = 31; r >= 1; --r)
    if (p.counts[r] > 0) {
      p.bottom = static_cast<int16_t>(r);
      break;
    }
  p.minLeft = 32;
  p.maxRight = -1;
  for (int32_t r = p.top; r <= p.bottom && r < kGlyphSize; ++r) {
    // A row with one unpaired edge has a positive count but no run, so FirstKept is tested as
    // well.
    const int32_t a = FirstKept(p, r), b = LastKept(p, r);
    if (p.counts[r] <= 0 || a < 0) {
      // -128 marks a blank row inside the extent; the feature methods test for it before using the
      // profiles.
      p.leftProfile[r] = -128;
      p.rightProfile[r] = -128;
      continue;
    }
    p.leftProfile[r] = g.edges[r][a];
    p.rightProfile[r] = g.edges[r][b + 1];
    if (p.leftProfile[r] < p.minLeft) p.minLeft = p.leftProfile[r];
    if (p.rightProfile[r] > p.maxRight) p.maxRight = p.rightProfile[r];
  }
  // 6. Frame.
  const int32_t w = p.maxRight - p.minLeft + 1, h = p.bottom - p.top + 1;
  int32_t side;
  // The shorter dimension is padded to a square around the glyph: with w 10, h 20 and minLeft 11
  // the frame spans columns 6 to 25. Its edges can be negative. An empty glyph has w -32 and h
  // -31, and side becomes 1, so the features can divide by it.
  if (w < h) {
    p.frameTop = p.top;
    p.frameBottom = p.bottom;
    side = h < 1 ? 1 : h;
    p.frameLeft = static_cast<int16_t>(p.minLeft - (h - w) / 2);
    p.frameRight = static_cast<int16_t>(p.frameLeft + side - 1);
  } else {
    p.frameLeft = p.minLeft;
    p.frameRight = p.maxRight;
    p.frameTop = static_cast<int16_t>(p.top - (w - h) / 2);
    side = w < 1 ? 1 : w;
    p.frameBottom = static_cast<int16_t>(p.frameTop + side - 1);
  }
  p.side = static_cast<int16_t>(side);
}

// Compares the top third with the bottom third: the first value is the difference in mean width,
// the second the sideways shift between the bands, from left plus right edge, and the third height
// against width. Blank rows add nothing but still count in the divisors.
Status ComputeThirdsFeature(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphProfiles& p = ctx.profiles;
  const int32_t T = p.top, B = p.bottom, side = p.side;
  const int32_t a = B - T + 1;
  // Rows in each band: for T 2 and B 25, e is 9 (rows 2-10) and b is 7 (rows 19-25). A glyph of
  // one row would leave b at 0.
  const int32_t e = a / 3 + 1;
  int32_t b = B - (T + 2 * a / 3);
  if (b < 1) b = 1;
  int32_t wt = 0, ct = 0, wb = 0, cb = 0;
  for (int32_t r = T; r <= T + a / 3 && r < kGlyphSize; ++r)
    if (HasRuns(p, r) && p.leftProfile[r] != -128) {
      wt += p.rightProfile[r] - p.leftProfile[r];
      ct += p.leftProfile[r] + p.rightProfile[r];
    }
  for (int32_t r = T + 2 * a / 3 + 1; r <= B && r < kGlyphSize; ++r)
    if (HasRuns(p, r) && p.leftProfile[r] != -128) {
      wb += p.rightProfile[r] - p.leftProfile[r];
      cb += p.leftProfile[r] + p.rightProfile[r];
    }
  values[0] = Wrap16(((2 * wt / e) - (2 * wb / b)) * 24 / side);
  values[1] = Wrap16(((ct / e) - (cb / b)) * 42 / side);
  values[2] = Wrap16((((B - T) - (p.maxRight - p.minLeft)) * 32 / side) * 2 - 20);
  *count = 3;
  return kStatusOk;
}

// Averages the outer edges and their row-to-row offsets over six bands, then outputs the
// differences between neighbouring bands.
Status ComputeSixthsFeature(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphProfiles& p = ctx.profiles;
  const kwGlyphRecord& g = ctx.glyph;
  const int32_t T = p.top, B = p.bottom, side = p.side;
  int32_t L[6], R[6], U[6], V[6];
  int32_t prev = T;
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t bound = T + (k + 1) * (B - T + 1) / 6;
    int32_t n = bound - prev;
    // A glyph of fewer than six rows has empty bands; their sums are 0 and the divisor must not
    // be.
    if (n < 1) n = 1;
    int32_t sl = 0, sr = 0, ul = 0, ur = 0;
    for (int32_t r = prev; r < bound && r < kGlyphSize; ++r) {
      if (r < 0) continue;
      if (!HasRuns(p, r) || p.leftProfile[r] == -128) {
        // A blank row counts as edges that have crossed over, the left at the far right and the
        // right at the far left.
        sl += p.maxRight;
        sr += p.minLeft;
        continue;
      }
      sl += p.leftProfile[r];
      sr += p.rightProfile[r];
      const int32_t a = FirstKept(p, r), b = LastKept(p, r);
      // A valid profile guarantees that a and b are real slots. Runs without a link, and splits
      // with offset 64, have no usable slope.
      if (p.links[r][a] != kNoLink && p.offsets[r][a] < 32) ul += p.offsets[r][a];
      if (p.links[r][b] != kNoLink && p.offsets[r][b + 1] < 32) ur += p.offsets[r][b + 1];
    }
    (void)g;
    L[k] = 64 * sl / n / side;
    R[k] = 64 * sr / n / side;
    U[k] = 150 * ul / n / side;
    V[k] = 150 * ur / n / side;
    prev = bound;
  }
  for (int32_t k = 0; k < 5; ++k) {
    // The signs mirror each other, so either side's edge difference is positive where the outline
    // moves outward going down.
    values[k] = Wrap16(L[k] - L[k + 1]);
    values[5 + k] = Wrap16(R[k + 1] - R[k]);
    values[10 + k] = Wrap16(2 * (U[k] - U[k + 1]));
    values[15 + k] = Wrap16(V[k + 1] - V[k]);
  }
  *count = 20;
  return kStatusOk;
}

// Mean number of edges per row in five bands of the square frame, scaled so that one run per row
// gives 0 and two give 12.
Status ComputeFifthsFeature(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphProfiles& p = ctx.profiles;
  const int32_t top = p.frameTop, bottom = p.frameBottom;
  int32_t prev = top < 0 ? 0 : top;
  int32_t last = 0;
  for (int32_t k = 0; k < 5; ++k) {
    int32_t bound = top + (k + 1) * (bottom - top + 1) / 5;
    // Rows below the glyph are cut off, so a band wholly under it has no rows and repeats the last
    // value.
    if (bound > p.bottom + 1) bound = p.bottom + 1;
    const int32_t n = bound - prev;
    int32_t sum = 0;
    for (int32_t r = prev; r < bound && r < kGlyphSize; ++r)
      if (r >= 0) sum += p.counts[r];
    int32_t v;
    if (n <= 0)
      v = k == 0 ? 0 : last;
    else
      v = 6 * sum / n - 12;
    values[k] = Wrap16(v);
    last = v;
    // A frame starting at -8 with 20 rows has its first bound at -4; prev must stay at 0 instead
    // of moving back.
    if (bound > prev) prev = bound;
  }
  *count = 5;
  return kStatusOk;
}

namespace {

// Scan state for one side: sums of outward and inward steps not yet paired, and the rows left in
// which each can still be paired. out starts at 2, so the top of the glyph acts as an outward
// step.
struct StepPass {
  int32_t out = 2, in = 0, outAge = 0, inAge = 0;
};

}  // namespace

// Pairs opposite steps of each outline into bulges (positive) and notches (negative), stores them
// in row bins, then sums them in five groups: five values for features both sides share and five
// for left minus right.
Status ComputeScaledProfileFeature(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphProfiles& p = ctx.profiles;
  const int32_t T = p.top, B = p.bottom;
  // MeasureProfileSteps. Steps per row (rows T..B), bins of one or two rows.
  int8_t dl[kGlyphSize + 1] = {}, dr[kGlyphSize + 1] = {};
  auto runs = [&](int32_t r) { return HasRuns(p, r) && p.leftProfile[r] != -128; };
  for (int32_t r = T; r < B && r < kGlyphSize - 1; ++r) {
    const bool a = runs(r), b = runs(r + 1);
    int32_t l = 0, rr = 0;
    if (a && b) {
      l = p.leftProfile[r] - p.leftProfile[r + 1];
      rr = p.rightProfile[r] - p.rightProfile[r + 1];
    } else if (b) {
      // Entering a blank row is an inward step on both sides and leaving it an outward one,
      // measured across the full width.
      l = p.maxRight - p.leftProfile[r + 1];
      rr = p.minLeft - p.rightProfile[r + 1];
    } else if (a) {
      l = p.leftProfile[r] - p.maxRight;
      rr = p.rightProfile[r] - p.minLeft;
    }
    dl[r] = Wrap8(l);
    dr[r] = Wrap8(rr);
  }
  if (B >= 0 && B < kGlyphSize) {
    // Closes the outline at the bottom with an inward step of 2 on both sides.
    dl[B] = -2;
    dr[B] = 2;
  }
  const bool pairs = B - T + 1 > 9;
  auto bin = [&](int32_t r) { return pairs ? r >> 1 : r; };
  int16_t SL[kGlyphSize + 2] = {}, SR[kGlyphSize + 2] = {};  // bin b at b + 1
  auto binAt = [&](int16_t* t, int32_t r) -> int16_t& {
    // The shift by one and the clamping keep each write inside the table.
    int32_t b = bin(r) + 1;
    if (b < 0) b = 0;
    if (b > kGlyphSize + 1) b = kGlyphSize + 1;
    return t[b];
  };
  const int32_t q = p.side >> 2;
  // Left steps: a positive dl steps outward. Right steps mirror them.
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int8_t* d = pass == 0 ? dl : dr;
    int16_t* S = pass == 0 ? SL : SR;
    const int32_t sign = pass == 0 ? 1 : -1;  // outward direction
    StepPass st;
    st.outAge = q;
    for (int32_t r = T; r <= B && r < kGlyphSize; ++r) {
      if (r < 0) continue;
      const int32_t v = sign * d[r];
      const int32_t next = r < B - 1 ? sign * d[r + 1] : 0;
      if (v < 1) --st.outAge;
      if (v > 0) {
        // An outward step soon after an inward one closes a notch, entered about midway between
        // the two with the smaller strength.
        if (st.in > 0 && st.inAge > 0) {
          const int32_t gsum = v + (r < B - 1 && next > 0 ? next : 0);
          int16_t& cell = binAt(S, r - ((q - st.inAge) >> 1));
          cell = Wrap16(cell - (gsum < st.in ? gsum : st.in));
          st.inAge = 0;
        }
        if (st.inAge < 1) st.in = 0;
        st.out += v;
        st.outAge = q;
      }
      if (v < 0) {
        // With q 6, an outward sum of 3 at row 10 and an inward step of 2 at row 14 add 2 + 4 = 6
        // at row 12. Zeroing the age stops the same outward sum from being paired twice.
        if (st.out > 0 && st.outAge > 0) {
          const int32_t gsum = -v - (r < B - 1 && next < 0 ? next : 0);
          const int32_t s = r == B - 1 ? (st.out > gsum ? st.out : gsum) : (st.out < gsum ? st.out : gsum);
          int16_t& cell = binAt(S, r - ((q - st.outAge) >> 1));
          cell = Wrap16(cell + s + (q - st.outAge));
          st.outAge = 0;
        }
        if (st.outAge < 1) st.out = 0;
        st.in += -v;
        st.inAge = q;
      }
      if (v >= 0) --st.inAge;
    }
  }
  // Five groups of bins.
  int32_t A[5] = {}, C[5] = {};
  const int32_t firstBin = T <= B ? bin(T) : 0, lastBin = T <= B ? bin(B) : -1;
  const int32_t n = lastBin - firstBin + 1;
  int32_t group = 0, counter = 0;
  for (int32_t b = firstBin; b <= lastBin; ++b) {
    auto at = [&](const int16_t* t, int32_t x) -> int32_t {
      return x < firstBin || x > lastBin || x + 1 < 0 || x + 1 > kGlyphSize + 1 ? 0 : t[x + 1];
    };
    const int32_t sl = at(SL, b);
    const int32_t order[3] = {at(SR, b), at(SR, b - 1), at(SR, b + 1)};
    if (sl > 0) {
      // The other side may match in the same bin, the one above or the one below; only the first
      // match with the same sign counts.
      for (int32_t o : order)
        if (o > 0) {
          A[group] = Wrap16(A[group] + sl + o);
          break;
        }
    } else if (sl < 0) {
      for (int32_t o : order)
        if (o < 0) {
          A[group] = Wrap16(A[group] + sl + o);
          break;
        }
    }
    C[group] = Wrap16(C[group] + sl - at(SR, b));
    // Spreads n bins over five groups without fractions: 12 bins fall into groups of 3, 2, 3, 2
    // and 2.
    counter += 5;
    if (counter >= n && group < 4) {
      ++group;
      counter -= n;
    }
  }
  for (int32_t k = 0; k < 5; ++k) {
    values[k] = Wrap16(A[k] * 6 / 5);
    values[5 + k] = Wrap16(C[k] * 3 / 2);
  }
  *count = 10;
  return kStatusOk;
}
