#include "interp/fonts/truetype/scanconvert.h"

#include <cstring>
#include <initializer_list>

namespace {

struct Pt {
  int32_t x, y;
};

// Arithmetic shifts on negative values are floor divisions by powers of two.
int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// Column of the first centre at or right of x (rising), one further when a
// falling crossing meets a centre exactly.
int32_t RisingColumn(int64_t x) { return static_cast<int32_t>(CeilDiv(x - 32, 64)); }
int32_t FallingColumn(int64_t x) { return static_cast<int32_t>(FloorDiv(x - 32, 64) + 1); }

// Crossing lists, one per scan line: slot 0 counts rising crossings stored
// upwards from slot 1, the last slot counts falling ones stored downwards.
struct Lists {
  int16_t* base = nullptr;
  int32_t first = 0;   // line number of the first list
  int32_t count = 0;   // lists
  int32_t stride = 0;  // C + 2
  bool overflow = false;

  int16_t* Line(int32_t line) const { return base + static_cast<int64_t>(line - first) * stride; }
  bool Has(int32_t line) const { return base != nullptr && line >= first && line < first + count; }
  void Clear() {
    if (base != nullptr) std::memset(base, 0, static_cast<size_t>(count) * stride * sizeof(int16_t));
  }
  void Add(int32_t line, int32_t value, bool rising) {
    if (!Has(line)) return;
    int16_t* l = Line(line);
    int32_t nr = l[0], nf = l[stride - 1];
    if (nr + nf >= stride - 2) {
      overflow = true;
      return;
    }
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    if (rising) {
      l[1 + nr] = static_cast<int16_t>(value);
      l[0] = static_cast<int16_t>(nr + 1);
    } else {
      l[stride - 2 - nf] = static_cast<int16_t>(value);
      l[stride - 1] = static_cast<int16_t>(nf + 1);
    }
  }
  const int16_t* Rising(int32_t line, int32_t* n) const {
    const int16_t* l = Line(line);
    *n = l[0];
    return l + 1;
  }
  const int16_t* Falling(int32_t line, int32_t* n) const {
    const int16_t* l = Line(line);
    *n = l[stride - 1];
    return l + stride - 1 - *n;
  }
  int32_t CountValue(int32_t line, int32_t value) const {
    if (!Has(line)) return 0;
    int32_t n = 0, nr, nf;
    const int16_t* r = Rising(line, &nr);
    const int16_t* f = Falling(line, &nf);
    for (int32_t i = 0; i < nr; ++i)
      if (r[i] == value) {
        ++n;
        break;
      }
    for (int32_t i = 0; i < nf; ++i)
      if (f[i] == value) {
        ++n;
        break;
      }
    return n;
  }
};

void SortHalf(int16_t* v, int32_t n) {
  for (int32_t i = 1; i < n; ++i) {
    int16_t k = v[i];
    int32_t j = i - 1;
    while (j >= 0 && v[j] > k) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = k;
  }
}

void SortLists(Lists& l) {
  if (l.base == nullptr) return;
  for (int32_t i = 0; i < l.count; ++i) {
    int16_t* line = l.base + static_cast<int64_t>(i) * l.stride;
    SortHalf(line + 1, line[0]);
    int32_t nf = line[l.stride - 1];
    SortHalf(line + l.stride - 1 - nf, nf);
  }
}

// Records the crossings of segments with the lines y = 64k + 32 into one
// set of lists; the column lists are fed the points turned by (y, -x).
class EdgeRecorder {
 public:
  explicit EdgeRecorder(Lists* lists) : lists_(lists) {}

  void Begin(Pt start) {
    s0_ = s_ = start;
    segments_ = 0;
  }
  void To(Pt e) {
    if (e.x == s_.x && e.y == s_.y) return;
    if (segments_ == 0)
      e0_ = e;
    else
      Vertex(p_, s_, e);
    Interior(s_, e);
    p_ = s_;
    s_ = e;
    ++segments_;
  }
  void End() {
    To(s0_);
    if (segments_ >= 2) Vertex(p_, s0_, e0_);
  }

