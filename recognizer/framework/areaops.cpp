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
    for (const Node* qn = sn->forward[0]; qn != area->EndNode(); qn = qn->forward[0]) {
      kwRect* q = RectOf(qn);
      if (q->top > s->bottom + (incl ? 1 : 0)) break;
      bool side = false, overlap = false;
      RectsAdjoin(*s, *q, incl, incl, &side, &overlap);
      if (!overlap) continue;
      *resolved = true;
      return area->ResolveOverlap(s, q);
    }
  }
  return kStatusOk;
}

}  // namespace

Status AreaMerge(kwRectSet* area, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  *changed = false;
  if (!area || area->Count() == 0) return kStatusOk;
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
  if (&other == area) {
    kwRectSet copy(other);
    if (copy.Count() != other.Count()) return RecordError(kStatusNoMemory);
    return AreaSubtract(area, copy, changed);
  }
  bool c = false;
  Status s = AreaMerge(area, &c);
  if (s != kStatusOk) return s;
  *changed = c;
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    if (!area->IntersectsRect(*RectOf(n))) continue;
    s = area->SubtractRect(*RectOf(n));
    if (s != kStatusOk) return s;
    *changed = true;
  }
  area->Recompute();
  area->SetBoxValid(true);
  s = AreaMerge(area, &c);
  *changed = *changed || c;
  return s;
}

Status AreaUnite(kwRectSet* area, const kwRectSet& other, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  *changed = false;
  if (!area) return kStatusWrongObject;
  if (&other == area) return AreaMerge(area, changed);
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    int32_t before = area->Count();
    Status s = area->AddCopy(*RectOf(n));
    if (s != kStatusOk) return s;
    if (area->Count() != before) *changed = true;
  }
  bool c = false;
  Status s = AreaMerge(area, &c);
  *changed = *changed || c;
  return s;
}

bool AreasDisjoint(const kwRectSet& area, const kwRectSet& other) {
  const int32_t ea = area.IsInclusive() ? 1 : 0, eo = other.IsInclusive() ? 1 : 0;
  for (const Node* a = area.FirstNode(); a != area.EndNode(); a = a->forward[0]) {
    const kwRect& r = *RectOf(a);
    for (const Node* o = other.FirstNode(); o != other.EndNode(); o = o->forward[0]) {
      const kwRect& q = *RectOf(o);
      if (r.left < q.right + eo && q.left < r.right + ea && r.top < q.bottom + eo && q.top < r.bottom + ea &&
          r.left < r.right + ea && r.top < r.bottom + ea && q.left < q.right + eo && q.top < q.bottom + eo)
        return false;
    }
  }
  return true;
}

bool AreasOverlap(const kwRectSet& area, const kwRectSet& other) { return area.IntersectsSet(other); }
