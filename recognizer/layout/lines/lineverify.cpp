// Verification of a line candidate: the stretch over which a chain and its
// partner really form a bar. A window of the least length slides along;
// both edges together must show the coverage threshold in it. Where the
// coverage fails for good, or an edge steps sideways by more than 5 pixels,
// the candidate ends, or the two chains are split so that the rest becomes a
// candidate of its own.
#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/lines/linechains.h"
#include "recognizer/layout/lines/linefinder.h"

namespace {

constexpr int32_t kChanged = -2;
constexpr int32_t kGiveUp = -1;
constexpr int32_t kSame = 0;

// The along pixels of the chain's segments inside [h, h + length).
int32_t Covered(kwLineItem* chain, int32_t h, int32_t length) {
  int32_t sum = 0;
  for (kwChainNode* c = chain->GetChain().head; c; c = c->next) {
    const int32_t a0 = std::max(h, MinAlong(Edge(c))), a1 = std::min(h + length, MaxAlong(Edge(c)));
    if (a1 > a0) sum += a1 - a0;
  }
  return sum;
}

bool HasSegmentsAfter(kwLineItem* chain, int32_t h) {
  for (kwChainNode* c = chain->GetChain().head; c; c = c->next)
    if (MaxAlong(Edge(c)) > h) return true;
  return false;
}

}  // namespace

Status kwLineFinder::VerifyCandidate(kwObjNode* an, bool vertical) {
  kwLineItem* a = an ? an->GetItem() : nullptr;
  kwLineItem* b = FirstPartner(a);
  if (!a || !b || !a->GetChain().head || !b->GetChain().head) return kStatusNotFound;
  alongStart_ = std::min(AlongMin(a, vertical), AlongMin(b, vertical));
  alongEnd_ = std::max(AlongMax(a, vertical), AlongMax(b, vertical));
  const int32_t least = vertical ? minLengthV_ : minLengthH_;
  for (;;) {
    if (alongEnd_ - alongStart_ < least) return kStatusNotFound;
    int32_t r = FindCoveredStretch(an, vertical);
    if (r == kChanged) continue;
    if (r == kGiveUp) return kStatusNotFound;
    r = CutAtSteps(an, vertical);
    if (r == kChanged) continue;
    if (r == kGiveUp) return kStatusNotFound;
    break;
  }
  b = FirstPartner(a);
  if (!b) return kStatusNotFound;
  if (AlongMax(a, vertical) > alongStart_ && AlongMax(b, vertical) > alongStart_ && AlongMin(a, vertical) < alongEnd_ &&
      AlongMin(b, vertical) < alongEnd_)
    return kStatusOk;
  return kStatusNotFound;
}

int32_t kwLineFinder::FindCoveredStretch(kwObjNode* an, bool vertical) {
  kwLineItem* a = an->GetItem();
  kwLineItem* b = FirstPartner(a);
  if (!b) return kGiveUp;
  const int32_t length = vertical ? minLengthV_ : minLengthH_;
  const int32_t need = coverage_;
  const int32_t s = alongStart_, e = alongEnd_;
  auto coverage = [&](int32_t h) { return Covered(a, h, length) + Covered(b, h, length); };
  int32_t h = s;
  int32_t cov = coverage(h);
  while (cov < need) {
    h += (need - cov) / 2 + 1;
    if (h + length > e) return kGiveUp;
    if (!HasSegmentsAfter(a, h) && !HasSegmentsAfter(b, h)) return kGiveUp;
    cov = coverage(h);
  }
  int32_t result = kSame;
  if (h > s) {
    alongStart_ = h;
    result = kChanged;
  }
  for (;;) {
    while (cov >= need) {
      h += (cov - need) / 2 + 1;
      if (h + length > e) return result;
      cov = coverage(h);
    }
    // The coverage dropped: look for it again before the window's start passes c.
    const int32_t c = h + length - 1;
    bool again = false;
    while (h <= c) {
      h += (need - cov) / 2 + 1;
      if (h > c || h + length > e) break;
      cov = coverage(h);
      if (cov >= need) {
        again = true;
        break;
      }
    }
    if (again) continue;
    if (e - h >= length && HasSegmentsAfter(a, h) && HasSegmentsAfter(b, h)) {
      if (SplitCandidate(an, h, c, vertical) != kStatusOk) return kGiveUp;
    }
    alongEnd_ = c;
    return kChanged;
  }
}

