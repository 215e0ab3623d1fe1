// Fill sinks: the record every filler hands its trapezoids, span bands and point items to, the trapezoid and zero-width line rules, and the two region builders.
#include "interp/paths/fillsinks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/heaps.h"
#include "interp/paths/fatalids.h"

namespace {

constexpr uint32_t kFatalFirstRow = kFatalNoId;  // a first-row height outside its range
// Capacity of a builder's work node; the item after the 64th causes a flush.
constexpr int32_t kWorkTrapezoids = 64;
constexpr float kSinkLimit = 16000.0f;

// The shift rounds down for negative values too, so -0.5 lies in pixel -1. The 64-bit argument
// lets CeilPixel add 0xFFFF without overflow.
int32_t FloorPixel(int64_t v) { return static_cast<int32_t>(v >> 16); }
int32_t CeilPixel(int64_t v) { return static_cast<int32_t>((v + 0xFFFF) >> 16); }

// C++ division truncates towards zero, so an inexact quotient with unlike signs needs one less: -7
// / 2 gives -3, corrected to -4. The divisor must not be zero.
int64_t FloorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}
int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// The change of x per row, d / dy in 16.16 through floating point, saturating.
int32_t RowSlope(int64_t d, int64_t dy) {
  // Rounds to the nearest step; one pixel across over two rows gives 32768. The limits are tested
  // before the cast, which would be undefined for a value out of range.
  double v = std::floor(static_cast<double>(d) * 65536.0 / static_cast<double>(dy) + 0.5);
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// An edge's x after a first step of s (16.16) down from x0, and its slope
// per row: exact for an edge shorter than a row and a bit, else by the slope.
// Left edges round down, right edges up.
void FirstStep(int64_t x0, int64_t d, int64_t dy, int64_t s, bool right, int64_t* x, int32_t* dx) {
  // An edge this short touches at most two rows, so one exact step is enough and no slope is
  // needed. Half a pixel across in one row, after a quarter row, gives 0x4000 * 0x8000 / 0x10000 =
  // 0x2000.
  if (dy < 65537) {
    *dx = 0;
    *x = x0 + (right ? CeilDiv(s * d, dy) : FloorDiv(s * d, dy));
    return;
  }
  *dx = RowSlope(d, dy);
  *x = x0 + (right ? CeilDiv(s * *dx, 65536) : FloorDiv(s * *dx, 65536));
}

// Saturates instead of wrapping, so 40000 becomes 32767 and not a negative column.
int16_t Narrow(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
int32_t ClampInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The two edges of a trapezoid item: first and last pixel, x at the top and step per row.
void SetEdges(TrapezoidItem* t, int64_t lf, int64_t ll, int64_t lx, int32_t ld, int64_t rf, int64_t rl, int64_t rx,
              int32_t rd) {
  t->leftFirst = Narrow(lf);
  t->leftLast = Narrow(ll);
  t->leftX = ClampInt32(lx);
  t->leftDx = ld;
  t->rightFirst = Narrow(rf);
  t->rightLast = Narrow(rl);
  t->rightX = ClampInt32(rx);
  t->rightDx = rd;
}

// Adds a finished item to the work node, flushing first when it is full.
void KeepItem(const TrapezoidItem& t, int32_t leftmost, int32_t rightmost, FillSink* sink) {
  // Items without width are dropped before they can take a slot or widen the box.
  if (leftmost >= rightmost) return;
  RegionList* node = sink->buffer;
  // The item is stored without a second test, so a flush procedure must either make room, as
  // FlushToRegion does, or raise, as the quadrilateral sink does.
  if (node->count >= node->capacity) sink->procs->flush(sink);
  RefTo<TrapezoidItem>(node->items)[node->count++] = t;
  if (!(sink->flags & kFillBoxGiven)) {
    RegionBox b{Narrow(leftmost), Narrow(rightmost), t.ytop, t.ybottom};
    UnionBox(&node->box, &node->box, &b);
  }
}

// Box rule shared by SetSinkBox and TestSinkClipBox.
void TakeBox(const float box[4], FillSink* sink) {
  RegionBox& b = sink->buffer->box;
  float x0 = std::floor(box[0]), x1 = std::ceil(box[2]), y0 = std::floor(box[1]), y1 = std::ceil(box[3]);
  // A box with no width or height still gets an extra pixel: 5 to 5 becomes 5 to 6.
  if (box[0] == box[2]) x1 += 1.0f;
  if (box[1] == box[3]) y1 += 1.0f;
  auto clip16 = [](float v) { return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)); };
  // RegionBox lists both x bounds before the y bounds, unlike the incoming array of x, y, x, y.
  b = RegionBox{clip16(x0), clip16(x1), clip16(y0), clip16(y1)};
  sink->flags |= kFillBoxGiven;
}

