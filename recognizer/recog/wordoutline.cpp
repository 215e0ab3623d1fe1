// The outlines of a word's ink traced from its column runs, and the classes
// of their boundary points.
#include <cmath>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/recog/cutpointanalysis.h"

namespace {

int16_t Abs16(int32_t v) { return static_cast<int16_t>(v < 0 ? -v : v); }

int32_t Fold(int32_t a) {
  while (a > 180) a -= 360;
  while (a < -180) a += 360;
  return a;
}

// Direction (whole degrees, y downwards) and length of steps up to 10 each way.
struct DirectionTable {
  // Indexed [dy + 10][dx + 10]. Angles are truncated and lengths rounded: (3, 4) gives 53 and 5.
  // The empty step is stored as -90 with length 0.
  int16_t degrees[21][21];
  int16_t length[21][21];
  DirectionTable() {
    for (int32_t dy = -10; dy <= 10; ++dy)
      for (int32_t dx = -10; dx <= 10; ++dx) {
        const double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / M_PI;
        degrees[dy + 10][dx + 10] = (dx == 0 && dy == 0) ? -90 : static_cast<int16_t>(a);
        length[dy + 10][dx + 10] = static_cast<int16_t>(std::lround(std::hypot(dx, dy)));
      }
  }
};

const DirectionTable& Directions() {
  static const DirectionTable table;
  return table;
}

int32_t Clamp10(int32_t v) { return v < -10 ? -10 : (v > 10 ? 10 : v); }

// Ink runs of one column: run i from entry 1 + 2i to 2 + 2i of the list.
int16_t RunCount(const kwCutPointAnalysis& a, int32_t x) { return static_cast<int16_t>((a.colSize[x] - 2) / 2); }
int16_t RunStart(const kwCutPointAnalysis& a, int32_t x, int32_t i) { return a.colEdges[x][1 + 2 * i]; }
int16_t RunEnd(const kwCutPointAnalysis& a, int32_t x, int32_t i) { return a.colEdges[x][2 + 2 * i]; }

// Run i of column x and run j of column x + 1 touch: side by side, or the new
// run ending just above the old one.
bool Touch(const kwCutPointAnalysis& a, int32_t x, int32_t i, int32_t j) {
  // With exclusive ends, an old run 3..5 touches a new run 1..3 (3 >= 3), but an old 1..3 does not
  // touch a new 3..5 (3 > 3 fails).
  return RunEnd(a, x + 1, j) >= RunStart(a, x, i) && RunEnd(a, x, i) > RunStart(a, x + 1, j);
}

// With perimeter 8, arcs 1 and 7 are 6 apart one way and 2 the other, giving 2. Both points must
// lie on the ring measured.
int32_t ShortArc(const kwOutlinePoint* p, const kwOutlinePoint* q, int32_t perimeter) {
  int32_t d = p->arc - q->arc;
  if (d < 0) d = -d;
  return d < perimeter - d ? d : perimeter - d;
}

bool SameRing(const kwOutlinePoint* p, const kwOutlinePoint* q) { return p && q && p->ring == q->ring; }

}  // namespace

// Subtracts the first step's angle from the second's after shifting the second to the same side of
// zero, which also decides the mean: right then down is 0 and 90, 90 becomes -270, so the turn
// folds to 90 and the mean is -135. On clockwise rings a negative turn bends away from the ink.
kwTurn TurnBetween(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2) {
  const DirectionTable& t = Directions();
  const int32_t a = Clamp10(dx1) + 10, b = Clamp10(dy1) + 10, c = Clamp10(dx2) + 10, d = Clamp10(dy2) + 10;
  const int32_t out = t.degrees[b][a];
  int32_t in = t.degrees[d][c];
  if (out > 0 && in <= 0) in += 360;
  if (out <= 0 && in > 0) in -= 360;
  kwTurn r;
  r.turn = Fold(in - out);
  r.mean = Fold((in + out) / 2);
  r.length1 = t.length[b][a];
  r.length2 = t.length[d][c];
  return r;
}

