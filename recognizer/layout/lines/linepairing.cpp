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

// Along positions in the direction the partner chains run: the lower (left)
// edges' partners run down the along axis, so their side counts it negated.
struct SweepFrame {
  int32_t sign;
  int32_t T(int32_t along) const { return sign * along; }
};

// Sweeps from the end of u where v's segments begin, in v's direction of
// travel, to the first place F where no other partner of u lies between v
// and u. v stays a partner when that place is reached on a segment of v and
// lies within u's extent widened by 64.
bool NearestOver(kwLineItem* u, kwLineItem* v, bool vertical, bool fromA) {
  const SweepFrame f{fromA ? -1 : 1};
  // t of u's end where the sweep starts and of its far end.
  const int32_t uStart = fromA ? f.T(AlongMax(u, vertical)) : f.T(AlongMin(u, vertical));
  const int32_t uEnd = fromA ? f.T(AlongMin(u, vertical)) : f.T(AlongMax(u, vertical));
  kwEdgeSegment* q = Edge(v->GetChain().head);
  while (q && f.T(q->AlongEnd()) < uStart - 64) q = Next(q);
  if (!q) return false;
  int32_t sweep = std::max(f.T(q->AlongStart()), uStart - 64);
  // The sweep only moves on, and is over once it leaves u's widened extent.
  auto moveTo = [&](int32_t to) { sweep = std::max(to, sweep + 1); };
  for (bool moved = true; moved && sweep < uEnd + 64;) {
    moved = false;
    for (kwObjNode* n = u->GetLinks()->GetHead(); n && !moved; n = n->GetNext()) {
      kwLineItem* other = n->GetItem();
      if (other == v) continue;
      kwEdgeSegment* g = Edge(other->GetChain().head);
      while (g && Next(g) && f.T(Next(g)->AlongStart()) <= sweep) g = Next(g);
      while (g && !moved && q->Inside(*g)) {
        if (f.T(g->AlongEnd()) >= sweep) {
          // g reaches the sweep: it blocks unless it starts beyond it.
          if (f.T(q->AlongStart()) + q->StartOffsetTo(*g) > sweep) break;
          while (q && f.T(q->AlongEnd()) <= f.T(g->AlongEnd())) q = Next(q);
          if (!q) return false;  // hidden
          const int32_t qs = f.T(q->AlongStart()), ge = f.T(g->AlongEnd());
          moveTo(qs > ge ? qs : ge + 1);
          moved = true;
          break;
        }
        const int32_t d = q->EndOffsetTo(*g);
        const int32_t reach = f.T(q->AlongEnd()) - d;
        if (reach >= sweep) {
          if (d > 0) {
            moveTo(reach + 1);
          } else {
            q = Next(q);
            if (!q) return false;
            moveTo(f.T(q->AlongStart()));
          }
          moved = true;
          break;
        }
        // The same test with other's next segment, when it could block.
        g = Next(g);
        if (g && f.T(q->AlongStart()) + q->StartOffsetTo(*g) > sweep) break;
      }
    }
  }
  return sweep < uEnd + 64;
}

// Prunes the links of every chain of the list: a partner that is not along
// near goes on both sides; one hidden behind a nearer partner goes from
// the chain's list (and the scan starts again from the front).
void PruneSide(kwObjList& list, bool vertical, bool fromA) {
  for (kwObjNode* cn = list.GetHead(); cn; cn = cn->GetNext()) {
    kwLineItem* c = cn->GetItem();
    for (kwObjNode* n = c->GetLinks()->GetHead(); n;) {
      kwObjNode* next = n->GetNext();
      kwLineItem* p = n->GetItem();
      if (!AlongNear(c, p, vertical)) {
        DropPartners(c, p);
      } else if (!NearestOver(c, p, vertical, fromA)) {
        if (fromA) c->GetLinks()->RemoveItem(p);  // p keeps c for now
        else DropPartners(c, p);
        next = c->GetLinks()->GetHead();
      }
      n = next;
    }
  }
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
  // Prune from both sides, then keep only the links both sides still hold.
  PruneSide(a, vertical, true);
  PruneSide(b, vertical, false);
  for (kwObjNode* vn = b.GetHead(); vn; vn = vn->GetNext()) {
    kwLineItem* v = vn->GetItem();
    for (kwObjNode* n = v->GetLinks()->GetHead(); n;) {
      kwObjNode* next = n->GetNext();
      if (!n->GetItem()->GetLinks()->HasItem(v)) DropPartners(n->GetItem(), v);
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
    // The partners' list: overlaps between two partners are cut there.
    partners_ = side == 0 ? &b : &a;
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
        [[maybe_unused]] const int32_t chainsBefore = partners_->Count();
        Status s = yEarlier ? ResolvePartnerPair(o, y, x, vertical) : ResolvePartnerPair(o, x, y, vertical);
        if (s != kStatusOk) return s;
        // Every settlement drops one of the two or cuts a chain of the
        // partners' list (of which there are at most as many as segments),
        // so the loop ends.
        assert(o->GetLinks()->Count() < before || partners_->Count() > chainsBefore);
      }
    }
  }
  return kStatusOk;
}

