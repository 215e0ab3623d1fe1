/*
 * Answers how two edge segments lie to each other: whether one continues the other and at what
 * cost, and whether one lies on the other's ink side. Each relation first turns both segments into
 * the frame of the segment asked, so its tests need only the lower edge's case. The chain-node
 * overrides at the end pass on to these relations, and the clone methods put a copy beside the
 * segment in its chain.
 */
#include "recognizer/layout/lines/edgesegment.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A segment in the lower edge's frame of t's kind.
struct Frame {
  int64_t aS, cS, aE, cE;
};

// Widened to 64 bits because products of two differences, each up to 65535, pass 32 bits. An upper
// edge from x 10 to x 0 becomes -10 to 0 and so runs forwards.
Frame In(const kwEdgeSegment& s, int along, int cross) {
  return {int64_t{s.AlongStart()} * along, int64_t{s.CrossStart()} * cross, int64_t{s.AlongEnd()} * along,
          int64_t{s.CrossEnd()} * cross};
}

// Point (a, c) strictly on the ink side (smaller cross) of the line through s.
bool BelowLine(const Frame& s, int64_t a, int64_t c) {
  if (s.aE == s.aS) return c < std::min(s.cS, s.cE);
  // The slope comparison multiplied out, so nothing is rounded; a segment running backwards has a
  // negative divisor, which turns the comparison.
  const int64_t lhs = (c - s.cS) * (s.aE - s.aS), rhs = (s.cE - s.cS) * (a - s.aS);
  return s.aE > s.aS ? lhs < rhs : lhs > rhs;
}

}  // namespace

bool kwEdgeSegment::IsContinuedBy(const kwEdgeSegment& o) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), f = In(o, AlongSign(), CrossSign());
  return f.aS >= t.aE && f.aS - 32 <= t.aE && std::llabs(f.cS - t.cE) <= 2;
}

bool kwEdgeSegment::IsPrecededBy(const kwEdgeSegment& o) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), f = In(o, AlongSign(), CrossSign());
  return t.aS >= f.aE && t.aS <= f.aE + 32 && std::llabs(t.cS - f.cE) <= 2;
}

int32_t kwEdgeSegment::JoinScore(const kwEdgeSegment& o) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), f = In(o, AlongSign(), CrossSign());
  // The along part keeps its sign: a start 4 before this end at equal cross scores -4.
  return static_cast<int32_t>(5 * std::llabs(t.cE - f.cS) + (f.aS - t.aE));
}

bool kwEdgeSegment::Faces(const kwEdgeSegment& other) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), o = In(other, AlongSign(), CrossSign());
  // An edge of the opposite kind runs backwards in this frame, so its start is its far end along.
  // If even that is not past this start, the two nearest ends are compared.
  if (t.aS >= o.aS) return o.cS < t.cS;
  if (o.aE >= t.aE) return o.cE < t.cE;
  if (std::min(o.cS, o.cE) >= std::max(t.cS, t.cE)) return false;
  if (std::min(t.cS, t.cE) >= std::max(o.cS, o.cE)) return true;
  if (t.aS < o.aE) return (t.aE - o.aE) * (t.cE - t.cS) < (t.cE - o.cE) * (t.aE - t.aS);
  if (o.aS < t.aE) return (t.aE - o.aS) * (t.cE - t.cS) < (t.cE - o.cS) * (t.aE - t.aS);
  // The other spans this segment, so this start is tested against its line; o.aE - o.aS is
  // negative here, which turns the comparison.
  return (o.aE - t.aS) * (o.cE - o.cS) < (o.cE - t.cS) * (o.aE - o.aS);
}

bool kwEdgeSegment::Inside(const kwEdgeSegment& other) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), o = In(other, AlongSign(), CrossSign());
  if (o.aE <= t.aS) return o.cE < t.cS;  // wholly before: its end against this start
  if (o.aS >= t.aE) return o.cS < t.cE;  // wholly after: its start against this end
  if (std::min(o.cS, o.cE) >= std::max(t.cS, t.cE)) return false;
  if (std::max(o.cS, o.cE) <= std::min(t.cS, t.cE)) return true;
  if (o.aS >= t.aS && o.aS <= t.aE) return BelowLine(t, o.aS, o.cS);
  if (o.aE >= t.aS && o.aE <= t.aE) return BelowLine(t, o.aE, o.cE);
  // The other spans this one: this one lies on the other's far side.
  return !BelowLine(o, t.aS, t.cS);
}

int32_t kwEdgeSegment::StartOffsetTo(const kwEdgeSegment& other) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), o = In(other, AlongSign(), CrossSign());
  return static_cast<int32_t>((o.aS - t.aS) + (o.cS - t.cS));
}

int32_t kwEdgeSegment::EndOffsetTo(const kwEdgeSegment& other) const {
  const Frame t = In(*this, AlongSign(), CrossSign()), o = In(other, AlongSign(), CrossSign());
  return static_cast<int32_t>((t.aE - o.aE) + (o.cE - t.cE));
}

Status kwEdgeSegment::CloneAfter(kwChain& chain) const {
  kwEdgeSegment* copy = MakeLike();
  if (!copy) return RecordError(kStatusNoMemory);
  copy->start = start;
  copy->end = end;
  chain.SpliceAfter(const_cast<kwEdgeSegment*>(this), copy);
  return kStatusOk;
}

Status kwEdgeSegment::CloneBefore(kwChain& chain) const {
  kwEdgeSegment* copy = MakeLike();
  if (!copy) return RecordError(kStatusNoMemory);
  copy->start = start;
  copy->end = end;
  chain.SpliceBefore(const_cast<kwEdgeSegment*>(this), copy);
  return kStatusOk;
}

bool kwEdgeSegment::MayBeFollowedBy(const kwChainNode& o) const {
  const auto* e = dynamic_cast<const kwEdgeSegment*>(&o);
  return e && IsContinuedBy(*e);
}

bool kwEdgeSegment::MayBePrecededBy(const kwChainNode& o) const {
  const auto* e = dynamic_cast<const kwEdgeSegment*>(&o);
  return e && IsPrecededBy(*e);
}

int32_t kwEdgeSegment::GapTo(const kwChainNode& o) const {
  const auto* e = dynamic_cast<const kwEdgeSegment*>(&o);
  // A node that is no edge gives 0, the same as a perfect join; only the MayBe answers tell the
  // two apart.
  return e ? JoinScore(*e) : 0;
}
