/*
 * Turns a connected set of rectangles into one closed clockwise ring of sides, and simplifies or
 * smooths such rings. A side stores its kind and one coordinate; its extent comes from its
 * neighbours, so relinking changes lengths. BuildRectSetOutline fills holes, takes one rectangle's
 * ring and splices in the others one by one, each splice ending in a simplifying walk. Vertices
 * come from a shared pool that a state reset empties, so no ring survives a reset. Coordinates are
 * inclusive cells, with rows growing downwards.
 */
#include "recognizer/layout/lines/outline.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/areaalgebra.h"

struct kwVertexBlock {
  Status status = -100;
  kwOutlineVertex vertices[100];
  kwVertexBlock* next = nullptr;
};

namespace {

using V = kwOutlineVertex;

void ResetVertexPool() { OutlineVertexPool().FreeAll(); }

bool Before(int16_t a, int16_t b) {  // a comes right before b clockwise
  return (a == kSideLeft && b == kSideTop) || (a == kSideTop && b == kSideRight) ||
         (a == kSideRight && b == kSideBottom) || (a == kSideBottom && b == kSideLeft);
}

// Stops at limit + 1, so testing for a small ring is cheap: with limit 4, a ring of 1000 sides
// gives 5.
int32_t RingCount(V* ring, int32_t limit) {
  int32_t n = 0;
  V* v = ring;
  do {
    ++n;
    v = v->next;
  } while (v && v != ring && n <= limit);
  return n;
}

// Copies the side's own values but not its links, which the caller must set. Null when the pool
// gives no vertex.
V* CopyOf(const V* v) {
  V* c = AllocOutlineVertex();
  if (c) {
    c->coordinate = v->coordinate;
    c->kind = v->kind;
  }
  return c;
}

// The walk state of the simplification.
struct SimplifyWalk {
  V* start = nullptr;
  bool startFreed = false;
};
// WalkOutline overwrites this state when it starts, so walks cannot be nested.
SimplifyWalk gWalk;

// Sides removed singly during the walk must go through here, or the walk could return a handle
// that was already freed.
void Drop(V* v) {
  if (v == gWalk.start) gWalk.startFreed = true;
  FreeOutlineVertex(v);
}

}  // namespace

// The first use hooks the pool to the state reset, once only.
kwVertexPool& OutlineVertexPool() {
  static kwVertexPool pool;
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterStateReset(ResetVertexPool);
  }
  return pool;
}

void kwVertexPool::AddBlock() {
  auto* block = new (PoolGlobals().ksPool) kwVertexBlock();
  if (!block) {
    status = RecordError(kStatusNoMemory);
    return;
  }
  kwVertexBlock** tail = &blocks;
  while (*tail) tail = &(*tail)->next;
  *tail = block;
  ++blockCount;
  // Pushed from last to first, so a fresh block is handed out in memory order.
  for (int i = 99; i >= 0; --i) {
    block->vertices[i].next = freeList;
    freeList = &block->vertices[i];
  }
}

// Deletes the blocks without regard to vertices still in use. Clearing freeList keeps later
// allocations out of the deleted memory.
void kwVertexPool::FreeAll() {
  while (blocks) {
    kwVertexBlock* next = blocks->next;
    PoolDelete(blocks);
    blocks = next;
  }
  blockCount = 0;
  freeList = nullptr;
  status = kStatusOk;
}

V* AllocOutlineVertex() {
  kwVertexPool& pool = OutlineVertexPool();
  if (!pool.freeList) {
    pool.AddBlock();
    if (pool.status != kStatusOk || !pool.freeList) return nullptr;
  }
  V* v = pool.freeList;
  pool.freeList = v->next;
  *v = V{};
  return v;
}

// The next field becomes the free list link, so read any neighbour still needed before freeing.
// Null is accepted, which failure paths rely on.
void FreeOutlineVertex(V* v) {
  if (!v) return;
  kwVertexPool& pool = OutlineVertexPool();
  v->previous = nullptr;
  v->next = pool.freeList;
  pool.freeList = v;
}

V* LinkOutlineVertices(V* a, V* b) {
  a->next = b;
  b->previous = a;
  return a;
}

