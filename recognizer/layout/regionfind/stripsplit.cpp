/*
 * Finds rule candidates in a block too large to be read by one profile. The block is cut into
 * strips, horizontal ones for cross rules (which run down the page) and vertical ones for line
 * rules. Narrow steep peaks in the strips become entries of a rule table, and
 * CollectRuleCandidates takes that table through extending, merging, locating ink and thinning
 * out. The splitters, the tables, the profile object and the scratch buffer belong to the shared
 * engine state, so BuildStripSplitters has to run first and each profile is copied before the next
 * is taken. Result codes are 3 for done, 4 for nothing to work on and 6 for failure.
 */
#include "recognizer/layout/regionfind/stripsplit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/regionfind/areacontact.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/regionfind/ruletables.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

// First and last edge along a rule of the table: rows for cross rules, columns for line rules.
void AlongEdges(const kwLayoutBlock* b, int32_t table, int32_t* first, int32_t* last) {
  const kwRect r = InclusiveAreaBox(b);
  *first = table == kCrossRules ? r.top : r.left;
  *last = table == kCrossRules ? r.bottom : r.right;
}

// The profile along a rule of the table over the crosswise window [low, high]
// (page positions), copied into values; origin the page position of entry 0.
int16_t RuleProfile(kwLayoutBlock* b, int32_t table, int32_t low, int32_t high, int16_t* values, int16_t capacity,
                    int16_t* origin) {
  // The engine has one profile object, which the next call refills. The copy in values is what
  // lets a caller hold two profiles at once.
  RegionEngineState& e = RegionEngine();
  kwBlockProfile& p = *e.profile;
  const int16_t direction = table == kCrossRules ? kRowProfile : kColumnProfile;
  const int16_t lo = ToBoxOffset(b, table == kCrossRules ? 0 : 1, 0, Sat16(low));
  const int16_t hi = ToBoxOffset(b, table == kCrossRules ? 0 : 1, 0, Sat16(high));
  p.ProfileBlockWindow(b, direction, &e.levelSlope, false, origin, false, lo, hi);
  const int16_t n = std::min<int16_t>(static_cast<int16_t>(p.count + 1), capacity);
  if (p.raw) std::memcpy(values, p.raw, sizeof(int16_t) * static_cast<size_t>(std::max<int16_t>(n, 0)));
  // A window without ink yields 0 entries, which callers take as a sign to delete the candidate.
  return p.maxValue > 0 ? n : 0;
}

// Positions outside the profile read as 0, so callers can scan past either end without a range
// check of their own.
int16_t At(const int16_t* v, int16_t n, int32_t origin, int32_t position) {
  const int32_t i = position - origin;
  return i >= 0 && i < n ? v[i] : 0;
}

// The scratch buffer of two profiles of the step capacity each.
int16_t* Scratch(int32_t which) {
  RegionEngineState& e = RegionEngine();
  return e.shortBuffer ? e.shortBuffer + (which == 0 ? 0 : 0) : nullptr;
}

// Lengthwise the result covers both candidates, and an end open in either one stays open. The
// clear margins are intersected, so a margin survives only where both had it. Areas are not
// touched here; the callers unite them first.
void MergeInto(RuleCandidate* a, const RuleCandidate& b) {
  a->outerLow = std::max(a->outerLow, b.outerLow);
  a->outerHigh = std::min(a->outerHigh, b.outerHigh);
  a->clearLow = std::max(a->clearLow, b.clearLow);
  a->clearHigh = std::min(a->clearHigh, b.clearHigh);
  a->start = std::min(a->start, b.start);
  a->end = std::max(a->end, b.end);
  a->reachStart = std::min(a->reachStart, b.reachStart);
  a->reachEnd = std::max(a->reachEnd, b.reachEnd);
  a->openAtStart |= b.openAtStart;
  a->openAtEnd |= b.openAtEnd;
}

// Equal edges count as inside, so two identical candidates are each inside the other.
bool Inside(const RuleCandidate& a, const RuleCandidate& b) {
  return a.outerLow >= b.outerLow && a.outerHigh <= b.outerHigh && a.start >= b.start && a.end <= b.end;
}

}  // namespace

