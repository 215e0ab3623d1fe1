/*
 * Does set operations on lists of rectangles. Intersection is two subtractions through a temporary
 * copy, while connectivity and splitting share one breadth-first visit that leaves its result in a
 * scratch buffer owned by the caller. A rectangle changes owner by being removed from one area
 * without deletion and added to another; in between the moving code owns it and must free it when
 * the add does not take it. Areas may store the bottom and right edges as inclusive or exclusive,
 * so edges are read through the area's flag.
 */
#include "recognizer/layout/structure/areaalgebra.h"

#include <cstdint>
#include <new>

#include "recognizer/framework/pools.h"

namespace {

// Added to a bottom or right edge, this gives the first row or column past the rectangle: an
// inclusive 9 and an exclusive 10 both give 10.
int16_t Edge(const kwRectSet& area) { return area.IsInclusive() ? 1 : 0; }

// Two members touch along a side; with orOverlap, sharing a pixel counts too.
bool ShareSide(const kwRectSet& area, const kwRect& a, const kwRect& b, bool orOverlap) {
  bool side = false, overlap = false;
  const bool incl = area.IsInclusive();
  const bool adjoin = RectsAdjoin(a, b, incl, incl, &side, &overlap);
  return adjoin || (orOverlap && overlap);
}

// Grows in steps of 200 and does not carry old contents over. The count has to stay below the
// capacity, so 200 entries in a buffer of 200 lead to one of 400.
Status EnsureScratch(int16_t** scratch, int32_t* capacity, int32_t count) {
  if (*scratch && count < *capacity) return kStatusOk;
  const int32_t grown = (count / 200) * 200 + 200;
  auto* fresh = new (PoolGlobals().ksPool) int16_t[grown];
  if (!fresh) return RecordError(kStatusNoMemory);
  // The old buffer goes only after the new one exists, so after a failure the caller's pointer and
  // capacity still match.
  if (*scratch) PoolFree(*scratch);
  *scratch = fresh;
  *capacity = grown;
  return kStatusOk;
}

// The members in the area's order, in the scratch buffer after the visit's
// two arrays (at a pointer's alignment), which is sized for them too.
kwRect** MembersInScratch(const kwRectSet& area, int16_t* scratch) {
  const int32_t count = area.Count();
  const uintptr_t after = reinterpret_cast<uintptr_t>(scratch + 2 * count);
  const uintptr_t align = alignof(kwRect*);
  // Rounds up to the next multiple of the alignment: with 8-byte alignment, 20 becomes (20 + 7) /
  // 8 * 8 = 24.
  auto** members = reinterpret_cast<kwRect**>((after + align - 1) / align * align);
  int32_t i = 0;
  for (const kwSkipList::Node* n = area.FirstNode(); n != area.EndNode() && i < count; n = n->forward[0])
    members[i++] = static_cast<kwRect*>(n->object);
  return members;
}

int32_t ScratchEntries(int32_t count) {
  // The one pointer too many pays for the alignment gap. With 8-byte pointers, 3 members need 6 +
  // 16 = 22 entries.
  return 2 * count + static_cast<int32_t>((count + 1) * sizeof(kwRect*) / sizeof(int16_t));
}

// Breadth-first visit from member 0 by side contact (and overlap with
// orOverlap): the visiting order in scratch[0..reached-1], scratch[count + i]
// marking the reached members, the members themselves after them.
Status VisitFromFirst(const kwRectSet& area, int16_t** scratch, int32_t* capacity, int32_t* reached,
                      bool orOverlap) {
  const int32_t count = area.Count();
  *reached = 0;
  // An empty area leaves the scratch buffer alone, so it may still be null afterwards.
  if (count == 0) return kStatusOk;
  Status s = EnsureScratch(scratch, capacity, ScratchEntries(count));
  if (s != kStatusOk) return s;
  kwRect** members = MembersInScratch(area, *scratch);
  int16_t* order = *scratch;
  int16_t* seen = *scratch + count;
  for (int32_t i = 0; i < count; ++i) seen[i] = 0;
  order[0] = 0;
  seen[0] = 1;
  int32_t n = 1;
  // The order array is also the queue: at reads, n writes, and the visit ends when the reader
  // catches up.
  for (int32_t at = 0; at < n; ++at) {
    const kwRect& r = *members[order[at]];
    for (int32_t j = 1; j < count; ++j) {
      if (seen[j] || !ShareSide(area, r, *members[j], orOverlap)) continue;
      seen[j] = 1;
      order[n++] = static_cast<int16_t>(j);
    }
  }
  *reached = n;
  return kStatusOk;
}

}  // namespace