// Start and end follow the clockwise direction, so a proper bottom or left side has its start at
// or above its end in value. At a reflex corner the neighbour's cell is not part of this side: a
// top side after a right side at column 5 starts at 6, and before a left side at column 9 ends at
// 8.
void kwOutlineVertex::GetEdgeRange(int16_t* start, int16_t* end) const {
  const int16_t p = previous->kind, n = next->kind;
  int32_t s = previous->coordinate, e = next->coordinate;
  switch (kind) {
    case kSideTop:
      s += p == kSideRight ? 1 : 0;
      e -= n == kSideLeft ? 1 : 0;
      break;
    case kSideRight:
      s += p == kSideBottom ? 1 : 0;
      e -= n == kSideTop ? 1 : 0;
      break;
    case kSideBottom:
      s -= p == kSideLeft ? 1 : 0;
      e += n == kSideRight ? 1 : 0;
      break;
    default:
      s -= p == kSideTop ? 1 : 0;
      e += n == kSideBottom ? 1 : 0;
      break;
  }
  *start = static_cast<int16_t>(s);
  *end = static_cast<int16_t>(e);
}

void kwOutlineVertex::GetEdgeSpan(int16_t* lower, int16_t* upper) const {
  int16_t s = 0, e = 0;
  GetEdgeRange(&s, &e);
  *lower = s < e ? s : e;
  *upper = s < e ? e : s;
}

// 1 at a convex corner, -1 at a reflex one, 0 when the kinds are equal or opposite. Top then right
// gives 1; right then top gives -1.
int32_t kwOutlineVertex::TurnAtStart() const {
  if (Before(previous->kind, kind)) return 1;
  if (Before(kind, previous->kind)) return -1;
  return 0;
}

int32_t kwOutlineVertex::TurnAtEnd() const {
  if (Before(kind, next->kind)) return 1;
  if (Before(next->kind, kind)) return -1;
  return 0;
}

// Relinking can leave a side running against its direction. It then takes the opposite kind and
// moves one cell: a right side at column 4 whose range is row 8 to row 5 becomes a left side at
// column 5.
void kwOutlineVertex::FlipReversedEdge() {
  const V* p = previous;
  const V* n = next;
  auto flip = [this](int16_t to, int32_t by) {
    kind = to;
    coordinate = static_cast<int16_t>(coordinate + by);
  };
  // One-cell spikes.
  if (p->kind == kSideTop && n->kind == kSideBottom && n->coordinate == p->coordinate - 1) {
    // Between a top at row 5 and a bottom at row 4, a right side ranges from 5 to 4 and a left
    // side from 4 to 5, so both look reversed. Settling on left keeps repeated calls from flipping
    // it back and forth.
    if (kind == kSideRight) flip(kSideLeft, 1);
    return;
  }
  if (p->kind == kSideRight && n->kind == kSideLeft && n->coordinate == p->coordinate + 1) {
    if (kind == kSideBottom) flip(kSideTop, 1);
    return;
  }
  if (p->kind == kSideBottom && n->kind == kSideTop && n->coordinate == p->coordinate + 1) {
    if (kind == kSideLeft) flip(kSideRight, -1);
    return;
  }
  if (p->kind == kSideLeft && n->kind == kSideRight && n->coordinate == p->coordinate - 1) {
    if (kind == kSideTop) flip(kSideBottom, -1);
    return;
  }
  int16_t s = 0, e = 0;
  GetEdgeRange(&s, &e);
  if (kind == kSideRight && e < s)
    flip(kSideLeft, 1);
  else if (kind == kSideBottom && s < e)
    flip(kSideTop, 1);
  else if (kind == kSideLeft && s < e)
    flip(kSideRight, -1);
  else if (kind == kSideTop && e < s)
    flip(kSideBottom, -1);
}

// Success is 3; failure is 6, with the sides already taken given back and *ring untouched.
int32_t MakeRectOutline(const kwRect& rect, V** ring) {
  V* v[4] = {};
  const int16_t kinds[4] = {kSideTop, kSideRight, kSideBottom, kSideLeft};
  const int16_t coords[4] = {rect.top, rect.right, rect.bottom, rect.left};
  for (int i = 0; i < 4; ++i) {
    v[i] = AllocOutlineVertex();
    if (!v[i]) {
      for (int j = 0; j < i; ++j) FreeOutlineVertex(v[j]);
      return 6;
    }
    v[i]->kind = kinds[i];
    v[i]->coordinate = coords[i];
  }
  for (int i = 0; i < 4; ++i) LinkOutlineVertices(v[i], v[(i + 1) % 4]);
  *ring = v[0];
  return 3;
}