 private:
  // Crossings with the lines strictly between the two ends.
  void Interior(Pt s, Pt e) {
    if (s.y == e.y) return;
    bool rising = e.y > s.y;
    Pt lo = rising ? s : e, hi = rising ? e : s;
    int64_t dy = static_cast<int64_t>(hi.y) - lo.y;
    int64_t dx = static_cast<int64_t>(hi.x) - lo.x;
    int64_t k0 = FloorDiv(static_cast<int64_t>(lo.y) - 32, 64) + 1;
    if (k0 < lists_->first) k0 = lists_->first;
    for (int32_t k = static_cast<int32_t>(k0);; ++k) {
      int64_t yc = 64 * static_cast<int64_t>(k) + 32;
      if (yc >= hi.y) break;
      if (yc <= lo.y) continue;
      if (!lists_->Has(k)) {
        if (k >= lists_->first + lists_->count) break;
        continue;
      }
      // x = lo.x + (yc - lo.y) dx / dy, kept exact as a fraction over dy.
      int64_t num = (static_cast<int64_t>(lo.x) - 32) * dy + (yc - lo.y) * dx;
      int32_t col = rising ? static_cast<int32_t>(CeilDiv(num, 64 * dy))
                           : static_cast<int32_t>(FloorDiv(num, 64 * dy) + 1);
      lists_->Add(k, col, rising);
    }
  }

  // A segment starting on a line centre, with P the point before its start.
  void Vertex(Pt p, Pt s, Pt e) {
    if ((s.y & 63) != 32) return;
    int32_t k = static_cast<int32_t>(FloorDiv(s.y, 64));
    int64_t dxv = static_cast<int64_t>(e.x) - s.x, dyv = static_cast<int64_t>(e.y) - s.y;
    bool t = (static_cast<int64_t>(s.x) - p.x) * dyv < (static_cast<int64_t>(s.y) - p.y) * dxv;
    bool horizontal = dyv == 0;
    bool bothHorizontal = horizontal && p.y == s.y;
    bool rising = dyv > 0 || (horizontal && dxv > 0);
    if (rising) {
      if (t || (bothHorizontal && s.x < p.x)) {
        lists_->Add(k, RisingColumn(s.x), true);
        if (p.y > s.y) lists_->Add(k, FallingColumn(s.x), false);
      } else if (p.y < s.y && !horizontal) {
        lists_->Add(k, RisingColumn(s.x), true);
      }
    } else {
      if (t || (bothHorizontal && s.x > p.x)) {
        lists_->Add(k, FallingColumn(s.x), false);
        if (p.y < s.y) lists_->Add(k, RisingColumn(s.x), true);
      } else if (p.y > s.y && !horizontal) {
        lists_->Add(k, FallingColumn(s.x), false);
      }
    }
  }

  Lists* lists_;
  Pt s0_{}, e0_{}, p_{}, s_{};
  int32_t segments_ = 0;
};

// Feeds the straight pieces of a contour to the row recorder and, with
// dropout control, to the column recorder.
class ContourWalker {
 public:
  ContourWalker(EdgeRecorder* rows, EdgeRecorder* columns) : rows_(rows), columns_(columns) {}

  void Begin(Pt p) {
    last_ = p;
    rows_->Begin(p);
    if (columns_) columns_->Begin(Turn(p));
  }
  void Line(Pt p) {
    if (p.x == last_.x && p.y == last_.y) return;
    last_ = p;
    rows_->To(p);
    if (columns_) columns_->To(Turn(p));
  }
  void End() {
    rows_->End();
    if (columns_) columns_->End();
  }

  void Curve(Pt p0, Pt p1, Pt p2) {
    int32_t dx = p0.x + p2.x - 2 * p1.x, dy = p0.y + p2.y - 2 * p1.y;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    int64_t o = dx > dy ? 2 * static_cast<int64_t>(dx) + dy : 2 * static_cast<int64_t>(dy) + dx;
    int32_t e = 1;
    while (o > 128 && e < 8) {
      ++e;
      o /= 4;
    }
    Break(p0, p1, p2, e);
  }

