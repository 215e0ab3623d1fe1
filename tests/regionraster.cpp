// Regions as pixels for tests: a 1-bit bitmap drawn from a region by the row rule, a fill sink that paints into one, PBM output and a text dump, and the exact fill reference of polygons on a 1/16 grid.
#include "tests/regionraster.h"

#include <algorithm>
#include <cstdio>

#include "interp/memory/heaps.h"
#include "interp/paths/regionops.h"

// A pixel outside the half-open window is dropped but counted, so a test can detect painting past
// the edges; `outside` counts calls, not distinct pixels. Rows are stored one after another from
// the window's corner: with x0 = -2, y0 = 3 and width 10, pixel (0, 4) lands at index 1 * 10 + 2 =
// 12.
void Bitmap::Set(int32_t x, int32_t y) {
  if (x < x0 || y < y0 || x >= x0 + width || y >= y0 + height) {
    ++outside;
    return;
  }
  bits[static_cast<size_t>((y - y0) * width + (x - x0))] = 1;
}

bool Bitmap::Get(int32_t x, int32_t y) const {
  if (x < x0 || y < y0 || x >= x0 + width || y >= y0 + height) return false;
  return bits[static_cast<size_t>((y - y0) * width + (x - x0))] != 0;
}

namespace {

// Each row of a band is a count followed by that many pairs of start and end, the end excluded:
// the words 2 1 3 5 6 paint x = 1, 2 and 5. The cursor runs on from row to row, and the length
// check stops the loop when the words end before the box does.
void DrawBand(const SpanBand& band, int32_t ox, int32_t oy, Bitmap* b) {
  const auto* w = RefTo<int16_t>(band.rows);
  int32_t at = 0;
  for (int32_t r = band.box.ymin; r < band.box.ymax && at < band.length; ++r) {
    const int32_t c = w[at++];
    for (int32_t k = 0; k < c; ++k, at += 2)
      for (int32_t x = w[at]; x < w[at + 1]; ++x) b->Set(x + ox, r + oy);
  }
}

// The node's origin is added to trapezoids and bands, while point items are taken as device pixels
// already.
void DrawNode(const RegionList* n, Bitmap* b) {
  if (n->kind == kRegionTrapezoids) {
    const auto* t = RefTo<TrapezoidItem>(n->items);
    for (int32_t i = 0; i < n->count; ++i)
      for (int32_t r = t[i].ytop; r < t[i].ybottom; ++r)
        for (int32_t x = TrapezoidRowLeft(&t[i], r); x < TrapezoidRowRight(&t[i], r); ++x) b->Set(x + n->originX, r + n->originY);
  } else if (n->kind == kRegionBands) {
    const auto* bands = RefTo<SpanBand>(n->items);
    for (int32_t i = 0; i < n->count; ++i) DrawBand(bands[i], n->originX, n->originY, b);
  } else if (n->kind == kRegionPoints) {
    const auto* p = RefTo<PointItem>(n->items);
    for (int32_t i = 0; i < n->count; ++i) b->Set(p[i].x, p[i].y);
  }
}

// The cast works because `sink` is the first member of BitmapSink, so only the sink of a
// BitmapSink may come here. Count and box are emptied together; otherwise the next flush would
// paint the old trapezoids again.
void FlushToBitmap(FillSink* s) {
  auto* self = reinterpret_cast<BitmapSink*>(s);
  DrawNode(s->buffer, self->bitmap);
  s->buffer->count = 0;
  SetEmptyBox(&s->buffer->box);
}
// Pending trapezoids are painted first, then the band, whose coordinates need no origin.
void BandToBitmap(const SpanBand* band, const void*, FillSink* s) {
  auto* self = reinterpret_cast<BitmapSink*>(s);
  FlushToBitmap(s);
  DrawBand(*band, 0, 0, self->bitmap);
}
void PointsToBitmap(const PointItem* items, int32_t count, int32_t, int32_t, int32_t, int32_t, FillSink* s) {
  for (int32_t i = 0; i < count; ++i) reinterpret_cast<BitmapSink*>(s)->bitmap->Set(items[i].x, items[i].y);
}
int32_t BoxToBitmap(const float box[4], FillSink* s) { return SetSinkBox(box, s); }
// The entries are positional and must keep the field order of FillSinkProcs.
const FillSinkProcs kBitmapProcs = {SetSinkClipFlag, FlushSinkIfAny, FlushToBitmap, BoxToBitmap,
                                    TestSinkClipBox, PointsToBitmap, BandToBitmap};

// --- exact rationals ---------------------------------------------------------------------------------

using W = __int128;
struct Rat {
  W n, d;  // d > 0
};
// The sign moves to the numerator, since Lt multiplies across and a negative denominator would
// turn its answer round. The fraction is not reduced, and d must not be zero.
Rat Make(W n, W d) {
  if (d < 0) n = -n, d = -d;
  return Rat{n, d};
}
bool Lt(const Rat& a, const Rat& b) { return a.n * b.d < b.n * a.d; }
// C++ division truncates towards zero, so an inexact negative quotient is lowered by one: -17 / 16
// gives -1, corrected to -2. Without this, rows and columns left of or above zero would be off by
// one.
W FloorDiv(W n, W d) {
  W q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}

// Edges are stored with y growing; `w` keeps the direction the polygon ran, 1 towards larger y and
// -1 towards smaller.
struct Seg {
  int64_t x1, y1, x2, y2;  // y1 < y2, 1/16 units
  int32_t w;               // winding change
};

// x of the segment at y (both in 1/16 units) as a rational.
Rat XAt(const Seg& s, const Rat& y) {
  // This is x1 + (y - y1) * dx / dy with everything over dy * y.d, which is positive because y1 <
  // y2. For the edge (0, 0) to (16, 32) at y = 8 it gives 128 / 32 = 4.
  return Make(static_cast<W>(s.x1) * (s.y2 - s.y1) * y.d + (y.n - static_cast<W>(s.y1) * y.d) * (s.x2 - s.x1),
              static_cast<W>(s.y2 - s.y1) * y.d);
}

}  // namespace