// Makes a point for each run end, links each to its successor, then numbers and measures the
// closed rings. The old outlines are freed first, so pointers into them must not be kept over a
// call.
Status kwCutPointAnalysis::TraceOutlines() {
  FreeOutlines();
  int32_t entries = 0, ends = 0;
  for (int32_t x = 0; x < width; ++x) {
    entries += colSize[x];
    ends += colSize[x] - 2;
  }
  if (entries > kMaxColumnEntries) return kStatusLimit;
  firstInk = 0;
  while (firstInk < width && colSize[firstInk] <= 2) ++firstInk;
  if (firstInk == width) firstInk = 0;
  // Every run's top and bottom point, and a corner point at most per step.
  const int32_t capacity = 2 * ends + 1;
  pointStore_ = static_cast<kwOutlinePoint*>(
      PoolAlloc(sizeof(kwOutlinePoint) * static_cast<size_t>(capacity), 0, PoolGlobals().ksPool));
  if (!pointStore_) return kStatusNoMemory;
  int32_t used = 0;
  for (int32_t x = 0; x < width; ++x) {
    colPoints[x][0] = colPoints[x][colSize[x] - 1] = nullptr;
    for (int32_t e = 1; e + 1 < colSize[x]; ++e) {
      kwOutlinePoint* p = &pointStore_[used++];
      *p = kwOutlinePoint();
      p->x = static_cast<int16_t>(x);
      // A bottom point sits on the last ink row, one above the exclusive end: a run 1..4 gives
      // points at 1 and 3.
      p->y = static_cast<int16_t>(e % 2 == 1 ? colEdges[x][e] : colEdges[x][e] - 1);
      colPoints[x][e] = p;
    }
  }
  auto link = [](kwOutlinePoint* from, kwOutlinePoint* to) {
    from->next = to;
    to->prev = from;
  };
  // Clockwise with the ink on the right: along a run's top to the right, along its bottom to the left.
  for (int32_t x = 0; x < width; ++x) {
    const int16_t n = RunCount(*this, x);
    for (int16_t i = 0; i < n; ++i) {
      kwOutlinePoint* top = colPoints[x][1 + 2 * i];
      kwOutlinePoint* bottom = colPoints[x][2 + 2 * i];
      // The top point leads to the topmost touching run on the right.
      int16_t j = -1;
      if (x + 1 < width)
        for (int16_t k = 0; k < RunCount(*this, x + 1) && j < 0; ++k)
          if (Touch(*this, x, i, k)) j = k;
      if (j < 0) {
        link(top, bottom);
      } else if (i > 0 && Touch(*this, x, i - 1, j)) {
        // The white between this run and the one above closes on the right.
        link(top, colPoints[x][2 + 2 * (i - 1)]);
      } else {
        kwOutlinePoint* to = colPoints[x + 1][1 + 2 * j];
        if (Abs16(to->y - top->y) >= 2) {
          // Going up, the corner sits in the next column, going down in this one: (4, 5) to (5, 2)
          // turns at (5, 5), (4, 2) to (5, 5) at (4, 5).
          kwOutlinePoint* corner = &pointStore_[used++];
          *corner = kwOutlinePoint();
          corner->x = static_cast<int16_t>(to->y < top->y ? x + 1 : x);
          corner->y = to->y < top->y ? top->y : to->y;
          link(top, corner);
          link(corner, to);
        } else {
          link(top, to);
        }
      }
      // The bottom point leads to the bottommost touching run on the left.
      j = -1;
      if (x > 0)
        for (int16_t k = static_cast<int16_t>(RunCount(*this, x - 1) - 1); k >= 0 && j < 0; --k)
          if (Touch(*this, x - 1, k, i)) j = k;
      if (j < 0) {
        link(bottom, top);
      } else if (i + 1 < n && Touch(*this, x - 1, j, i + 1)) {
        link(bottom, colPoints[x][1 + 2 * (i + 1)]);
      } else {
        kwOutlinePoint* to = colPoints[x - 1][2 + 2 * j];
        if (Abs16(to->y - bottom->y) >= 2) {
          kwOutlinePoint* corner = &pointStore_[used++];
          *corner = kwOutlinePoint();
          corner->x = static_cast<int16_t>(to->y > bottom->y ? x - 1 : x);
          corner->y = to->y > bottom->y ? bottom->y : to->y;
          link(bottom, corner);
          link(corner, to);
        } else {
          link(bottom, to);
        }
      }
    }
  }
  pointCount = used;
  // The rings in the order their first points come, column by column: by leftmost x.
  int32_t rings = 0;
  for (int32_t x = 0; x < width; ++x)
    for (int32_t e = 1; e + 1 < colSize[x]; ++e)
      if (colPoints[x][e]->ring == 0) {
        // Until numbering, ring holds a state: 0 unreached, -1 reached, below -1 the start of a
        // ring. The count is needed to size the array, and walking next also reaches corners,
        // which no column lists.
        ++rings;
        kwOutlinePoint* p = colPoints[x][e];
        do {
          p->ring = -1;
          p = p->next;
        } while (p != colPoints[x][e]);
        colPoints[x][e]->ring = static_cast<int16_t>(-1 - rings);
      }
  outlines = static_cast<kwOutline*>(PoolAlloc(sizeof(kwOutline) * static_cast<size_t>(rings > 0 ? rings : 1), 0,
                                               PoolGlobals().ksPool));
  if (!outlines) return kStatusNoMemory;
  outlineCount = 0;
  for (int32_t x = 0; x < width; ++x)
    for (int32_t e = 1; e + 1 < colSize[x]; ++e) {
      kwOutlinePoint* first = colPoints[x][e];
      if (first->ring >= -1) continue;
      kwOutline& o = outlines[outlineCount];
      o = kwOutline();
      o.first = first;
      o.left = o.right = first->x;
      int32_t arc = 0;
      kwOutlinePoint* p = first;
      do {
        // City-block distance from first; the perimeter includes the step back to it, so a block
        // of 3 by 3 pixels has 8.
        p->arc = static_cast<int16_t>(arc);
        if (p->x < o.left) o.left = p->x;
        if (p->x > o.right) o.right = p->x;
        ++o.count;
        arc += Abs16(p->next->x - p->x) + Abs16(p->next->y - p->y);
        p = p->next;
      } while (p != first);
      o.perimeter = static_cast<int16_t>(arc);
      // The ring's index tells its points apart from every other ring's.
      do {
        p->ring = static_cast<int16_t>(outlineCount);
        p = p->next;
      } while (p != first);
      ++outlineCount;
    }
  return kStatusOk;
}