  // The pieces a curve becomes.
  static int32_t Pieces(Pt p0, Pt p1, Pt p2) {
    int32_t dx = p0.x + p2.x - 2 * p1.x, dy = p0.y + p2.y - 2 * p1.y;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    int64_t o = dx > dy ? 2 * static_cast<int64_t>(dx) + dy : 2 * static_cast<int64_t>(dy) + dx;
    int32_t e = 1;
    while (o > 128 && e < 8) {
      ++e;
      o /= 4;
    }
    return 1 << e;
  }

 private:
  static Pt Turn(Pt p) { return {p.y, -p.x}; }

  void Break(Pt p0, Pt p1, Pt p2, int32_t e) {
    if (e >= 6) {
      Pt a = {(p0.x + p1.x + 1) >> 1, (p0.y + p1.y + 1) >> 1};
      Pt b = {(p1.x + p2.x + 1) >> 1, (p1.y + p2.y + 1) >> 1};
      Pt m = {(p0.x + 2 * p1.x + p2.x + 2) >> 2, (p0.y + 2 * p1.y + p2.y + 2) >> 2};
      Break(p0, a, m, e - 1);
      Break(m, b, p2, e - 1);
      return;
    }
    // Forward differences at scale 2^(2e), rounded at the half.
    int32_t n = 1 << e;
    int32_t shift = 2 * e;
    int64_t half = int64_t{1} << (shift - 1);
    int64_t ax = static_cast<int64_t>(p0.x) - 2 * p1.x + p2.x, ay = static_cast<int64_t>(p0.y) - 2 * p1.y + p2.y;
    int64_t bx = 2 * (static_cast<int64_t>(p1.x) - p0.x) * n, by = 2 * (static_cast<int64_t>(p1.y) - p0.y) * n;
    int64_t x = static_cast<int64_t>(p0.x) << shift, y = static_cast<int64_t>(p0.y) << shift;
    int64_t d1x = bx + ax, d1y = by + ay;  // first difference at i = 0
    int64_t d2x = 2 * ax, d2y = 2 * ay;
    for (int32_t i = 1; i < n; ++i) {
      x += d1x;
      y += d1y;
      d1x += d2x;
      d1y += d2y;
      Line({static_cast<int32_t>((x + half) >> shift), static_cast<int32_t>((y + half) >> shift)});
    }
    Line(p2);
  }

  EdgeRecorder* rows_;
  EdgeRecorder* columns_;
  Pt last_{};
};

void WalkOutline(const ScanOutline* o, ContourWalker* w) {
  for (int32_t c = 0; c < o->contours; ++c) {
    int32_t s = o->starts[c], e = o->ends[c];
    int32_t n = e - s + 1;
    if (n < 2) continue;
    auto P = [&](int32_t i) { return Pt{o->x[s + i], o->y[s + i]}; };
    auto On = [&](int32_t i) { return (o->onCurve[s + i] & 1) != 0; };
    Pt start;
    int32_t from, to;  // points walked after the start, in order
    if (On(0)) {
      start = P(0);
      from = 1;
      to = n - 1;
    } else if (On(n - 1)) {
      start = P(n - 1);
      from = 0;
      to = n - 2;
    } else {
      Pt a = P(0), b = P(n - 1);
      start = {(a.x + b.x + 1) >> 1, (a.y + b.y + 1) >> 1};
      from = 0;
      to = n - 1;
    }
    w->Begin(start);
    Pt cur = start, ctrl{};
    bool haveCtrl = false;
    for (int32_t i = from; i <= to + 1; ++i) {
      bool on = i > to || On(i);
      Pt p = i > to ? start : P(i);
      if (on) {
        if (haveCtrl)
          w->Curve(cur, ctrl, p);
        else
          w->Line(p);
        cur = p;
        haveCtrl = false;
      } else if (haveCtrl) {
        Pt m = {(ctrl.x + p.x + 1) >> 1, (ctrl.y + p.y + 1) >> 1};
        w->Curve(cur, ctrl, m);
        cur = m;
        ctrl = p;
      } else {
        ctrl = p;
        haveCtrl = true;
      }
    }
    w->End();
  }
}

// Sets pixels [a, b) of one bitmap row (columns relative to the box).
void SetSpan(uint32_t* row, int32_t a, int32_t b, int32_t width) {
  if (a < 0) a = 0;
  if (b > width) b = width;
  for (int32_t c = a; c < b; ++c) row[c >> 5] |= uint32_t{1} << (c & 31);
}
bool GetPixel(const uint32_t* row, int32_t c) { return (row[c >> 5] >> (c & 31)) & 1; }

// Direction of the step into point i of the closed contour s..e along one
// axis: 1, -1, or 0 when it does not move. Compared, not subtracted, so that
// no coordinate pair can overflow.
int32_t StepSign(const int32_t* v, int32_t s, int32_t e, int32_t i) {
  int32_t prev = i == s ? e : i - 1;
  return (v[i] > v[prev]) - (v[i] < v[prev]);
}

// Times the contour s..e turns back along one axis: each moving step going
// the other way from the moving step before it, the walk starting from the
// contour's last moving step. That step is searched for backwards, not kept
// as the last of a forward pass: g++ 12 at -O3 vectorises a forward "sign
// of the last moving step" loop into the least or greatest of all the signs,
// which miscounts every contour and leaves the crossing lists too short.
int32_t Reversals(const int32_t* v, int32_t s, int32_t e) {
  int32_t last = 0;
  for (int32_t i = e; i >= s && last == 0; --i) last = StepSign(v, s, e, i);
  int32_t reversals = 0;
  for (int32_t i = s; i <= e; ++i) {
    int32_t step = StepSign(v, s, e, i);
    if (step == 0) continue;
    if (step != last) ++reversals;
    last = step;
  }
  return reversals;
}

int32_t ReversalsToEstimate(int32_t reversals) {
  if (reversals == 0) return 2;
  return (reversals + 1) & ~1;
}

}  // namespace