kwRect** AreaMemberArray(const kwRectSet& area) {
  const int32_t count = area.Count();
  // An empty area and a failed allocation both answer null; a caller that must tell them apart
  // checks the count, as BandsOfArea does.
  if (count <= 0) return nullptr;
  auto** members = static_cast<kwRect**>(PoolAlloc(sizeof(kwRect*) * static_cast<size_t>(count), 0, PoolGlobals().ksPool));
  if (!members) return nullptr;
  int32_t i = 0;
  for (const kwSkipList::Node* n = area.FirstNode(); n != area.EndNode() && i < count; n = n->forward[0])
    members[i++] = static_cast<kwRect*>(n->object);
  return members;
}

kwRectSet* NewArea(bool inclusive) {
  auto* area = new (PoolGlobals().ksPool) kwRectSet();
  if (!area) return nullptr;
  area->SetInclusive(inclusive);
  return area;
}

kwRectSet* CopyArea(const kwRectSet& area) {
  kwRectSet* copy = NewArea(area.IsInclusive());
  if (!copy) return nullptr;
  for (int32_t i = 0; i < area.Count(); ++i)
    if (copy->AddCopy(*area.GetAt(i)) != kStatusOk) {
      // A partial copy is dropped, so a caller never works on an area with members lacking.
      PoolDelete(copy);
      return nullptr;
    }
  return copy;
}

Status AreaIntersect(kwRectSet* area, const kwRectSet& other, bool* changed) {
  bool dummy = false;
  if (!changed) changed = &dummy;
  *changed = false;
  if (!area) return kStatusWrongObject;
  if (area->Count() == 0 || &other == area) return kStatusOk;
  // What lies outside the other is the area less the other; the common part
  // is the area less that.
  kwRectSet* outside = CopyArea(*area);
  if (!outside) return RecordError(kStatusNoMemory);
  // If the area is rows 0 to 9 and the other rows 5 to 14 on the same columns, outside becomes
  // rows 0 to 4 and the area keeps rows 5 to 9.
  Status s = AreaSubtract(outside, other, nullptr);
  if (s == kStatusOk && outside->Count() > 0) {
    *changed = true;
    s = AreaSubtract(area, *outside, nullptr);
  }
  PoolDelete(outside);
  return s == kStatusOk ? s : RecordError(kStatusNoMemory);
}

Status AreaMoveRects(kwRectSet* target, kwRectSet** source, bool deleteSource) {
  if (!target || !source || !*source) return kStatusWrongObject;
  kwRectSet* from = *source;
  // Inclusive to exclusive gives 1 (bottom 4 becomes 5), the reverse gives -1, equal conventions
  // 0.
  const int16_t shift = static_cast<int16_t>(Edge(*from) - Edge(*target));
  while (from->Count() > 0) {
    kwRect* r = from->GetAt(0);
    // The rectangle is taken out but not freed, and its edges are changed while it is in neither
    // list.
    from->Remove(r, false);
    r->bottom = static_cast<int16_t>(r->bottom + shift);
    r->right = static_cast<int16_t>(r->right + shift);
    const int32_t before = target->Count();
    Status s = target->Add(r);
    if (s != kStatusOk || target->Count() == before) {
      // An equal member is there already, or no node: the rectangle goes.
      PoolDelete(r);
      if (s != kStatusOk) {
        // After a failure the rectangles already moved stay in the target and those not yet
        // reached stay in the source.
        from->Recompute();
        return s;
      }
    }
  }
  from->Recompute();
  if (deleteSource) {
    PoolDelete(from);
    *source = nullptr;
  }
  return kStatusOk;
}

