// Region intersection and tests: the intersection of two regions, whether two regions share a pixel, whether a pixel lies in trapezoids, and the box comparisons that let fills skip work.
#include "interp/paths/regionops.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/memory/heaps.h"

namespace {

constexpr uint32_t kFatalIntersectKind = kFatalNoId;  // a point node or unknown kind in an intersection
// In bytes; IntersectRegions halves it to a capacity of 1000 words.
constexpr int32_t kBufferBytes = 2000;

// The link is stored in the first bytes of the idle buffer itself, so a returned buffer loses what
// it held there.
struct FreeBuffer {
  FreeBuffer* next;
};
FreeBuffer* g_buffers = nullptr;

RegionList* Next(const RegionList* n) { return RefTo<RegionList>(n->next); }

// The column of an edge in row r, which must lie in [ytop, ybottom). The first and last rows have
// stored columns; x is the 16.16 position in row ytop + 1. With ytop = 10, x = 5.0 and dx = 0.5,
// row 13 gives 5.0 + 2 * 0.5 = 6. The product is taken in 64 bits so that a steep edge over many
// rows does not overflow.
int32_t Edge(int16_t first, int16_t last, int32_t x, int32_t dx, int32_t ytop, int32_t ybottom, int32_t r) {
  if (r == ytop) return first;
  if (r == ybottom - 1) return last;
  if (first == last) return first;
  return static_cast<int32_t>((static_cast<int64_t>(x) + static_cast<int64_t>(r - ytop - 1) * dx) >> 16);
}

// The answer of an intersection, or the yes of a test.
struct Output {
  RegionList* list = nullptr;
  bool failed = false;
  bool test = false;
  bool found = false;
  int16_t* words = nullptr;
  int32_t capacity = 0;  // words
};

void AppendTrapezoid(Output* out, const TrapezoidItem& t) {
  // In a test, the first common piece is the whole answer and nothing is stored.
  if (out->test) {
    out->found = true;
    return;
  }
  if (out->failed) return;
  RegionBox b;
  TrapezoidBox(&b, &t);
  // Appending may answer a different head, which must replace the old one. On failure the old list
  // stays in out, for IntersectRegions to free.
  RegionList* head = AppendRegionItem(out->list, kRegionTrapezoids, &t, sizeof t, &b);
  if (!head) {
    out->failed = true;
    return;
  }
  out->list = head;
}

// One edge of a trapezoid clipped to rows [s, e).
void ClipEdge(const TrapezoidItem& t, bool right, int32_t s, int32_t e, int16_t* first, int16_t* last, int32_t* x,
              int32_t* dx) {
  const int16_t f = right ? t.rightFirst : t.leftFirst, l = right ? t.rightLast : t.leftLast;
  // The new x must again mean the row after the first, so it advances by s - ytop steps. For s =
  // ytop + 2 it becomes ex + 2 * ed, which is what Edge computes for row s + 1.
  const int32_t ex = right ? t.rightX : t.leftX, ed = right ? t.rightDx : t.leftDx;
  *first = static_cast<int16_t>(Edge(f, l, ex, ed, t.ytop, t.ybottom, s));
  *last = static_cast<int16_t>(Edge(f, l, ex, ed, t.ytop, t.ybottom, e - 1));
  // A vertical edge gets a constant position and no slope; on the right the fraction is filled to
  // 0xFFFF, which still shifts down to the same column.
  if (f == l || *first == *last) {
    *x = (*first << 16) + (right ? 0xFFFF : 0);
    *dx = 0;
    // A sloping edge whose clipped ends happen to share a column goes on to keep its real position
    // and slope.
    if (*first != *last || f == l) return;
  }
  *x = static_cast<int32_t>(ex + static_cast<int64_t>(s - t.ytop) * ed);
  *dx = ed;
}

// The flags say which trapezoid supplies each side of the common piece; both sides are cut to the
// same rows.
void EmitRun(Output* out, const TrapezoidItem& a, const TrapezoidItem& b, bool leftA, bool rightA, int32_t s,
             int32_t e) {
  TrapezoidItem t{};
  t.ytop = static_cast<int16_t>(s);
  t.ybottom = static_cast<int16_t>(e);
  ClipEdge(leftA ? a : b, false, s, e, &t.leftFirst, &t.leftLast, &t.leftX, &t.leftDx);
  ClipEdge(rightA ? a : b, true, s, e, &t.rightFirst, &t.rightLast, &t.rightX, &t.rightDx);
  AppendTrapezoid(out, t);
}

// Walks the common rows and gathers them into runs in which the same two edges bound the overlap.
// If a has the inner left edge in rows 0 to 3 and b from row 4 to 9, the runs are [0, 4) and [4,
// 10), each again a trapezoid.
void TrapezoidWithTrapezoid(const TrapezoidItem& a, const TrapezoidItem& b, Output* out) {
  const int32_t top = std::max(a.ytop, b.ytop), bottom = std::min(a.ybottom, b.ybottom);
  if (top >= bottom) return;
  int32_t runStart = -1;
  bool runLeftA = false, runRightA = false;
  for (int32_t r = top; r < bottom; ++r) {
    const int32_t la = TrapezoidRowLeft(&a, r), lb = TrapezoidRowLeft(&b, r);
    const int32_t ra = TrapezoidRowRight(&a, r), rb = TrapezoidRowRight(&b, r);
    // The inner edge is the larger left and the smaller right; a wins ties, so coinciding edges do
    // not split a run.
    const bool leftA = la >= lb, rightA = ra <= rb;
    const bool overlap = std::max(la, lb) < std::min(ra, rb);
    // The old run is closed before this row is looked at as a start, so a change of edge loses no
    // row.
    if (runStart >= 0 && (!overlap || leftA != runLeftA || rightA != runRightA)) {
      EmitRun(out, a, b, runLeftA, runRightA, runStart, r);
      runStart = -1;
      if (out->found) return;
    }
    if (overlap && runStart < 0) runStart = r, runLeftA = leftA, runRightA = rightA;
  }
  if (runStart >= 0) EmitRun(out, a, b, runLeftA, runRightA, runStart, bottom);
}

// Rows of interval pairs: a band's row data, or one interval a row.
struct RowSource {
  const SpanBand* band = nullptr;
  const TrapezoidItem* trapezoid = nullptr;
  const int16_t* at = nullptr;
  // A trapezoid's row in band form: interval count, left, right. It is overwritten by the next
  // call of Row.
  int16_t one[3] = {1, 0, 0};
  int32_t ymin = 0, ymax = 0;
  void Start(int32_t y) {
    if (band) at = FindBandRow(band, y);
  }
  // For a band, each call moves on one row, so after Start(y) the rows must be asked for in order
  // without gaps. A row of n intervals takes 2n + 1 words: {2, 3, 5, 8, 12} is five words for [3,
  // 5) and [8, 12).
  const int16_t* Row(int32_t y) {
    if (band) {
      const int16_t* row = at;
      if (at) at += 2 * at[0] + 1;
      return row;
    }
    one[1] = static_cast<int16_t>(TrapezoidRowLeft(trapezoid, y));
    one[2] = static_cast<int16_t>(TrapezoidRowRight(trapezoid, y));
    one[0] = one[1] < one[2] ? 1 : 0;
    return one;
  }
};

// Band rows built in the work buffer.
struct BandBuilder {
  Output* out;
  int32_t used = 0;
  int32_t firstRow = 0, rows = 0;  // rows in the buffer from firstRow
  int32_t lastWords = 0, lastRows = 0;  // up to the last non-empty row
  int32_t xmin = 32767, xmax = -32768;

