// Pairing of the line finder's edge chains: each chain of the lower (left)
// edges is linked with the chains of the upper (right) edges that face it
// across a thin bar, chains are split where they stop facing each other,
// links hidden behind a nearer chain are pruned, and every chain is left
// with at most one partner.
#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "recognizer/layout/lines/linechains.h"
#include "recognizer/layout/lines/linefinder.h"

namespace {

kwEdgeSegment* Next(kwEdgeSegment* g) { return Edge(g->next); }
kwEdgeSegment* Prev(kwEdgeSegment* g) { return Edge(g->prev); }

// Whether some stretch of v within u's along extent (widened by 64) is not
// covered by a segment of another partner of u that lies between v and u.
bool NearestOver(kwLineItem* u, kwLineItem* v, bool vertical) {
  const int32_t lo = AlongMin(u, vertical) - 64, hi = AlongMax(u, vertical) + 64;
  for (kwChainNode* c = v->GetChain().head; c; c = c->next) {
    kwEdgeSegment* q = Edge(c);
    const int32_t a0 = std::max(lo, MinAlong(q)), a1 = std::min(hi, MaxAlong(q));
    // The uncovered part is found by advancing x over blocking segments.
    for (int32_t x = a0; x < a1;) {
      int32_t next = x;
      for (kwObjNode* n = u->GetLinks()->GetHead(); n && next == x; n = n->GetNext()) {
        kwLineItem* g = n->GetItem();
        if (g == v || AlongMax(g, vertical) <= x || AlongMin(g, vertical) > x) continue;
        for (kwChainNode* d = g->GetChain().head; d; d = d->next) {
          kwEdgeSegment* h = Edge(d);
          if (MinAlong(h) <= x && MaxAlong(h) > x && q->Inside(*h)) {
            next = MaxAlong(h);
            break;
          }
        }
      }
      if (next == x) return true;
      x = next;
    }
  }
  return false;
}

}  // namespace

Status kwLineFinder::PairChains(kwObjList& a, kwObjList& b, bool vertical) {
  for (kwObjNode* un = a.GetHead(); un; un = un->GetNext()) {
    // A chain split off an earlier one comes with its links; it is paired afresh.
    DropAllPartners(un->GetItem());
    for (kwObjNode* vn = b.GetHead(); vn; vn = vn->GetNext()) {
      Status s = TryPair(a, b, un, vn, vertical);
      if (s == kStatusNotFound) continue;
      if (s == kStatusOk) s = LinkPartners(un->GetItem(), vn->GetItem());
      if (s != kStatusOk) return s;
    }
  }
  // Prune from both sides: a link stays where the partner is the nearest
  // facing chain over some stretch.
  for (kwObjNode* un = a.GetHead(); un; un = un->GetNext()) {
    kwLineItem* u = un->GetItem();
    for (kwObjNode* n = u->GetLinks()->GetHead(); n;) {
      kwObjNode* next = n->GetNext();
      kwLineItem* v = n->GetItem();
      if (!AlongNear(u, v, vertical)) DropPartners(u, v);
      else if (!NearestOver(u, v, vertical)) u->GetLinks()->RemoveItem(v);  // v keeps u for now
      n = next;
    }
  }
  for (kwObjNode* vn = b.GetHead(); vn; vn = vn->GetNext()) {
    kwLineItem* v = vn->GetItem();
    for (kwObjNode* n = v->GetLinks()->GetHead(); n;) {
      kwObjNode* next = n->GetNext();
      kwLineItem* u = n->GetItem();
      if (!AlongNear(v, u, vertical) || !NearestOver(v, u, vertical) || !u->GetLinks()->HasItem(v))
        DropPartners(u, v);
      n = next;
    }
  }
  return kStatusOk;
}