// The capacity must match the 64 items allocated. The sink points at the node inside the same
// object, which is why a copy would be wrong. Trapezoids still pending reach the bitmap only
// through a flush, so flush before reading it.
BitmapSink::BitmapSink(Bitmap* b) : bitmap(b) {
  items = static_cast<TrapezoidItem*>(DefaultAllocZeroed(64 * sizeof(TrapezoidItem)));
  InitRegionNode(&node, nullptr);
  node.kind = kRegionTrapezoids;
  node.capacity = 64;
  node.items = PtrToRef(items);
  sink.procs = &kBitmapProcs;
  sink.buffer = &node;
}

void FlushToBitmapForTest(FillSink* sink) { FlushToBitmap(sink); }

void DrawRegion(const RegionList* region, Bitmap* bitmap) {
  for (const RegionList* n = region; n; n = RefTo<RegionList>(n->next)) DrawNode(n, bitmap);
}

// Only the size is written; the window's corner x0, y0 is not part of the output.
std::string BitmapPBM(const Bitmap& b) {
  std::string out = "P1\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
  for (int32_t y = 0; y < b.height; ++y) {
    for (int32_t x = 0; x < b.width; ++x) out += b.bits[static_cast<size_t>(y * b.width + x)] ? '1' : '0';
    out += '\n';
  }
  return out;
}

std::string BitmapText(const Bitmap& b) {
  std::string out;
  char line[16];
  for (int32_t y = 0; y < b.height; ++y) {
    std::snprintf(line, sizeof line, "%5d ", b.y0 + y);
    out += line;
    for (int32_t x = 0; x < b.width; ++x) out += b.bits[static_cast<size_t>(y * b.width + x)] ? '#' : '.';
    out += '\n';
  }
  return out;
}

