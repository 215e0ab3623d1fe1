// Thin strokes: every segment a one-pixel hairline of the sink, without joins or caps.
#include "interp/paths/strokestate.h"

// Draws a stroke as bare hairlines handed to the sink, tracking the current point in the state's
// segment memory; closing reuses the line step.
void HairlineLineTo(uint32_t x, uint32_t y, void* user) {
  auto* s = static_cast<StrokerState*>(user);
  const Fixed fx = static_cast<Fixed>(x), fy = static_cast<Fixed>(y);
  AddHairline(s->fx.cur.x, s->fx.cur.y, fx - s->fx.cur.x, fy - s->fx.cur.y, s->sink);
  s->firstPending = 0;
  s->fx.cur = FixedPoint{fx, fy};
}

void HairlineClosePath(void* user) {
  auto* s = static_cast<StrokerState*>(user);
  // HairlineLineTo clears firstPending, so a subpath without a segment closes without drawing.
  if (s->firstPending) return;
  HairlineLineTo(static_cast<uint32_t>(s->fx.start.x), static_cast<uint32_t>(s->fx.start.y), user);
}

void HairlineTrapezoid(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed f, FillSink* sink) {
  const Fixed w = c == d ? e : d;
  AddHairline(c, a, w - c, b - a, sink);
}
