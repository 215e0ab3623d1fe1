// The set operations of kwRectSet: union, subtraction and intersection that
// keep the members disjoint, the overlap tests, merging of touching members,
// resolution of one overlapping pair and snapping to a grid.
#include <climits>

#include "recognizer/framework/rectset.h"

namespace {

bool NoArea(const kwRect& r) { return r.top >= r.bottom || r.left >= r.right; }
// In 64 bits: a member may span the whole 16-bit plane.
int64_t ExclusiveArea(const kwRect& r) { return (int64_t{r.bottom} - r.top) * (int64_t{r.right} - r.left); }
// Exclusive edges: touching sides do not overlap.
bool Overlap(const kwRect& a, const kwRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
char Code(int32_t a, int32_t b) { return a < b ? 'L' : a == b ? 'E' : 'G'; }
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
kwRect* RectOf(const kwSkipList::Node* node) { return static_cast<kwRect*>(node->object); }

// A working list of fragments (ordered, level 4). An owning one destroys what
// it still holds; a passing one hands its fragments on and destroys them only
// when told to discard them.
class FragmentList : public kwSkipList {
 public:
  explicit FragmentList(bool owning) : kwSkipList(4, true) {
    SetDeleteMode(owning ? kDeleteModeOwn : kDeleteModeKeep);
  }
  // False when no rectangle or node can be had; an equal fragment is dropped.
  bool AddNew(Pool* pool, int32_t top, int32_t bottom, int32_t left, int32_t right) {
    // The list takes the rectangle once Add succeeds. Until then it is destroyed here, so a caller
    // has nothing to free on either result.
    kwRect* f = new (pool) kwRect(Clamp16(top), Clamp16(bottom), Clamp16(left), Clamp16(right));
    if (!f) return false;
    if (Find(*f)) {
      delete f;
      return true;
    }
    if (!Add(*f)) {
      delete f;
      return false;
    }
    return true;
  }
  void Discard() {
    SetDeleteMode(kDeleteModeOwn);
    Flush(kDeleteTypeByMode);
  }
};

}  // namespace

// A constructor has no status to return: a failed unite ends the loop and leaves an incomplete
// copy, which SubtractSet detects by comparing counts.
kwRectSet::kwRectSet(const kwRectSet& source, int32_t maxLevel, bool mostDerived)
    : kwRectSet(PoolGlobals().lastPool, maxLevel, mostDerived) {
  inclusive_ = source.inclusive_;
  RemoveAll();
  for (const Node* n = source.FirstNode(); n != source.EndNode(); n = n->forward[0])
    if (UniteRect(*RectOf(n)) != kStatusOk) break;
}

void kwRectSet::EmptyKeepingBoxArea() {
  int32_t keep = boxArea_;
  RemoveAll();
  boxArea_ = keep;
}

// Box, area and count change after the link holds. On failure they are as before and rect still
// belongs to the caller, which deletes it.
bool kwRectSet::Place(kwRect* rect) {
  if (!Link(rect)) return false;
  box_.Include(*rect);
  summedArea_ += ExclusiveArea(*rect);
  count_ = static_cast<int16_t>(Count());
  return true;
}

// Changes the edges while the member is unlinked, because the list and the index are ordered by
// them. The member is destroyed when an equal one is found, which counts as success, or when
// linking fails, so callers must not rely on the pointer afterwards.
template <class F>
Status kwRectSet::Relink(kwRect* member, F change) {
  DetachRect(member, false);
  change(*member);
  if (Find(*member)) {
    // An equal member covers it already.
    delete member;
    return kStatusOk;
  }
  bool linked = Link(member);
  count_ = static_cast<int16_t>(Count());
  if (!linked) {
    delete member;
    return RecordError(kStatusNoMemory);
  }
  return kStatusOk;
}

// Adds the parts of R that no member covers. Pieces are gathered in lists and linked after the
// walk, since linking rewires the tree being walked. For R with rows and columns 0 to 10 and a
// member in rows 4 to 6, columns 3 to 5: rows 0 to 4 go to final, columns 0 to 3 and 5 to 10 of
// rows 4 to 6 go to pending, and C keeps rows 6 to 10.
Status kwRectSet::UniteRect(const kwRect& r) {
  if (NoArea(r)) return kStatusOk;
  // With more than 64 members and 8000 summed, an R of area 1001 is placed whole, while one of
  // 1000 is still added in pieces.
  if (Count() > 64 && summedArea_ / 8 < ExclusiveArea(r)) {
    // A large rectangle: cut it out of the members and place it whole.
    kwRect* whole = new (rectPool_) kwRect(r);
    // The rectangle is had before anything is cut, so a failure here leaves the members as they
    // were.
    if (!whole) return RecordError(kStatusNoMemory);
    Status s = SubtractRect(r);
    if (s != kStatusOk) {
      delete whole;
      return s;
    }
    if (!Place(whole)) {
      delete whole;
      return RecordError(kStatusNoMemory);
    }
    return kStatusOk;
  }
  kwRect c(r);
  bool done = false, ok = true;
  FragmentList final(false), pending(true);
  // The members in order from the first; the index passes over those that
  // cannot meet R (none that can meet C, which only shrinks, is passed over)
  // and ends where a member starts at or below R's bottom.
  index_.VisitMeeting(r, [&](const kwRect& m) {
    if (m.top >= c.bottom) return false;
    // C's top moves down during the walk, so a member that meets R may lie beside or above what is
    // left.
    if (m.left >= c.right || m.right <= c.left || m.bottom <= c.top) return true;
    int32_t t = c.top;
    // Members come in order of top, so no later one starts above m.top: this full-width strip is
    // free and needs no further test.
    if (c.top < m.top) {
      ok = final.AddNew(rectPool_, c.top, m.top, c.left, c.right);
      t = m.top;
    }
    if (c.bottom > m.bottom)
      c.top = m.bottom;
    else
      done = true;
    int32_t bottom = done ? c.bottom : m.bottom;
    // Later members may start within these rows, so the side pieces are not known to be free and
    // go through UniteRect again.
    if (ok && m.left > c.left) ok = pending.AddNew(rectPool_, t, bottom, c.left, m.left);
    if (ok && m.right < c.right) ok = pending.AddNew(rectPool_, t, bottom, m.right, c.right);
    return ok && !done;
  });
  if (!ok) {
    final.Discard();
    return RecordError(kStatusNoMemory);
  }
  if (!done) {
    kwRect* rest = new (rectPool_) kwRect(c);
    if (!rest || !Place(rest)) {
      delete rest;
      final.Discard();
      return RecordError(kStatusNoMemory);
    }
  }
  while (const Node* n = final.FirstNode()) {
    if (n == final.EndNode()) break;
    kwRect* f = RectOf(n);
    // Detaching hands the rectangle over to the set; what remains in final on a failure is left
    // for Discard to destroy.
    final.Detach(*f);
    if (!Place(f)) {
      delete f;
      final.Discard();
      return RecordError(kStatusNoMemory);
    }
  }
  // The recursion ends because each piece is narrower than R. UniteRect makes rectangles of its
  // own, and pending destroys these on return.
  for (const Node* n = pending.FirstNode(); n != pending.EndNode(); n = n->forward[0]) {
    Status s = UniteRect(*RectOf(n));
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwRectSet::UniteSet(const kwRectSet& other) {
  if (&other == this) return kStatusOk;
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    Status s = UniteRect(*RectOf(n));
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwRectSet::AssignRect(const kwRect& rect) {
  EmptyKeepingBoxArea();
  return UniteRect(rect);
}

Status kwRectSet::AssignUnion(const kwRectSet& other) {
  // This must precede the emptying, which would otherwise empty the source too.
  if (&other == this) return kStatusOk;
  EmptyKeepingBoxArea();
  return UniteSet(other);
}

// Cuts R out of the members it overlaps. Rows above and below R keep the member's full width and
// the side pieces take the rows between, so the pieces are disjoint. A member with rows and
// columns 0 to 10, less rows 3 to 6 and columns 4 to 7, leaves rows 0 to 3 and 6 to 10 in full,
// and columns 0 to 4 and 7 to 10 of rows 3 to 6.
Status kwRectSet::SubtractRect(const kwRect& r) {
  if (NoArea(r)) return kStatusOk;
  FragmentList fresh(false), gone(false);
  bool ok = true;
  // The members that overlap R, in order.
  index_.VisitMeeting(r, [&](kwRect& m) {
    bool above = m.top < r.top, below = r.bottom < m.bottom;
    int32_t top = above ? r.top : m.top, bottom = below ? r.bottom : m.bottom;
    if (above) ok = fresh.AddNew(rectPool_, m.top, r.top, m.left, m.right);
    if (ok && below) ok = fresh.AddNew(rectPool_, r.bottom, m.bottom, m.left, m.right);
    if (ok && m.left < r.left) ok = fresh.AddNew(rectPool_, top, bottom, m.left, r.left);
    if (ok && r.right < m.right) ok = fresh.AddNew(rectPool_, top, bottom, r.right, m.right);
    if (ok) ok = gone.Add(m);
    return ok;
  });
  if (!ok) {
    fresh.Discard();
    return RecordError(kStatusNoMemory);
  }
  // A fragment equal to a member (only in a set that was not disjoint) is
  // that member: the fragment is dropped and the member stays, so that every
  // insertion below is new.
  for (int32_t i = fresh.Count() - 1; i >= 0; --i) {
    kwRect* f = static_cast<kwRect*>(fresh.ItemAt(i));
    kwRect* same = static_cast<kwRect*>(Find(*f));
    if (!same) continue;
    if (gone.Find(*same)) gone.Detach(*same);
    fresh.Detach(*f);
    delete f;
  }
  int32_t placed = 0;
  // New pieces are linked before old members are removed, so a failure can be undone. If the third
  // link fails, placed is 2: the first two are detached without being destroyed, then Discard
  // destroys the whole list.
  for (const Node* n = fresh.FirstNode(); n != fresh.EndNode(); n = n->forward[0], ++placed) {
    if (Find(*RectOf(n)) || !Link(RectOf(n))) {
      // Back to the members as they were.
      int32_t k = 0;
      for (const Node* u = fresh.FirstNode(); k < placed; u = u->forward[0], ++k) DetachRect(RectOf(u), false);
      fresh.Discard();
      count_ = static_cast<int16_t>(Count());
      return RecordError(kStatusNoMemory);
    }
  }
  for (const Node* n = fresh.FirstNode(); n != fresh.EndNode(); n = n->forward[0]) summedArea_ += ExclusiveArea(*RectOf(n));
  for (const Node* n = gone.FirstNode(); n != gone.EndNode(); n = n->forward[0]) {
    // The area is read before DetachRect destroys the member. The nodes walked here are gone's own
    // and outlast it.
    summedArea_ -= ExclusiveArea(*RectOf(n));
    DetachRect(RectOf(n), true);
  }
  if (gone.Count() > 0) boxValid_ = 0;
  count_ = static_cast<int16_t>(Count());
  return kStatusOk;
}

Status kwRectSet::SubtractSet(const kwRectSet& other) {
  if (&other == this) {
    // The loop below unlinks from this set while walking other, so the same set needs a copy to
    // walk. A differing count means the copy cannot be used.
    kwRectSet copy(other);
    if (copy.Count() != Count()) return RecordError(kStatusNoMemory);
    return SubtractSet(copy);
  }
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0]) {
    Status s = SubtractRect(*RectOf(n));
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Subtracts the four bands around R: for rows 10 to 20 and columns 30 to 40, the rows up to 10,
// the rows from 20, the columns up to 30 and those from 40. A band without extent, as when R's top
// is -32768, is a no-op in SubtractRect.
Status kwRectSet::IntersectRect(const kwRect& r) {
  const kwRect outside[4] = {kwRect(-32768, r.top, -32768, 32767), kwRect(r.bottom, 32767, -32768, 32767),
                             kwRect(-32768, 32767, -32768, r.left), kwRect(-32768, 32767, r.right, 32767)};
  for (const kwRect& o : outside) {
    Status s = SubtractRect(o);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwRectSet::IntersectSet(const kwRectSet& other) {
  if (&other == this) return kStatusOk;
  // The intersection is this set less the complement of other, so other is first cut out of a
  // whole plane. A failure before the last step leaves this set unchanged.
  kwRectSet plane;
  Status s = plane.AddNew(-32768, 32767, -32768, 32767);
  if (s != kStatusOk) return s;
  s = plane.SubtractSet(other);
  if (s != kStatusOk) return s;
  return SubtractSet(plane);
}

bool kwRectSet::IntersectsRect(const kwRect& r) const {
  if (NoArea(r)) return false;
  // Every member that overlaps R is one that the index meets.
  bool met = false;
  index_.VisitMeeting(r, [&](const kwRect&) {
    met = true;
    return false;
  });
  return met;
}

bool kwRectSet::IntersectsSet(const kwRectSet& other) const {
  for (const Node* n = other.FirstNode(); n != other.EndNode(); n = n->forward[0])
    if (IntersectsRect(*RectOf(n))) return true;
  return false;
}

// Makes at most one merge. MergePair relinks members, so sn and qn cannot be followed afterwards;
// MergeAll starts a new pass from the first member instead.
Status kwRectSet::MergeAllPass(bool* merged) {
  *merged = false;
  int32_t incl = inclusive_ ? 1 : 0;
  int32_t i = 0;
  for (const Node* sn = FirstNode(); sn != EndNode(); sn = sn->forward[0], ++i) {
    const kwRect& s = *RectOf(sn);
    int32_t j = i + 1;
    for (const Node* qn = sn->forward[0]; qn != EndNode(); qn = qn->forward[0], ++j) {
      const kwRect& q = *RectOf(qn);
      if (q.top >= s.bottom + incl) break;
      bool side = false, overlap = false;
      if (RectsAdjoin(s, q, incl != 0, incl != 0, &side, &overlap) && side) {
        if (MergePair(i, j) != kStatusOk) return RecordError(kStatusNoMemory);
        *merged = true;
        return kStatusOk;
      }
    }
  }
  return kStatusOk;
}

// Passes repeat until no pair is joined by a side. That leaves bands of rows, and those stacked
// with equal columns are then joined by MergeVertical.
Status kwRectSet::MergeAll(bool* changed) {
  *changed = false;
  if (Count() == 0) return kStatusOk;
  for (;;) {
    bool merged = false;
    Status s = MergeAllPass(&merged);
    if (s != kStatusOk) return s;
    if (!merged) break;
    *changed = true;
  }
  if (*changed) Recompute();
  bool vertical = false;
  MergeVertical(&vertical);
  *changed = *changed || vertical;
  return kStatusOk;
}

// Recuts two members that touch by a side into bands of rows. With exclusive edges, a left member
// of rows 0 to 10, columns 0 to 5 and a right one of rows 4 to 8, columns 5 to 9 have codes L and
// G: rows 0 to 4 get columns 0 to 5, rows 4 to 8 get 0 to 9, and rows 8 to 10 get 0 to 5. The
// member at i must not start below the one at j, since its top opens the first band.
Status kwRectSet::MergePair(int32_t i, int32_t j) {
  kwRect* a = GetAt(i);
  kwRect* b = GetAt(j);
  if (!a || !b || a == b) return kStatusWrongObject;
  int32_t incl = inclusive_ ? 1 : 0;
  kwRect* lf = a->left < b->left ? a : b;
  kwRect* rt = lf == a ? b : a;
  char t = Code(lf->top, rt->top), bo = Code(lf->bottom, rt->bottom);
  if (t == 'E' && bo == 'E') {
    int16_t right = rt->right;
    DetachRect(rt, true);
    return Relink(lf, [&](kwRect& m) { m.right = right; });
  }
  int32_t y[4] = {a->top, b->top, (a->bottom < b->bottom ? a->bottom : b->bottom) + incl,
                  (a->bottom > b->bottom ? a->bottom : b->bottom) + incl};
  // With equal tops there is no band above, so the bounds move up: 0, 0, 6, 10 becomes 0, 6, 10,
  // 10, giving rows 0 to 6 and 6 to 10.
  if (a->top == b->top) {
    y[1] = y[2];
    y[2] = y[3];
  }
  // SplitPair reads its rows from band, so this has to be filled before the call.
  for (int32_t k = 0; k < 4; ++k) band[k] = Clamp16(y[k]);
  const int32_t x[3] = {lf->left, rt->left, rt->right + incl};
  enum { XL, XM, XR };
  // Columns of the bands by the tops' and bottoms' codes of the left member against the right one.
  static const struct {
    char top, bottom;
    int8_t bands;
    int8_t cols[6];
  } kPairs[] = {
      {'L', 'E', 2, {XL, XM, XL, XR, 0, 0}},   {'E', 'L', 2, {XL, XR, XM, XR, 0, 0}},
      {'E', 'G', 2, {XL, XR, XL, XM, 0, 0}},   {'G', 'E', 2, {XM, XR, XL, XR, 0, 0}},
      {'L', 'L', 3, {XL, XM, XL, XR, XM, XR}}, {'L', 'G', 3, {XL, XM, XL, XR, XL, XM}},
      {'G', 'L', 3, {XM, XR, XL, XR, XM, XR}}, {'G', 'G', 3, {XM, XR, XL, XR, XL, XM}},
  };
  for (const auto& p : kPairs) {
    if (p.top != t || p.bottom != bo) continue;
    int32_t cols[6];
    for (int32_t k = 0; k < 6; ++k) cols[k] = x[p.cols[k]];
    return SplitPair(p.bands, a, b, cols);
  }
  return kStatusWrongObject;
}

// Reuses the two members for the first two bands and adds a rectangle for a third. Rows and
// columns come in with exclusive ends, so incl is taken off again: with inclusive edges, a last
// row of 7 arrives as 8.
Status kwRectSet::SplitPair(int32_t bands, kwRect* a, kwRect* b, const int32_t cols[6]) {
  int32_t incl = inclusive_ ? 1 : 0;
  const int32_t y0 = band[0], y1 = band[1], y2 = band[2], y3 = band[3];
  Status s = Relink(a, [&](kwRect& m) {
    m.top = Clamp16(y0);
    m.bottom = Clamp16(y1 - incl);
    m.left = Clamp16(cols[0]);
    m.right = Clamp16(cols[1] - incl);
  });
  if (s != kStatusOk) return s;
  s = Relink(b, [&](kwRect& m) {
    m.top = Clamp16(y1);
    m.bottom = Clamp16(y2 - incl);
    m.left = Clamp16(cols[2]);
    m.right = Clamp16(cols[3] - incl);
  });
  if (s != kStatusOk || bands != 3) return s;
  return AddCopy(kwRect(Clamp16(y2), Clamp16(y3 - incl), Clamp16(cols[4]), Clamp16(cols[5] - incl)));
}

// Joins a member with those directly below it that have the same columns. P's bottom is read anew
// for each candidate, so with exclusive edges rows 0 to 4, 4 to 8 and 8 to 12 become one member in
// a single walk.
Status kwRectSet::MergeVertical(bool* changed) {
  *changed = false;
  int32_t incl = inclusive_ ? 1 : 0;
  const Node* pn = FirstNode();
  for (int32_t i = 0; pn != EndNode(); ++i) {
    kwRect* p = RectOf(pn);
    const Node* qn = pn->forward[0];
    bool moved = false;
    while (qn != EndNode()) {
      kwRect* q = RectOf(qn);
      int32_t e = p->bottom + incl;
      if (e < q->top) break;
      const Node* next = qn->forward[0];
      if (e == q->top && q->left == p->left && q->right == p->right) {
        int16_t bottom = q->bottom;
        DetachRect(q, true);
        Status s = Relink(p, [&](kwRect& m) { m.bottom = bottom; });
        if (s != kStatusOk) return s;
        *changed = true;
        moved = true;
        // The member at i is linked anew; the walk goes on after it.
        p = GetAt(i);
        if (!p) return kStatusOk;
      }
      qn = next;
    }
    if (moved) {
      // Relinking replaced the node pn stood on, so the place is found again by counting.
      pn = FirstNode();
      for (int32_t k = 0; k < i; ++k) pn = pn->forward[0];
    }
    pn = pn->forward[0];
  }
  return kStatusOk;
}

Status kwRectSet::Normalize() {
  bool changed = false;
  Status s = MergeAll(&changed);
  if (s == kStatusOk) RecomputeBox();
  return s;
}

// Separates two overlapping members, of which a must not start below b: the first containment test
// does not compare tops, and no code in the table begins with G.
Status kwRectSet::ResolveOverlap(kwRect* a, kwRect* b) {
  if (!a || !b || a == b) return kStatusWrongObject;
  const int32_t incl = inclusive_ ? 1 : 0;
  if (b->left >= a->left && b->right <= a->right && b->bottom <= a->bottom) {
    DetachRect(b, true);
    return kStatusOk;
  }
  if (a->top == b->top && b->left <= a->left && b->right >= a->right && b->bottom >= a->bottom) {
    DetachRect(a, true);
    return kStatusOk;
  }
  enum Action { kJoin, kBTopDown, kABottomUp, kATopDown, kABottomUpBLeft, kARightBTopDown, kATopDownBLeft,
                kABottomUpBRight, kThreeBands };
  // The code picks which member gives way. For LLGE, with a in rows 0 to 6, columns 2 to 10 and b
  // in rows 4 to 12, columns 0 to 10, b covers the shared rows, so a's bottom goes up to 4. LELL
  // also moves b's left out to a's, as a reaches further left in those rows.
  static const struct {
    const char* codes;  // top, bottom, left, right of a against b
    Action action;
  } kPairs[] = {
      {"LLEE", kJoin},           {"EELL", kJoin},           {"LLLE", kBTopDown},       {"LLLG", kBTopDown},
      {"LLEG", kBTopDown},       {"ELLE", kBTopDown},       {"ELLG", kBTopDown},       {"ELEG", kBTopDown},
      {"LLEL", kABottomUp},      {"LLGL", kABottomUp},      {"LLGE", kABottomUp},      {"LEEL", kABottomUp},
      {"LEGL", kABottomUp},      {"LEGE", kABottomUp},      {"EGEL", kATopDown},       {"LELL", kABottomUpBLeft},
      {"ELLL", kARightBTopDown}, {"EGLL", kATopDownBLeft},  {"LEGG", kABottomUpBRight}, {"LLLL", kThreeBands},
      {"LLGG", kThreeBands},     {"LGLL", kThreeBands},     {"LGEL", kThreeBands},     {"LGGL", kThreeBands},
      {"LGGE", kThreeBands},     {"LGGG", kThreeBands},
  };
  // Columns of the three bands: indexes into minL, maxL, minR, maxR.
  enum { MINL, MAXL, MINR, MAXR };
  // Each code marked kThreeBands above needs a row here, or the call ends in kStatusWrongObject.
  // For LLLL, with a in rows and columns 0 to 6 and b in rows 4 to 10, columns 3 to 9, rows 0 to 4
  // get columns 0 to 6, rows 4 to 6 get 0 to 9 and rows 6 to 10 get 3 to 9.
  static const struct {
    const char* codes;
    int8_t cols[6];
  } kBands[] = {
      {"LLLL", {MINL, MINR, MINL, MAXR, MAXL, MAXR}}, {"LLGG", {MAXL, MAXR, MINL, MAXR, MINL, MINR}},
      {"LGLL", {MINL, MINR, MINL, MAXR, MINL, MINR}}, {"LGEL", {MINL, MINR, MINL, MAXR, MINL, MINR}},
      {"LGGL", {MAXL, MINR, MINL, MAXR, MAXL, MINR}}, {"LGGE", {MAXL, MAXR, MINL, MAXR, MAXL, MAXR}},
      {"LGGG", {MAXL, MAXR, MINL, MAXR, MAXL, MAXR}},
  };
  const char codes[5] = {Code(a->top, b->top), Code(a->bottom, b->bottom), Code(a->left, b->left),
                         Code(a->right, b->right), 0};
  auto same = [&](const char* c) {
    return c[0] == codes[0] && c[1] == codes[1] && c[2] == codes[2] && c[3] == codes[3];
  };
  const Action* action = nullptr;
  for (const auto& p : kPairs)
    if (same(p.codes)) action = &p.action;
  if (!action) return kStatusWrongObject;
  // Copied because the edges are needed after a or b has changed or gone: kJoin destroys b before
  // it uses b's bottom.
  const int16_t aTop = a->top, aBottom = a->bottom, aLeft = a->left, aRight = a->right;
  const int16_t bTop = b->top, bBottom = b->bottom, bLeft = b->left, bRight = b->right;
  auto setBTop = [&](int32_t v) { return Relink(b, [&](kwRect& m) { m.top = Clamp16(v); }); };
  auto setABottom = [&](int32_t v) { return Relink(a, [&](kwRect& m) { m.bottom = Clamp16(v); }); };
  auto setATop = [&](int32_t v) { return Relink(a, [&](kwRect& m) { m.top = Clamp16(v); }); };
  Status s = kStatusOk;
  switch (*action) {
    case kJoin: {
      DetachRect(b, true);
      return Relink(a, [&](kwRect& m) {
        m.bottom = aBottom > bBottom ? aBottom : bBottom;
        m.left = aLeft < bLeft ? aLeft : bLeft;
        m.right = aRight > bRight ? aRight : bRight;
      });
    }
    case kBTopDown:
      return setBTop(aBottom + incl);
    case kABottomUp:
      return setABottom(bTop - incl);
    case kATopDown:
      return setATop(bBottom + incl);
    case kABottomUpBLeft:
      s = setABottom(bTop - incl);
      return s != kStatusOk ? s : Relink(b, [&](kwRect& m) { m.left = aLeft; });
    case kARightBTopDown:
      s = Relink(a, [&](kwRect& m) { m.right = bRight; });
      return s != kStatusOk ? s : setBTop(aBottom + incl);
    case kATopDownBLeft:
      s = setATop(bBottom + incl);
      return s != kStatusOk ? s : Relink(b, [&](kwRect& m) { m.left = aLeft; });
    case kABottomUpBRight:
      s = setABottom(bTop - incl);
      return s != kStatusOk ? s : Relink(b, [&](kwRect& m) { m.right = aRight; });
    case kThreeBands:
      break;
  }
  int32_t y[4] = {aTop, bTop, (aBottom < bBottom ? aBottom : bBottom) + incl,
                  (aBottom > bBottom ? aBottom : bBottom) + incl};
  if (aTop == bTop) {
    y[1] = y[2];
    y[2] = y[3];
  }
  for (int32_t k = 0; k < 4; ++k) band[k] = Clamp16(y[k]);
  const int32_t x[4] = {aLeft < bLeft ? aLeft : bLeft, aLeft > bLeft ? aLeft : bLeft,
                        (aRight < bRight ? aRight : bRight) + incl, (aRight > bRight ? aRight : bRight) + incl};
  for (const auto& p : kBands) {
    if (!same(p.codes)) continue;
    int32_t cols[6];
    for (int32_t k = 0; k < 6; ++k) cols[k] = x[p.cols[k]];
    return SplitPair(3, a, b, cols);
  }
  return kStatusWrongObject;
}

// The result is built in cells, so a failure before this set is emptied leaves it as it was.
Status kwRectSet::SnapToGrid(int16_t xStep, int16_t yStep) {
  if (xStep < 0 || yStep < 0) return kStatusWrongObject;
  // A step is one less than the cell size: 0 means cells of one unit, which leave the edges where
  // they are.
  const int32_t h = int32_t{yStep} + 1, w = int32_t{xStep} + 1;
  // Whole grid cells: tops and lefts down, bottoms and rights up (negative
  // edges too), kept within the 16-bit range.
  auto down = [](int32_t v, int32_t step) { return (v >= 0 ? v / step : -((-v + step - 1) / step)) * step; };
  // With cells of 4, down takes -5 to -8 and up takes it to -4; plain integer division would round
  // both toward zero.
  auto up = [&](int32_t v, int32_t step) { return -down(-v, step); };
  kwRectSet cells;
  kwRect box(32767, -32768, 32767, -32768);
  for (const Node* n = FirstNode(); n != EndNode(); n = n->forward[0]) {
    const kwRect& m = *RectOf(n);
    box.Include(m);
    Status s = cells.UniteRect(
        kwRect(Clamp16(down(m.top, h)), Clamp16(up(m.bottom, h)), Clamp16(down(m.left, w)), Clamp16(up(m.right, w))));
    if (s != kStatusOk) return s;
  }
  Status s = cells.IntersectRect(box);
  if (s != kStatusOk) return s;
  bool changed = false;
  s = cells.MergeAll(&changed);
  if (s != kStatusOk) return s;
  cells.RecomputeBox();
  // Draws each piece in to the outermost columns of the members it overlaps. With cells of 10 and
  // members in rows 0 to 10, columns 3 to 8 and rows 20 to 30, columns 1 to 40, the first is
  // rounded to 0 to 10, clipped by the box to 1 to 10 and ends here at 3 to 8. The edges change in
  // place; the loops over cells go by links, not by edges.
  for (const Node* kn = cells.FirstNode(); kn != cells.EndNode(); kn = kn->forward[0]) {
    kwRect& k = *RectOf(kn);
    int32_t minLeft = INT32_MAX, maxRight = INT32_MIN;
    for (const Node* n = FirstNode(); n != EndNode(); n = n->forward[0]) {
      const kwRect& m = *RectOf(n);
      if (m.top >= k.bottom) break;
      if (!Overlap(m, k)) continue;
      if (m.left < minLeft) minLeft = m.left;
      if (m.right > maxRight) maxRight = m.right;
    }
    if (minLeft == INT32_MAX) continue;
    if (minLeft > k.left) k.left = static_cast<int16_t>(minLeft);
    if (maxRight < k.right) k.right = static_cast<int16_t>(maxRight);
  }
  EmptyKeepingBoxArea();
  for (const Node* kn = cells.FirstNode(); kn != cells.EndNode(); kn = kn->forward[0]) {
    s = UniteRect(*RectOf(kn));
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}