// Pairs each run top with its own and every lower bottom of the column on the same ring. If the
// shorter way between them is under three quarters of xHeight + eWidth (27 for 20 and 16), that
// whole stretch becomes uncuttable, since a cut would part off only a small loop.
void kwCutPointAnalysis::MarkSmallLoops() {
  const int32_t limit = (xHeight + eWidth) * 3 / 4;
  for (int32_t x = 0; x < width; ++x) {
    if (marks[x] & kColProtected) continue;
    for (int32_t j = 1; j + 1 < colSize[x]; j += 2)
      for (int32_t k = j + 1; k + 1 < colSize[x]; k += 2) {
        kwOutlinePoint* a = colPoints[x][j];
        kwOutlinePoint* b = colPoints[x][k];
        if (!SameRing(a, b) || ((a->flags & kPtNoCut) && (b->flags & kPtNoCut))) continue;
        const int32_t perimeter = outlines[a->ring].perimeter;
        if (ShortArc(a, b, perimeter) >= limit) continue;
        // Walk the shorter way from one to the other.
        int32_t forward = b->arc - a->arc;
        // A negative difference means the way passes the ring's start: perimeter 8, a at 7 and b
        // at 1 give 2, so the walk starts at a.
        if (forward < 0) forward += perimeter;
        kwOutlinePoint* p = 2 * forward <= perimeter ? a : b;
        kwOutlinePoint* end = p == a ? b : a;
        for (;;) {
          p->flags = static_cast<uint16_t>((p->flags | kPtNoCut) & ~(kPtCut | kPtPinch | kPtCurved));
          if (p == end) break;
          p = p->next;
        }
      }
  }
}