// --- the region builders ----------------------------------------------------------------------

struct Builder {
  // After InitRegionBuilder the sink points at the node beside it, so a Builder in use must stay
  // where it is.
  FillSink sink;
  RegionList node;
  bool busy;
};
Builder g_builders[2];

// Builders collect regions and have no use for begin or end calls; one that arrives is a fatal
// error.
[[noreturn]] void BuilderBegin(FillSink*, int32_t) { FatalSystemError(kFatalBuilderSlot); }
[[noreturn]] void BuilderEnd(FillSink*) { FatalSystemError(kFatalBuilderSlot); }

// Puts a copy of the work node at the head of the finished list, which therefore runs newest first
// until TakeRegion turns it round. A box given in advance is kept for the next batch, while a
// collected one starts empty again.
void FlushToRegion(FillSink* sink) {
  RegionList* copy = CopyRegionListOrRaise(sink->buffer);
  copy->next = PtrToRef(sink->finished);
  sink->finished = copy;
  if (!(sink->flags & kFillBoxGiven)) SetEmptyBox(&sink->buffer->box);
  sink->buffer->count = 0;
}

void TakeSpanBand(const SpanBand* band, const void*, FillSink* sink) {
  // Waiting trapezoids go first, so the finished list keeps the order in which shapes arrived.
  if (sink->buffer->count > 0) FlushToRegion(sink);
  sink->finished = AppendSpanBandOrRaise(sink->finished, band);
}

void AddPointItems(const PointItem* items, int32_t n, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax,
                   FillSink* sink) {
  if (sink->buffer->count > 0) FlushToRegion(sink);
  if (n <= 0) return;
  // The items are copied, so the caller's array need not outlive the call. If no node can be had,
  // the copy is freed before the error is raised.
  void* copy = DefaultAllocZeroed(static_cast<uint32_t>(sizeof(PointItem) * static_cast<uint32_t>(n)));
  if (!copy) RaiseLimitCheck();
  RegionList* node = NewRegionList();
  if (!node) {
    DefaultFree(copy);
    RaiseLimitCheck();
  }
  InitRegionNode(node, nullptr);
  std::memcpy(copy, items, sizeof(PointItem) * static_cast<size_t>(n));
  node->kind = kRegionPoints;
  node->items = PtrToRef(copy);
  node->count = node->capacity = static_cast<int16_t>(std::min(n, 32767));
  node->box = RegionBox{Narrow(xmin), Narrow(xmax + (xmin == xmax ? 1 : 0)), Narrow(ymin),
                        Narrow(ymax + (ymin == ymax ? 1 : 0))};
  node->next = PtrToRef(sink->finished);
  sink->finished = node;
}

const FillSinkProcs kBuilderProcs = {BuilderBegin, BuilderEnd, FlushToRegion,  SetSinkBox,
                                     TestSinkClipBox, AddPointItems, TakeSpanBand};

}  // namespace