// The handle is freed last because it is the loop's end mark.
void FreeOutline(V* handle) {
  if (!handle) return;
  V* v = handle->next;
  while (v && v != handle) {
    V* next = v->next;
    FreeOutlineVertex(v);
    v = next;
  }
  FreeOutlineVertex(handle);
}

// Picks the topmost top side, and the leftmost of those in one row. Returns the number of sides;
// the count stops at 32767 so that it cannot overflow.
int16_t FindOutlineStart(V* ring, V** start) {
  if (!ring) return 0;
  int16_t n = 0;
  V* best = nullptr;
  V* v = ring;
  do {
    ++n;
    if (v->kind == kSideTop &&
        (!best || v->coordinate < best->coordinate ||
         (v->coordinate == best->coordinate && v->previous->coordinate < best->previous->coordinate)))
      best = v;
    v = v->next;
  } while (v != ring && n < 32767);
  *start = best ? best : ring;
  return n;
}

namespace {

// Ink of the working raster in rows r0..r1, columns c0..c1 (either order).
int32_t InkIn(int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  const kwPageRaster* raster = LayoutRoutines().raster;
  // Without a working raster every area counts as empty, and smoothing then goes by shape alone.
  if (!raster) return 0;
  return raster->CountInRect(std::min(c0, c1), std::min(r0, r1), std::max(c0, c1), std::max(r0, r1));
}

bool HorizontalSide(const V* v) { return v->kind == kSideTop || v->kind == kSideBottom; }

// The ink of the rectangle with the along span of `along` and the crosswise
// range c0..c1 (rows when `along` is a top or bottom side).
int32_t InkAcross(const V* along, int32_t c0, int32_t c1) {
  int16_t lo = 0, hi = 0;
  along->GetEdgeSpan(&lo, &hi);
  return HorizontalSide(along) ? InkIn(c0, c1, lo, hi) : InkIn(lo, hi, c0, c1);
}

// Of a and b, the one nearer to x.
int32_t Nearer(int32_t x, int32_t a, int32_t b) { return std::abs(a - x) <= std::abs(b - x) ? a : b; }

// The distance between the end cells, so a side of one cell has length 0.
int32_t Length(const V* v) {
  int16_t lo = 0, hi = 0;
  v->GetEdgeSpan(&lo, &hi);
  return hi - lo;
}

// The walk of the simplification and, with smooth, of the smoothing: sides of
// no length and slits of no width go; smoothing also squares off steps,
// notches and bumps that hold no ink.
V* WalkOutline(V* handle, bool smooth) {
  if (!handle || handle->next == handle) return handle;
  gWalk = SimplifyWalk{handle, false};
  V* h = handle;
  V* m = handle->previous;
  // Every rewrite frees sides; a bound keeps a malformed ring from holding
  // the walk for ever.
  int64_t budget = 64 * int64_t{RingCount(handle, 1 << 20)} + 64;
  // A rewrite gives sides new neighbours that may now meet a rule, so a full turn starts again at
  // x, with m as its end mark.
  auto restart = [&](V* x) {
    h = x;
    m = x->previous;
  };
  while (budget-- > 0) {
    // Five sides in ring order are q, p, h, n, o. They are read anew on each pass because a
    // rewrite may have freed some.
    V* p = h->previous;
    V* q = p->previous;
    V* n = h->next;
    V* o = n->next;
    h->FlipReversedEdge();
    if (RingCount(h, 4) < 4) {
      // Fewer than four sides bound nothing.
      FreeOutline(h);
      return nullptr;
    }
    // Exactly four sides are left, so only an empty rectangle remains to be rejected: top 5 with
    // bottom 4 covers no row, while top 5 with bottom 5 is one row and stays.
    if (o == q) {
      V* side[4] = {h, n, o, p};
      int16_t top = 0, bottom = 0, left = 0, right = 0;
      for (V* v : side) {
        if (v->kind == kSideTop) top = v->coordinate;
        if (v->kind == kSideBottom) bottom = v->coordinate;
        if (v->kind == kSideLeft) left = v->coordinate;
        if (v->kind == kSideRight) right = v->coordinate;
      }
      if (bottom < top || right < left) {
        FreeOutline(h);
        return nullptr;
      }
      break;
    }
    // The walk ends on reaching m without examining it again, so m must not be a side with a
    // reflex turn, which the slit rules could act on.
    if (m->TurnAtStart() < 0 || m->TurnAtEnd() < 0) m = h;
    // h separates two pieces of one line; n takes over both.
    if (p->kind == n->kind && p->coordinate == n->coordinate) {
      Drop(p);
      Drop(h);
      LinkOutlineVertices(q, n);
      restart(q);
      continue;
    }
    // tS and tE are the turns at h's own ends, tP and tN those at the outer ends of p and n. sP
    // and eN are the positions of these outer ends.
    const int32_t tS = h->TurnAtStart(), tE = h->TurnAtEnd();
    const int32_t tP = p->TurnAtStart(), tN = n->TurnAtEnd();
    int16_t sP = 0, eP = 0, sN = 0, eN = 0;
    p->GetEdgeRange(&sP, &eP);
    n->GetEdgeRange(&sN, &eN);
    // p and n lie back to back with no cell between them, like a bottom side at row 4 and a top
    // side at row 5.
    const bool slitFaces = (p->kind == kSideTop && n->kind == kSideBottom && n->coordinate == p->coordinate - 1) ||
                           (p->kind == kSideLeft && n->kind == kSideRight && n->coordinate == p->coordinate - 1) ||
                           (p->kind == kSideBottom && n->kind == kSideTop && n->coordinate == p->coordinate + 1) ||
                           (p->kind == kSideRight && n->kind == kSideLeft && n->coordinate == p->coordinate + 1);
    const bool topLeft = h->kind == kSideTop || h->kind == kSideLeft;
    const bool bottomRight = !topLeft;
    // The slit rules, which also fill an empty notch; false when they leave the ring.
    auto slitRules = [&]() {
      if ((tP > 0 && tN > 0) || (tP < 0 && tN < 0)) {
        // Both walls end level, so q and o lie on one line and q can run on to the side after o,
        // which is read before o is freed.
        if (sP == eN) {
          V* after = o->next;
          Drop(p);
          Drop(h);
          Drop(n);
          Drop(o);
          LinkOutlineVertices(q, after);
          restart(q);
        } else if ((topLeft && sP < eN) || (bottomRight && eN < sP)) {
          // p reaches farther than n and keeps the stretch beyond it. The start of o moves, so o
          // may need turning.
          LinkOutlineVertices(p, o);
          o->FlipReversedEdge();
          Drop(h);
          Drop(n);
          restart(p);
        } else {
          LinkOutlineVertices(q, n);
          n->FlipReversedEdge();
          Drop(h);
          Drop(p);
          restart(q);
        }
        return true;
      }
      if (tP <= 0) {
        if ((bottomRight && sP >= eN) || (topLeft && eN >= sP)) {
          LinkOutlineVertices(p, o);
          Drop(h);
          Drop(n);
          restart(p);
          return true;
        }
        // q may join n only if it keeps its direction. A left side runs upwards, so with n at row
        // 5 the side before q must be at row 5 or below.
        const int16_t r = q->previous->coordinate;
        if ((bottomRight && r >= n->coordinate) || (topLeft && n->coordinate >= r)) {
          LinkOutlineVertices(q, n);
          Drop(h);
          Drop(p);
          restart(q);
          return true;
        }
        return false;
      }
      if ((bottomRight && eN >= sP) || (topLeft && sP >= eN)) {
        LinkOutlineVertices(q, n);
        Drop(h);
        Drop(p);
        restart(q);
        return true;
      }
      // The same condition for o, which would now run from p to the side after o.
      const int16_t r = o->next->coordinate;
      const bool topRight = h->kind == kSideTop || h->kind == kSideRight;
      if ((topRight && p->coordinate >= r) || (!topRight && r >= p->coordinate)) {
        LinkOutlineVertices(p, o);
        Drop(h);
        Drop(n);
        m = q;
        h = p;
        return true;
      }
      return false;
    };
    auto dropBeforeH = [&]() {  // P and H go, Q joins N
      Drop(p);
      Drop(h);
      LinkOutlineVertices(q, n);
      restart(q);
    };
    auto dropAfterH = [&]() {  // H and N go, P joins O
      LinkOutlineVertices(p, o);
      Drop(h);
      Drop(n);
      restart(p);
    };
    bool acted = false;
    if (!smooth) {
      acted = tS < 0 && tE < 0 && slitFaces && slitRules();
    } else {
      int16_t pLo = 0, pHi = 0, nLo = 0, nHi = 0;
      p->GetEdgeSpan(&pLo, &pHi);
      n->GetEdgeSpan(&nLo, &nHi);
      // The step from h into the outline: +1 from a top or left side, -1 from a bottom or right
      // one.
      const int32_t inward = (h->kind == kSideTop || h->kind == kSideLeft) ? 1 : -1;
      if (tP > 0 && tS < 0 && tE > 0) {
        // An outer step: with q a top at row 2, p a right side at column 10, h a top at row 6 and
        // n a right side at column 20, rows 2 to 5 of columns 11 to 20 are tested. If they hold no
        // ink, q is extended to n.
        if (InkAcross(h, pLo, pHi) == 0) {
          dropBeforeH();
          acted = true;
        }
      } else if ((tS > 0 && tE < 0 && tN > 0) || (tS < 0 && tE > 0 && tN < 0)) {
        // The corner beside n. With tS positive it lies outside the outline and is filled in; with
        // tS negative it lies inside and is cut off.
        if (InkAcross(h, nLo, nHi) == 0) {
          LinkOutlineVertices(p, o);
          Drop(h);
          Drop(n);
          m = p->previous;
          h = p;
          acted = true;
        }
      } else if (tS < 0 && tE < 0 && slitFaces) {
        acted = slitRules();
      } else if (tS < 0 && tE < 0) {
        // A notch with h as its floor, tested up to the nearer rim. For a top side at row 10 with
        // walls starting at rows 4 and 6, rows 6 to 9 must be empty.
        const int32_t beyond = h->coordinate - inward;
        if (InkAcross(h, beyond, Nearer(h->coordinate, sP, eN)) == 0) acted = slitRules();
      } else if (tP < 0 && tS > 0 && tE < 0) {
        // An empty corner inside the outline, between h and the line of q, is cut off.
        if (InkAcross(h, pLo, pHi) == 0) {
          dropBeforeH();
          acted = true;
        }
      } else if (tS > 0 && tE > 0 && (tP < 0 || tN < 0)) {
        // A bump with h as its crest, tested down to the nearer foot. For a top side at row 4 with
        // feet at rows 9 and 11, rows 4 to 9 must be empty.
        if (InkAcross(h, h->coordinate, Nearer(h->coordinate, sP, eN)) == 0) {
          if (tP < 0 && tN < 0) {
            if (sP == eN) {
              V* after = o->next;
              Drop(p);
              Drop(h);
              Drop(n);
              Drop(o);
              LinkOutlineVertices(q, after);
              restart(q);
            } else if (Length(n) < Length(p)) {
              // The shorter flank goes together with h, so the longer one still bounds what lies
              // beyond the nearer foot.
              dropAfterH();
            } else {
              dropBeforeH();
            }
            acted = true;
          } else if (tP < 0 && Length(p) <= Length(n)) {
            // With a single reflex foot, h may go only when the flank at that foot is not the
            // longer one.
            dropBeforeH();
            acted = true;
          } else if (tN < 0 && Length(n) <= Length(p)) {
            dropAfterH();
            acted = true;
          }
        }
      }
    }
    if (acted) continue;
    if (n == m) break;
    h = n;
  }
  // If the caller's handle was freed, h stands in for it as a side still in the ring.
  return gWalk.startFreed ? h : gWalk.start;
}

}  // namespace