Status kwLineFinder::TryPair(kwObjList& a, kwObjList& b, kwObjNode* un, kwObjNode* vn, bool vertical) {
  kwLineItem* u = un->GetItem();
  kwLineItem* v = vn->GetItem();
  if (!AlongNear(u, v, vertical) || !ThinFacing(u, v, vertical)) return kStatusNotFound;
  if (!u->GetChain().tail || !v->GetChain().head) return kStatusNotFound;
  const int32_t uLeft = AlongMin(u, vertical), uRight = AlongMax(u, vertical);
  const int32_t vLeft = AlongMin(v, vertical), vRight = AlongMax(v, vertical);
  // Align the right ends.
  kwEdgeSegment* p = Edge(u->GetChain().tail);
  kwEdgeSegment* q = Edge(v->GetChain().head);
  if (q->AlongStart() > p->AlongEnd()) {
    while (Next(q) && Next(q)->AlongStart() >= p->AlongEnd()) q = Next(q);
  } else {
    while (Prev(p) && Prev(p)->AlongEnd() >= q->AlongStart()) p = Prev(p);
  }
  // The first facing pair.
  for (;;) {
    bool facing = p->Faces(*q);
    if (facing) {
      if (q->AlongEnd() < p->AlongEnd()) {
        if (p->AlongStart() < q->AlongStart()) break;
        if (!Prev(p)) return Prev(q) ? kStatusNotFound : kStatusOk;
        p = Prev(p);
        if (p->Faces(*q)) break;
      } else {
        if (!Next(q)) return Next(p) ? kStatusNotFound : kStatusOk;
        q = Next(q);
        if (p->Faces(*q)) break;
      }
    }
    if (!Prev(p)) {
      if (!Next(q) || Next(q)->AlongStart() < uLeft) return kStatusNotFound;
      q = Next(q);
    } else if (!Next(q)) {
      if (Prev(p)->AlongEnd() < vLeft) return kStatusNotFound;
      p = Prev(p);
    } else {
      const int32_t qa = Next(q)->AlongStart(), pa = Prev(p)->AlongEnd();
      if (qa >= pa) q = Next(q);
      if (pa >= qa) p = Prev(p);
    }
  }
  // Split at the right end where the chains stop facing each other.
  Status s = kStatusOk;
  if (Next(p) && Next(p)->AlongStart() < vRight && (!Prev(q) || p->AlongEnd() <= Prev(q)->AlongEnd()))
    s = a.SplitAfterInPlace(un, p);
  if (s == kStatusOk && Prev(q) && Prev(q)->AlongEnd() < uRight && (!Next(p) || Next(p)->AlongStart() >= q->AlongStart()))
    s = b.SplitBeforeInPlace(vn, q);
  if (s != kStatusOk) return s;
  // Walk leftwards in step.
  for (;;) {
    if (!Prev(p)) {
      if (!Next(q) || q->AlongStart() <= uLeft) return kStatusOk;
      q = Next(q);
    } else if (!Next(q)) {
      if (p->AlongEnd() <= vLeft) return kStatusOk;
      p = Prev(p);
    } else {
      const int32_t qa = Next(q)->AlongStart(), pa = Prev(p)->AlongEnd();
      if (qa >= pa) q = Next(q);
      if (pa >= qa) p = Prev(p);
    }
    if (p->Faces(*q)) continue;
    if (q->AlongEnd() >= p->AlongEnd()) {
      if (!Next(q) || p->Faces(*Next(q))) continue;
      q = Next(q);
      break;
    }
    if (p->AlongStart() < q->AlongStart()) break;
    if (!Prev(p) || Prev(p)->Faces(*q)) continue;
    p = Prev(p);
    break;
  }
  // Split at the left end.
  if (vLeft < p->AlongEnd() && Next(p) && (!Prev(q) || Prev(q)->AlongEnd() >= p->AlongEnd()))
    s = a.SplitBeforeInPlace(un, Next(p));
  if (s == kStatusOk && uLeft < q->AlongStart() && Prev(q) && (!Next(p) || Next(p)->AlongStart() >= q->AlongStart()))
    s = b.SplitAfterInPlace(vn, Prev(q));
  return s;
}

Status kwLineFinder::ResolvePartners(kwObjList& a, kwObjList& b, bool vertical) {
  for (int side = 0; side < 2; ++side) {
    kwObjList& chains = side == 0 ? a : b;
    for (kwObjNode* on = chains.GetHead(); on; on = on->GetNext()) {
      kwLineItem* o = on->GetItem();
      while (o->GetLinks()->Count() > 1) {
        kwLineItem* x = o->GetLinks()->GetHead()->GetItem();
        kwLineItem* y = o->GetLinks()->GetHead()->GetNext()->GetItem();
        kwEdgeSegment* xs = Edge(x->GetChain().head);
        kwEdgeSegment* ys = Edge(y->GetChain().head);
        bool yEarlier = false;
        if (xs && ys) {
          const bool inside = xs->Inside(*ys);
          yEarlier = inside ? xs->StartOffsetTo(*ys) <= 0 : ys->StartOffsetTo(*xs) > 0;
        }
        [[maybe_unused]] const int32_t before = o->GetLinks()->Count();
        Status s = yEarlier ? ResolvePartnerPair(o, y, x, vertical) : ResolvePartnerPair(o, x, y, vertical);
        if (s != kStatusOk) return s;
        // Every settlement drops one of the two, so the loop ends.
        assert(o->GetLinks()->Count() < before);
      }
    }
  }
  return kStatusOk;
}

Status kwLineFinder::ResolvePartnerPair(kwLineItem* o, kwLineItem* r, kwLineItem* s, bool vertical) {
  const int32_t r0 = AlongMin(r, vertical), r1 = AlongMax(r, vertical);
  const int32_t s0 = AlongMin(s, vertical), s1 = AlongMax(s, vertical);
  const int32_t o0 = AlongMin(o, vertical), o1 = AlongMax(o, vertical);
  kwLineItem* drop = nullptr;
  if (s0 >= r0 && s1 <= r1) {
    drop = s;  // the later lies within the span of the earlier
  } else if (r0 >= s0 && r1 <= s1) {
    drop = r;
  } else {
    // The one that faces more of the chain stays; at equal shares the nearer one.
    const int32_t shareR = std::min(r1, o1) - std::max(r0, o0);
    const int32_t shareS = std::min(s1, o1) - std::max(s0, o0);
    if (shareR != shareS) {
      drop = shareR > shareS ? s : r;
    } else {
      const int32_t mid = CrossMin(o, vertical) + CrossMax(o, vertical);
      const int32_t farR = std::abs(CrossMin(r, vertical) + CrossMax(r, vertical) - mid);
      const int32_t farS = std::abs(CrossMin(s, vertical) + CrossMax(s, vertical) - mid);
      drop = farS >= farR ? s : r;
    }
  }
  DropPartners(o, drop);
  return kStatusOk;
}