// Coordinates are printed as stored, without the node's origin. The words of a band appear raw, as
// the counts and pairs that DrawBand reads.
std::string RegionText(const RegionList* region) {
  std::string out;
  char line[160];
  for (const RegionList* n = region; n; n = RefTo<RegionList>(n->next)) {
    std::snprintf(line, sizeof line, "node kind %u count %d box x %d..%d y %d..%d\n", n->kind, n->count, n->box.xmin,
                  n->box.xmax, n->box.ymin, n->box.ymax);
    out += line;
    if (n->kind == kRegionTrapezoids) {
      const auto* t = RefTo<TrapezoidItem>(n->items);
      for (int32_t i = 0; i < n->count; ++i) {
        std::snprintf(line, sizeof line, "  t rows %d..%d left %d %d x %d dx %d right %d %d x %d dx %d\n", t[i].ytop,
                      t[i].ybottom, t[i].leftFirst, t[i].leftLast, t[i].leftX, t[i].leftDx, t[i].rightFirst,
                      t[i].rightLast, t[i].rightX, t[i].rightDx);
        out += line;
      }
    } else if (n->kind == kRegionBands) {
      const auto* bands = RefTo<SpanBand>(n->items);
      for (int32_t i = 0; i < n->count; ++i) {
        std::snprintf(line, sizeof line, "  band x %d..%d rows %d..%d:", bands[i].box.xmin, bands[i].box.xmax,
                      bands[i].box.ymin, bands[i].box.ymax);
        out += line;
        const auto* w = RefTo<int16_t>(bands[i].rows);
        for (int32_t k = 0; k < bands[i].length; ++k) out += " " + std::to_string(w[k]);
        out += "\n";
      }
    }
  }
  return out;
}