  // The band refers to the work buffer only during the append, since the reset below lets the next
  // rows overwrite it. The reset also happens when there was nothing to append.
  void Emit(int32_t words, int32_t nrows) {
    if (words > 0 && nrows > 0 && !out->failed) {
      SpanBand band{};
      band.box = RegionBox{static_cast<int16_t>(xmin), static_cast<int16_t>(xmax), static_cast<int16_t>(firstRow),
                           static_cast<int16_t>(firstRow + nrows)};
      band.length = static_cast<int16_t>(words);
      band.rows = PtrToRef(out->words);
      RegionList* head = AppendSpanBand(out->list, &band);
      if (head) {
        out->list = head;
      } else {
        out->failed = true;
      }
    }
    used = rows = lastWords = lastRows = 0;
    xmin = 32767, xmax = -32768;
  }
  // Merges one row pair; answers false in test mode once an overlap is met.
  void Row(int32_t y, const int16_t* p, const int16_t* q) {
    // A null row counts as one without intervals.
    const int32_t np = p ? p[0] : 0, nq = q ? q[0] : 0;
    if (rows == 0 && used == 0) firstRow = y;
    // Reserves for np + nq intervals, more than a merge can yield. With a capacity of 1000 and 990
    // words used, rows of 2 and 3 intervals need 11 more, so the band so far goes out and a new
    // one starts at y.
    if (!out->test && used + 1 + 2 * (np + nq) >= out->capacity) {
      Emit(used, rows);
      firstRow = y;
    }
    // The count's place is kept, since the number of intervals is known only after the merge.
    const int32_t countAt = used;
    if (!out->test) out->words[used++] = 0;
    int32_t i = 0, j = 0;
    while (i < np && j < nq) {
      const int32_t a0 = p[1 + 2 * i], a1 = p[2 + 2 * i], b0 = q[1 + 2 * j], b1 = q[2 + 2 * j];
      // Intervals are half-open and sorted. [0, 10) against [4, 6) and [8, 12) gives [4, 6) and
      // [8, 10).
      const int32_t lo = std::max(a0, b0), hi = std::min(a1, b1);
      if (lo < hi) {
        if (out->test) {
          out->found = true;
          return;
        }
        out->words[used++] = static_cast<int16_t>(lo);
        out->words[used++] = static_cast<int16_t>(hi);
        ++out->words[countAt];
        xmin = std::min(xmin, lo), xmax = std::max(xmax, hi);
      }
      // The interval that ends first can meet nothing further, so only that side moves on.
      if (a1 < b1) {
        ++i;
      } else {
        ++j;
      }
    }
    if (out->test) return;
    // Giving the word back leaves the buffer empty, so the next call sets firstRow anew.
    if (out->words[countAt] == 0 && rows == 0) {
      used = countAt;  // leading empty rows are not kept
      return;
    }
    ++rows;
    // Empty rows between filled ones stay as a zero count, because a band's rows are consecutive.
    // Finish cuts off the trailing ones: filled, empty, filled, empty ends with lastRows = 3.
    if (out->words[countAt] > 0) lastWords = used, lastRows = rows;
  }
  void Finish() { Emit(lastWords, lastRows); }
};

void MergeRows(RowSource& a, RowSource& b, Output* out) {
  const int32_t top = std::max(a.ymin, b.ymin), bottom = std::min(a.ymax, b.ymax);
  if (top >= bottom) return;
  a.Start(top);
  b.Start(top);
  BandBuilder builder{out};
  // Both sources advance by one row in each step, which keeps them level with y.
  for (int32_t y = top; y < bottom && !out->found; ++y) builder.Row(y, a.Row(y), b.Row(y));
  if (!out->test) builder.Finish();
}

RowSource BandSource(const SpanBand* band) {
  RowSource s;
  s.band = band;
  s.ymin = band->box.ymin, s.ymax = band->box.ymax;
  return s;
}
RowSource TrapezoidSource(const TrapezoidItem* t) {
  RowSource s;
  s.trapezoid = t;
  s.ymin = t->ytop, s.ymax = t->ybottom;
  return s;
}

bool XRangesMeet(const RegionBox& a, const RegionBox& b) { return a.xmin < b.xmax && b.xmin < a.xmax; }

void PairNodes(const RegionList* na, const RegionList* nb, Output* out) {
  if (na->kind > kRegionBands || nb->kind > kRegionBands) FatalSystemError(kFatalIntersectKind);
  if (na->kind == kRegionEmpty || nb->kind == kRegionEmpty || !BoxesOverlap(&na->box, &nb->box)) return;
  const bool aBands = na->kind == kRegionBands, bBands = nb->kind == kRegionBands;
  for (int32_t i = 0; i < na->count && !out->found; ++i) {
    // An item that misses the other node's box meets none of its items.
    RegionBox itemBox;
    if (aBands) {
      itemBox = RefTo<SpanBand>(na->items)[i].box;
    } else {
      TrapezoidBox(&itemBox, &RefTo<TrapezoidItem>(na->items)[i]);
    }
    if (!BoxesOverlap(&itemBox, &nb->box)) continue;
    for (int32_t j = 0; j < nb->count && !out->found; ++j) {
      // Two trapezoids give trapezoids; as soon as one side is a band, the result is built from
      // rows as bands.
      if (!aBands && !bBands) {
        const auto& ta = RefTo<TrapezoidItem>(na->items)[i];
        const auto& tb = RefTo<TrapezoidItem>(nb->items)[j];
        RegionBox ba, bb;
        TrapezoidBox(&ba, &ta);
        TrapezoidBox(&bb, &tb);
        if (!BoxesOverlap(&ba, &bb)) continue;
        if (out->test) {
          const int32_t inside = TrapezoidInsideBox(&bb, &ta);
          // If b's whole box lies within a, every pixel of b is shared and the row scan can be
          // skipped. Any other answer still needs the scan.
          if (inside == 0) {
            out->found = true;
            return;
          }
        }
        TrapezoidWithTrapezoid(ta, tb, out);
        continue;
      }
      // Made anew for each pair, because reading the rows moves a band source forward.
      RowSource sa = aBands ? BandSource(&RefTo<SpanBand>(na->items)[i])
                            : TrapezoidSource(&RefTo<TrapezoidItem>(na->items)[i]);
      RowSource sb = bBands ? BandSource(&RefTo<SpanBand>(nb->items)[j])
                            : TrapezoidSource(&RefTo<TrapezoidItem>(nb->items)[j]);
      RegionBox ba = sa.band ? sa.band->box : RegionBox{}, bb = sb.band ? sb.band->box : RegionBox{};
      if (!sa.band) TrapezoidBox(&ba, sa.trapezoid);
      if (!sb.band) TrapezoidBox(&bb, sb.trapezoid);
      if (!XRangesMeet(ba, bb) || !BoxesOverlap(&ba, &bb)) continue;
      MergeRows(sa, sb, out);
    }
  }
}

int16_t* BorrowBuffer() {
  if (!g_buffers) return nullptr;
  FreeBuffer* b = g_buffers;
  g_buffers = b->next;
  return reinterpret_cast<int16_t*>(b);
}

void ReturnBuffer(int16_t* words) {
  auto* b = reinterpret_cast<FreeBuffer*>(words);
  b->next = g_buffers;
  g_buffers = b;
}

}  // namespace