// Covers every pixel the shape touches, with the lower edge passed before the upper. Tops and left
// sides round down, bottoms and right sides round up.
void AddTrapezoid(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink) {
  const int32_t ytop = FloorPixel(y0);
  // A flat shape gets 1/65536 of height, so y0 = y1 = 3.0 still fills row 3.
  const int32_t ybottom = CeilPixel(y1 == y0 ? static_cast<int64_t>(y1) + 1 : y1);
  if (ytop >= ybottom) return;
  // All four x equal means no width at all. The right side is then nudged by 1/65536, so x = 5.0
  // fills column 5 instead of nothing.
  const bool point = xl0 == xl1 && xl0 == xr0 && xr0 == xr1;
  int32_t lf = FloorPixel(xl0);
  int32_t rf = CeilPixel(point ? static_cast<int64_t>(xr0) + 1 : xr0);
  const int32_t h = ybottom - ytop;
  const int64_t ldx = static_cast<int64_t>(xl1) - xl0;
  const int64_t rdx = static_cast<int64_t>(xr1) - xr0;
  TrapezoidItem t{};
  t.ytop = Narrow(ytop);
  t.ybottom = Narrow(ybottom);
  if (h == 1) {
    // In a single row each side takes its outermost x, whether that lies at the top or the bottom.
    if (ldx < 0) lf = FloorPixel(xl1);
    if (rdx > 0) rf = CeilPixel(xr1);
    t.leftFirst = t.leftLast = Narrow(lf);
    t.rightFirst = t.rightLast = Narrow(rf);
    t.leftX = ClampInt32(static_cast<int64_t>(lf) << 16);
    t.rightX = ClampInt32((static_cast<int64_t>(rf) << 16) + 0xFFFF);
    KeepItem(t, lf, rf, sink);
    return;
  }
  int32_t ll = FloorPixel(xl1);
  int32_t rl = CeilPixel(xr1);
  // Distance from y0 down to the next row boundary: y0 = 2.25 gives 0.75, or 0xC000. It is a full
  // row when y0 is on a boundary.
  const int64_t s = (static_cast<int64_t>(ytop + 1) << 16) - y0;
  if (s <= 0 || s > 0x10000) FatalSystemError(kFatalFirstRow);
  const int64_t dy = static_cast<int64_t>(y1) - y0;
  // Left edge.
  int64_t lx = static_cast<int64_t>(lf) << 16;
  int32_t ld = 0;
  if (ldx != 0) {
    int64_t x;
    FirstStep(xl0, ldx, dy, s, false, &x, &ld);
    // An edge running left is furthest out at the bottom of each row, one running right at the
    // top. From x = 14 to 10 over rows 0 to 3, lf is 13, the second row's lx is 12 and ll is 10.
    // From 10 to 14 they are 10, 11 and 13.
    if (ldx < 0) {
      lf = FloorPixel(x);
      lx = x + ld;
    } else {
      lx = x;
      ll = FloorPixel(x + static_cast<int64_t>(h - 2) * ld);
    }
  }
  // Right edge, carrying the rounding-up bias.
  int64_t rx = (static_cast<int64_t>(rf) << 16) + 0xFFFF;
  int32_t rd = 0;
  if (rdx != 0) {
    int64_t x;
    FirstStep(xr0, rdx, dy, s, true, &x, &rd);
    // Mirror of the left edge: growing to the right, the row's bottom counts; otherwise its top
    // does. The added 0xFFFF makes a later shift by 16 round up.
    if (rdx > 0) {
      rf = CeilPixel(x);
      rx = x + rd + 0xFFFF;
    } else {
      rx = x + 0xFFFF;
      rl = CeilPixel(x + static_cast<int64_t>(h - 2) * rd);
    }
  }
  // An edge that begins and ends in the same pixel is stored as vertical, so no fraction or slope
  // can carry it into a neighbouring column.
  if (lf == ll) lx = static_cast<int64_t>(lf) << 16, ld = 0;
  if (rf == rl) rx = (static_cast<int64_t>(rf) << 16) + 0xFFFF, rd = 0;
  SetEdges(&t, lf, ll, lx, ld, rf, rl, rx, rd);
  KeepItem(t, ldx < 0 ? ll : lf, rdx > 0 ? rl : rf, sink);
}