// Aims at one strip per c cells, at least 8 and at most 16, which is kMaxStrips. The last step
// then lowers the count until each strip is at least 8 text heights long. With T = 20, c = 100 and
// length 1000, m is 10, but 1000 / 160 allows only 6. A length of 8 * T or less gives 1, which the
// constructor treats as not worth splitting.
int16_t StripCountFor(int32_t length, int32_t orientation) {
  const RegionEngineState& e = RegionEngine();
  const int32_t T = std::max<int32_t>(1, e.typicalTextHeight);
  if (8 * T >= length) return 1;
  const int32_t resolution = orientation == 1 ? e.yResolution : e.xResolution;
  const int32_t cell = std::max<int32_t>(1, e.cellSize);
  const int32_t c = std::max(1, resolution * 10 / (cell * 10));
  int32_t m = (length + c - 1) / c;
  m = std::max(m, 8);
  if (m > 15) m = 16;
  return static_cast<int16_t>(std::min(m, length / (8 * T)));
}

// Callers must read status: 3 is usable, 4 means fewer than two strips, 6 means a strip could not
// be built. Strips made before a failure stay in strips and are freed by the destructor.
StripSplitter::StripSplitter(kwLayoutBlock* b, int32_t o) : orientation(o), block(b) {
  const kwRect box = InclusiveAreaBox(b);
  const int32_t s0 = o == 0 ? box.left : box.top, s1 = o == 0 ? box.right : box.bottom;
  const int32_t e = s1 - s0 + 1;
  stripCount = StripCountFor(e, o);
  if (stripCount < 2) {
    status = 4;
    return;
  }
  int32_t previous = s0 - 1;
  for (int16_t i = 0; i < stripCount; ++i) {
    const int32_t start = previous + 1;
    // Multiplying before dividing keeps rounding errors from adding up, and the last strip takes
    // the exact end. For 100 cells from 0 in 6 strips the ends are 15, 32, 49, 65, 82 and 99, with
    // no gap or overlap.
    const int32_t end = i == stripCount - 1 ? s1 : s0 + e * (i + 1) / stripCount - 1;
    previous = end;
    stripStart[i] = static_cast<int16_t>(start);
    stripEnd[i] = static_cast<int16_t>(end);
    auto* strip = new (PoolGlobals().ksPool) kwLayoutBlock();
    if (!strip || strip->status != 3) {
      PoolDelete(strip);
      status = 6;
      return;
    }
    // Stored before the area is filled, so that a failure below leaves the strip owned by the
    // splitter.
    strips[i] = strip;
    const Status added = o == 1 ? strip->area->AddEdges(static_cast<int16_t>(start), static_cast<int16_t>(end),
                                                        box.left, box.right)
                                : strip->area->AddEdges(box.top, box.bottom, static_cast<int16_t>(start),
                                                        static_cast<int16_t>(end));
    // The strip starts as a slice of the block's bounding box. When the block has several
    // rectangles that box also covers cells outside the block, and the intersection removes them.
    if (added != kStatusOk || (b->area->Count() > 1 && AreaIntersect(strip->area, *b->area) != kStatusOk)) {
      status = 6;
      return;
    }
    strip->vertical = b->vertical;
    strip->slant = b->slant;
    ComputeBlockDensity(strip);
    // Peak positions count from this crosswise edge; AddRuleCandidateFromPeak adds it to get page
    // positions.
    stripOrigin[i] = o == 1 ? box.left : box.top;
    strip->number = static_cast<int16_t>(i + 1000 * b->number);
  }
  status = 3;
}

// Each entry is cleared after deletion, so a second call or the destructor cannot free a strip
// twice, and Peaks returns null for it.
void StripSplitter::FreeStrips() {
  for (kwLayoutBlock*& s : strips) {
    PoolDelete(s);
    s = nullptr;
  }
}

const ProfilePeak* StripSplitter::Peaks(int16_t i) const {
  if (!strips[i]) return nullptr;
  return orientation == 1 ? strips[i]->bands : strips[i]->lines;
}

int32_t StripSplitter::AnalyseStrip(int16_t i) {
  // Strip 0 is analysed only once; a later call keeps the peaks and the count already found.
  if (i == 0 && analysed) return 3;
  peakCount[i] = 0;
  if (i < 0 || i >= stripCount || !strips[i]) return 4;
  const int32_t r = kwLayoutBlock::AnalyseLines(strips[i], 0, false);
  if (i == 0) analysed = 1;
  if (r == 6) return 6;
  peakCount[i] = orientation == 1 ? strips[i]->bandCount : strips[i]->lineCount;
  // A strip without peaks is no error: CollectRuleCandidates skips it and goes on with the next.
  if (!Peaks(i) || peakCount[i] == 0) return 4;
  return 3;
}