// Measures the bend twice, over direct neighbours (t1) and over points two steps away (t2). A
// notch needs both to bend away from the ink, so a jog of one pixel is not enough; a flat result
// in either makes the point smooth. In between, as with -45 and -35, only kPtTurn is set.
void kwCutPointAnalysis::ClassifyTurns() {
  static const int16_t kSharp[9] = {-40, -45, -80, -100, -120, -100, -80, -45, -40};
  for (int16_t r = 0; r < outlineCount; ++r) {
    kwOutlinePoint* p = outlines[r].first;
    do {
      if (!(p->flags & kPtNoCut)) {
        const kwOutlinePoint *a = p->prev, *aa = a->prev, *b = p->next, *bb = b->next;
        const kwTurn t1 = TurnBetween(p->x - a->x, p->y - a->y, b->x - p->x, b->y - p->y);
        const kwTurn t2 = TurnBetween(p->x - aa->x, p->y - aa->y, bb->x - p->x, bb->y - p->y);
        // Means from 0 to 180 either way fall into bins 0 to 8. A t2 turn of -90 is sharp at mean
        // -45 (bin 2, limit -80) but not at -90 (bin 4, limit -120).
        const int32_t bin = ((t2.mean < 0 ? -t2.mean : t2.mean) + 11) / 23;
        if (t1.turn < -40) p->flags |= kPtTurn;
        if (t2.turn < -50 && t1.turn < -40) {
          p->flags |= kPtNotch;
          if (t2.turn < kSharp[bin] || (t2.turn < kSharp[bin] - 10 && t1.turn < -80)) p->flags |= kPtSharpNotch;
        } else if (t2.turn >= -20 || t1.turn >= -30) {
          p->flags = static_cast<uint16_t>((p->flags & ~(kPtNotch | kPtTurn)) | kPtSmooth);
        }
      }
      p = p->next;
    } while (p != outlines[r].first);
  }
}

// Works on the flags ClassifyTurns sets, so it must run after it. Sharp notches become pinches and
// mark their column, unless the point and both neighbours are straight; smooth points become
// straight.
void kwCutPointAnalysis::PromoteNotchPoints() {
  for (int16_t r = 0; r < outlineCount; ++r) {
    kwOutlinePoint* p = outlines[r].first;
    do {
      if (!(marks[p->x] & kColProtected) && !(p->flags & kPtNoCut)) {
        const bool straightStretch =
            (p->flags & kPtStraight) && (p->prev->flags & kPtStraight) && (p->next->flags & kPtStraight);
        if ((p->flags & kPtSharpNotch) && !straightStretch) {
          p->flags |= kPtPinch;
          marks[p->x] = static_cast<int16_t>(marks[p->x] | kColPinch);
        } else if (p->flags & kPtSmooth) {
          p->flags = static_cast<uint16_t>((p->flags & ~kPtPinch) | kPtStraight);
        }
      }
      p = p->next;
    } while (p != outlines[r].first);
  }
}