void AddHairline(Fixed x0, Fixed y0, Fixed dx0, Fixed dy0, FillSink* sink) {
  int64_t x = x0, y = y0, dx = dx0, dy = dy0;
  // Turns the line to run downwards, so the rows below can be counted from r0 to r1.
  if (dy < 0) x += dx, y += dy, dx = -dx, dy = -dy;
  // A line going left that starts on a pixel boundary belongs to the pixel on its left: x = 5.0
  // becomes column 4. Likewise an end at y = 7.0 stays in row 6.
  if (dx < 0) {
    if (dy > 0 && ((y + dy) & 0xFFFF) == 0) --dy;
    if ((x & 0xFFFF) == 0) --x;
  }
  const int32_t r0 = FloorPixel(y), r1 = FloorPixel(y + dy);
  const int32_t c0 = FloorPixel(x), c1 = FloorPixel(x + dx);
  TrapezoidItem t{};
  t.ytop = Narrow(r0);
  t.ybottom = Narrow(r1 + 1);
  auto rectangle = [&](int32_t l, int32_t r) {
    t.leftFirst = t.leftLast = Narrow(l);
    t.rightFirst = t.rightLast = Narrow(r);
    t.leftX = ClampInt32(static_cast<int64_t>(l) << 16);
    t.rightX = ClampInt32((static_cast<int64_t>(r) << 16) + 0xFFFF);
    KeepItem(t, l, r, sink);
  };
  if (c0 == c1) return rectangle(c0, c0 + 1);
  if (r0 == r1) return rectangle(std::min(c0, c1), std::max(c0, c1) + 1);
  const int32_t h = r1 - r0 + 1;
  const bool steep = (dx < 0 ? -dx : dx) < dy;
  // The first step: to the middle of row r0 + 1 for a steep line, to its top
  // for a shallow one (taken half a pixel further right).
  const int64_t s = steep ? ((static_cast<int64_t>(r0 + 1) << 16) + 0x8000) - y : (static_cast<int64_t>(r0 + 1) << 16) - y;
  // A y of 2.25 gives 1.25 rows for a steep line and 0.75 for a shallow one; the largest possible
  // step is one and a half rows.
  if (s <= 0 || s > 0x18000) FatalSystemError(kFatalFirstRow);
  const int64_t base = steep ? x : x + 0x8000;
  int64_t first;
  int32_t d;
  FirstStep(base, dx, dy, s, false, &first, &d);
  if (dy < 65537) d = 0;
  const int64_t lastTop = first + static_cast<int64_t>(h - 2) * d;  // row r1's value
  int32_t lf, ll, rf, rl;
  int64_t lx, rx;
  if (steep) {
    // A steep line is one pixel wide in each row, so both sides share a slope and stay 0x10000
    // apart.
    lf = c0, rf = c0 + 1, ll = c1, rl = c1 + 1;
    lx = first, rx = first + 0x10000;
  } else if (dx > 0) {
    // Each row's run ends where the next begins, so there are no gaps. From (0.5, 0.5) with dx = 8
    // and dy = 2, first is 3 and d is 4, and the rows fill 0 to 3, 3 to 7 and 7 to 9. The max and
    // min keep at least one pixel in the end rows.
    lf = c0, rl = c1 + 1;
    rf = std::max(FloorPixel(first), lf + 1);
    ll = std::min(FloorPixel(lastTop), rl - 1);
    lx = first, rx = first + d;
  } else {
    rf = c0 + 1, ll = c1;
    // The same joined runs mirrored: here a row's left end is the right end of the row below.
    lf = std::min(FloorPixel(first), rf - 1);
    rl = std::max(FloorPixel(lastTop), ll + 1);
    rx = first, lx = first + d;
  }
  SetEdges(&t, lf, ll, lx, d, rf, rl, rx, d);
  KeepItem(t, std::min(lf, ll), std::max(rf, rl), sink);
}

// Copies the trapezoids into the sink's buffer and skips nodes of other kinds. Returns the last
// node of the list whatever its kind, or null for an empty list.
const RegionList* AppendTrapezoidNodes(const RegionList* list, FillSink* sink) {
  const RegionList* last = list;
  for (const RegionList* n = list; n; n = RefTo<RegionList>(n->next)) {
    last = n;
    if (n->kind != kRegionTrapezoids) continue;
    RegionList* work = sink->buffer;
    const auto* items = RefTo<TrapezoidItem>(n->items);
    for (int32_t i = 0; i < n->count; ++i) {
      if (work->count >= work->capacity) sink->procs->flush(sink);
      RefTo<TrapezoidItem>(work->items)[work->count++] = items[i];
    }
    if (!(sink->flags & kFillBoxGiven)) UnionBox(&work->box, &work->box, &n->box);
  }
  return last;
}

int32_t SetSinkBox(const float box[4], FillSink* sink) {
  // A box that touches the limit, or has a NaN, is refused with 0 and leaves the sink unchanged.
  if (!(box[0] > -kSinkLimit && box[1] > -kSinkLimit && box[2] < kSinkLimit && box[3] < kSinkLimit)) return 0;
  TakeBox(box, sink);
  return 1;
}