StripSplitter* CrossRuleSplitter() { return RegionEngine().crossSplitter; }
StripSplitter* LineRuleSplitter() { return RegionEngine().lineSplitter; }

void FreeStripSplitters() {
  RegionEngineState& e = RegionEngine();
  PoolDelete(e.crossSplitter);
  PoolDelete(e.lineSplitter);
  // Both pointers are cleared before PublishColumnStrips runs, so it finds no deleted splitter in
  // the engine state.
  e.crossSplitter = e.lineSplitter = nullptr;
  PublishColumnStrips();
}

// Replaces any splitters of an earlier block. The cross splitter is required: without it both are
// dropped and 4 is returned. The line splitter is optional.
int32_t BuildStripSplitters(kwLayoutBlock* block) {
  FreeStripSplitters();
  RegionEngineState& e = RegionEngine();
  // References to the engine's own pointers, so FreeStripSplitters also releases a half-built
  // splitter on each early return.
  StripSplitter*& cross = e.crossSplitter;
  StripSplitter*& line = e.lineSplitter;
  cross = new (PoolGlobals().ksPool) StripSplitter(block, 1);
  if (!cross || cross->status == 6) {
    FreeStripSplitters();
    return 6;
  }
  if (cross->status == 4) {
    FreeStripSplitters();
    return 4;
  }
  line = new (PoolGlobals().ksPool) StripSplitter(block, 0);
  if (!line || line->status == 6) {
    FreeStripSplitters();
    return 6;
  }
  // A block too narrow for vertical strips still returns 3. The null pointer makes
  // CollectRuleCandidates find no line rules.
  if (line->status == 4) {
    PoolDelete(line);
    line = nullptr;
  }
  PublishColumnStrips();
  return 3;
}

// A peak passes if it is narrow, steep on both sides, of an accepted kind and, when rather wide,
// set well apart from its neighbours on one side.
bool RuleQualifies(const StripSplitter& sp, int16_t strip, int32_t table, int16_t j) {
  const int32_t T = RegionEngine().typicalTextHeight;
  const ProfilePeak* t = sp.Peaks(strip);
  const int32_t n = sp.peakCount[strip];
  const ProfilePeak& p = t[j];
  if (p.bodyWidth > 2 * T) return false;
  // The profile must fall below an eighth of the peak on each side that is not open. For a peak of
  // 80 a side value of 9 passes and 10 does not.
  if (!((p.openBefore || 8 * p.startValue < p.peakValue) && (p.openAfter || 8 * p.nextValue < p.peakValue)))
    return false;
  if (!(p.kind == 12 || (table == kCrossRules && p.kind == 10))) return false;
  // Kind 10 counts for cross rules only, and under tighter limits: open on both sides, a body of
  // at most a quarter text height, and a neighbouring peak whose cap faces this one.
  if (p.kind == 10) {
    const bool step = (j > 0 && t[j - 1].capAfter) || (j + 1 < n && t[j + 1].capBefore);
    if (!(p.openBefore && p.openAfter && p.crossWidth > T && p.bodyWidth <= std::max(1, T / 4) && step)) return false;
  }
  // A body wider than a text height needs room on one side, measured to the far end of the
  // neighbouring group. With T = 10 and a body of 12 that is 96 cells. The -1 for a missing
  // neighbour never meets the limit.
  if (p.bodyWidth > std::max(T, 2)) {
    const int32_t before = j > 0 ? p.start - t[t[j - 1].groupFirst].start : -1;
    const int32_t after = j + 1 < n ? t[t[j + 1].groupLast].fallEnd - p.start : -1;
    if (!(before >= 8 * p.bodyWidth || after >= 8 * p.bodyWidth)) return false;
  }
  return true;
}

