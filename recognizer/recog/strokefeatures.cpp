/*
 * Follows the left and right edges of glyph strokes upward, row by row, and turns them into step
 * histograms, stroke records and 33 feature values. AnalyzeRunStructure starts a pair of records
 * at run ends and merges, and FollowEdge fills them. LinkStrokeRecords then joins records that
 * meet at their tops, drops one-row stubs and has CountStrokeZones measure what is left. All of it
 * is kept in ctx.strokes, so linking needs an analysis of the same glyph first, and the analysis
 * needs prepared profiles.
 */
#include "recognizer/recog/strokefeatures.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "recognizer/framework/wrap16.h"
#include "recognizer/recog/profilefeatures.h"

namespace {

void AddBin(kwStrokeTables& s, int32_t hist, int32_t bin, int32_t amount) {
  // Bins outside the histogram (edges far outside the glyph) are not kept.
  if (bin < 0 || bin >= 20) return;
  s.hist[hist][bin] = static_cast<uint8_t>(s.hist[hist][bin] + amount);
}

// Sorts one edge step into a histogram by its slope, s being the column offset stored for row r.
// An edge counts on its own side of the middle line or diagonal that suits the slope and adds
// nothing once it has crossed over. Steps wider than 32 are ignored.
void AddStep(kwStrokeTables& st, bool leftSide, int32_t c, int32_t r, int32_t s) {
  if (s == 0) {
    if (leftSide ? c <= st.midCol : c > st.midCol) AddBin(st, r <= st.midRow ? kHistUpper : kHistLower, c >> 1, 1);
  } else if (s == 1 || s == 2) {
    // A step of 1 weighs 2 and a step of 2 weighs 1. The 31 keeps c - r from going negative in
    // rows up to 31: column 10 in row 5 gives 36 >> 2, bin 9.
    if (leftSide ? c - r <= st.diagonal : c - r > st.diagonal)
      AddBin(st, c + r <= st.antiDiagonal ? kHistBackA : kHistBackB, (c - r + 31) >> 2, 3 - s);
  } else if (s == -1 || s == -2) {
    if (leftSide ? c + r <= st.antiDiagonal : c + r > st.antiDiagonal)
      AddBin(st, c - r > st.diagonal ? kHistSlashB : kHistSlashA, (c + r) >> 2, 3 + s);
  } else if (s >= -32 && s <= -3) {
    if (leftSide ? r <= st.midRow : r > st.midRow) AddBin(st, kHistHorizontal, r >> 1, -s);
  } else if (s >= 3 && s <= 32) {
    if (leftSide ? r > st.midRow : r <= st.midRow) AddBin(st, kHistHorizontal, r >> 1, s);
  }
}

// One record followed upward from (row, edge); returns nothing, fills the record.
void FollowEdge(FeatureContext& ctx, kwStrokeRecord& rec, int32_t row, int32_t x) {
  // x is an edge number within row r, not a column: even numbers are the left edges of runs, odd
  // ones the right edges. The record stores these numbers by row.
  const kwGlyphProfiles& p = ctx.profiles;
  const kwGlyphRecord& g = ctx.glyph;
  const bool left = rec.side == 1;
  int32_t r = row;
  for (;;) {
    const bool valid = r >= 0 && r < kGlyphSize && x >= 0 && x < p.countsBefore[r];
    if (!valid) {
      // A link that leads nowhere ends the trace as a start would.
      if (r < 0) r = 0;
      if (r >= kGlyphSize) r = kGlyphSize - 1;
      rec.stop = 2;
      break;
    }
    if (left) {
      // Run flags sit on a run's left edge, so a left edge reads its own entry. The tests come
      // before AddStep, so the step of the stop row stays out of the histograms.
      if (p.starts[r] != 0 && (p.flags[r][x] & kRunStart)) {
        rec.stop = 2;
        break;
      }
      if (p.splits[r] != 0 && (p.flags[r][x] & kRunSplit)) {
        rec.stop = 1;
        break;
      }
    } else {
      // A right edge finds the start flag on its own run's left edge, x - 1, and the split flag on
      // the left edge of the next run, x + 1, beyond the gap.
      if (p.starts[r] != 0 && x > 0 && (p.flags[r][x - 1] & kRunStart)) {
        rec.stop = 2;
        break;
      }
      if (p.splits[r] != 0 && x < p.countsBefore[r] - 1 && (p.flags[r][x + 1] & kRunSplit)) {
        rec.stop = 1;
        break;
      }
    }
    if (r == 0) {
      rec.stop = 2;
      break;
    }
    rec.edges[r] = static_cast<uint8_t>(x);
    AddStep(ctx.strokes, left, g.edges[r][x], r, p.offsets[r][x]);
    int32_t next;
    if (left) {
      next = p.links[r][x];
    } else {
      // The link of a right edge names the left edge of the run above, hence the 1 added: a link
      // of 2 leads to edge 3. Without a link of its own it takes that of its run's left edge.
      int32_t link = p.links[r][x];
      if (link == kNoLink && x > 0) link = p.links[r][x - 1];
      next = link == kNoLink ? -1 : 1 + link;
    }
    if (next == kNoLink) next = -1;
    --r;
    x = next;
    if (x < 0) {
      ++r;
      rec.stop = 2;
      break;
    }
  }
  rec.edges[r] = static_cast<uint8_t>(x < 0 ? 0 : x);
  rec.topRow = static_cast<uint8_t>(r);
}

// Sums a histogram in three bands, each scaled by factor / side, so side must not be 0. The thirds
// are taken of a..b but first..last is summed, so bins before a go to the first band and bins
// after b to the last. With both ranges 0 to 8 the bands are bins 0-2, 3-5 and 6-8.
int32_t SumThirds(const uint8_t* h, int32_t a, int32_t b, int32_t first, int32_t last, int32_t factor, int32_t side,
                  int32_t out[3]) {
  const int32_t n = b - a + 1;
  int32_t k = first > 0 ? first : 0;
  const int32_t end = last < 15 ? last : 15;
  int32_t s1 = 0, s2 = 0, s3 = 0;
  for (; k < a + n / 3 && k <= 19; ++k) s1 += h[k];
  for (; k < a + (2 * n) / 3 && k <= 19; ++k) s2 += h[k];
  for (; k <= end; ++k) s3 += h[k];
  out[0] = s1 * factor / side;
  out[1] = s2 * factor / side;
  out[2] = s3 * factor / side;
  return 0;
}

}  // namespace

