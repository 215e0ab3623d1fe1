// Stem records and stem links of the hint prepass in growable blocks; records and links name each other by index, so a block that moves needs no fix-up.
#include "interp/fonts/type1/hintmemory.h"

#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"

// Holds the stem records and stem links of one hint pass in a single global store, laid out as
// arrays in work buffers the caller supplies. InitHintMemory must come first; AddStemRecord then
// turns hints into records, SnapStemEnds pulls edges onto them, and TrackStemExtent widens them
// from outline segments. Growing may move a block, so a pointer from Stem or Link holds only until
// the next allocation of its kind, while an index stays good. A record or link that finds no room
// sets the failure flag.
HintMemory g_hintMemory = {};

namespace {

constexpr Fixed kMatchTolerance = 2 * kFixedOne;
constexpr Fixed kExtentReach = 3 * kFixedOne;
constexpr uint32_t kValueBlockBytes = 3200;
constexpr int32_t kMaxCounterValues = 1200 / sizeof(Fixed);

int64_t Distance(Fixed a, Fixed b) {
  int64_t d = static_cast<int64_t>(a) - b;
  return d < 0 ? -d : d;
}

// Room for one more unit of the given size, growing the block when needed.
bool Room(WorkBuffer* block, int32_t used, uint32_t unit) {
  if (!block) return false;
  // Only whole units count: a 100-byte block has room for one 64-byte record, not two.
  if (static_cast<uint64_t>(used + 1) * unit <= block->size / unit * unit && block->data) return true;
  FontProgramCallbacks* cb = g_hintMemory.callbacks;
  if (!cb || !cb->growBuffer || !cb->growBuffer(block, unit, 1)) return false;
  // The size is checked again because the callback's success answer alone does not prove that the
  // unit fits.
  return block->data && static_cast<uint64_t>(used + 1) * unit <= block->size / unit * unit;
}

}  // namespace

void InitHintMemory(WorkBuffer* links, WorkBuffer* stems, WorkBuffer* values, FontProgramCallbacks* callbacks) {
  // Counts and lists start over, but the buffers keep their data and size, so blocks that have
  // already grown are used again.
  g_hintMemory = {};
  g_hintMemory.links = links;
  g_hintMemory.stems = stems;
  g_hintMemory.values = values;
  g_hintMemory.callbacks = callbacks;
  g_hintMemory.firstStem = g_hintMemory.lastStem = kNoIndex;
  g_hintMemory.firstLink = kNoIndex;
}

StemRecord* Stem(int32_t index) { return static_cast<StemRecord*>(g_hintMemory.stems->data) + index; }
StemLink* Link(int32_t index) { return static_cast<StemLink*>(g_hintMemory.links->data) + index; }

int32_t AllocStemRecord() {
  HintMemory& m = g_hintMemory;
  if (!Room(m.stems, m.stemCount, sizeof(StemRecord))) {
    m.failure = true;
    return kNoIndex;
  }
  int32_t i = m.stemCount++;
  *Stem(i) = StemRecord{};
  // Index 0 is a real record, so the cleared fields need kNoIndex to mean "none".
  Stem(i)->next = kNoIndex;
  Stem(i)->prevLink = Stem(i)->nextLink = kNoIndex;
  if (m.lastStem == kNoIndex)
    m.firstStem = i;
  else
    Stem(m.lastStem)->next = i;
  m.lastStem = i;
  return i;
}

int32_t AllocStemLink() {
  HintMemory& m = g_hintMemory;
  if (!Room(m.links, m.linkCount, sizeof(StemLink))) {
    m.failure = true;
    return kNoIndex;
  }
  int32_t i = m.linkCount++;
  *Link(i) = StemLink{};
  Link(i)->upper = Link(i)->lower = kNoIndex;
  Link(i)->next = m.firstLink;
  m.firstLink = i;
  return i;
}

bool PushCounterValues(const Fixed* values, int32_t count) {
  HintMemory& m = g_hintMemory;
  WorkBuffer* b = m.values;
  if (!b) return false;
  // The block is brought to its full size in one step: with 1000 bytes present, 2200 more are
  // asked for. A refusal answers false and leaves the failure flag alone.
  if (!b->data || b->size < kValueBlockBytes) {
    FontProgramCallbacks* cb = m.callbacks;
    uint32_t have = b->data ? b->size : 0;
    if (!cb || !cb->growBuffer || !cb->growBuffer(b, kValueBlockBytes - have, 1) || !b->data ||
        b->size < kValueBlockBytes)
      return false;
  }
  // The limit is 300 values, and a batch goes in whole or not at all: with 290 held, 11 more store
  // nothing. The answer is still true, so the caller has to look at the failure flag.
  if (count < 0 || m.valueCount + count > kMaxCounterValues) {
    m.failure = true;
    return true;
  }
  Fixed* to = static_cast<Fixed*>(b->data) + m.valueCount;
  for (int32_t i = 0; i < count; ++i) to[i] = values[i];
  m.valueCount += count;
  return true;
}

const Fixed* CounterValues() { return g_hintMemory.values ? static_cast<const Fixed*>(g_hintMemory.values->data) : nullptr; }

int32_t FindStem(Fixed lo, Fixed hi, int32_t axis) {
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next) {
    const StemRecord* r = Stem(i);
    // The comparison is strict: edges 1.99 units away match, edges exactly 2.0 away do not.
    if (StemAxis(r) == axis && Distance(lo, r->lo) < kMatchTolerance && Distance(hi, r->hi) < kMatchTolerance) return i;
  }
  return kNoIndex;
}