// Turns strip-relative peak positions into page positions. The outer window holds the body plus
// about one cell on either side; the clear window reaches out to the start of the rise and to the
// next peak. With origin 200, start 30, start value 2, body 34..36 and the next peak at 50, a
// middle peak gets outer 233..237 and clear 230..250.
void AddRuleCandidateFromPeak(const StripSplitter& sp, int16_t strip, int32_t table, int16_t j) {
  // Once the table holds 99 candidates, further peaks are dropped without an error.
  if (RuleCount(table) >= 99) return;
  const ProfilePeak* t = sp.Peaks(strip);
  const int32_t z = sp.peakCount[strip] - 1;
  const ProfilePeak& p = t[j];
  const int32_t b = sp.stripOrigin[strip];
  RuleCandidate r;
  InitRuleCandidate(&r);
  r.orientation = table;
  if (j == 0)
    r.outerLow = Sat16(std::max(b + p.start, b + p.bodyStart - 1));
  else
    r.outerLow = Sat16(p.startValue == 0 ? b + p.start : b + p.bodyStart - (p.start < p.bodyStart ? 1 : 0));
  r.outerHigh = Sat16(j < z ? b + p.bodyEnd + 1 : b + p.fallEnd);
  r.clearLow = Sat16(b + p.start);
  r.clearHigh = j < z ? std::max<int16_t>(r.outerHigh, Sat16(b + t[j + 1].start)) : r.outerHigh;
  // Lengthwise the candidate covers just its strip at first; ExtendRuleCandidate carries it
  // beyond.
  r.start = r.reachStart = sp.stripStart[strip];
  r.end = r.reachEnd = sp.stripEnd[strip];
  if (table == kCrossRules) {
    r.stepBefore = j > 0 ? static_cast<uint8_t>(t[j - 1].capAfter) : 0;
    r.stepAfter = j < z ? static_cast<uint8_t>(t[j + 1].capBefore) : 0;
  }
  AddRuleCandidate(r, table);
}

// Follows the ink of a candidate past its strip over the length of the block, then takes back an
// extension that runs into much heavier ink. start and end bound the ink, while reachStart and
// reachEnd also take in the white beyond it up to the next ink.
void ExtendRuleCandidate(kwLayoutBlock* block, RuleCandidate* r, int32_t table) {
  if (!r->live || r->deleted) return;
  RegionEngineState& e = RegionEngine();
  // One more cell on each side where the clear margin allows it, so that a slightly shifted
  // continuation in the next strip is still seen.
  if (r->clearLow < r->outerLow) --r->outerLow;
  if (r->clearHigh > r->outerHigh) ++r->outerHigh;
  const int16_t cap = e.stepCapacity;
  int16_t* v = Scratch(0);
  if (!v || cap < 4) return;
  const auto half = static_cast<int16_t>(std::min<int32_t>(cap + 1, 32767));
  // The scratch buffer is shared out: v holds the profile of the narrow outer window, w that of
  // the wider clear window.
  int16_t* w = v + half;
  int16_t o = 0, ow = 0;
  const int16_t n = RuleProfile(block, table, r->outerLow, r->outerHigh, v, half, &o);
  if (n == 0) {
    MarkCandidateDeleted(r);
    return;
  }
  const int32_t last = o + n - 1;
  int32_t start = r->start, end = r->end;
  // The ends first shrink to ink within the strip, then grow over unbroken ink. For a strip at
  // 100..199 with ink at 90..205, the run becomes 90..205.
  for (int32_t q = r->start; q < r->end; ++q)
    if (At(v, n, o, q) > 0) {
      start = q;
      break;
    }
  for (int32_t q = r->end; q > start; --q)
    if (At(v, n, o, q) > 0) {
      end = q;
      break;
    }
  int32_t runStart = start;
  while (runStart > o && At(v, n, o, runStart - 1) > 0) --runStart;
  int32_t runEnd = end;
  while (runEnd < last && At(v, n, o, runEnd + 1) > 0) ++runEnd;
  // Without other ink before the run, the white reaches back to the profile's first entry.
  int32_t whiteStart = o;
  if (runStart != o) {
    for (int32_t q = runStart - 1; q >= o; --q)
      if (At(v, n, o, q) > 0) {
        whiteStart = q + 1;
        break;
      }
  } else {
    whiteStart = runStart;
  }
  int32_t whiteEnd = last;
  for (int32_t q = runEnd + 1; q <= last; ++q)
    if (At(v, n, o, q) > 0) {
      whiteEnd = q - 1;
      break;
    }
  int64_t sum = 0;
  int32_t peak = 0;
  for (int32_t q = start; q <= end; ++q) {
    sum += At(v, n, o, q);
    peak = std::max<int32_t>(peak, At(v, n, o, q));
  }
  const int32_t count = end - start + 1;
  // The mean is rounded up, so any ink in the range gives at least 1.
  const int64_t mean = count <= 1 ? sum : (sum + count - 1) / count;
  const kwRect box = InclusiveAreaBox(block);
  const int32_t far = table == kCrossRules ? box.right : box.bottom;
  const int16_t nw = RuleProfile(block, table, std::max<int32_t>(0, r->clearLow), std::min<int32_t>(r->clearHigh, far), w,
                                 half, &ow);
  // Limit for ink in the wider window, judged by the rule's own strength inside its strip. A mean
  // of 3 and a peak of 5 give max(12, 10) = 12.
  const int64_t M = std::max<int64_t>(4 * mean, 2 * peak);
  auto meanW = [&](int32_t a, int32_t b) {
    int64_t s = 0;
    for (int32_t q = a; q <= b; ++q) s += At(w, nw, ow, q);
    const int32_t k = b - a + 1;
    return k <= 1 ? s : s / k;
  };
  r->reachStart = Sat16(whiteStart);
  if (runStart < start) {
    const int32_t old = start;
    start = runStart;
    // The extension is cut only if its mean in the wider window reaches the limit; one heavy spot
    // in a long light run is let through. The scan goes outward from the old start, so the part
    // nearest the strip is kept, and the reach ends at the cut too.
    if (meanW(runStart, old - 1) >= M)
      for (int32_t q = old - 1; q >= runStart; --q)
        if (At(w, nw, ow, q) > M) {
          start = q + 1;
          r->reachStart = Sat16(q + 1);
          break;
        }
  }
  r->reachEnd = Sat16(whiteEnd);
  if (runEnd > end) {
    const int32_t old = end;
    end = runEnd;
    if (meanW(old + 1, runEnd) >= M)
      for (int32_t q = old + 1; q <= runEnd; ++q)
        if (At(w, nw, ow, q) > M) {
          end = q - 1;
          r->reachEnd = Sat16(q - 1);
          break;
        }
  }
  r->start = Sat16(start);
  r->end = Sat16(end);
  int32_t firstEdge = 0, lastEdge = 0;
  AlongEdges(block, table, &firstEdge, &lastEdge);
  // A reach that gets to the block's edge marks that end as open and is clamped to the edge.
  if (r->reachStart <= firstEdge) {
    r->openAtStart = 1;
    r->reachStart = Sat16(firstEdge);
  }
  if (r->reachEnd >= lastEdge) {
    r->openAtEnd = 1;
    r->reachEnd = Sat16(lastEdge);
  }
}