// Use only the returned handle afterwards, since the one passed in may be freed. Null means the
// outline enclosed nothing and its ring is gone.
V* SimplifyOutline(V* handle) { return WalkOutline(handle, false); }

// Handles behave as in SimplifyOutline, but the result also depends on the ink in the working
// raster.
V* ScaleOutline(V* handle) { return WalkOutline(handle, true); }

// Joins the rings of two facing sides into one. Copies are allocated before any relinking, so on
// false both rings are intact and still the caller's; on true g's ring has become part of the
// result.
bool SpliceOutlines(V* f, V* g, V** handle) {
  // A is the top or right side of the pair, B the bottom or left side.
  V* a = (f->kind == kSideTop || f->kind == kSideRight) ? f : g;
  V* b = a == f ? g : f;
  int16_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  a->GetEdgeSpan(&a0, &a1);
  b->GetEdgeSpan(&b0, &b1);
  // a and b run in opposite directions, so the lower end of their stretch is where a starts and b
  // ends.
  const int32_t tA = a->TurnAtStart(), tB = b->TurnAtEnd();
  V* ap = a->previous;
  V* an = a->next;
  V* bp = b->previous;
  V* bn = b->next;
  V* bnn = bn->next;
  V* c = nullptr;
  if (a0 < b0 || (a0 == b0 && tA < 0)) {
    // a begins first and is needed on both sides of the other ring. With a top at row 11 over
    // columns 0 to 20 and a bottom at row 10 over 5 to 10, a covers 0 to 4 and its copy d the
    // rest; the walk then removes the slit between b and d.
    c = CopyOf(bn);
    V* d = c ? CopyOf(a) : nullptr;
    if (!d) {
      FreeOutlineVertex(c);
      return false;
    }
    LinkOutlineVertices(a, bn);
    LinkOutlineVertices(b, c);
    LinkOutlineVertices(c, d);
    LinkOutlineVertices(d, an);
  } else if (a0 == b0 && tA > 0 && tB > 0) {
    // The lower corners are level, so ap runs straight on in place of bn. That frees bn to close
    // the slit between b and a without a new vertex.
    LinkOutlineVertices(ap, bnn);
    LinkOutlineVertices(bn, a);
    c = bn;
  } else if (a0 > b0 || (a0 == b0 && tB < 0)) {
    // The mirrored case: b reaches beyond a's start, so b is split and a copy of ap closes the
    // slit.
    V* e = CopyOf(ap);
    V* k = e ? CopyOf(b) : nullptr;
    if (!k) {
      FreeOutlineVertex(e);
      return false;
    }
    LinkOutlineVertices(ap, b);
    LinkOutlineVertices(bp, k);
    LinkOutlineVertices(k, e);
    LinkOutlineVertices(e, a);
    c = e;
  } else {
    return false;
  }
  // c closes the slit and may run backwards after relinking; turning it first lets the walk see
  // correct corners there.
  c->FlipReversedEdge();
  *handle = SimplifyOutline(bp);
  return true;
}