void AreaDeleteChain(kwRectSet** first) {
  if (!first) return;
  kwRectSet* area = *first;
  while (area) {
    // The successor is read first, because the link is cleared and the area freed right after.
    kwRectSet* next = area->nextArea;
    area->nextArea = area->prevArea = nullptr;
    PoolDelete(area);
    area = next;
  }
  *first = nullptr;
}

Status AreaIsConnected(const kwRectSet& area, bool* connected, int16_t** scratch, int32_t* capacity,
                       int32_t* reached) {
  *connected = false;
  int32_t n = 0;
  Status s = VisitFromFirst(area, scratch, capacity, &n, true);
  // Written before the status check, so a failed visit reports 0.
  if (reached) *reached = n;
  if (s != kStatusOk) return s;
  *connected = area.Count() > 0 && n == area.Count();
  return kStatusOk;
}

Status AreaSplitConnected(kwRectSet* area, int16_t** scratch, int32_t* capacity) {
  if (!area) return kStatusWrongObject;
  // Areas chained behind this one before the call are not split; the walk covers only the area and
  // the parts inserted here.
  kwRectSet* const stop = area->nextArea;
  for (kwRectSet* cur = area; cur != stop; cur = cur->nextArea) {
    const int32_t count = cur->Count();
    int32_t n = 0;
    Status s = VisitFromFirst(*cur, scratch, capacity, &n, false);
    if (s != kStatusOk) return s;
    if (n >= count) continue;
    // What is not reached from the first member goes into a new area right
    // after this one, which is split in turn on the next round.
    kwRectSet* part = NewArea(cur->IsInclusive());
    if (!part) return RecordError(kStatusNoMemory);
    part->prevArea = cur;
    part->nextArea = cur->nextArea;
    // The part is linked in before it is filled, so after a later failure AreaDeleteChain on the
    // first area still frees it.
    if (cur->nextArea) cur->nextArea->prevArea = part;
    cur->nextArea = part;
    const int16_t* seen = *scratch + count;
    // The pointers must be gathered before the first Remove, while list positions still match the
    // marks in seen. Member 0 is always marked, so cur never ends up empty.
    kwRect** members = MembersInScratch(*cur, *scratch);
    for (int32_t i = count - 1; i >= 0 && s == kStatusOk; --i) {
      if (seen[i]) continue;
      kwRect* r = members[i];
      cur->Remove(r, false);
      const int32_t before = part->Count();
      s = part->Add(r);
      if (s != kStatusOk || part->Count() == before) PoolDelete(r);
    }
    cur->Recompute();
    part->Recompute();
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

void FreeAreaScratch(int16_t** scratch, int32_t* capacity) {
  if (scratch && *scratch) PoolFree(*scratch);
  if (scratch) *scratch = nullptr;
  if (capacity) *capacity = 0;
}

Status JoinStaircase(kwRectSet* area) {
  if (!area) return kStatusWrongObject;
  const int32_t count = area->Count();
  if (count < 2) return kStatusOk;
  struct Member {
    kwRect* rect;
    int16_t top, bottom, left, right;
  };
  // Pairs are judged by the edges as they were on entry; widening one step does not alter the test
  // for the next.
  auto* members = new (PoolGlobals().ksPool) Member[count];
  if (!members) return RecordError(kStatusNoMemory);
  for (int32_t i = 0; i < count; ++i) {
    kwRect* r = area->GetAt(i);
    members[i] = {r, r->top, r->bottom, r->left, r->right};
  }
  const int16_t e = Edge(*area);
  Status s = kStatusOk;
  for (int32_t i = 1; i < count && s == kStatusOk; ++i) {
    const Member& p = members[i - 1];
    const Member& q = members[i];
    // Corner contact: q starts on the row right below p.
    if (q.top != p.bottom + e) continue;
    // With inclusive edges, p in column 5 and q in column 4 give 4 + 1 == 5, so q is widened to
    // column 5 and then lies under p.
    if (q.right + e == p.left)
      s = area->SetRight(q.rect, static_cast<int16_t>(q.right + 1));
    else if (q.left == p.right + e)
      s = area->SetLeft(q.rect, static_cast<int16_t>(q.left - 1));
  }
  PoolFree(members);
  // Needed after a failure too, since earlier steps may already have been widened.
  area->Recompute();
  return s;
}
