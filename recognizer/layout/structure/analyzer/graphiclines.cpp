#include "recognizer/layout/structure/analyzer/graphiclines.h"

#include <cstdlib>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/graphics.h"
#include "recognizer/framework/page.h"
#include "recognizer/layout/structure/analyzer/pagestructure.h"
#include "recognizer/layout/structure/analyzer/psengine.h"

namespace {

int16_t Clamp16(int32_t v, int16_t low, int16_t high) {
  if (v < low) return low;
  if (v > high) return high;
  return static_cast<int16_t>(v);
}

// n / d rounded to the nearest integer, halves away from zero (d not 0).
int64_t RoundedQuotient(int64_t n, int64_t d) {
  const bool negative = (n < 0) != (d < 0);
  const int64_t an = n < 0 ? -n : n, ad = d < 0 ? -d : d;
  const int64_t q = (2 * an + ad) / (2 * ad);
  return negative ? -q : q;
}

bool Within(const kwPoint& p, const kwRect& r, int32_t snapY, int32_t snapX) {
  return p.y >= r.top - snapY && p.y <= r.bottom + snapY && p.x >= r.left - snapX && p.x <= r.right + snapX;
}

// The best crossing found so far for one end: its point and its distance from the end.
struct Candidate {
  bool found = false;
  kwPoint point;
  int32_t distance = 0;
  void Offer(const kwPoint& p, int32_t d, int32_t reach) {
    if (d <= 0 || d > reach || (found && d <= distance)) return;
    found = true;
    point = p;
    distance = d;
  }
};

void SnapOne(const kwPageBBO& page, kwGrLine& s, const kwBBOList& lines, int32_t snapX, int32_t snapY,
             bool* changed) {
  const kwPoint S = s.GetStart(), E = s.GetEnd();
  const int32_t dx = E.x - S.x, dy = E.y - S.y;
  const kwRect& sp = s.Position();
  Candidate start, end;
  EachMember(lines, [&](kwBBO* o) {
    auto* d = dynamic_cast<kwGrLine*>(o);
    if (!d || d->GetSerial() == s.GetSerial()) return;
    const kwRect& dp = d->Position();
    if (dp.bottom < sp.top - snapY || dp.top > sp.bottom + snapY || dp.right < sp.left - snapX ||
        dp.left > sp.right + snapX)
      return;
    if (!Within(S, dp, snapY, snapX) && !Within(E, dp, snapY, snapX)) return;
    const kwPoint D1 = d->GetStart(), D2 = d->GetEnd();
    const int64_t ax = D1.x - D2.x, ay = D1.y - D2.y;
    int64_t F = ax * dy - ay * dx;
    const int64_t bound = std::llabs((int64_t{dx} + dy) * (ax + ay)) / 4;
    // A crossing needs lines that are not parallel: a zero determinant (parallel
    // diagonals, or a line of one point) passes the closeness test but has no crossing.
    if (std::llabs(F) < bound || F == 0) return;
    // Worked out in 64 bits as they stand: scaled down to 16 bits the quotient
    // puts the crossing of long rules several pixels off.
    const int64_t K = ay * (S.x - D1.x) + ax * (D1.y - S.y);
    const kwPoint C(static_cast<int16_t>(Clamp16(static_cast<int32_t>(S.y + RoundedQuotient(K * dy, F)), -32768, 32767)),
                    static_cast<int16_t>(Clamp16(static_cast<int32_t>(S.x + RoundedQuotient(K * dx, F)), -32768, 32767)));
    const bool horizontal = std::abs(dy) < std::abs(dx);
    const int32_t sv = horizontal ? S.x : S.y, ev = horizontal ? E.x : E.y, cv = horizontal ? C.x : C.y;
    const int32_t reach = horizontal ? snapX : snapY;
    const bool rising = ev >= sv;
    start.Offer(C, rising ? sv - cv : cv - sv, reach);
    end.Offer(C, rising ? cv - ev : ev - cv, reach);
  });
  if (!start.found && !end.found) return;
  *changed = true;
  if (start.found) MoveLineEnd(page, s, 0, start.point);
  if (end.found) MoveLineEnd(page, s, 1, end.point);
}

}  // namespace

void MoveLineEnd(const kwPageBBO& page, kwGrLine& line, int which, kwPoint point) {
  const kwRect& box = page.Position();
  point.y = Clamp16(point.y, box.top, box.bottom);
  point.x = Clamp16(point.x, box.left, box.right);
  kwRect& p = line.Position();
  if (point.y < p.top) p.top = point.y;
  if (point.y > p.bottom) p.bottom = point.y;
  if (point.x < p.left) p.left = point.x;
  if (point.x > p.right) p.right = point.x;
  if (which == 0)
    line.SetLine(point, line.GetEnd(), line.GetWidth());
  else
    line.SetLine(line.GetStart(), point, line.GetWidth());
}

Status SnapGraphicLineEnds(kwPageBBO& page, const kwBBOList& lines, int16_t reach, bool* changed) {
  const int32_t snapX = int32_t{reach} * page.XResolution() / 100;
  const int32_t snapY = int32_t{reach} * page.YResolution() / 100;
  EachMember(lines, [&](kwBBO* o) {
    if (auto* s = dynamic_cast<kwGrLine*>(o)) SnapOne(page, *s, lines, snapX, snapY, changed);
  });
  return kStatusOk;
}

Status kwPageStructureAnalyzerKS::RepairGraphicLines() {
  kwBBOList* working = NewWorkList();
  kwBBOList* copy = NewWorkList();
  Status st = working && copy ? kStatusOk : kStatusNoMemory;
  bool changed = false;
  if (st == kStatusOk) {
    EachMember(*graphicList, [&](kwBBO* o) {
      if (o->GetType() != BBO_GRAPHIC_LINE || st != kStatusOk) return;
      if (!working->Add(*o) || !copy->Add(*o)) st = kStatusNoMemory;
    });
  }
  if (st == kStatusOk && grLineSnap > 0 && copy->Count() >= 2)
    st = SnapGraphicLineEnds(*page, *working, grLineSnap, &changed);
  if (st == kStatusOk && changed) {
    // The page follows the working list by identity; the moved lines' boxes
    // changed, so the page's child list is put in order by their new keys.
    EachMember(*copy, [&](kwBBO* o) {
      if (!Holds(*working, *o)) TheBlackboard().DeleteChild(o, page);
    });
    EachMember(*working, [&](kwBBO* o) {
      if (!Holds(*copy, *o)) TheBlackboard().AddChild(o, page);
    });
    st = ResortChildList(*page);
  }
  FreeWorkList(working);
  FreeWorkList(copy);
  return st;
}