namespace {

// The first side of the outline, from the one after the handle and at most
// once round, that faces the rectangle along a common stretch.
V* FindFacingSide(V* handle, const kwRect& r, int16_t* facing) {
  const int32_t count = RingCount(handle, 1 << 20);
  V* f = handle->next;
  for (int32_t i = 0; i < count; ++i, f = f->next) {
    int16_t lo = 0, hi = 0;
    f->GetEdgeSpan(&lo, &hi);
    const bool rows = lo <= r.bottom && r.top <= hi;
    const bool cols = lo <= r.right && r.left <= hi;
    // Inclusive coordinates touch when they differ by one: a right side at column 9 faces a
    // rectangle whose left column is 10. facing receives the rectangle's side, not the outline's.
    if (f->kind == kSideRight && r.left == f->coordinate + 1 && rows) *facing = kSideLeft;
    else if (f->kind == kSideBottom && r.top == f->coordinate + 1 && cols) *facing = kSideTop;
    else if (f->kind == kSideLeft && r.right == f->coordinate - 1 && rows) *facing = kSideRight;
    else if (f->kind == kSideTop && r.bottom == f->coordinate - 1 && cols) *facing = kSideBottom;
    else continue;
    return f;
  }
  return nullptr;
}

// The outline of a connected area without holes.
int16_t BuildRectSetOutlineOf(const kwRectSet& area, V** ring) {
  if (area.Count() == 0) return 0;
  V* outline = nullptr;
  if (MakeRectOutline(*area.GetAt(0), &outline) != 3) return 0;
  if (area.Count() == 1) {
    *ring = outline;
    return 4;
  }
  int16_t* order = nullptr;
  int32_t capacity = 0, reached = 0;
  bool connected = false;
  // The loop below relies on order putting each rectangle after one it touches, with rectangle 0,
  // whose ring already exists, in first place.
  if (AreaIsConnected(area, &connected, &order, &capacity, &reached) != kStatusOk || !connected) {
    FreeAreaScratch(&order, &capacity);
    FreeOutline(outline);
    return 0;
  }
  for (int32_t k = 1; k < reached && outline; ++k) {
    const kwRect& r = *area.GetAt(order[k]);
    V* piece = nullptr;
    int16_t facing = 0;
    V* f = nullptr;
    if (MakeRectOutline(r, &piece) != 3 || !(f = FindFacingSide(outline, r, &facing))) {
      // Out of vertices, or no facing side after a full turn.
      FreeOutline(piece);
      FreeOutline(outline);
      outline = nullptr;
      break;
    }
    V* g = piece;
    while (g->kind != facing) g = g->next;
    // After success the piece belongs to the outline; after failure the rings are still separate
    // and both must be freed.
    if (!SpliceOutlines(f, g, &outline)) {
      FreeOutline(piece);
      FreeOutline(outline);
      outline = nullptr;
    }
  }
  FreeAreaScratch(&order, &capacity);
  if (!outline) return 0;
  V* start = nullptr;
  int16_t n = FindOutlineStart(outline, &start);
  *ring = start;
  return n;
}

// An area that encloses holes, with its holes filled (a single ring cannot
// describe a hole, so such an area gets its outer ring); null when there is
// no hole. Fewer than four rectangles enclose none. -100, or 9011.
Status FillHoles(const kwRectSet& area, kwRectSet** filled) {
  *filled = nullptr;
  if (area.Count() < 4) return kStatusOk;
  const kwRect box = area.GetBoxRef();
  kwRectSet* rest = NewArea(area.IsInclusive());
  if (!rest) return RecordError(kStatusNoMemory);
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  Status s = rest->AddCopy(box);
  // What is left of the bounding box is the gaps, both open and enclosed.
  if (s == kStatusOk) s = AreaSubtract(rest, area, nullptr);
  if (s == kStatusOk && rest->Count() > 0) s = AreaSplitConnected(rest, &scratch, &capacity);
  FreeAreaScratch(&scratch, &capacity);
  for (kwRectSet* part = rest; s == kStatusOk && part; part = part->nextArea) {
    if (part->Count() == 0) continue;
    const kwRect& b = part->GetBoxRef();
    // A gap reaching the box's edge is open to the outside. In a box from 0 to 9 both ways, a gap
    // over 3 to 5 is a hole; one over 0 to 2 is not.
    if (b.top == box.top || b.bottom == box.bottom || b.left == box.left || b.right == box.right) continue;
    // The copy is made at the first hole, so the source stays unchanged and an area without holes
    // costs no copy.
    if (!*filled && !(*filled = CopyArea(area))) s = RecordError(kStatusNoMemory);
    kwRectSet* hole = part;
    if (s == kStatusOk) s = AreaMoveRects(*filled, &hole, false);
  }
  if (s == kStatusOk && *filled) s = AreaMerge(*filled, nullptr);
  AreaDeleteChain(&rest);
  // A partly filled copy is never handed out.
  if (s != kStatusOk && *filled) {
    PoolDelete(*filled);
    *filled = nullptr;
  }
  return s;
}

}  // namespace

// Returns the number of sides, or 0 with *ring untouched when the set is empty or unconnected or a
// step fails. The caller owns the ring and gives it back with FreeOutline.
int16_t BuildRectSetOutline(const kwRectSet& source, V** ring) {
  if (source.Count() == 0) return 0;
  kwRectSet* filled = nullptr;
  if (FillHoles(source, &filled) != kStatusOk) return 0;
  const int16_t n = BuildRectSetOutlineOf(filled ? *filled : source, ring);
  if (filled) PoolDelete(filled);
  return n;
}