// Works in two passes. The first absorbs near-duplicates, such as one rule found in several strips
// and extended to the same run. The second separates candidates that overlap but differ in length
// or width.
void MergeAlignedRules(int32_t table) {
  RuleCandidate* t = RuleTable(table);
  const int32_t T = RegionEngine().typicalTextHeight;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t i = 0; i < RuleCount(table); ++i) {
      RuleCandidate& r = t[i];
      if (!r.live || r.deleted) continue;
      for (int32_t j = 0; j < RuleCount(table); ++j) {
        RuleCandidate& s = t[j];
        if (j == i || !s.live || s.deleted) continue;
        // s may stick out of r by one text height lengthwise and one cell crosswise. With T = 10
        // and r at 100..300, an s ending at 309 is absorbed. As r grows, others may come to fit,
        // hence the repeated sweeps.
        if (!(s.start >= r.start - T && s.end <= r.end + T && s.outerLow >= r.outerLow - 1 &&
              s.outerHigh <= r.outerHigh + 1))
          continue;
        r.start = std::min(r.start, s.start);
        r.end = std::max(r.end, s.end);
        r.reachStart = std::min(r.reachStart, s.reachStart);
        r.reachEnd = std::max(r.reachEnd, s.reachEnd);
        r.outerLow = std::min(r.outerLow, s.outerLow);
        r.outerHigh = std::max(r.outerHigh, s.outerHigh);
        // The clear margins shrink to what both share, but never to less than the merged outer
        // window.
        r.clearLow = std::min(r.outerLow, std::max(r.clearLow, s.clearLow));
        r.clearHigh = std::max(r.outerHigh, std::min(r.clearHigh, s.clearHigh));
        r.openAtStart |= s.openAtStart;
        r.openAtEnd |= s.openAtEnd;
        MarkCandidateDeleted(&s);
        changed = true;
      }
    }
  }
  changed = true;
  int32_t sweeps = 0;
  // Cutting one candidate can create new pairs, so sweeps repeat until nothing is cut; the limit
  // of 999 guarantees an end.
  while (changed && ++sweeps < 1000) {
    changed = false;
    for (int16_t i = 0; i < RuleCount(table); ++i) {
      if (!t[i].live || t[i].deleted) continue;
      for (int16_t j = 0; j < RuleCount(table); ++j) {
        RuleCandidate& r = t[i];
        RuleCandidate& s = t[j];
        if (j == i || !s.live || s.deleted || !CandidatesOverlapAlong(i, j, table)) continue;
        // The wider candidate s keeps its length and is widened to cover r; the narrower r gives
        // up the shared stretch. Equal widths also pass this test.
        if (s.outerHigh < r.outerLow || r.outerHigh < s.outerLow || RuleWidth(s) < RuleWidth(r)) continue;
        s.outerLow = std::min(s.outerLow, r.outerLow);
        s.outerHigh = std::max(s.outerHigh, r.outerHigh);
        s.clearLow = std::min(s.clearLow, s.outerLow);
        s.clearHigh = std::max(s.clearHigh, s.outerHigh);
        // When s lies strictly inside r, both ends of r survive. For r at 10..90 and s at 40..60,
        // the copy takes 61..90 and r is cut below to 10..39.
        if (s.start > r.start && s.end < r.end) {
          RuleCandidate copy = r;
          // The copy must not share r's area, since each candidate frees its own.
          copy.area = nullptr;
          copy.start = copy.reachStart = Sat16(s.end + 1);
          copy.openAtStart = 0;
          AddRuleCandidate(copy, table);
          r.end = s.end;
          r.openAtEnd = 0;
        }
        bool cut = false;
        if (r.start < s.start) {
          r.end = r.reachEnd = Sat16(s.start - 1);
          r.openAtEnd = 0;
          cut = true;
        } else if (s.end < r.end) {
          r.start = r.reachStart = Sat16(s.end + 1);
          r.openAtStart = 0;
          cut = true;
        }
        if (cut) {
          changed = true;
          break;
        }
      }
    }
  }
  PurgeDeletedCandidates(table);
}