int32_t TrapezoidRowLeft(const TrapezoidItem* t, int32_t r) {
  return Edge(t->leftFirst, t->leftLast, t->leftX, t->leftDx, t->ytop, t->ybottom, r);
}

int32_t TrapezoidRowRight(const TrapezoidItem* t, int32_t r) {
  return Edge(t->rightFirst, t->rightLast, t->rightX, t->rightDx, t->ytop, t->ybottom, r);
}

// Puts one more buffer on the free list ahead of use; running out of memory here is fatal, while
// in IntersectRegions it only gives null.
void MakeIntersectionBuffer() {
  void* b = DefaultAllocZeroed(kBufferBytes);
  if (!b) FatalSystemError(kFatalNoId);
  ReturnBuffer(static_cast<int16_t*>(b));
}

void ResetIntersectionBuffers() { g_buffers = nullptr; }

// Answers a new region that the caller owns, or null when memory runs out. A caller's buffer has
// its size in bytes; without one, a buffer is borrowed for the call. Regions that share nothing
// give one empty node, not null.
RegionList* IntersectRegions(const RegionList* a, const RegionList* b, int16_t* buffer, int32_t size) {
  // Equal pointers mean the same region, so a copy is the whole answer.
  if (a == b) return CopyRegionList(a);
  int16_t* borrowed = nullptr;
  if (!buffer) {
    // A buffer made here joins the free list when given back.
    borrowed = BorrowBuffer();
    if (!borrowed) borrowed = static_cast<int16_t*>(DefaultAllocZeroed(kBufferBytes));
    if (!borrowed) return nullptr;
    buffer = borrowed;
    size = kBufferBytes;
  }
  Output out;
  out.words = buffer;
  out.capacity = size / 2;
  out.list = NewRegionList();
  if (out.list) InitRegionNode(out.list, nullptr);
  out.failed = out.list == nullptr;
  for (const RegionList* na = a; na && !out.failed; na = Next(na))
    for (const RegionList* nb = b; nb && !out.failed; nb = Next(nb)) PairNodes(na, nb, &out);
  // Given back before the failure check, so both ways out return it.
  if (borrowed) ReturnBuffer(borrowed);
  if (out.failed) {
    FreeRegionList(out.list);
    return nullptr;
  }
  IndexRegionBands(out.list);
  return out.list;
}

