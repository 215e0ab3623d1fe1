// Outline memory: elements appended to a chain of blocks, replayed into a sink with accent shifts and axis swap.
#include "interp/fonts/type1/outlinememory.h"

#include "interp/base/errors.h"

namespace {

// The error carries this text as an integer holding its address, so the array needs static
// lifetime to be readable in a handler.
const char kNoBlock[] = "GetMemory failed in OutlineGetMemory";

// Makes room for an element: more than the margin must remain.
int32_t* Reserve(OutlineMemory* m) {
  // More than 40 bytes means at least 11 free words. The longest element, a curve, takes 9, so at
  // least 2 stay free and a continue element can still be written at the end of the block.
  if (!m->current || (m->end - m->write) * static_cast<int32_t>(sizeof(int32_t)) <= kOutlineMargin)
    OutlineGetMemory(m);
  return m->write;
}

void PutPoint(OutlineMemory* m, int32_t code, const FixedPoint* p) {
  // Words 1 and 2 are left unwritten; the walker reads a move's or line's point from words 3 and
  // 4.
  int32_t* w = Reserve(m);
  w[0] = code;
  w[3] = p->x;
  w[4] = p->y;
  m->write = w + 5;
}

// Moves are held back until something follows them, so of several moves in a row the last one is
// stored, and a move with nothing after it leaves no element.
void FlushMove(OutlineMemory* m) {
  if (!m->pending) return;
  m->pending = false;
  PutPoint(m, kElemMoveTo, &m->pendingPoint);
}

// Drops a move left over from before, but keeps the chain and the drawn flag, so several
// components can be appended to one memory.
void StoredBegin(void* client) { static_cast<OutlineMemory*>(client)->pending = false; }

void StoredMoveTo(const FixedPoint* p, void* client) {
  auto* m = static_cast<OutlineMemory*>(client);
  m->pending = true;
  m->pendingPoint = *p;
}

void StoredLineTo(const FixedPoint* p, void* client) {
  auto* m = static_cast<OutlineMemory*>(client);
  FlushMove(m);
  m->drawn = true;
  PutPoint(m, kElemLineTo, p);
}

void StoredCurveTo(const FixedPoint* current, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* end,
                   void* client) {
  auto* m = static_cast<OutlineMemory*>(client);
  FlushMove(m);
  m->drawn = true;
  int32_t* w = Reserve(m);
  w[0] = kElemCurveTo;
  // The current point is stored along with the curve, in words 1 and 2, so a replay can pass it on
  // without tracking it. The end point lands in words 7 and 8.
  const FixedPoint* points[4] = {current, c1, c2, end};
  for (int i = 0; i < 4; ++i) {
    w[1 + 2 * i] = points[i]->x;
    w[2 + 2 * i] = points[i]->y;
  }
  m->write = w + 9;
}

void StoredClosePath(void* client) {
  auto* m = static_cast<OutlineMemory*>(client);
  FlushMove(m);
  int32_t* w = Reserve(m);
  w[0] = kElemClosePath;
  m->write = w + 3;
}

void StoredEnd(void* client) {
  auto* m = static_cast<OutlineMemory*>(client);
  // A waiting move is not flushed here, so a component's trailing move does not reach the stored
  // outline.
  int32_t* w = Reserve(m);
  w[0] = kElemComponentEnd;
  m->write = w + 1;
}

struct Box {
  bool started = false;
  Fixed x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void Add(const FixedPoint& p) {
    // The first point sets all four sides. Starting from the zeros instead would pull the origin
    // into every box.
    if (!started) {
      started = true;
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      return;
    }
    if (p.x < x0) x0 = p.x;
    if (p.x > x1) x1 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.y > y1) y1 = p.y;
  }
};

Fixed AddShift(Fixed v, Fixed d) {
  // The sum is taken in 64 bits and clamped, so a large shift stops at the range limit instead of
  // wrapping to the other sign.
  int64_t s = static_cast<int64_t>(v) + d;
  if (s > kFixedMax) return kFixedMax;
  if (s < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(s);
}

}  // namespace

const OutlineSink kStoredOutlineSink = {StoredBegin,     StoredMoveTo, StoredLineTo,
                                        StoredCurveTo,   StoredClosePath, StoredEnd};

void OutlineGetMemory(OutlineMemory* m) {
  void* block = m->callbacks && m->callbacks->allocate ? m->callbacks->allocate(sizeof(OutlineBlock), m->client)
                                                      : nullptr;
  // Raised before the chain is touched, so the blocks already linked can still be released with
  // FreeOutlineMemory.
  if (!block) RaiseError(kErrOutlineMemory, reinterpret_cast<intptr_t>(kNoBlock));
  auto* b = static_cast<OutlineBlock*>(block);
  b->next = nullptr;
  if (!m->first) {
    m->first = b;
  } else {
    // The old block must be linked and closed before write moves to the new one. The continue code
    // goes into the space that Reserve's margin keeps free.
    m->current->next = b;
    *m->write = kElemContinue;
  }
  m->current = b;
  m->write = b->words;
  m->end = b->words + kOutlineBlockWords;
}