// Starts two records that bound a stroke or a gap from below, each the other's bottom partner. For
// a run end (origin 1) they are the run's own two edges. For a merge (origin 2) they begin one row
// higher, where the gap lies between edge and edge + 1, so the left-edge record takes edge + 1 and
// the right-edge record takes edge.
void TraceStrokePair(FeatureContext& ctx, int32_t row, int32_t edge, uint8_t origin) {
  kwStrokeTables& s = ctx.strokes;
  const bool merge = origin == 2;
  const int32_t startRow = merge ? row - 1 : row;
  const int32_t first = s.count, second = s.count + 1;
  kwStrokeRecord& a = s.records[first];
  std::memset(static_cast<void*>(&a), 0, sizeof(a));
  a.bottomRow = static_cast<uint8_t>(startRow);
  a.side = 1;
  a.origin = origin;
  a.bottomPartner = static_cast<uint8_t>(second);
  a.topPartner = a.workTopPartner = a.workBottomPartner = kNoPartner;
  FollowEdge(ctx, a, startRow, merge ? edge + 1 : edge);
  ++s.count;
  kwStrokeRecord& b = s.records[second];
  std::memset(static_cast<void*>(&b), 0, sizeof(b));
  b.bottomRow = static_cast<uint8_t>(startRow);
  b.side = 2;
  b.origin = origin;
  b.bottomPartner = static_cast<uint8_t>(first);
  b.topPartner = b.workTopPartner = b.workBottomPartner = kNoPartner;
  FollowEdge(ctx, b, startRow, merge ? edge : edge + 1);
  // If the second record lands in the last slot, the count goes back to first: both are given up
  // together, so neither is left without its partner, and the next pair overwrites them. Their
  // steps stay in the histograms.
  if (second < kStrokeRecords - 1)
    ++s.count;
  else
    --s.count;
}