// Each pixel row is cut at every y where an edge starts, ends or crosses another. Between two
// neighbouring cuts the edges keep their order, so the filled parts are plain trapezoids whose x
// extent can be computed exactly.
void ExactFill(const Polygon& polygon, bool evenOdd, Bitmap* bitmap) {
  std::vector<Seg> segs;
  int64_t ymin = INT64_MAX, ymax = INT64_MIN;
  for (const auto& sp : polygon) {
    for (size_t i = 0; i < sp.size(); ++i) {
      auto a = sp[i], b = sp[(i + 1) % sp.size()];
      ymin = std::min<int64_t>(ymin, a.second), ymax = std::max<int64_t>(ymax, a.second);
      // Horizontal edges bound no area between two ys, and leaving them out keeps dy above zero
      // for XAt.
      if (a.second == b.second) continue;
      if (a.second < b.second) {
        segs.push_back(Seg{a.first, a.second, b.first, b.second, 1});
      } else {
        segs.push_back(Seg{b.first, b.second, a.first, a.second, -1});
      }
    }
  }
  // Without edges the y range may still hold its starting extremes, which the row loop must not
  // see.
  if (segs.empty()) return;
  for (int64_t row = FloorDiv(ymin, 16); row * 16 < ymax; ++row) {
    const int64_t top = row * 16, bottom = top + 16;
    // Critical ys of the row: its bounds, vertices and crossings inside it.
    std::vector<Rat> ys{Rat{top, 1}, Rat{bottom, 1}};
    for (const Seg& s : segs) {
      if (s.y1 > top && s.y1 < bottom) ys.push_back(Rat{s.y1, 1});
      if (s.y2 > top && s.y2 < bottom) ys.push_back(Rat{s.y2, 1});
    }
    for (size_t i = 0; i < segs.size(); ++i) {
      for (size_t j = i + 1; j < segs.size(); ++j) {
        const Seg &p = segs[i], &q = segs[j];
        const W rx = p.x2 - p.x1, ry = p.y2 - p.y1, sx = q.x2 - q.x1, sy = q.y2 - q.y1;
        // `t / den` is the place of the crossing along p; den is zero for parallel edges, which
        // have no single crossing. For (0, 0)-(16, 16) and (16, 0)-(0, 16), den = 512 and t = 256,
        // so y = 256 * 16 / 512 = 8. As neither edge is horizontal, a y within both y ranges lies
        // on both edges.
        const W den = rx * sy - ry * sx;
        if (den == 0) continue;
        const W t = (static_cast<W>(q.x1) - p.x1) * sy - (static_cast<W>(q.y1) - p.y1) * sx;
        Rat y = Make(static_cast<W>(p.y1) * den + t * ry, den);
        if (Lt(y, Rat{std::max<int64_t>({top, p.y1, q.y1}), 1}) || Lt(Rat{std::min<int64_t>({bottom, p.y2, q.y2}), 1}, y))
          continue;
        ys.push_back(y);
      }
    }
    std::sort(ys.begin(), ys.end(), Lt);
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
      const Rat ya = ys[k], yb = ys[k + 1];
      // Equal cuts are left in the sorted list and give bands without height, skipped here.
      if (!Lt(ya, yb)) continue;
      // Edges across the band keep their order inside it: by x at its top,
      // then by slope.
      std::vector<const Seg*> across;
      for (const Seg& s : segs)
        if (!Lt(ya, Rat{s.y1, 1}) && !Lt(Rat{s.y2, 1}, yb)) across.push_back(&s);
      // Cross-multiplying avoids division and keeps the order because both heights are positive.
      auto slopeLess = [](const Seg* a, const Seg* b) {
        return static_cast<W>(a->x2 - a->x1) * (b->y2 - b->y1) < static_cast<W>(b->x2 - b->x1) * (a->y2 - a->y1);
      };
      auto before = [&](const Seg* a, const Seg* b) {
        Rat xa = XAt(*a, ya), xb = XAt(*b, ya);
        if (Lt(xa, xb)) return true;
        if (Lt(xb, xa)) return false;
        return slopeLess(a, b);
      };
      std::sort(across.begin(), across.end(), before);
      int32_t w = 0;
      for (size_t e = 0; e + 1 < across.size(); ++e) {
        w += across[e]->w;
        const bool inside = evenOdd ? (w & 1) != 0 : w != 0;
        // Two edges that coincide through the whole band enclose nothing, though the winding
        // number between them may be nonzero.
        if (!inside || !before(across[e], across[e + 1])) continue;
        Rat l0 = XAt(*across[e], ya), l1 = XAt(*across[e], yb), r0 = XAt(*across[e + 1], ya), r1 = XAt(*across[e + 1], yb);
        // The extent runs from the left edge's smaller x to the right edge's larger x. With lo =
        // 20 and hi = 33, first = 1 and end = 3, so pixels 1 and 2 are painted; with 16 and 32
        // only pixel 1 is, since touching a border does not count.
        Rat lo = Lt(l0, l1) ? l0 : l1, hi = Lt(r0, r1) ? r1 : r0;
        const W first = FloorDiv(lo.n, 16 * lo.d);
        const W end = -FloorDiv(-hi.n, 16 * hi.d);  // ceil
        for (W x = first; x < end; ++x) bitmap->Set(static_cast<int32_t>(x), static_cast<int32_t>(row));
      }
    }
  }
}

std::string PolygonText(const Polygon& polygon) {
  std::string out;
  char number[32];
  for (const auto& sp : polygon) {
    for (size_t i = 0; i < sp.size(); ++i) {
      // Four decimals show sixteenths exactly: 33 becomes 2.0625.
      std::snprintf(number, sizeof number, "%s %.4f %.4f ", i == 0 ? "m" : "l", sp[i].first / 16.0, sp[i].second / 16.0);
      out += number;
    }
    out += "h ";
  }
  return out;
}

// Only the items are freed; the bitmap belongs to the caller, and pending trapezoids are not
// painted.
BitmapSink::~BitmapSink() { DefaultFree(items); }