// Looks for places where stretches of one ring that are far apart along it come close together.
// For each run top r, five outline points around a bottom at or below it are tried; a partner must
// be at least g away along the ring (24 for 20 and 16), and the nearest acceptable one wins.
void kwCutPointAnalysis::FindPinchPairs() {
  const int32_t g = (xHeight + eWidth) * 2 / 3;
  for (int32_t x = 2; x < width - 2; ++x) {
    if ((marks[x] & kColProtected) || colSize[x] < 4) continue;
    const int32_t lastEnd = colSize[x] - 2;
    for (int32_t e = 1; e + 1 < colSize[x]; e += 2) {
      kwOutlinePoint* r = colPoints[x][e];
      if (!SameRing(r, colPoints[x][lastEnd])) continue;
      int32_t k = lastEnd;
      while (k - 2 > 0 && colPoints[x][k - 2]->y >= r->y && SameRing(colPoints[x][k - 2], r)) k -= 2;
      const int32_t perimeter = outlines[r->ring].perimeter;
      kwOutlinePoint* n = colPoints[x][k]->prev->prev;
      kwOutlinePoint* best = nullptr;
      int32_t bestL = 0;
      for (int32_t i = 0; i < 5; ++i, n = n->next) {
        if (n == r) continue;
        if ((r->flags & kPtNoCut) && (n->flags & kPtNoCut)) continue;
        const int32_t arc = ShortArc(r, n, perimeter);
        if (arc < g) continue;
        const int32_t l = Abs16(n->y - r->y) + Abs16(n->x - r->x);
        bool ok;
        // Two sharp notches may face each other over any gap, two plain ones up to 7, one alone up
        // to 4; points within 1 need no notch but an arc above 2 * g.
        if (l > 1) {
          if ((r->flags & kPtSharpNotch) && (n->flags & kPtSharpNotch))
            ok = true;
          else if ((r->flags & kPtNotch) && (n->flags & kPtNotch))
            ok = l <= 7;
          else
            ok = ((r->flags & kPtNotch) || (n->flags & kPtNotch)) && 2 * arc >= g && l <= 4;
        } else {
          ok = arc > 2 * g;
        }
        if (ok && (!best || l < bestL)) {
          best = n;
          bestL = l;
        }
      }
      if (!best) continue;
      // Assigned, not added: the notch flags go too, so either point can pair again only through
      // its partner's notch or by lying within 1 of it.
      r->flags = kPtCut;
      best->flags = kPtCut;
      const int32_t mid = (r->x + best->x) / 2;
      if (mid >= 0 && mid < width) marks[mid] = static_cast<int16_t>(marks[mid] | kColCandidate);
    }
  }
}

// Extends a cut at one end of a thin run to both ends and marks the column, provided an end is
// straight, smooth or uncuttable.
void kwCutPointAnalysis::MarkThinRuns() {
  constexpr uint16_t kSteady = kPtStraight | kPtNoCut | kPtSmooth;
  for (int32_t x = 2; x < width - 2; ++x) {
    if (marks[x] & kColProtected) continue;
    for (int32_t e = 1; e + 1 < colSize[x]; e += 2) {
      kwOutlinePoint* t = colPoints[x][e];
      kwOutlinePoint* b = colPoints[x][e + 1];
      if (!((t->flags | b->flags) & kPtCut) || !((t->flags | b->flags) & kSteady)) continue;
      const int32_t length = Abs16(b->y - t->y);
      // On clockwise rings t->prev and b->next lie on the left, t->next and b->prev on the right.
      // A run of three rows has length 2 and is thin only if the outline opens to 4 on both sides.
      const bool thin = length <= 1 || (Abs16(b->next->y - t->prev->y) >= 2 * length &&
                                        Abs16(b->prev->y - t->next->y) >= 2 * length);
      if (!thin) continue;
      t->flags |= kPtCut;
      b->flags |= kPtCut;
      marks[t->x] = static_cast<int16_t>(marks[t->x] | kColCandidate);
      marks[b->x] = static_cast<int16_t>(marks[b->x] | kColCandidate);
    }
  }
}