int32_t AddStemRecord(Fixed lo, Fixed hi, int32_t axis, Fixed raw) {
  bool ghost = raw == kGhostTop || raw == kGhostBottom;
  // This 0 leaves the failure flag unset, which tells it apart from running out of memory.
  if (g_hints.mode == kHintPrepass && ghost) return 0;
  Fixed dLo = DevicePosition(lo, axis), dHi = DevicePosition(hi, axis);
  int32_t found = FindStem(lo, hi, axis);
  // Looking before allocating lets a repeated stem succeed even when the block cannot grow. The
  // record keeps its first edges and widths.
  if (found != kNoIndex) {
    Stem(found)->flags |= kStemActive;
    return 1;
  }
  int32_t i = AllocStemRecord();
  if (i == kNoIndex) return 0;
  StemRecord* r = Stem(i);
  r->lo = lo;
  r->hi = hi;
  // A ghost has one real edge, so both device edges take that position and the width comes out 0.
  if (raw == kGhostBottom) {
    r->devLo = r->devHi = dLo;
    r->flags |= kStemBottomGhost;
  } else if (raw == kGhostTop) {
    r->devLo = r->devHi = dHi;
    r->flags |= kStemTopGhost;
  } else {
    r->devLo = dLo;
    r->devHi = dHi;
  }
  // The extent starts inverted, so the first segment tracked sets both ends.
  r->extentMin = kExtentStart;
  r->extentMax = -kExtentStart;
  if (axis) r->flags |= kStemHorizontal;
  r->width = r->devWidth = static_cast<Fixed>(static_cast<int64_t>(r->devHi) - r->devLo);
  const Type1Instance* inst = g_hints.inst;
  int32_t count = axis ? inst->snapYCount : inst->snapXCount;
  if (!ghost && count > 0) {
    Fixed d = r->width;
    // The snap replaces only the fitting width; devLo, devHi and devWidth keep the unsnapped
    // values.
    if (SnapStemWidth(inst, FixedMagnitude(static_cast<Fixed>(static_cast<int64_t>(hi) - lo)), &d,
                      axis ? inst->snapY : inst->snapX, count)) {
      r->width = d;
      r->flags |= kStemSnapped;
    }
  }
  r->flags |= kStemActive;
  return 1;
}

void SnapStemEnds(Fixed* start, Fixed* delta, int32_t axis) {
  Fixed s = *start, e = static_cast<Fixed>(static_cast<int64_t>(*start) + *delta);
  bool sDone = false, eDone = false;
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex && !(sDone && eDone); i = Stem(i)->next) {
    const StemRecord* r = Stem(i);
    if (StemAxis(r) != axis) continue;
    // Each end takes the first edge in list order that lies near enough, not the nearest, and the
    // two ends may land on different stems.
    if (!sDone && Distance(s, r->lo) < kMatchTolerance) s = r->lo, sDone = true;
    if (!sDone && Distance(s, r->hi) < kMatchTolerance) s = r->hi, sDone = true;
    if (!eDone && Distance(e, r->lo) < kMatchTolerance) e = r->lo, eDone = true;
    if (!eDone && Distance(e, r->hi) < kMatchTolerance) e = r->hi, eDone = true;
  }
  *start = s;
  *delta = static_cast<Fixed>(static_cast<int64_t>(e) - s);
}

void TrackStemExtent(Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  int64_t dx = Distance(x2, x1), dy = Distance(y2, y1);
  int32_t axis;
  Fixed position, from, to;
  bool lowEdges;
  if (dy <= 2 * kFixedOne && dx >= 15 * kFixedOne) {
    axis = 1;
    // Halving the 64-bit difference gives the midpoint without overflow: y from 1 to 0 gives 0.5.
    position = static_cast<Fixed>(y1 + (static_cast<int64_t>(y2) - y1) / 2);
    // Direction tells which side of a stem is drawn: rightward segments are compared with low
    // edges, leftward ones with high edges. For vertical stems, downward means low.
    lowEdges = x2 > x1;
    from = x1;
    to = x2;
  } else if (dx <= 2 * kFixedOne && dy >= 15 * kFixedOne) {
    axis = 0;
    position = static_cast<Fixed>(x1 + (static_cast<int64_t>(x2) - x1) / 2);
    lowEdges = y2 < y1;
    from = y1;
    to = y2;
  } else {
    return;
  }
  int32_t best = kNoIndex;
  int64_t bestGap = 0;
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next) {
    const StemRecord* r = Stem(i);
    if (StemAxis(r) != axis || !(r->flags & kStemActive) || (r->flags & (kStemTopGhost | kStemBottomGhost))) continue;
    int64_t gap = Distance(position, lowEdges ? r->lo : r->hi);
    // On equal gaps the earlier record stays.
    if (best == kNoIndex || gap < bestGap) {
      best = i;
      bestGap = gap;
    }
  }
  if (best == kNoIndex || bestGap > kExtentReach) return;
  StemRecord* r = Stem(best);
  Fixed lo = from < to ? from : to, hi = from < to ? to : from;
  if (lo < r->extentMin) r->extentMin = lo;
  if (hi > r->extentMax) r->extentMax = hi;
}
