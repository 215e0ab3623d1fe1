/*
 * Answers how one outline segment lies to another: whether it continues it, what joining them
 * costs, which side it is on and how far their ends are apart. Segments are read through their
 * along and cross accessors, and the d and sigma of the Frame turn differences into travel
 * direction and left-hand side, so one formula serves rightward, leftward, downward and upward
 * segments. No state is kept.
 */
#include "recognizer/layout/structure/segments.h"

namespace segment_detail {
namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The ends of a segment in along and cross coordinates.
struct Ends {
  int32_t a1, c1, a2, c2;
};
Ends Of(const kwChainNode& n) { return {n.StartAlong(), n.StartCross(), n.EndAlong(), n.EndCross()}; }

// Step 3 of both side tests: 1 true, 0 false, -1 undecided.
int32_t CrossRanges(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  // Ranges that just touch are decided, and the 0 test runs first, so two flat segments on the
  // same line give 0 and not 1.
  const int32_t sMin = s.MinCross(), sMax = s.MaxCross(), oMin = o.MinCross(), oMax = o.MaxCross();
  if (f.sigma > 0) {
    if (oMax <= sMin) return 0;
    if (oMin >= sMax) return 1;
  } else {
    if (oMin >= sMax) return 0;
    if (oMax <= sMin) return 1;
  }
  return -1;
}

}  // namespace

namespace {

// One segment continues another: a gap of 0 to 32 along, at most 2 across.
bool Continues(int32_t gap, int32_t cross) { return gap >= 0 && gap <= 32 && Abs(cross) <= 2; }

}  // namespace

bool IsFollowedBy(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  return Continues(f.d * (O.a1 - S.a2), O.c1 - S.c2);
}

bool IsPrecededBy(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  return Continues(f.d * (S.a1 - O.a2), S.c1 - O.c2);
}

int16_t JoinCost(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  return static_cast<int16_t>(f.d * (O.a1 - S.a2) + 5 * Abs(S.c2 - O.c1));
}

bool HasOnLeft(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  const int32_t p1S = f.d * S.a1, p2S = f.d * S.a2, p1O = f.d * O.a1, p2O = f.d * O.a2;
  if (p1S >= p2O) return f.sigma * (O.c2 - S.c1) > 0;
  if (p2S <= p1O) return f.sigma * (O.c1 - S.c2) > 0;
  const int32_t ranges = CrossRanges(f, s, o);
  if (ranges >= 0) return ranges == 1;
  // Differences of 16-bit coordinates reach 65535, and their product no longer fits 32 bits.
  int64_t e;
  // When S runs past O's end, that end is tested against the line of S. For S from x 0, y 100 to x
  // 100, y 80 and O ending at x 90, y 70, e is -20 * 10 - 100 * 10 = -1200: on the left.
  if (p2S > p2O)
    e = int64_t{S.c2 - S.c1} * (S.a2 - O.a2) - int64_t{S.a2 - S.a1} * (S.c2 - O.c2);
  else
    e = int64_t{O.c2 - O.c1} * (O.a2 - S.a1) - int64_t{O.a1 - O.a2} * (O.c2 - S.c1);
  return f.horizontal ? e < 0 : e > 0;
}

bool HasOnLeftAligned(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  const int32_t p1S = f.d * S.a1, p2S = f.d * S.a2, p1O = f.d * O.a1, p2O = f.d * O.a2;
  // Starts decide when S starts level with or after O, ends when S stops level with or before O.
  // What remains is an S reaching past O at both ends.
  if (p1S >= p1O) return f.sigma * (O.c1 - S.c1) > 0;
  if (p2S <= p2O) return f.sigma * (O.c2 - S.c2) > 0;
  const int32_t ranges = CrossRanges(f, s, o);
  if (ranges >= 0) return ranges == 1;
  int64_t g;
  if (p1S < p2O)
    g = int64_t{S.c2 - O.c2} * (S.a2 - S.a1) - int64_t{S.a2 - O.a2} * (S.c2 - S.c1);
  else if (p1O < p2S)
    g = int64_t{S.c2 - O.c1} * (S.a2 - S.a1) - int64_t{S.a2 - O.a1} * (S.c2 - S.c1);
  else
    g = int64_t{O.c2 - S.c1} * (O.a2 - O.a1) - int64_t{O.a2 - S.a1} * (O.c2 - O.c1);
  return f.horizontal ? g > 0 : g < 0;
}

int16_t StartOffset(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  // Grows with the lead of O's start and with its shift to the right-hand side of travel.
  return static_cast<int16_t>(f.d * (O.a1 - S.a1) - f.sigma * (O.c1 - S.c1));
}

int16_t EndOffset(const Frame& f, const kwChainNode& s, const kwChainNode& o) {
  const Ends S = Of(s), O = Of(o);
  return static_cast<int16_t>(f.d * (S.a2 - O.a2) + f.sigma * (S.c2 - O.c2));
}

}  // namespace segment_detail