// Goes through the rows from bottom to top, so records are numbered from the lowest stroke ends
// upward. Earlier records are discarded and their pairing is marked undone.
Status AnalyzeRunStructure(FeatureContext& ctx, int16_t* values, int16_t* count) {
  kwStrokeTables& s = ctx.strokes;
  const kwGlyphProfiles& p = ctx.profiles;
  const kwGlyphRecord& g = ctx.glyph;
  std::memset(s.hist, 0, sizeof(s.hist));
  s.count = 0;
  s.midRow = static_cast<int16_t>((p.frameTop + p.frameBottom) >> 1);
  s.midCol = static_cast<int16_t>((p.frameLeft + p.frameRight) >> 1);
  s.diagonal = static_cast<int16_t>(p.frameLeft - p.frameTop);
  s.antiDiagonal = static_cast<int16_t>(p.frameTop + p.frameRight);
  for (int32_t f = p.bottom; f >= p.top && f >= 0; --f) {
    if (f >= kGlyphSize) continue;
    if ((p.merges[f] == 0 && p.splits[f] == 0 && p.starts[f] == 0 && p.ends[f] == 0) || p.counts[f] == 0) continue;
    const int8_t* E = g.edges[f];
    const int32_t n = p.countsBefore[f];
    if (p.merges[f] > 0 && f > 0) {
      const int8_t* U = g.edges[f - 1];
      int32_t handled = 0;
      for (int32_t x = 1; x < n && handled < p.merges[f]; x += 2) {
        if (!(p.flags[f][x] & kRunMerge)) continue;
        // The links of the run's two edges name the left edges of the first and last runs above
        // it. With i1 = 0 and i2 = 4 three runs join: handled grows by 2 and e takes 1 and 3, the
        // edges left of the two gaps.
        const int32_t i1 = p.links[f][x - 1], i2 = p.links[f][x];
        if (i1 == kNoLink || i2 == kNoLink) continue;
        handled += (i2 - i1) >> 1;
        for (int32_t e = i1 + 1; e < i2 && e + 1 < g.edgeCounts[f - 1]; e += 2) {
          if (f <= s.midRow) AddBin(s, kHistHorizontal, f >> 1, U[e + 1] - U[e]);
          TraceStrokePair(ctx, f, e, 2);
        }
      }
    }
    if (f > s.midRow && p.splits[f] > 0) {
      int32_t handled = 0;
      for (int32_t x = 0; x < n && handled < p.splits[f]; x += 2) {
        if (!(p.flags[f][x] & kRunSplit)) continue;
        ++handled;
        if (x > 0) AddBin(s, kHistHorizontal, (f - 1) >> 1, E[x] - E[x - 1]);
      }
    }
    if (f <= s.midRow && p.starts[f] > 0) {
      int32_t handled = 0;
      for (int32_t x = 0; x + 1 < n && handled < p.starts[f]; x += 2) {
        if (!(p.flags[f][x] & kRunStart)) continue;
        ++handled;
        if (!(p.flags[f][x] & kRunRemoved)) AddBin(s, kHistHorizontal, f >> 1, E[x + 1] - E[x]);
      }
    }
    // A run end that was not removed begins a record pair in either half of the glyph, but its
    // width counts only in the lower half.
    if (p.ends[f] > 0) {
      int32_t handled = 0;
      for (int32_t x = 0; x + 1 < n && handled < p.ends[f]; x += 2) {
        if (!(p.flags[f][x] & kRunEnd)) continue;
        ++handled;
        if (p.flags[f][x] & kRunRemoved) continue;
        if (f > s.midRow) AddBin(s, kHistHorizontal, f >> 1, E[x + 1] - E[x]);
        TraceStrokePair(ctx, f, x, 1);
      }
    }
  }
  ctx.strokeSerial = ctx.glyphSerial;
  ctx.strokesLinked = false;
  RunStructureValues(ctx, values);
  *count = 21;
  return kStatusOk;
}