// Takes direction and deviation from the chord through five neighbouring points and holds the
// deviation against a limit for that direction and zone. Points already straight are passed over.
void kwCutPointAnalysis::ClassifyStrokeDirection() {
  static const int8_t kThreshold[3][16] = {
      {10, 10, 10, 8, 7, 5, 2, 1, 0, 1, 2, 5, 7, 8, 10, 10},
      {20, 15, 14, 13, 12, 11, 6, 4, 2, 4, 6, 11, 12, 13, 14, 15},
      {10, 10, 10, 8, 7, 5, 2, 1, 0, 1, 2, 5, 7, 8, 10, 10},
  };
  for (int16_t r = 0; r < outlineCount; ++r) {
    kwOutlinePoint* p = outlines[r].first;
    do {
      kwOutlinePoint* next = p->next;
      const bool blocked = (marks[p->x] & kColBlocked) && (marks[next->x] & kColBlocked);
      if (blocked || (p->flags & (kPtStraight | 0x0020))) {
        p = next;
        continue;
      }
      if (next->x == p->x && Abs16(next->y - p->y) > 2) {
        p->flags = static_cast<uint16_t>((p->flags & ~kPtCurved) | (Abs16(next->y - p->y) < 4 ? kPtStraight : kPtNoCut));
        p = next;
        continue;
      }
      const kwOutlinePoint* w[5] = {p->prev->prev, p->prev, p, next, next->next};
      const int32_t dx = w[4]->x - w[0]->x, dy = w[4]->y - w[0]->y;
      int32_t direction = 8, deviation = 31;
      // The chord is too short to have a direction; 31 exceeds every limit in the table, so the
      // point comes out curved.
      if (Abs16(dx) < 2 && Abs16(dy) < 2) {
        direction = 8;
        deviation = 31;
      } else if (dx == 0) {
        int32_t sum = 0;
        for (int32_t i = 1; i <= 3; ++i) sum += Abs16(w[i]->x - w[0]->x);
        direction = 0;
        deviation = sum * 24 / Abs16(dy);
      } else if (dy == 0) {
        int32_t sum = 0;
        for (int32_t i = 1; i <= 3; ++i) sum += Abs16(w[i]->y - w[0]->y);
        direction = 8;
        deviation = sum * 24 / Abs16(dx);
      } else {
        double squares = 0;
        for (int32_t i = 1; i <= 3; ++i) {
          const double cross = static_cast<double>(w[i]->x - w[0]->x) * dy - static_cast<double>(w[i]->y - w[0]->y) * dx;
          squares += cross * cross;
        }
        // The inner points' distances from the chord p-2 to p+2.
        deviation = static_cast<int32_t>(12.0 * std::sqrt(squares / (static_cast<double>(dx) * dx + static_cast<double>(dy) * dy)));
        if (Abs16(dy) >= Abs16(dx)) {
          // Directions ignore the way along the line: 0 is vertical, 8 horizontal, 4 and 12 the
          // diagonals. The chords (4, 2) and (-4, -2) both give 8 - 2 = 6.
          direction = 4 * dx / dy;
          if (direction == 0) direction = 1;
          if ((dx < 0) != (dy < 0)) direction += 16;
        } else {
          direction = 8 - 4 * dy / dx;
        }
        direction &= 15;
      }
      if (deviation > 31) deviation = 31;
      int32_t zone = 1;
      if (p->y < XHeightTopAt(p->x) + xHeight / 3)
        zone = 0;
      else if (p->y >= BaselineAt(p->x) - xHeight / 3)
        zone = 2;
      const int32_t t = kThreshold[zone][direction];
      // With limit 10, up to 7 is uncuttable, 8 straight, 9 keeps its flags and 10 or more is
      // curved. With limit 0 every deviation is curved.
      if (deviation < t - 2)
        p->flags = static_cast<uint16_t>((p->flags & ~kPtCurved) | kPtNoCut);
      else if (deviation < t - 1)
        p->flags = static_cast<uint16_t>((p->flags & ~kPtCurved) | kPtStraight);
      else if (deviation >= t)
        p->flags = static_cast<uint16_t>((p->flags & ~kPtStraight) | kPtCurved);
      p = next;
    } while (p != outlines[r].first);
  }
}