// Test mode writes no rows and appends no items, so neither a buffer nor a list is set up. The
// bounds settle distant regions before any nodes are paired.
bool RegionsIntersect(const RegionList* a, const RegionList* b) {
  RegionBox ua, ub;
  RegionBounds(a, &ua);
  RegionBounds(b, &ub);
  if (!BoxesOverlap(&ua, &ub)) return false;
  Output out;
  out.test = true;
  for (const RegionList* na = a; na && !out.found; na = Next(na))
    for (const RegionList* nb = b; nb && !out.found; nb = Next(nb)) PairNodes(na, nb, &out);
  return out.found;
}

bool PointInTrapezoids(const TrapezoidItem* items, int32_t n, int32_t x, int32_t y) {
  for (int32_t i = 0; i < n; ++i) {
    const TrapezoidItem& t = items[i];
    if (y < t.ytop || y >= t.ybottom) continue;
    // The left column belongs to the trapezoid and the right one does not, just as ytop is in and
    // ybottom out.
    if (x >= TrapezoidRowLeft(&t, y) && x < TrapezoidRowRight(&t, y)) return true;
  }
  return false;
}

// Takes y before x. The low side rounds down and the high side up: 1.5 to 2.0 covers [1, 2). An
// extent of zero still gets one pixel, so 2.0 to 2.0 gives [2, 3). The sums are 64-bit because
// adding 0xFFFF could overflow a Fixed.
void PixelBox(RegionBox* box, Fixed y0, Fixed y1, Fixed x0, Fixed x1) {
  auto floor16 = [](Fixed v) { return static_cast<int16_t>(v >> 16); };
  auto ceil16 = [](int64_t v) { return static_cast<int16_t>((v + 0xFFFF) >> 16); };
  box->xmin = floor16(x0);
  box->xmax = ceil16(x0 == x1 ? static_cast<int64_t>(x1) + 1 : x1);
  box->ymin = floor16(y0);
  box->ymax = ceil16(y0 == y1 ? static_cast<int64_t>(y1) + 1 : y1);
}