// Entries 0-2, 6-8 and 12-14 first hold the difference of a direction's two histograms, 3-5, 9-11
// and 15-17 their sum, and 18-20 the horizontal outline. The later steps mix these in place, so
// their order matters.
void RunStructureValues(FeatureContext& ctx, int16_t* values) {
  const kwStrokeTables& s = ctx.strokes;
  const kwGlyphProfiles& p = ctx.profiles;
  const int32_t top = p.frameTop, bottom = p.frameBottom, left = p.frameLeft, right = p.frameRight;
  const int32_t side = p.side < 1 ? 1 : p.side;
  // For the diagonals a sixth of the range at both ends is left out of the thirds and falls to the
  // outer bands. A frame of 0 to 31 both ways gives pp = 0, q = 15 and m = 2: thirds of bins 2-13,
  // hence bands 0-5, 6-9 and 10-15.
  const int32_t pp = (top + left) >> 2, q = (bottom + right) >> 2, m = (q - pp + 1) / 6;
  const int32_t p2 = (left - bottom + 31) >> 2, q2 = (right - top + 31) >> 2, m2 = (q2 - p2 + 1) / 6;
  int32_t U[3], L[3], H[3], SA[3], SB[3], BA[3], BB[3];
  SumThirds(s.hist[kHistUpper], left >> 1, right >> 1, left >> 1, right >> 1, 40, side, U);
  SumThirds(s.hist[kHistLower], left >> 1, right >> 1, left >> 1, right >> 1, 40, side, L);
  SumThirds(s.hist[kHistHorizontal], top >> 1, bottom >> 1, top >> 1, bottom >> 1, 30, side, H);
  SumThirds(s.hist[kHistSlashA], pp + m, q - m, pp, q, 45, side, SA);
  SumThirds(s.hist[kHistSlashB], pp + m, q - m, pp, q, 45, side, SB);
  SumThirds(s.hist[kHistBackA], p2 + m2, q2 - m2, p2, q2, 45, side, BA);
  SumThirds(s.hist[kHistBackB], p2 + m2, q2 - m2, p2, q2, 45, side, BB);
  int16_t a[21];
  for (int32_t k = 1; k <= 3; ++k) {
    a[k - 1] = Wrap16(U[k - 1] - L[k - 1]);
    a[k + 2] = Wrap16(L[k - 1] + U[k - 1]);
    a[k + 5] = Wrap16(SA[k - 1] - SB[k - 1]);
    a[k + 8] = Wrap16(SB[k - 1] + SA[k - 1]);
    a[k + 11] = Wrap16(BA[k - 1] - BB[k - 1]);
    a[k + 14] = Wrap16(BB[k - 1] + BA[k - 1]);
  }
  a[18] = Wrap16(H[0] - H[2]);
  a[19] = Wrap16(H[1]);
  a[20] = Wrap16(H[2] + H[0]);
  auto step1 = [&](int32_t x, int32_t y) {
    const int16_t ox = a[x], oy = a[y];
    a[x] = Wrap16(ox - oy);
    a[y] = Wrap16(oy + ox);
  };
  step1(3, 5);
  step1(9, 11);
  step1(15, 17);
  // Half the outer bands less the middle one, and the total. step1 must have put the outer sum at
  // y: bands 4, 6, 8 give a[3] = -4 and a[5] = 12, then a[4] = 0 and a[5] = 18.
  auto step2 = [&](int32_t x, int32_t y) {
    const int16_t ox = a[x], oy = a[y];
    a[x] = Wrap16((oy >> 1) - ox);
    a[y] = Wrap16(oy + ox);
  };
  step2(4, 5);
  step2(10, 11);
  step2(16, 17);
  step2(19, 20);
  {
    const int16_t o5 = a[5], o20 = a[20];
    a[5] = Wrap16(o20 - o5);
    a[20] = Wrap16(o20 + o5);
  }
  {
    const int16_t o11 = a[11], o17 = a[17];
    a[11] = Wrap16(o17 - o11);
    a[17] = Wrap16(o17 + o11);
  }
  {
    const int16_t t = Wrap16(a[17] - a[20]);
    a[20] = Wrap16(a[20] + a[17]);
    a[17] = static_cast<int16_t>(t >> 2);
  }
  for (int32_t i : {0, 2, 12, 14}) a[i] = Wrap16(2 * a[i]);
  for (int32_t i : {4, 10, 11}) a[i] = static_cast<int16_t>(a[i] >> 1);
  a[5] = Wrap16((a[5] >> 1) + 10);
  a[20] = Wrap16((a[20] >> 2) - 30);
  for (int32_t i = 0; i < 21; ++i) values[i] = a[i];
}