void FreeOutlineMemory(OutlineMemory* m) {
  OutlineBlock* b = m->first;
  while (b) {
    // The link is read before the block is released, since the block's memory is gone afterwards.
    OutlineBlock* next = b->next;
    if (m->callbacks && m->callbacks->free) m->callbacks->free(b, m->client);
    b = next;
  }
  // With the pointers cleared, a second call frees nothing, and a later append starts a new chain.
  m->first = nullptr;
  m->current = nullptr;
  m->write = nullptr;
  m->end = nullptr;
}

void AppendShiftToggle(OutlineMemory* m, Fixed dx, Fixed dy) {
  int32_t* w = Reserve(m);
  w[0] = kElemShiftToggle;
  // The walker takes the shift from the toggle that switches it on; the values in the closing
  // toggle are not read.
  w[3] = dx;
  w[4] = dy;
  m->write = w + 5;
}

void AppendOutlineEnd(OutlineMemory* m) {
  int32_t* w = Reserve(m);
  w[0] = kElemOutlineEnd;
  m->write = w + 1;
}

int32_t WalkStoredOutline(const OutlineBlock* first, const OutlineSink* sink, Fixed* box, bool swap, void* client,
                          void*, void*) {
  if (sink->begin) sink->begin(client);
  Fixed dx = 0, dy = 0;
  bool shifted = false;
  bool ended = false;
  Box bounds;
  FixedPoint lastMove = {0, 0};
  // Every contour's start joins the box with its first drawing element: a
  // contour closed by closepath never draws back to it otherwise.
  bool moveCounted = true;
  auto out = [&](const int32_t* w) {
    // The shift is added in stored coordinates and the swap comes after it: (5, 6) shifted by
    // (100, 1000) is (105, 1006), delivered as (1006, 105) when swapped. The sink and the box both
    // get this final point.
    FixedPoint p = {AddShift(w[0], dx), AddShift(w[1], dy)};
    if (swap) p = {p.y, p.x};
    return p;
  };
  const OutlineBlock* block = first;
  const int32_t* w = block ? block->words : nullptr;
  while (w) {
    switch (w[0]) {
      case 21:
      case 4:
      case 22: {
        FixedPoint p = out(w + 3);
        if (sink->moveTo) sink->moveTo(&p, client);
        lastMove = p;
        moveCounted = false;
        w += 5;
        break;
      }
      case 5:
      case 6:
      case 7: {
        FixedPoint p = out(w + 3);
        if (sink->lineTo) sink->lineTo(&p, client);
        // The move joins the box here, when a line proves that the contour draws something, so a
        // lone move cannot widen the box.
        if (!bounds.started || !moveCounted) bounds.Add(lastMove);
        moveCounted = true;
        bounds.Add(p);
        w += 5;
        break;
      }
      case 8:
      case 30:
      case 31: {
        FixedPoint p[4];
        for (int i = 0; i < 4; ++i) p[i] = out(w + 1 + 2 * i);
        if (sink->curveTo) sink->curveTo(&p[0], &p[1], &p[2], &p[3], client);
        // The curve carries its own start point as p[0], which goes into the box below, so the
        // move need not be added separately.
        moveCounted = true;
        for (const FixedPoint& q : p) bounds.Add(q);
        w += 9;
        break;
      }
      case kElemClosePath:
        if (sink->closePath) sink->closePath(client);
        w += 3;
        break;
      case kElemComponentEnd:
        if (sink->end) sink->end(client);
        ended = true;
        w += 1;
        break;
      case kElemOutlineEnd:
        // An outline without a component end still gets one end call; after a component end no
        // second one is made.
        if (!ended && sink->end) sink->end(client);
        ended = true;
        w += 1;
        // While a shift is on, an outline end closes just the shifted part and the walk goes on to
        // the next element. Outside a shift it finishes the replay.
        if (!shifted) w = nullptr;
        break;
      case kElemContinue:
        block = block->next;
        w = block ? block->words : nullptr;
        if (!w) return kEngineFault;
        break;
      case kElemShiftToggle:
        shifted = !shifted;
        if (shifted) {
          dx = w[3];
          dy = w[4];
        } else {
          dx = 0;
          dy = 0;
        }
        w += 5;
        break;
      default:
        return kEngineFault;
    }
    // Stops a walk whose next element would start at word 200 or later. Like the other faults it
    // returns before the box is written, though the sink has already had the earlier calls.
    if (w && block && w >= block->words + kOutlineBlockWords) return kEngineFault;
  }
  if (bounds.started) {
    box[0] = bounds.x0;
    box[1] = bounds.y0;
    // The upper sides lie one fixed unit past the largest coordinate, so a maximum of 50 gives 51;
    // the clamp keeps the largest value from wrapping.
    box[2] = AddShift(bounds.x1, 1);
    box[3] = AddShift(bounds.y1, 1);
  } else {
    box[0] = box[1] = box[2] = box[3] = 0;
  }
  return kEngineDone;
}
