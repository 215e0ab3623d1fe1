/*
 * Merges, subtracts, unites and compares areas held as sets of rectangles. AreaMerge is the common
 * step: it removes overlaps and joins members, and the other two changing operations end with it.
 * A set's edges are either inclusive, with the last row and column belonging to the rectangle, or
 * exclusive, so operations on two sets first bring them to one convention. The changed pointer is
 * optional and is cleared at the start.
 */
#include "recognizer/framework/areaops.h"

namespace {

using Node = kwSkipList::Node;
kwRect* RectOf(const Node* node) { return static_cast<kwRect*>(node->object); }

// One walk: the first overlapping pair resolved; false when there is none.
Status ResolveFirstOverlap(kwRectSet* area, bool* resolved) {
  *resolved = false;
  const bool incl = area->IsInclusive();
  for (const Node* sn = area->FirstNode(); sn != area->EndNode(); sn = sn->forward[0]) {
    kwRect* s = RectOf(sn);
    // Starting after the outer node visits each pair once.
    for (const Node* qn = sn->forward[0]; qn != area->EndNode(); qn = qn->forward[0]) {
      kwRect* q = RectOf(qn);
      // Leaving the loop here relies on the list running by rising top edge. With an inclusive
      // bottom of 10, a top of 11 is still examined and 12 ends the search.
      if (q->top > s->bottom + (incl ? 1 : 0)) break;
      bool side = false, overlap = false;
      RectsAdjoin(*s, *q, incl, incl, &side, &overlap);
      if (!overlap) continue;
      *resolved = true;
      // Resolving alters the set being walked, so the walk stops here and AreaMerge starts a new
      // one.
      return area->ResolveOverlap(s, q);
    }
  }
  return kStatusOk;
}

// The set's subtraction reads exclusive edges: an inclusive area is turned
// exclusive for it and back afterwards, the other read by its own flag.
Status SubtractByEdges(kwRectSet* area, const kwRectSet& other, bool* changed) {
  // A copy with exclusive edges, since the other area is const: inclusive rows 3 to 5 become 3 to
  // 6.
  kwRectSet exclusive;
  const int16_t e = other.IsInclusive() ? 1 : 0;
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    const kwRect& r = *RectOf(n);
    Status s = exclusive.AddNew(r.top, static_cast<int16_t>(r.bottom + e), r.left, static_cast<int16_t>(r.right + e));
    if (s != kStatusOk) return s;
  }
  const bool inclusive = area->IsInclusive();
  area->ToExclusive();
  // Both sets are exclusive now, so this call takes the direct path and does not come back here.
  Status s = AreaSubtract(area, exclusive, changed);
  if (inclusive) {
    // The edges are turned back even if the subtraction failed, and a failing member does not stop
    // the loop. The first error is the one returned.
    for (int32_t i = area->Count() - 1; i >= 0; --i) {
      kwRect* r = area->GetAt(i);
      Status t = area->SetEdges(r, r->top, static_cast<int16_t>(r->bottom - 1), r->left, static_cast<int16_t>(r->right - 1));
      if (s == kStatusOk) s = t;
    }
    area->SetInclusive(true);
    area->Recompute();
  }
  return s;
}

}  // namespace

Status AreaMerge(kwRectSet* area, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  *changed = false;
  if (!area || area->Count() == 0) return kStatusOk;
  // Resolving one pair can create new overlaps, so the search begins again until a walk finds
  // none.
  for (;;) {
    bool resolved = false;
    Status s = ResolveFirstOverlap(area, &resolved);
    if (s != kStatusOk) return s;
    if (!resolved) break;
    *changed = true;
  }
  bool merged = false;
  Status s = area->MergeAll(&merged);
  if (s != kStatusOk) return s;
  *changed = *changed || merged;
  area->Recompute();
  return kStatusOk;
}

Status AreaSubtract(kwRectSet* area, const kwRectSet& other, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  *changed = false;
  if (!area || area->Count() == 0) return kStatusOk;
  // Has to be caught before the loop below, which walks the other set while altering this one.
  if (&other == area) {
    // An area less itself is empty (a copy would drop an inclusive set's
    // one-cell members).
    area->RemoveAll();
    *changed = true;
    return kStatusOk;
  }
  if (area->IsInclusive() || other.IsInclusive()) return SubtractByEdges(area, other, changed);
  bool c = false;
  // Overlaps are resolved before anything is cut. This alone can set changed, even if no rectangle
  // of the other area touches this one.
  Status s = AreaMerge(area, &c);
  if (s != kStatusOk) return s;
  *changed = c;
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    // Skipping rectangles that do not meet the area keeps changed from reporting a cut that did
    // not happen.
    if (!area->IntersectsRect(*RectOf(n))) continue;
    s = area->SubtractRect(*RectOf(n));
    if (s != kStatusOk) return s;
    *changed = true;
  }
  area->Recompute();
  area->SetBoxValid(true);
  // Cutting can leave pieces that fit together, so the area is merged once more.
  s = AreaMerge(area, &c);
  *changed = *changed || c;
  return s;
}

Status AreaUnite(kwRectSet* area, const kwRectSet& other, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  *changed = false;
  // A null area is an error here, whereas merging and subtracting accept it as nothing to do.
  if (!area) return kStatusWrongObject;
  if (&other == area) return AreaMerge(area, changed);
  // Nothing to add: the area is returned as it stands, without being merged.
  if (other.FirstNode() == other.EndNode()) return kStatusOk;
  // The other's rectangles in this area's edge convention. changed tells
  // what merging did (an overlap resolved, members joined), not growth.
  const int16_t shift = static_cast<int16_t>((other.IsInclusive() ? 1 : 0) - (area->IsInclusive() ? 1 : 0));
  // The shift is 1 when only the other set is inclusive, -1 when only this one is, and 0
  // otherwise. Rows 3 to 5 inclusive enter an exclusive area as 3 to 6.
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    const kwRect& r = *RectOf(n);
    Status s = area->AddNew(r.top, static_cast<int16_t>(r.bottom + shift), r.left, static_cast<int16_t>(r.right + shift));
    if (s != kStatusOk) return s;
  }
  return AreaMerge(area, changed);
}

bool AreasDisjoint(const kwRectSet& area, const kwRectSet& other) {
  const int32_t ea = area.IsInclusive() ? 1 : 0, eo = other.IsInclusive() ? 1 : 0;
  for (const Node* a = area.FirstNode(); a != area.EndNode(); a = a->forward[0]) {
    const kwRect& r = *RectOf(a);
    for (const Node* o = other.FirstNode(); o != other.EndNode(); o = o->forward[0]) {
      const kwRect& q = *RectOf(o);
      // Adding the flag makes each far edge exclusive, so inclusive rectangles sharing column 5
      // overlap while exclusive ones meeting at 5 do not. The last four comparisons keep empty
      // rectangles from counting.
      if (r.left < q.right + eo && q.left < r.right + ea && r.top < q.bottom + eo && q.top < r.bottom + ea &&
          r.left < r.right + ea && r.top < r.bottom + ea && q.left < q.right + eo && q.top < q.bottom + eo)
        return false;
    }
  }
  return true;
}

// Uses the set's own test and not the loop above, so it should not be assumed to be the exact
// opposite of AreasDisjoint.
bool AreasOverlap(const kwRectSet& area, const kwRectSet& other) { return area.IntersectsSet(other); }