namespace {

int32_t TopColumn(const FeatureContext& ctx, const kwStrokeRecord& r) { return ctx.glyph.edges[r.topRow][r.edges[r.topRow]]; }
int32_t BottomColumn(const FeatureContext& ctx, const kwStrokeRecord& r) {
  return ctx.glyph.edges[r.bottomRow][r.edges[r.bottomRow]];
}
int32_t Height(const kwStrokeRecord& r) { return r.bottomRow - r.topRow + 1; }

}  // namespace

// Measures working partner pairs in five column zones. In marks, 1 is a stub taken out, 2 a top
// already measured and 4 a bottom already measured, which keeps a pair from being counted again
// from its other side.
void CountStrokeZones(FeatureContext& ctx) {
  kwStrokeTables& s = ctx.strokes;
  const kwGlyphProfiles& p = ctx.profiles;
  for (int32_t z = 0; z < 5; ++z) s.ends[z] = s.starts[z] = s.gapTops[z] = s.gapBottoms[z] = 0;
  int32_t W = p.maxRight - p.minLeft + 1;
  if (W < 1) W = 1;
  auto zone = [&](int32_t mid) {
    // With minLeft 2 and width 20 a middle column of 11 gives 9 * 5 / 20, zone 2.
    int32_t z = ((mid - p.minLeft) * 5) / W;
    return z < 0 ? 0 : z > 4 ? 4 : z;
  };
  for (int32_t i = 0; i < s.count; ++i) {
    if (s.marks[i]) continue;
    const kwStrokeRecord& ri = s.records[i];
    const int32_t a = ri.workTopPartner;
    if (a < s.count && !(s.marks[a] & 3)) {
      const kwStrokeRecord& ra = s.records[a];
      const int32_t z = zone((TopColumn(ctx, ri) + TopColumn(ctx, ra)) >> 1);
      const int32_t dTop = std::abs(TopColumn(ctx, ri) - TopColumn(ctx, ra));
      const int32_t dBot = std::abs(BottomColumn(ctx, ri) - BottomColumn(ctx, ra));
      const int32_t h = Height(ri) + Height(ra);
      // Records meeting at a split bound a gap from above. Other tops are stroke starts, which
      // count if narrower than half the glyph and gain from widening downward: dTop 2, dBot 4 and
      // h 24 give 26 >> 2 = 6.
      if (ra.stop == 1) {
        s.gapTops[z] = Wrap16(s.gapTops[z] + ((dBot + dTop + h) >> 1));
      } else if (dTop < (W >> 1)) {
        const int32_t v = (dBot - dTop + h) >> 2;
        if (v > 0) s.starts[z] = Wrap16(s.starts[z] + v);
      }
      s.marks[a] |= 2;
    }
    const int32_t d = ri.workBottomPartner;
    if (d < s.count && !(s.marks[d] & 5)) {
      const kwStrokeRecord& rd = s.records[d];
      const int32_t z = zone((BottomColumn(ctx, ri) + BottomColumn(ctx, rd)) >> 1);
      const int32_t dTop = std::abs(TopColumn(ctx, ri) - TopColumn(ctx, rd));
      const int32_t dBot = std::abs(BottomColumn(ctx, ri) - BottomColumn(ctx, rd));
      const int32_t h = Height(ri) + Height(rd);
      if (rd.origin == 1) {
        if (dBot < (W >> 1)) {
          const int32_t v = (dTop - dBot + h) >> 2;
          if (v > 0) s.ends[z] = Wrap16(s.ends[z] + v);
        }
      } else {
        s.gapBottoms[z] = Wrap16(s.gapBottoms[z] + ((dTop + dBot + h) >> 1));
      }
      s.marks[d] |= 4;
    }
    s.marks[i] |= 6;
  }
}