// Returns 0 when nothing of the box can show. A mode of 1 asks for the comparison and is then
// replaced by its result: 1 outside, 0 inside, 2 crossing. Other modes are taken as the caller's
// own answer.
int32_t TestSinkClipBox(const float box[4], FillSink* sink, int32_t setBox, int32_t mode) {
  if (setBox) TakeBox(box, sink);
  if (!(sink->flags & kFillClipBoxTest)) return 1;
  if (mode == 1) {
    const float* c = sink->clipBox;
    if (box[2] < c[0] || box[0] > c[2] || box[3] < c[1] || box[1] > c[3]) {
      mode = 1;
    } else if (c[0] + 1.0f <= box[0] && box[2] <= c[2] - 1.0f && c[1] + 1.0f <= box[1] && box[3] <= c[3] - 1.0f) {
      mode = 0;
    } else {
      mode = 2;
    }
  }
  // A shape wholly inside needs no clipping, so the clip flag is cleared for what follows.
  if (mode == 0 && (sink->flags & kFillInsideNoClip)) {
    sink->flags &= ~kFillClip;
    sink->clipRelation = 0;
    return 1;
  }
  return mode == 1 ? 0 : 1;
}

// Empties the buffer without flushing, so items still wanted must be flushed before this call.
void SetSinkClipFlag(FillSink* sink, int32_t clip) {
  sink->flags = (sink->flags & ~(kFillBoxGiven | kFillClip | kFillClipBoxTest)) | (clip ? kFillClip : 0);
  SetEmptyBox(&sink->buffer->box);
  sink->buffer->count = 0;
  sink->buffer->originX = sink->buffer->originY = 0;
}

void FlushSinkIfAny(FillSink* sink) {
  if (sink->buffer->count > 0) sink->procs->flush(sink);
}

FillSink* AcquireRegionBuilder() {
  Builder* b = g_builders[0].busy ? &g_builders[1] : &g_builders[0];
  b->busy = true;
  return &b->sink;
}

void ReleaseRegionBuilder(FillSink* sink) {
  for (Builder& b : g_builders)
    if (&b.sink == sink) b.busy = false;
}

void InitRegionBuilder(FillSink* sink) {
  Builder* b = &g_builders[0].sink == sink ? &g_builders[0] : &g_builders[1];
  // The work buffer is allocated on first use and kept for later regions. If allocation fails,
  // items stays null and the next call tries again.
  if (!b->node.items) {
    InitRegionNode(&b->node, nullptr);
    void* items = DefaultAllocZeroed(kWorkTrapezoids * sizeof(TrapezoidItem));
    if (!items) RaiseLimitCheck();
    b->node.items = PtrToRef(items);
    b->node.kind = kRegionTrapezoids;
    b->node.capacity = kWorkTrapezoids;
    sink->buffer = &b->node;
    sink->procs = &kBuilderProcs;
  }
  // The old list is only let go, so a finished region must have been fetched with TakeRegion
  // before this.
  sink->finished = nullptr;
  sink->clipRelation = 0;
  sink->spare = 0;
  sink->flags = 0;
  SetEmptyBox(&b->node.box);
  b->node.count = 0;
  b->node.originX = b->node.originY = 0;
}

// Restores arrival order by relinking the nodes in place, then hands the list to the caller. It
// does not look at the work buffer, so FlushSinkIfAny has to come first.
RegionList* TakeRegion(int32_t wantNode, FillSink* sink) {
  RegionList* reversed = nullptr;
  for (RegionList* n = sink->finished; n;) {
    RegionList* next = RefTo<RegionList>(n->next);
    n->next = PtrToRef(reversed);
    reversed = n;
    n = next;
  }
  sink->finished = nullptr;
  // With wantNode, an empty region comes back as one fresh node instead of null.
  if (!reversed && wantNode) reversed = InitRegionNode(MustNewRegionList(), nullptr);
  return reversed;
}

// With items null again, the next InitRegionBuilder allocates a new buffer and sets the sink's
// pointers anew.
void ResetRegionBuilders() {
  // The work buffers came from the memory of an earlier start: forgotten.
  for (Builder& b : g_builders) b = Builder{};
}