uint32_t DropoutWanted(uint32_t flags, uint32_t scanControl) {
  uint32_t low = scanControl & 0xFFFF, type = scanControl >> 16;
  uint32_t threshold = low & 0xFF;
  bool p = (flags & 0xFF) <= threshold;
  bool rotated = (flags & kScanRotatedFlag) != 0, stretched = (flags & kScanStretchedFlag) != 0;
  if ((low & 0x3F00) == 0 || type == 2) return 0;
  if ((low & 0x0800) && !p) return 0;
  if ((low & 0x1000) && !rotated) return 0;
  if ((low & 0x2000) && !stretched) return 0;
  bool yes = ((low & 0x100) && p) || ((low & 0x100) && threshold == 255) || ((low & 0x200) && rotated) ||
             ((low & 0x400) && stretched);
  return yes ? scanControl : 0;
}

int32_t SizeScanBitmap(ScanOutline* o, bool nudge, bool dropout, ScanBox* box, ScanWorkSizes* sizes) {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  int32_t yReversals = 0, xReversals = 0;
  for (int32_t c = 0; c < o->contours; ++c) {
    int32_t s = o->starts[c], e = o->ends[c];
    // A point at the very top of the range, where instructions may leave
    // one, stays put: one more would overflow, and it is outside the pixel
    // range (287) either way.
    if (nudge)
      for (int32_t i = s; i <= e; ++i)
        if (o->x[i] < INT32_MAX) o->x[i] += 1;
    if (e > s) {
      // Repeated points: the earlier points move up, the kept one is on the curve.
      for (int32_t i = e; i > s;) {
        if (o->x[i] == o->x[i - 1] && o->y[i] == o->y[i - 1]) {
          for (int32_t j = i - 1; j > s; --j) {
            o->x[j] = o->x[j - 1];
            o->y[j] = o->y[j - 1];
            o->onCurve[j] = o->onCurve[j - 1];
          }
          ++s;
          o->onCurve[i] |= 1;
          if (i == s) break;
        } else {
          --i;
        }
      }
      if (e > s && o->x[s] == o->x[e] && o->y[s] == o->y[e]) {
        ++s;
        o->onCurve[e] |= 1;
      }
      o->starts[c] = static_cast<int16_t>(s);
      xReversals += Reversals(o->x, s, e);
      yReversals += Reversals(o->y, s, e);
    }
    for (int32_t i = s; i <= e; ++i) {
      if (!any || o->x[i] < minX) minX = o->x[i];
      if (!any || o->x[i] > maxX) maxX = o->x[i];
      if (!any || o->y[i] < minY) minY = o->y[i];
      if (!any || o->y[i] > maxY) maxY = o->y[i];
      any = true;
    }
  }
  int64_t x0 = FloorDiv(static_cast<int64_t>(minX) + 31, 64), y0 = FloorDiv(static_cast<int64_t>(minY) + 31, 64);
  int64_t x1 = FloorDiv(static_cast<int64_t>(maxX) + 32, 64), y1 = FloorDiv(static_cast<int64_t>(maxY) + 32, 64);
  if (!any) x0 = y0 = x1 = y1 = 0;
  for (int64_t v : {x0, y0, x1, y1})
    if (v < -32768 || v > 32767) return kScalerBoundsRange;
  box->xMin = static_cast<int32_t>(x0);
  box->yMin = static_cast<int32_t>(y0);
  box->xMax = static_cast<int32_t>(x1);
  box->yMax = static_cast<int32_t>(y1);
  box->height = box->yMax - box->yMin;
  int32_t width = box->xMax - box->xMin;
  box->rowBits = ((width + 31) & ~31) + ((width & 31) == 0 ? 32 : 0);
  box->crossX = ReversalsToEstimate(yReversals);
  box->crossY = ReversalsToEstimate(xReversals);
  int32_t h = box->height < 1 ? 1 : box->height, w = width < 1 ? 1 : width;
  sizes->bitmap = h * (box->rowBits / 8);
  sizes->mainLists = h * (box->crossX + 4) * 2;
  sizes->dropoutLists = dropout ? w * (box->crossY + 4) * 2 : 0;
  return 0;
}