Status LinkStrokeRecords(FeatureContext& ctx, int16_t* values, int16_t* count) {
  kwStrokeTables& s = ctx.strokes;
  const kwGlyphProfiles& p = ctx.profiles;
  // 1. Pairing at the tops.
  for (int32_t i = 0; i < s.count; ++i) s.records[i].topPartner = kNoPartner;
  for (int32_t i = 0; i + 1 < s.count; ++i)
    for (int32_t j = i + 1; j < s.count; ++j) {
      kwStrokeRecord& a = s.records[i];
      kwStrokeRecord& b = s.records[j];
      if (a.topRow != b.topRow) continue;
      const int32_t t = a.topRow, x = a.edges[t], y = b.edges[t];
      const uint8_t* fl = p.flags[t];
      // Partners end in the same row at neighbouring edges. They enclose either a run that starts
      // there, flagged on its left edge, or the gap of a split, flagged on the edge to the right
      // of it.
      const bool match = (y == x - 1 && ((fl[x] & kRunSplit) || (fl[y] & kRunStart))) ||
                         (y == x + 1 && y < kGlyphSize && ((fl[y] & kRunSplit) || (fl[x] & kRunStart)));
      if (match) {
        a.topPartner = static_cast<uint8_t>(j);
        b.topPartner = static_cast<uint8_t>(i);
      }
    }
  // 2. Working partners.
  for (int32_t i = 0; i < s.count; ++i) {
    // Stub removal rewires these copies, so topPartner and bottomPartner keep the pairing as
    // found.
    s.marks[i] = 0;
    s.records[i].workTopPartner = s.records[i].topPartner;
    s.records[i].workBottomPartner = s.records[i].bottomPartner;
  }
  // 3. One-row stubs taken out.
  auto valid = [&](int32_t k) { return k >= 0 && k < s.count; };
  for (int32_t j = 0; j < s.count; ++j) {
    kwStrokeRecord& rj = s.records[j];
    if (rj.topRow != rj.bottomRow || s.marks[j]) continue;
    const int32_t a = rj.workBottomPartner;
    if (valid(a)) {
      kwStrokeRecord& ra = s.records[a];
      // If the bottom partner is one row high as well, both go and their top partners c and d are
      // joined across the hole. Two stubs that are also top partners form a whole contour and are
      // kept.
      if (ra.topRow == ra.bottomRow && ra.workTopPartner != j) {
        const int32_t c = ra.workTopPartner, d = rj.workTopPartner;
        s.marks[a] |= 1;
        s.marks[j] |= 1;
        if (valid(d)) s.records[d].workTopPartner = static_cast<uint8_t>(c);
        if (valid(c)) s.records[c].workTopPartner = static_cast<uint8_t>(d);
      }
    }
    if (!s.marks[j]) {
      const int32_t c = rj.workTopPartner;
      if (valid(c)) {
        kwStrokeRecord& rc = s.records[c];
        if (rc.topRow == rc.bottomRow && rc.workBottomPartner != j) {
          const int32_t e = rc.workBottomPartner, gg = rj.workBottomPartner;
          s.marks[c] |= 1;
          s.marks[j] |= 1;
          if (valid(gg)) s.records[gg].workBottomPartner = static_cast<uint8_t>(e);
          if (valid(e)) s.records[e].workBottomPartner = static_cast<uint8_t>(gg);
        }
      }
    }
  }
  CountStrokeZones(ctx);
  ctx.strokesLinked = true;
  StrokeLinkValues(ctx, values);
  *count = 12;
  return kStatusOk;
}