// Boxes are xmin, ymin, xmax, ymax. The answer is 0 for inner within outer, 1 for apart and 2 for
// a partial overlap; boxes that only touch count as apart.
int32_t CompareRealBoxes(const float inner[4], const float outer[4]) {
  if (inner[2] <= outer[0] || inner[0] >= outer[2] || inner[3] <= outer[1] || inner[1] >= outer[3]) return 1;
  if (inner[0] >= outer[0] && inner[2] <= outer[2] && inner[1] >= outer[1] && inner[3] <= outer[3]) return 0;
  return 2;
}

// As CompareRealBoxes, but 0 needs a margin of one unit on each side: against 0 to 100, an extent
// of 1 to 99 is within, while 0.5 to 99 answers 2.
int32_t CompareRealBoxesMargin(const float inner[4], const float outer[4]) {
  if (inner[2] <= outer[0] || inner[0] >= outer[2] || inner[3] <= outer[1] || inner[1] >= outer[3]) return 1;
  if (outer[0] + 1.0f <= inner[0] && inner[2] <= outer[2] - 1.0f && outer[1] + 1.0f <= inner[1] &&
      inner[3] <= outer[3] - 1.0f)
    return 0;
  return 2;
}

// Answers 0 when the box lies within the trapezoid, 1 when their boxes are apart and 2 when
// undecided.
int32_t TrapezoidInsideBox(const RegionBox* box, const TrapezoidItem* t) {
  RegionBox tb;
  TrapezoidBox(&tb, t);
  if (!BoxesOverlap(box, &tb)) return 1;
  // The innermost columns of both sides bound a rectangle that fits inside: a left edge from 10 to
  // 20 and a right edge from 50 to 40 leave 20 to 40. A box may lie inside the trapezoid yet
  // outside this rectangle, and then the answer is 2.
  const int32_t l = std::max(t->leftFirst, t->leftLast), r = std::min(t->rightFirst, t->rightLast);
  if (box->xmin >= l && box->xmax <= r && box->ymin >= t->ytop && box->ymax <= t->ybottom) return 0;
  return 2;
}