// Tightens each candidate to its ink and gives it the area that the later merging steps need.
// Candidates without ink or too short are deleted.
int32_t LocateRuleInk(kwLayoutBlock* block, int32_t table) {
  RegionEngineState& e = RegionEngine();
  RuleCandidate* t = RuleTable(table);
  int16_t* v = Scratch(0);
  const int16_t cap = e.stepCapacity;
  if (!v) return 3;
  const kwRect box = InclusiveAreaBox(block);
  for (int32_t i = 0; i < RuleCount(table); ++i) {
    RuleCandidate& r = t[i];
    if (!r.live || r.deleted) continue;
    int16_t o = 0;
    const int16_t n = RuleProfile(block, table, r.outerLow, r.outerHigh, v, cap, &o);
    if (n == 0) {
      MarkCandidateDeleted(&r);
      continue;
    }
    int32_t start = -1, end = -1;
    for (int32_t q = std::max<int32_t>(r.start, o); q < o + n; ++q)
      if (At(v, n, o, q) > 0) {
        start = q;
        break;
      }
    for (int32_t q = r.end; q >= 0 && q >= o; --q)
      if (At(v, n, o, q) > 0) {
        end = q;
        break;
      }
    // At least three positions are required: ink at 40..42 stays, 40..41 goes. Ink that begins
    // only after r.end puts start beyond end and is dropped here as well.
    if (start < 0 || !(start + 1 < end)) {
      MarkCandidateDeleted(&r);
      continue;
    }
    r.start = Sat16(start);
    r.end = Sat16(end);
    int32_t reachStart = o;
    for (int32_t q = start - 1; q >= o; --q)
      if (At(v, n, o, q) > 0) {
        reachStart = q + 1;
        break;
      }
    int32_t reachEnd = o + n;
    for (int32_t q = end + 1; q < o + n; ++q)
      if (At(v, n, o, q) > 0) {
        reachEnd = q - 1;
        break;
      }
    r.reachStart = Sat16(reachStart);
    r.reachEnd = Sat16(reachEnd);
    kwRectSet* area = nullptr;
    // Rectangles take rows first, so the lengthwise range comes first for cross rules and the
    // crosswise window for line rules.
    const int32_t clipped = table == kCrossRules
                                ? ClipAreaToRect(box, r.start, r.end, r.outerLow, r.outerHigh, &area)
                                : ClipAreaToRect(box, r.outerLow, r.outerHigh, r.start, r.end, &area);
    if (clipped == 6) return 6;
    if (!area || area->Count() == 0) {
      if (area) AreaDeleteChain(&area);
      MarkCandidateDeleted(&r);
      continue;
    }
    // The area does not belong to the candidate yet, so it has to be freed here before a failure
    // is returned.
    if (area->Count() > 1 && e.pageStepCount > 1 && RuleWidth(r) == 1 && JoinStaircase(area) != kStatusOk) {
      AreaDeleteChain(&area);
      return 6;
    }
    // Runs before the new area is stored; in the other order it would release that one.
    FreeRuleCandidate(&r);
    r.area = area;
    kwRect extent;
    GetRectSetBox(*area, &e.levelSlope, false, &extent);
    r.outerLow = table == kCrossRules ? extent.left : extent.top;
    r.outerHigh = table == kCrossRules ? extent.right : extent.bottom;
    // The outer window now comes from the area and may have grown, so the clear window is widened
    // to keep enclosing it.
    r.clearLow = std::min(r.clearLow, r.outerLow);
    r.clearHigh = std::max(r.clearHigh, r.outerHigh);
  }
  return 3;
}

