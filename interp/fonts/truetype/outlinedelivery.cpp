// Outline delivery of the TrueType engine.
#include "interp/fonts/truetype/outlinedelivery.h"

namespace {

// 16.16 to 26.6 with rounding.
int32_t To26Dot6(Fixed v) { return (v + 512) >> 10; }

struct Emitter {
  const OutlineSink* sink;
  void* client;
  int32_t cx, cy;  // the corner
  FixedPoint current;

  FixedPoint At(int32_t x, int32_t y) const { return FixedPoint{(x - cx) * 1024, (cy - y) * 1024}; }
  void Move(int32_t x, int32_t y) {
    current = At(x, y);
    if (sink->moveTo) sink->moveTo(&current, client);
  }
  void Line(int32_t x, int32_t y) {
    current = At(x, y);
    if (sink->lineTo) sink->lineTo(&current, client);
  }
  void Curve(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    FixedPoint from = current, c1 = At(x1, y1), c2 = At(x2, y2), to = At(x3, y3);
    current = to;
    if (sink->curveTo) sink->curveTo(&from, &c1, &c2, &to, client);
  }
};

void Reverse(DeliveredOutline& o, int32_t first, int32_t last) {
  for (int32_t i = first, j = last; i < j; ++i, --j) {
    int32_t t = o.x[i];
    o.x[i] = o.x[j];
    o.x[j] = t;
    t = o.y[i];
    o.y[i] = o.y[j];
    o.y[j] = t;
    uint8_t f = o.onCurve[i];
    o.onCurve[i] = o.onCurve[j];
    o.onCurve[j] = f;
  }
}

void DeliverContour(const DeliveredOutline& o, int32_t first, int32_t last, Emitter& e) {
  auto next = [&](int32_t i) { return i == last ? first : i + 1; };
  auto prev = [&](int32_t i) { return i == first ? last : i - 1; };
  auto on = [&](int32_t i) { return o.onCurve[i] != 0; };
  // The point after an off-curve point P: a curve to B or to the midpoint.
  // Answers whether B, on the curve, was taken as the curve's end.
  auto curve = [&](int32_t p) {
    int32_t a = prev(p), b = next(p);
    int32_t px = o.x[p], py = o.y[p];
    int32_t x1, y1;
    if (on(a)) {
      x1 = (2 * px + o.x[a]) / 3;
      y1 = (2 * py + o.y[a]) / 3;
    } else {
      x1 = (5 * px + o.x[a]) / 6;
      y1 = (5 * py + o.y[a]) / 6;
    }
    if (on(b)) {
      e.Curve(x1, y1, (2 * px + o.x[b]) / 3, (2 * py + o.y[b]) / 3, o.x[b], o.y[b]);
      return true;
    }
    e.Curve(x1, y1, (5 * px + o.x[b]) / 6, (5 * py + o.y[b]) / 6, (px + o.x[b]) >> 1, (py + o.y[b]) >> 1);
    return false;
  };
  bool secondStart = false;
  int32_t i = first + 1;  // the first point delivered after the start
  if (on(first)) {
    e.Move(o.x[first], o.y[first]);
  } else if (on(first + 1)) {
    secondStart = true;
    e.Move(o.x[first + 1], o.y[first + 1]);
    i = first + 2;
  } else {
    e.Move((o.x[first] + o.x[first + 1]) >> 1, (o.y[first] + o.y[first + 1]) >> 1);
  }
  while (i <= last) {
    if (on(i)) {
      e.Line(o.x[i], o.y[i]);
      ++i;
    } else {
      bool ended = curve(i);
      i += ended && i != last ? 2 : 1;  // an on-curve end is not delivered again
    }
  }
  // Last the first point, which closes the contour (a zero-length lineto
  // after a curve that ended on it), then the second when it was the start.
  if (on(first))
    e.Line(o.x[first], o.y[first]);
  else
    curve(first);
  if (secondStart) e.Line(o.x[first + 1], o.y[first + 1]);
  if (e.sink->closePath) e.sink->closePath(e.client);
}

}  // namespace

void OutlineCorner(const DeliveredOutline& o, FixedPoint originShift, int32_t corner[2]) {
  int32_t minX = 0x7FFFFFFF, maxY = static_cast<int32_t>(0x80000000u);
  bool any = false;
  // Every contour's points, as in the pixel box the origin shift comes from,
  // also those of contours too short to be delivered.
  for (int32_t c = 0; c < o.contours; ++c) {
    for (int32_t i = o.starts[c]; i <= o.ends[c]; ++i) {
      any = true;
      if (o.x[i] < minX) minX = o.x[i];
      if (o.y[i] > maxY) maxY = o.y[i];
    }
  }
  if (!any) minX = maxY = 0;
  corner[0] = minX - To26Dot6(originShift.x);
  corner[1] = maxY - To26Dot6(originShift.y);
}

void DeliverTrueTypeOutline(DeliveredOutline& o, FixedPoint originShift, const OutlineSink* sink, void* client) {
  int32_t corner[2];
  OutlineCorner(o, originShift, corner);
  for (int32_t c = 0; c < o.contours; ++c) Reverse(o, o.starts[c], o.ends[c]);
  if (sink->begin) sink->begin(client);
  Emitter e{sink, client, corner[0], corner[1], {0, 0}};
  for (int32_t c = 0; c < o.contours; ++c) {
    if (o.ends[c] - o.starts[c] + 1 < 3) continue;
    DeliverContour(o, o.starts[c], o.ends[c], e);
  }
}
