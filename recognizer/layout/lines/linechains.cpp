/*
 * Builds chains of edge segments into line items and keeps the partner links between those items.
 * AddEdgeToChains places a new segment where it joins best, splitting or merging chains as needed,
 * and the list holds one item per chain. The partner functions keep links in both items' lists, so
 * dropping a link must clear both sides. The remaining helpers compare the extents of two items
 * along and across the line direction, or find the segments bounding a range.
 */
#include "recognizer/layout/lines/linechains.h"

#include <climits>

bool AlongNear(const kwLineItem* u, const kwLineItem* v, bool vertical) {
  return AlongMax(v, vertical) + 64 >= AlongMin(u, vertical) && AlongMin(v, vertical) - 64 <= AlongMax(u, vertical);
}

// The order of u and v matters, and it swaps with the direction. The variable apart is twice the
// distance between the middles across the line: u at 20-22 and v at 10-12 give 42 - 22 = 20, which
// passes for two lengths of 100 since 200 / 4 = 50.
bool ThinFacing(const kwLineItem* u, const kwLineItem* v, bool vertical) {
  int32_t apart = 0;
  if (!vertical) {
    if (CrossMin(v, vertical) >= CrossMax(u, vertical)) return false;
    apart = CrossMin(u, vertical) + CrossMax(u, vertical) - CrossMin(v, vertical) - CrossMax(v, vertical);
  } else {
    if (CrossMax(v, vertical) <= CrossMin(u, vertical)) return false;
    apart = CrossMin(v, vertical) + CrossMax(v, vertical) - CrossMin(u, vertical) - CrossMax(u, vertical);
  }
  return apart < (AlongLength(u, vertical) + AlongLength(v, vertical)) / 4;
}

kwLineItem* FirstPartner(const kwLineItem* item) {
  kwObjNode* n = item ? item->GetLinks()->GetHead() : nullptr;
  return n ? n->GetItem() : nullptr;
}

// v becomes the first partner of u, while u goes last in v's list, so FirstPartner(v) keeps any
// earlier partner. A failed second link undoes the first.
Status LinkPartners(kwLineItem* u, kwLineItem* v) {
  Status s = u->GetLinks()->AddHead(v);
  if (s != kStatusOk) return s;
  s = v->GetLinks()->AddTail(u);
  if (s != kStatusOk) u->GetLinks()->RemoveItem(v);
  return s;
}

void DropPartners(kwLineItem* u, kwLineItem* v) {
  while (u->GetLinks()->HasItem(v)) u->GetLinks()->RemoveItem(v);
  while (v->GetLinks()->HasItem(u)) v->GetLinks()->RemoveItem(u);
}

void DropAllPartners(kwLineItem* u) {
  for (kwObjNode* n = u->GetLinks()->GetHead(); n; n = n->GetNext()) {
    kwLineItem* other = n->GetItem();
    while (other->GetLinks()->HasItem(u)) other->GetLinks()->RemoveItem(u);
  }
  u->GetLinks()->RemoveAll();
}

void FindEnds(kwLineItem* a, kwLineItem* b, int32_t s, int32_t e, kwEdgeSegment** aLeft, kwEdgeSegment** aRight,
              kwEdgeSegment** bLeft, kwEdgeSegment** bRight) {
  *aLeft = *aRight = *bLeft = *bRight = nullptr;
  for (kwChainNode* g = a->GetChain().head; g && !*aLeft; g = g->next)
    if (Edge(g)->AlongEnd() > s) *aLeft = Edge(g);
  for (kwChainNode* g = a->GetChain().tail; g && !*aRight; g = g->prev)
    if (Edge(g)->AlongStart() < e) *aRight = Edge(g);
  if (!b) return;
  // b is searched from the opposite ends, as its chain runs against a's. An end with no match
  // stays null.
  for (kwChainNode* g = b->GetChain().tail; g && !*bLeft; g = g->prev)
    if (Edge(g)->AlongStart() > s) *bLeft = Edge(g);
  for (kwChainNode* g = b->GetChain().head; g && !*bRight; g = g->next)
    if (Edge(g)->AlongEnd() < e) *bRight = Edge(g);
}

namespace {

kwObjNode* Holder(kwObjList& list, const kwChainNode* segment) {
  for (kwObjNode* n = list.GetHead(); n; n = n->GetNext())
    if (n->GetItem() && n->GetItem()->GetChain().Contains(segment)) return n;
  return nullptr;
}

}  // namespace

// Takes over the segment: on failure it is deleted, unless it is already in a chain.
Status AddEdgeToChains(kwObjList& list, kwEdgeSegment* segment, bool vertical) {
  const int32_t lo = segment->MinCross(), hi = segment->MaxCross();
  kwEdgeSegment* follows = nullptr;  // the chain segment the new one follows
  kwEdgeSegment* precedes = nullptr;  // the one it goes before
  int32_t followScore = INT32_MAX, precedeScore = INT32_MAX;
  for (kwObjNode* n = list.GetHead(); n; n = n->GetNext()) {
    kwLineItem* item = n->GetItem();
    if (!item || CrossMax(item, vertical) + 2 < lo || CrossMin(item, vertical) - 2 > hi) continue;
    for (kwChainNode* c = item->GetChain().head; c; c = c->next) {
      kwEdgeSegment* g = Edge(c);
      if (g->IsContinuedBy(*segment)) {
        const int32_t score = g->JoinScore(*segment);
        // An existing neighbour is displaced only by a strictly lower score; ties keep what is
        // there.
        if ((!g->next || score < g->JoinScore(*Edge(g->next))) && score < followScore) {
          follows = g;
          followScore = score;
        }
      }
      if (segment->IsContinuedBy(*g)) {
        const int32_t score = segment->JoinScore(*g);
        if ((!g->prev || score < Edge(g->prev)->JoinScore(*g)) && score < precedeScore) {
          precedes = g;
          precedeScore = score;
        }
      }
    }
  }
  Status s = kStatusOk;
  kwObjNode* fn = follows ? Holder(list, follows) : nullptr;
  kwObjNode* pn = precedes ? Holder(list, precedes) : nullptr;
  if (fn && fn == pn) pn = nullptr, precedes = nullptr;  // both ends in one chain: keep it open
  if (fn) {
    // Appending works at the tail, so whatever came after follows is split off first.
    if (follows->next) s = list.SplitAfterInPlace(fn, follows);
    if (s != kStatusOk) {
      delete segment;
      return s;
    }
    kwLineItem* item = fn->GetItem();
    item->GetChain().AppendChain(segment);
    item->Widen(*segment);
    if (pn) {
      if (precedes->prev) s = list.SplitBeforeInPlace(pn, precedes);
      if (s != kStatusOk) return s;  // the segment is in the chain already
      list.MergeItems(item, pn->GetItem());
    }
    return kStatusOk;
  }
  if (pn) {
    if (precedes->prev) s = list.SplitBeforeInPlace(pn, precedes);
    if (s != kStatusOk) {
      delete segment;
      return s;
    }
    kwLineItem* item = pn->GetItem();
    item->GetChain().PrependChain(segment);
    item->Widen(*segment);
    return kStatusOk;
  }
  s = list.AddChain(segment);
  if (s != kStatusOk) delete segment;
  return s;
}