// Merges pairs found on one stretch of ink. LocateRuleInk must have run, because candidates
// without an area are passed over.
int32_t MergeOverlappingRules(kwLayoutBlock* block, int32_t table) {
  RuleCandidate* t = RuleTable(table);
  bool merged = true;
  while (merged) {
    merged = false;
    PurgeDeletedCandidates(table);
    for (int32_t i = 0; i < RuleCount(table) && !merged; ++i) {
      RuleCandidate& a = t[i];
      if (!a.live || a.deleted || !a.area) continue;
      for (int32_t j = i + 1; j < RuleCount(table); ++j) {
        RuleCandidate& b = t[j];
        if (!b.live || b.deleted || !b.area) continue;
        // A candidate inside the other is merged at once. Otherwise each outer window must fit the
        // other's clear window, and the areas must touch.
        if (!Inside(a, b) && !Inside(b, a)) {
          if (!(a.outerLow >= b.clearLow && a.outerHigh <= b.clearHigh && b.outerLow >= a.clearLow &&
                b.outerHigh <= a.clearHigh))
            continue;
          if (!AreasTouch(*a.area, *b.area)) continue;
        }
        bool changed = false;
        if (AreaUnite(a.area, *b.area, &changed) == kStatusNoMemory) return 6;
        MergeInto(&a, b);
        MarkCandidateDeleted(&b);
        merged = true;
        // Leaves the pair loops after each merge: the table is purged and searched from the start,
        // since the grown candidate may now match one already passed.
        break;
      }
    }
  }
  int32_t firstEdge = 0, lastEdge = 0;
  AlongEdges(block, table, &firstEdge, &lastEdge);
  for (int32_t i = 0; i < RuleCount(table); ++i) {
    // Merging may have moved a reach to the block's edge. Flags are only set here, never cleared.
    if (t[i].reachStart <= firstEdge) t[i].openAtStart = 1;
    if (t[i].reachEnd >= lastEdge) t[i].openAtEnd = 1;
  }
  return 3;
}

// Removes cross rules that are neither long enough to stand alone nor accompanied by a similar
// one. It works on the cross table whichever table is being collected.
void DropIsolatedCrossRules(kwLayoutBlock*) {
  const int32_t T = RegionEngine().typicalTextHeight;
  const int32_t Q = QuadTextHeight();
  PurgeDeletedCandidates(kCrossRules);
  RuleCandidate* t = RuleTable(kCrossRules);
  bool deleted = false;
  for (int32_t i = 0; i < RuleCount(kCrossRules); ++i) {
    RuleCandidate& p = t[i];
    if (!p.live || p.deleted) continue;
    const int32_t L = RuleLength(p), W = RuleWidth(p);
    const bool thin = W < std::max(T, 4);
    SetRuleStrength(&p, T);
    // Kept without a partner: anything longer than 32 text heights, and thin rules from Q upward.
    if (L > 32 * T || (thin && L >= Q)) continue;
    bool partner = false;
    for (int32_t j = 0; j < RuleCount(kCrossRules) && !partner; ++j) {
      const RuleCandidate& q = t[j];
      if (j == i || !q.live || q.deleted) continue;
      const int32_t overlap = std::min(p.end, q.end) - std::max(p.start, q.start) + 1;
      // A partner must run alongside for more than a quarter of this rule's length: for L = 80, at
      // least 21 positions. Thin goes only with thin and thick with thick, and two thick ones must
      // also lie well apart, or they could be parts of one body.
      if (overlap <= L / 4) continue;
      const bool qThin = RuleWidth(q) < std::max(T, 4);
      if (thin && qThin) partner = true;
      if (!thin && !qThin && std::abs(p.outerLow - q.outerLow) > 4 * std::max({RuleWidth(q), W, T})) partner = true;
    }
    if (!partner) {
      // Takes effect at once, so a rule dropped here can no longer serve as partner for the rules
      // after it.
      MarkCandidateDeleted(&p);
      deleted = true;
    }
  }
  if (deleted) PurgeDeletedCandidates(kCrossRules);
}