int32_t ScanGlyphBitmap(const ScanOutline* o, const ScanBox* box, uint32_t scanControl, ScanTarget* t,
                        ScanResult* r) {
  int32_t first = t->bandFirst, last = t->bandLast;
  if (last <= first) {
    first = box->yMin;
    last = box->yMax;
  }
  if (first < box->yMin) first = box->yMin;
  if (last > box->yMax) last = box->yMax;
  bool whole = first == box->yMin && last == box->yMax;
  bool dropout = scanControl != 0 && whole && t->dropoutLists != nullptr;
  int32_t width = box->xMax - box->xMin;
  int32_t rowWords = box->rowBits / 32;
  int32_t rowBytes = box->rowBits / 8;

  r->bitmap = t->bitmap;
  r->rowBytes = rowBytes;
  r->firstColumn = box->xMin;
  r->lastColumn = box->xMax;

  // A box of zero height: one row over its columns.
  if (box->height == 0) {
    std::memset(t->bitmap, 0, static_cast<size_t>(rowBytes));
    SetSpan(t->bitmap, 0, width < 1 ? 1 : width, width < 1 ? 1 : width);
    r->firstRow = box->yMin;
    r->lastRow = box->yMin + 1;
    if (width < 1) r->lastColumn = box->xMin + 1;
    return 0;
  }
  if (last <= first) last = first;  // nothing of the band in the box
  int32_t rows = last - first;
  std::memset(t->bitmap, 0, static_cast<size_t>(rows) * rowBytes);
  r->firstRow = first;
  r->lastRow = last;
  auto RowOf = [&](int32_t k) { return t->bitmap + static_cast<int64_t>(last - 1 - k) * rowWords; };

  if (width == 0) {
    r->lastColumn = box->xMin + 1;
    for (int32_t k = first; k < last; ++k) SetSpan(RowOf(k), 0, 1, 1);
    return 0;
  }

  Lists main;
  main.base = t->mainLists;
  main.first = first;
  main.count = rows;
  main.stride = box->crossX + 2;
  main.Clear();
  Lists cols;
  if (dropout) {
    // Column k is turned line -k-1.
    cols.base = t->dropoutLists;
    cols.first = -box->xMax;
    cols.count = width;
    cols.stride = box->crossY + 2;
    cols.Clear();
  }
  EdgeRecorder rowRec(&main), colRec(&cols);
  ContourWalker walker(&rowRec, dropout ? &colRec : nullptr);
  WalkOutline(o, &walker);
  if (main.overflow || cols.overflow) return kScalerCurveTooLong;
  SortLists(main);
  if (dropout) SortLists(cols);

  // Nonzero fill.
  for (int32_t k = first; k < last; ++k) {
    int32_t nr, nf;
    const int16_t* rs = main.Rising(k, &nr);
    const int16_t* fs = main.Falling(k, &nf);
    uint32_t* row = RowOf(k);
    int32_t i = 0, j = 0, count = 0, spanStart = 0;
    while (i < nr || j < nf) {
      bool takeRising = j >= nf || (i < nr && rs[i] <= fs[j]);
      int32_t v = takeRising ? rs[i++] : fs[j++];
      int32_t before = count;
      count += takeRising ? 1 : -1;
      if (before == 0) spanStart = v;
      if (count == 0) SetSpan(row, spanStart - box->xMin, v - box->xMin, width);
    }
  }
  if (!dropout) return 0;

  bool noStubs = ((scanControl >> 16) & 1) != 0;
  auto ColumnLine = [&](int32_t c) { return -c - 1; };
  // Outline continues on one side of a row dropout at (row j, column c).
  auto RowSide = [&](int32_t row, int32_t value, int32_t c) {
    int32_t n = main.CountValue(row, c);
    if (n < 2) n += cols.CountValue(ColumnLine(c - 1), value);
    if (n < 2) n += cols.CountValue(ColumnLine(c), value);
    return n >= 2;
  };
  auto ColumnSide = [&](int32_t column, int32_t value, int32_t row) {
    int32_t n = cols.CountValue(ColumnLine(column), row);
    if (n < 2) n += main.CountValue(row - 1, value);
    if (n < 2) n += main.CountValue(row, value);
    return n >= 2;
  };
  for (int32_t k = first; k < last; ++k) {
    int32_t nr, nf;
    const int16_t* rs = main.Rising(k, &nr);
    const int16_t* fs = main.Falling(k, &nf);
    uint32_t* row = RowOf(k);
    for (int32_t i = 0, j = 0; i < nr && j < nf;) {
      if (rs[i] < fs[j]) {
        ++i;
      } else if (rs[i] > fs[j]) {
        ++j;
      } else {
        int32_t c = rs[i];
        ++i;
        ++j;
        if (noStubs && !(RowSide(k + 1, k + 1, c) && RowSide(k - 1, k, c))) continue;
        int32_t rel = c - box->xMin;
        if (rel >= width)
          SetSpan(row, width - 1, width, width);
        else if (rel <= 0)
          SetSpan(row, 0, 1, width);
        else if (!GetPixel(row, rel - 1) && !GetPixel(row, rel))
          SetSpan(row, rel - 1, rel, width);
      }
    }
  }
  for (int32_t c = box->xMin; c < box->xMax; ++c) {
    int32_t line = ColumnLine(c), nr, nf;
    const int16_t* rs = cols.Rising(line, &nr);
    const int16_t* fs = cols.Falling(line, &nf);
    int32_t rel = c - box->xMin;
    for (int32_t i = 0, j = 0; i < nr && j < nf;) {
      if (rs[i] < fs[j]) {
        ++i;
      } else if (rs[i] > fs[j]) {
        ++j;
      } else {
        int32_t v = rs[i];
        ++i;
        ++j;
        if (noStubs && !(ColumnSide(c + 1, c + 1, v) && ColumnSide(c - 1, c, v))) continue;
        if (v >= box->yMax) {
          SetSpan(RowOf(box->yMax - 1), rel, rel + 1, width);
        } else if (v <= box->yMin) {
          SetSpan(RowOf(box->yMin), rel, rel + 1, width);
        } else if (!GetPixel(RowOf(v - 1), rel) && !GetPixel(RowOf(v), rel)) {
          SetSpan(RowOf(v - 1), rel, rel + 1, width);
        }
      }
    }
  }
  return 0;
}

int32_t ScanCurvePieces(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return ContourWalker::Pieces({x0, y0}, {x1, y1}, {x2, y2});
}