// Folds the five zones into left, middle and right bands, with zones 1 and 3 shared half and half.
// Zones 4, 6, 2, 8, 10 give 4 + 3 = 7, 7 + 2 = 9 and 4 + 10 = 14 before scaling.
void StrokeLinkValues(FeatureContext& ctx, int16_t* values) {
  const kwStrokeTables& s = ctx.strokes;
  const int32_t side = ctx.profiles.side < 1 ? 1 : ctx.profiles.side;
  const int16_t* SE = s.ends;
  const int16_t* SS = s.starts;
  const int16_t* GT = s.gapTops;
  const int16_t* GB = s.gapBottoms;
  int16_t P[12];
  P[0] = Wrap16(32 * (SE[0] + (SE[1] >> 1)) / side);
  P[1] = Wrap16(20 * (((SE[1] + SE[3]) >> 1) + SE[2]) / side);
  P[2] = Wrap16(50 * ((SE[3] >> 1) + SE[4]) / side);
  P[3] = Wrap16(35 * (SS[0] + (SS[1] >> 1)) / side);
  P[4] = Wrap16(20 * (((SS[1] + SS[3]) >> 1) + SS[2]) / side);
  P[5] = Wrap16(50 * ((SS[3] >> 1) + SS[4]) / side);
  P[6] = Wrap16(50 * (GT[0] + (GT[1] >> 1)) / side);
  P[7] = Wrap16(20 * (((GT[1] + GT[3]) >> 1) + GT[2]) / side);
  P[8] = Wrap16(65 * ((GT[3] >> 1) + GT[4]) / side);
  P[9] = Wrap16(50 * (GB[0] + (GB[1] >> 1)) / side);
  P[10] = Wrap16(20 * (((GB[1] + GB[3]) >> 1) + GB[2]) / side);
  P[11] = Wrap16(65 * ((GB[3] >> 1) + GB[4]) / side);
  const int32_t pairs[6][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 9}, {7, 10}, {8, 11}};
  for (const auto& pr : pairs) {
    const int16_t x = P[pr[0]], y = P[pr[1]];
    P[pr[0]] = Wrap16(x + y);
    P[pr[1]] = Wrap16(x - y);
  }
  auto sumDiff = [&](int32_t x, int32_t y) {
    const int16_t ox = P[x], oy = P[y];
    P[x] = Wrap16(ox + oy);
    P[y] = Wrap16(ox - oy);
  };
  sumDiff(0, 2);
  {
    const int16_t o0 = P[0], o1 = P[1];
    P[0] = Wrap16(o0 + o1);
    P[1] = Wrap16((o0 >> 1) - o1);
  }
  sumDiff(6, 8);
  sumDiff(6, 7);
  {
    const int16_t o0 = P[0], o6 = P[6];
    P[0] = static_cast<int16_t>(Wrap16(o0 - o6) >> 1);
    P[6] = Wrap16(o6 + o0);
  }
  P[3] = Wrap16(2 * P[3]);
  P[4] = Wrap16(2 * P[4]);
  P[6] = Wrap16((P[6] >> 2) - 26);
  P[7] = static_cast<int16_t>(P[7] >> 1);
  P[8] = static_cast<int16_t>(P[8] >> 1);
  for (int32_t i = 0; i < 12; ++i) values[i] = P[i];
}

namespace {

void EnsureProfiles(FeatureContext& ctx) {
  if (!(ctx.glyph.prepared & kGlyphProfilesPrepared)) {
    PrepareGlyphProfiles(ctx);
    ctx.glyph.prepared |= kGlyphProfilesPrepared;
  }
}

}  // namespace

Status RunStructureFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  EnsureProfiles(ctx);
  const Status status = AnalyzeRunStructure(ctx, values, count);
  ctx.glyph.prepared |= kGlyphRunsAnalysed;
  return status;
}

Status StrokeLinkFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  EnsureProfiles(ctx);
  if (!(ctx.glyph.prepared & kGlyphRunsAnalysed)) {
    int16_t scratch[21], n;
    AnalyzeRunStructure(ctx, scratch, &n);
    ctx.glyph.prepared |= kGlyphRunsAnalysed;
  }
  return LinkStrokeRecords(ctx, values, count);
}

// The prepared flag alone does not tell whose records the tables hold, so the serial and the
// pairing are checked too; if one of them fails, analysis and linking are both redone.
void EnsureStrokeRecords(FeatureContext& ctx) {
  if (ctx.strokeSerial == ctx.glyphSerial && ctx.strokesLinked && (ctx.glyph.prepared & kGlyphRunsAnalysed)) return;
  EnsureProfiles(ctx);
  int16_t scratch[21], n;
  AnalyzeRunStructure(ctx, scratch, &n);
  ctx.glyph.prepared |= kGlyphRunsAnalysed;
  LinkStrokeRecords(ctx, scratch, &n);
}
