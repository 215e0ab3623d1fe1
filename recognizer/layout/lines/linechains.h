// The line finder's edge chains: the box of a chain along and across its
// orientation, partner links made and dropped in pairs, the segments at the
// two ends of a candidate, and the join of a new edge segment to the chains
// it continues or precedes.
#pragma once
#include <cstdint>

#include "recognizer/framework/objlist.h"
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/edgesegment.h"

inline kwEdgeSegment* Edge(kwChainNode* node) { return static_cast<kwEdgeSegment*>(node); }

// Along x and across y for horizontal chains, along y and across x for vertical ones.
inline int32_t AlongMin(const kwLineItem* i, bool vertical) { return vertical ? i->GetTop() : i->GetLeft(); }
inline int32_t AlongMax(const kwLineItem* i, bool vertical) { return vertical ? i->GetBottom() : i->GetRight(); }
inline int32_t CrossMin(const kwLineItem* i, bool vertical) { return vertical ? i->GetLeft() : i->GetTop(); }
inline int32_t CrossMax(const kwLineItem* i, bool vertical) { return vertical ? i->GetRight() : i->GetBottom(); }
inline int32_t AlongLength(const kwLineItem* i, bool vertical) { return AlongMax(i, vertical) - AlongMin(i, vertical); }
inline int32_t MinAlong(const kwEdgeSegment* g) {
  return g->AlongStart() < g->AlongEnd() ? g->AlongStart() : g->AlongEnd();
}
inline int32_t MaxAlong(const kwEdgeSegment* g) {
  return g->AlongStart() > g->AlongEnd() ? g->AlongStart() : g->AlongEnd();
}

// The along extents overlap or lie within 64 of each other.
bool AlongNear(const kwLineItem* u, const kwLineItem* v, bool vertical);
// v (an upper or right edge chain) lies on the ink side of u (a lower or
// left edge chain) and the bar between them is thin: the difference of
// their cross midpoints, doubled, below a quarter of their summed lengths.
bool ThinFacing(const kwLineItem* u, const kwLineItem* v, bool vertical);

kwLineItem* FirstPartner(const kwLineItem* item);
// Links the two chains both ways: u's partner list takes v at the front, v's takes u at the back.
Status LinkPartners(kwLineItem* u, kwLineItem* v);
// Every link between the two goes, on both sides.
void DropPartners(kwLineItem* u, kwLineItem* v);
// Every link of the chain goes, on both sides.
void DropAllPartners(kwLineItem* u);

// The segments at the ends of the stretch s..e of chain a (running up the
// along axis) and its partner b (running down it).
void FindEnds(kwLineItem* a, kwLineItem* b, int32_t s, int32_t e, kwEdgeSegment** aLeft, kwEdgeSegment** aRight,
              kwEdgeSegment** bLeft, kwEdgeSegment** bRight);

// The segment joins the chain it continues (the chain split after the
// segment it follows when that had a successor that fits worse), the chain
// it precedes (the same way), both (the two chains become one), or starts a
// chain. The list owns it afterwards; on failure it is destroyed. -100, 9011.
Status AddEdgeToChains(kwObjList& list, kwEdgeSegment* segment, bool vertical);