namespace {

// Drops one of o's two partners r (the earlier) and s: the later when it
// lies within the earlier's span, else the one facing less of o (at equal
// shares the farther one). It settles every pair the walk over the segments
// leaves standing, so that each settlement takes a partner from o and the
// resolution ends.
void DropOneOf(kwLineItem* o, kwLineItem* r, kwLineItem* s, bool vertical) {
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
}

// The along stretch two chains share (negative when they lie apart).
int32_t SharedAlong(const kwLineItem* a, const kwLineItem* b, bool vertical) {
  return std::min(AlongMax(a, vertical), AlongMax(b, vertical)) - std::max(AlongMin(a, vertical), AlongMin(b, vertical));
}

// A partner of o was split into `kept` and `made`, which holds every link
// of the old chain too. o keeps both parts or drops `made`; every other
// chain stays linked with the part it shares more of its stretch with (at
// equal shares `kept`), so that it gains no partner.
void SettleSplitLinks(kwLineItem* o, kwLineItem* kept, kwLineItem* made, bool oKeepsBoth, bool vertical) {
  for (kwObjNode* n = made->GetLinks()->GetHead(); n;) {
    kwObjNode* next = n->GetNext();
    kwLineItem* x = n->GetItem();
    if (x == o) {
      if (!oKeepsBoth) DropPartners(x, made);
    } else if (SharedAlong(x, made, vertical) > SharedAlong(x, kept, vertical)) {
      DropPartners(x, kept);
    } else {
      DropPartners(x, made);
    }
    n = next;
  }
}

void SwapPlaces(kwObjList& list, kwLineItem* a, kwLineItem* b) {
  kwObjNode* an = list.FindNode(a);
  kwObjNode* bn = list.FindNode(b);
  if (!an || !bn) return;
  an->SetItem(b);
  bn->SetItem(a);
}

int32_t Segments(kwLineItem* c) {
  int32_t n = 0;
  for (kwChainNode* g = c->GetChain().head; g; g = g->next) ++n;
  return n;
}

}  // namespace