Status kwLineFinder::SplitCandidate(kwObjNode* an, int32_t from, int32_t until, bool vertical) {
  (void)vertical;
  kwLineItem* a = an->GetItem();
  kwLineItem* b = FirstPartner(a);
  kwObjNode* bn = b ? partners_->FindNode(b) : nullptr;
  if (!bn) return kStatusNotFound;
  // A's first segment that ends after the start of the later part; B's
  // segment that spans that start (B runs the other way).
  kwEdgeSegment* r = nullptr;
  for (kwChainNode* c = a->GetChain().head; c && !r; c = c->next)
    if (Edge(c)->AlongEnd() > from) r = Edge(c);
  kwEdgeSegment* q = nullptr;
  for (kwChainNode* c = b->GetChain().head; c && !q; c = c->next)
    if (MinAlong(Edge(c)) <= from) q = Edge(c);
  if (!r || !q) return kStatusNotFound;
  const bool cloneR = r->AlongStart() < until;
  const bool cloneQ = q->AlongEnd() < until;
  // Both chains must keep a part on each side of the cut.
  if (!cloneR && !r->prev) return kStatusNotFound;
  if (!cloneQ && !q->next) return kStatusNotFound;
  Status s = kStatusOk;
  if (cloneR) {
    s = r->CloneAfter(a->GetChain());
    if (s != kStatusOk) return s;
    r = Edge(r->next);
  }
  if (cloneQ) {
    s = q->CloneBefore(b->GetChain());
    if (s != kStatusOk) return s;
    q = Edge(q->prev);
  }
  s = chains_->SplitAfterInPlace(an, r->prev);
  if (s == kStatusOk) s = partners_->SplitBeforeInPlace(bn, q->next);
  if (s != kStatusOk) return s;
  kwLineItem* newA = an->GetNext()->GetItem();
  kwLineItem* newB = bn->GetNext()->GetItem();
  DropPartners(a, newB);
  DropPartners(newA, b);
  if (!newA->GetLinks()->HasItem(newB)) s = LinkPartners(newA, newB);
  return s;
}

int32_t kwLineFinder::CutAtSteps(kwObjNode* an, bool vertical) {
  kwLineItem* a = an->GetItem();
  kwLineItem* b = FirstPartner(a);
  if (!b) return kGiveUp;
  const int32_t least = vertical ? minLengthV_ : minLengthH_;
  constexpr int32_t kLimit = 100;
  // In the frame of the examined chain its along positions grow: dir -1 turns B's.
  for (int side = 0; side < 2; ++side) {
    kwLineItem* x = side == 0 ? a : b;
    const int32_t dir = side == 0 ? 1 : -1;
    auto aS = [dir](kwEdgeSegment* g) { return dir * g->AlongStart(); };
    auto aE = [dir](kwEdgeSegment* g) { return dir * g->AlongEnd(); };
    int32_t lo = dir == 1 ? alongStart_ : -alongEnd_;
    int32_t hi = dir == 1 ? alongEnd_ : -alongStart_;
    for (kwChainNode* c = x->GetChain().head; c && c->next; c = c->next) {
      kwEdgeSegment* t = Edge(c);
      kwEdgeSegment* t2 = Edge(c->next);
      const int32_t jump = t2->CrossStart() - t->CrossEnd();
      if (std::abs(jump) <= 5 || !(aE(t) > lo && aS(t2) < hi)) continue;
      const int32_t sign = jump > 0 ? 1 : -1;
      bool back = false;  // the edge comes back nearby
      for (kwChainNode* k = t2->next; k && !back && aS(Edge(k)) <= aE(t) + 32; k = k->next)
        back = sign * (Edge(k)->CrossStart() - t->CrossEnd()) <= 5;
      for (kwChainNode* k = t->prev; k && !back && aE(Edge(k)) >= aS(t2) - 32; k = k->prev)
        back = sign * (t2->CrossStart() - Edge(k)->CrossEnd()) <= 5;
      if (back) continue;
      const int32_t p1 = aE(t), p2 = aS(t2);
      const int32_t before = p2 > p1 ? (p1 + p2) / 2 : p2;  // ends the part before the cut
      const int32_t after = p2 > p1 ? (p1 + p2) / 2 : p1;   // starts the part after it
      if (!(lo < before && after < hi)) continue;
      // A notch: the edge is back within half the least length.
      for (kwChainNode* k = t2->next; k && aS(Edge(k)) <= aE(t) + least / 2; k = k->next) {
        if (sign * (Edge(k)->CrossStart() - t->CrossEnd()) > 5) continue;
        for (kwChainNode* d = t2; d != k;) {
          kwChainNode* next = d->next;
          x->GetChain().Unlink(d);
          delete d;
          d = next;
        }
        x->RecomputeBox();
        return kChanged;
      }
      auto setEnd = [&](int32_t v) { (dir == 1 ? alongEnd_ : alongStart_) = dir * v; };
      auto setStart = [&](int32_t v) { (dir == 1 ? alongStart_ : alongEnd_) = dir * v; };
      if (before - lo >= kLimit) {
        if (hi - after >= kLimit) {
          // In true coordinates: the left part ends at `until`, the right begins at `from`.
          const int32_t from = dir == 1 ? after : -before;
          const int32_t until = dir == 1 ? before : -after;
          if (SplitCandidate(an, from, until, vertical) != kStatusOk) return kGiveUp;
          alongEnd_ = until;
          return kChanged;
        }
        setEnd(before);
        return kChanged;
      }
      if (hi - after < kLimit) return kGiveUp;
      setStart(after);
      return kChanged;
    }
  }
  return kSame;
}