// Joins pieces of a broken cross rule into one area, filling the white gap between them where
// needed.
int32_t JoinCrossRuleAreas() {
  RuleCandidate* t = RuleTable(kCrossRules);
  bool joined = true;
  while (joined) {
    joined = false;
    PurgeDeletedCandidates(kCrossRules);
    for (int32_t i = 0; i < RuleCount(kCrossRules) && !joined; ++i) {
      RuleCandidate& a = t[i];
      if (!a.live || a.deleted || !a.area) continue;
      for (int32_t j = i + 1; j < RuleCount(kCrossRules); ++j) {
        RuleCandidate& b = t[j];
        if (!b.live || b.deleted || !b.area) continue;
        if (b.clearHigh < a.clearLow || a.clearHigh < b.clearLow) continue;
        // Each piece must come within one position of the other's reach, which means no other ink
        // was found in the gap between them.
        if (!(b.end + 1 >= a.reachStart && a.end + 1 >= b.reachStart)) continue;
        if (!AreasTouch(*a.area, *b.area)) {
          const kwRect& af = *a.area->GetAt(0);
          const kwRect& al = *a.area->GetAt(a.area->Count() - 1);
          const kwRect& bf = *b.area->GetAt(0);
          const kwRect& bl = *b.area->GetAt(b.area->Count() - 1);
          kwRect bridge;
          const kwRect* upper = nullptr;
          const kwRect* lower = nullptr;
          // Decides which piece lies above. If the facing rectangles, a's last and b's first,
          // already overlap in rows, the outermost pair is tried instead.
          if (af.bottom < bl.top) {
            upper = &al;
            lower = &bf;
            if (al.bottom >= bf.top) {
              upper = &af;
              lower = &bl;
            }
          } else if (bf.bottom < al.top) {
            upper = &bf;
            lower = &al;
          }
          if (!upper) continue;
          bridge.top = Sat16(upper->bottom + 1);
          bridge.bottom = Sat16(lower->top - 1);
          // The bridge covers only columns both rectangles share. With the upper one ending at row
          // 100 in columns 50..53 and the lower one starting at row 111 in columns 52..55, it
          // fills rows 101..110, columns 52..53. Without a gap or a shared column the pair is left
          // alone.
          bridge.left = std::max(upper->left, lower->left);
          bridge.right = std::min(upper->right, lower->right);
          if (bridge.top > bridge.bottom || bridge.left > bridge.right) continue;
          if (a.area->AddCopy(bridge) != kStatusOk) return 6;
        }
        bool changed = false;
        if (AreaUnite(a.area, *b.area, &changed) == kStatusNoMemory) return 6;
        MergeInto(&a, b);
        MarkCandidateDeleted(&b);
        joined = true;
        break;
      }
    }
  }
  return 3;
}

// The order matters: extending makes candidates from different strips comparable, merging aligned
// ones removes duplicates before areas are built, and the last steps work on those areas. A
// missing splitter or an empty table is a normal result, 3.
int32_t CollectRuleCandidates(kwLayoutBlock* block, int32_t table) {
  StripSplitter* sp = table == kCrossRules ? CrossRuleSplitter() : LineRuleSplitter();
  if (!sp) return 3;
  for (int16_t i = 0; i < sp->stripCount; ++i) {
    const int32_t r = sp->AnalyseStrip(i);
    if (r == 6) return 6;
    if (r != 3) continue;
    for (int16_t j = 0; j < sp->peakCount[i]; ++j)
      if (RuleQualifies(*sp, i, table, j)) AddRuleCandidateFromPeak(*sp, i, table, j);
  }
  if (RuleCount(table) == 0) return 3;
  RuleCandidate* t = RuleTable(table);
  for (int32_t i = 0; i < RuleCount(table); ++i) ExtendRuleCandidate(block, &t[i], table);
  PurgeDeletedCandidates(table);
  MergeAlignedRules(table);
  if (LocateRuleInk(block, table) == 6) return 6;
  if (MergeOverlappingRules(block, table) == 6) return 6;
  DropIsolatedCrossRules(block);
  if (table == kCrossRules && JoinCrossRuleAreas() == 6) return 6;
  return 3;
}