Status kwLineFinder::ResolvePartnerPair(kwLineItem* o, kwLineItem* r, kwLineItem* s, bool vertical) {
  kwEdgeSegment* p = Edge(r->GetChain().head);
  kwEdgeSegment* q = Edge(s->GetChain().head);
  // Each restart moves q on or swaps the two; the bound ends a walk that
  // would swap back and forth.
  for (int32_t restarts = 2 * (Segments(r) + Segments(s)) + 4; p && q && restarts > 0; --restarts) {
    // Walk to where s starts reaching past r.
    kwEdgeSegment* mark = p;
    for (int32_t steps = 4 * (Segments(r) + Segments(s)) + 8; steps > 0; --steps) {
      if (p->Inside(*q)) {
        if (p->StartOffsetTo(*q) <= 0) break;
        if (!Next(p)) break;
        p = Next(p);
      } else if (Prev(p) && q->StartOffsetTo(*p) > 0 && q->EndOffsetTo(*Prev(p)) > 0 &&
                 3 * q->Length() / 2 < q->StartOffsetTo(*p) + q->EndOffsetTo(*Prev(p))) {
        if (p == mark) break;
        p = Prev(p);
        if (p == mark) break;
      } else if (q->EndOffsetTo(*p) > 0) {
        mark = p;
        if (!Next(p)) break;
        p = Next(p);
      } else {
        q = Next(q);
        if (!q) break;
      }
    }
    if (!q) {  // no segment of s reaches past r
      DropPartners(o, s);
      return kStatusOk;
    }
    while (p != mark && Prev(p) && p->StartOffsetTo(*q) <= 0) p = Prev(p);
    // Third chains of r: partners of r in o's list that s does not face.
    bool restart = false;
    for (kwObjNode* n = r->GetLinks()->GetHead(); n && !restart;) {
      kwObjNode* next = n->GetNext();
      kwLineItem* v = n->GetItem();
      kwEdgeSegment* vFirst = Edge(v->GetChain().head);
      kwEdgeSegment* vLast = Edge(v->GetChain().tail);
      if (v != o && !v->GetLinks()->HasItem(s) && vFirst && vFirst->StartOffsetTo(*q) > 0 &&
          vLast->EndOffsetTo(*Edge(s->GetChain().tail)) > 0) {
        kwEdgeSegment* g = p;
        while (g != mark && Prev(g) && vLast->EndOffsetTo(*g) >= 0) g = Prev(g);
        if (g == mark && vLast->EndOffsetTo(*g) >= 0) {
          if (!Next(p)) {
            DropPartners(o, r);
            return kStatusOk;
          }
          // s becomes the earlier partner from q on, r the later from p's next.
          kwEdgeSegment* pNext = Next(p);
          std::swap(r, s);
          p = q;
          q = pNext;
          restart = true;
        } else if (g == p && !Next(p)) {
          DropPartners(v, r);
        }
      }
      n = next;
    }
    if (restart) continue;
    // Third chains of s: partners of s in o's list that r does not face.
    for (kwObjNode* n = s->GetLinks()->GetHead(); n && !restart; n = n->GetNext()) {
      kwLineItem* w = n->GetItem();
      kwEdgeSegment* wFirst = Edge(w->GetChain().head);
      kwEdgeSegment* wLast = Edge(w->GetChain().tail);
      if (w == o || w->GetLinks()->HasItem(r) || !wFirst || wLast->EndOffsetTo(*p) <= 0) continue;
      const int32_t start = wFirst->StartOffsetTo(*q);
      if (start <= 0 || q->Length() / 2 >= q->EndOffsetTo(*p) - start - wLast->EndOffsetTo(*p)) {
        q = Next(q);
        restart = true;
      }
    }
    if (restart) {
      if (!q) {
        DropPartners(o, s);
        return kStatusOk;
      }
      continue;
    }
    // Settled here: third chains at the two chains' ends lose them.
    if (!Next(p)) {
      for (kwObjNode* n = r->GetLinks()->GetHead(); n;) {
        kwObjNode* next = n->GetNext();
        kwLineItem* v = n->GetItem();
        kwEdgeSegment* vFirst = Edge(v->GetChain().head);
        if (v != o && !v->GetLinks()->HasItem(s) && vFirst && vFirst->StartOffsetTo(*q) > 0 &&
            Edge(v->GetChain().tail)->EndOffsetTo(*p) >= 0)
          DropPartners(v, r);
        n = next;
      }
    }
    if (!Prev(q)) {
      for (kwObjNode* n = s->GetLinks()->GetHead(); n;) {
        kwObjNode* next = n->GetNext();
        kwLineItem* w = n->GetItem();
        kwEdgeSegment* wFirst = Edge(w->GetChain().head);
        if (w != o && !w->GetLinks()->HasItem(r) && wFirst && Edge(w->GetChain().tail)->EndOffsetTo(*p) > 0 &&
            wFirst->StartOffsetTo(*q) >= 0)
          DropPartners(w, s);
        n = next;
      }
    }
    // Cut the overlap: s gives up its part before q, r its part after p,
    // each to a new chain at the end of the partners' list.
    kwObjNode* sn = partners_ ? partners_->FindNode(s) : nullptr;
    kwObjNode* rn = partners_ ? partners_->FindNode(r) : nullptr;
    if (!sn || !rn || (!Prev(q) && !Next(p))) break;
    if (Prev(q)) {
      Status st = partners_->SplitBefore(sn, q);
      if (st != kStatusOk) return st;
      SettleSplitLinks(o, s, partners_->GetTail()->GetItem(), false, vertical);
    }
    kwLineItem* rest = nullptr;
    if (Next(p)) {
      Status st = partners_->SplitAfter(rn, p);
      if (st != kStatusOk) return st;
      rest = partners_->GetTail()->GetItem();
      SettleSplitLinks(o, r, rest, true, vertical);
    }
    SwapPlaces(*partners_, r, s);
    if (!rest) return kStatusOk;
    // The walk goes on between s, from q, and the part cut off r.
    r = s;
    p = q;
    s = rest;
    q = Edge(rest->GetChain().head);
  }
  DropOneOf(o, r, s, vertical);
  return kStatusOk;
}
