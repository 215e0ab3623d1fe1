// Round dots of caps and joins: the four sub-pixel phases, the device dots and cached regions moved by whole pixels, the exact fill, and circles in strokepath mode.
#include <algorithm>
#include <cmath>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/paths/appending.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/segments.h"
#include "interp/paths/strokestate.h"

namespace {

// Handle length over radius for a cubic curve that stands in for a quarter circle.
constexpr float kCircleFactor = 0.552f;

// The offsets of the circle's 13 points around its centre, before the pen.
void CircleOffsets(float r, FloatPoint out[13]) {
  const float k = r * kCircleFactor;
  out[0] = FloatPoint{r, 0.0f};
  // Two control points and the end of the first quarter. Turning them by 90 degrees gives the next
  // quarter: for r = 1, (1, 0.552) becomes (-0.552, 1). After four quarters the last point is the
  // first one again.
  FloatPoint q[3] = {{r, k}, {k, r}, {0.0f, r}};
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int i = 0; i < 3; ++i) out[1 + quarter * 3 + i] = q[i];
    for (auto& p : q) p = FloatPoint{-p.y, p.x};
  }
}

// Also fine for a cursor that never received a list, as freeing null is allowed. The cursor keeps
// its old pointer, so it must not be used afterwards.
void FreeCursorList(SegmentCursor* c) { FreeSegmentList(ListOf(c)); }

// A closed circle subpath of 13 fixed points into the cursor.
void AppendFixedCircle(const FixedPoint pts[13], Fixed dx, Fixed dy, SegmentCursor* c) {
  AppendMoveToFixed(pts[0].x + dx, pts[0].y + dy, c);
  for (int i = 1; i < 13; i += 3) {
    AppendCurveToFixed(pts[i].x + dx, pts[i].y + dy, pts[i + 1].x + dx, pts[i + 1].y + dy, pts[i + 2].x + dx,
                       pts[i + 2].y + dy, c);
  }
  AppendClosePath(c);
}

void AppendRealCircle(const FloatPoint pts[13], SegmentCursor* c) {
  AppendMoveTo(pts[0].x, pts[0].y, c);
  for (int i = 1; i < 13; i += 3) {
    AppendCurveTo(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y, c);
  }
  AppendClosePath(c);
}

// The region of a circle path, as trapezoids (what a sink is handed of a
// cached region); null when it could not be made.
RegionList* CircleRegion(const FixedPoint pts[13], Fixed dx, Fixed dy, const StrokerState* s) {
  SegmentCursor c{};
  RegionList* region = nullptr;
  HandlerFrame f;
  // An error in here is not passed on. The region stays null, the path is freed either way, and
  // the caller turns to another method.
  RunProtected(f, [&] {
    AppendFixedCircle(pts, dx, dy, &c);
    region = BuildPathRegion(ListOf(&c), s->flatness, 0, nullptr, 1, 1, 0);
  });
  FreeCursorList(&c);
  return region;
}

// Queues one device dot at a whole-pixel position; the phase's dot must already exist. A position
// beyond 16000 answers 0 and the caller uses another method.
int32_t PlaceCachedDot(int32_t phase, float x, float y, StrokerState* s) {
  if (std::fabs(x) > 16000.0f || std::fabs(y) > 16000.0f) return 0;
  DotCacheEntry& e = s->dotCache[phase];
  // A full queue is handed over at once, after the sink's waiting work so that the order of
  // painting holds, and then filled again from its start.
  if (s->dotsEnd == s->dotsLimit) {
    FlushSinkWork(s->sink);
    s->sink->procs->points(s->dotsBegin, kPlacedDots, s->dotBox[0], s->dotBox[1], s->dotBox[2], s->dotBox[3],
                           s->sink);
    s->dotsEnd = s->dotsBegin;
  }
  // The box starts inside out, so the first dot sets all four sides.
  if (s->dotsEnd == s->dotsBegin) {
    s->dotBox[0] = s->dotBox[1] = 16000;
    s->dotBox[2] = s->dotBox[3] = -16000;
  }
  PointItem* item = s->dotsEnd++;
  // The offset leads from the centre pixel to the dot's corner. A dot 5 wide has an offset of -2
  // pixels, so x = 10 is placed at 8.
  item->x = (FloatToFixed(x) + e.offsets[0]) >> 16;
  item->y = (FloatToFixed(y) + e.offsets[1]) >> 16;
  item->data = e.dot->handle;
  auto grow = [&](int32_t px, int32_t py) {
    if (px < s->dotBox[0]) s->dotBox[0] = px;
    if (py < s->dotBox[1]) s->dotBox[1] = py;
    if (px > s->dotBox[2]) s->dotBox[2] = px;
    if (py > s->dotBox[3]) s->dotBox[3] = py;
  };
  grow(item->x, item->y);
  grow(item->x + e.dot->width, item->y + e.dot->height);
  return 1;
}

// Makes the phase's region around the origin and charges its size to the cache's limit. One
// failure sets a flag that stops further attempts until SetUpDotPhases meets a different pen.
int32_t BuildDotRegion(int32_t phase, StrokerState* s) {
  if (s->dotCacheFailed) return 0;
  FixedPoint pts[13];
  FixedCirclePoints(0.0f, 0.0f, phase, pts, s);
  RegionList* region = CircleRegion(pts, 0, 0, s);
  if (region) {
    const int32_t size = RegionByteSize(region);
    if (s->dotBytes + size <= s->dotLimit) {
      DotCacheEntry& e = s->dotCache[phase];
      e.region = region;
      // The place where the region now lies; MoveCachedRegion measures its shift from here.
      e.x = e.y = 0.0f;
      s->dotBytes += size;
      return 1;
    }
    FreeRegionList(region);
  }
  s->dotCacheFailed = 1;
  return 0;
}

// The one cached region is moved in place, not copied. Last used at (10, 4) and now wanted at (25,
// 4), it shifts by 15 and 0. The stored place changes only when the move succeeded.
int32_t MoveCachedRegion(float x, float y, int32_t phase, StrokerState* s) {
  DotCacheEntry& e = s->dotCache[phase];
  if (!OffsetRegionList(e.region, static_cast<int32_t>(x - e.x), static_cast<int32_t>(y - e.y))) return 0;
  e.x = x;
  e.y = y;
  return 1;
}

// Builds the phase's device dot and places it; 1 when placed.
int32_t BuildDeviceDot(int32_t phase, float x, float y, StrokerState* s) {
  DotProvider* provider = s->provider;
  DotCacheEntry& e = s->dotCache[phase];
  FixedPoint pts[13];
  FixedCirclePoints(0.0f, 0.0f, phase, pts, s);
  Fixed minX = pts[0].x, minY = pts[0].y, maxX = pts[0].x, maxY = pts[0].y;
  for (const FixedPoint& p : pts) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  const int32_t left = minX >> 16, top = minY >> 16;
  // The left side rounds down and the right side up. From -2.3 to 2.3 this gives left -3 and width
  // 6; with the half-pixel phase, -1.8 to 2.8 gives left -2 and width 5. Half the width, rounded
  // down, leads back to the left side in both.
  const int32_t width = ((maxX + 0xFFFF) >> 16) - left, height = ((maxY + 0xFFFF) >> 16) - top;
  e.offsets[0] = -((width / 2) * 65536);
  e.offsets[1] = -((height / 2) * 65536);
  const int32_t size = provider->size(width, height, provider);
  // The shift brings the circle's box to pixel 0, 0 of the dot.
  RegionList* region = CircleRegion(pts, -left * kFixedOne, -top * kFixedOne, s);
  if (!region) return 0;
  DeviceDot* dot = nullptr;
  // The limit is tested first, so nothing is allocated for a dot that would exceed it.
  if (s->dotBytes + size > s->dotLimit || !provider->allocate(&dot, e.offsets, width, height, provider)) {
    FreeRegionList(region);
    return 0;
  }
  provider->render(region, provider);
  FreeRegionList(region);
  provider->finish(provider);
  // The flag is read after finish. A dot that is not usable goes back, and the provider is dropped
  // so that the following dots do not try it again.
  if (!(dot->flags & kDeviceDotUsable)) {
    provider->release(dot, 0);
    s->provider = nullptr;
    return 0;
  }
  e.dot = dot;
  s->dotBytes += size;
  return PlaceCachedDot(phase, x, y, s);
}

// In strokepath mode the circle joins the output path at its exact place, without phases or
// rounding to pixels.
void DotToPath(float x, float y, StrokerState* s) {
  FloatPoint pts[13];
  CircleOffsets(s->halfWidth, pts);
  for (FloatPoint& p : pts) {
    if (s->transformed) DTransformPoint(p.x, p.y, &s->penMatrix, &p);
    p.x += x;
    p.y += y;
  }
  AppendRealCircle(pts, s->output);
}

}  // namespace

// Bit 0 of the phase moves the centre half a pixel in x, bit 1 in y; any other phase is fatal. The
// pen matrix acts on the offsets alone, so the centre is taken in device space.
void FixedCirclePoints(float x, float y, int32_t phase, FixedPoint out[13], const StrokerState* s) {
  if (phase < 0 || phase > 3) FatalSystemError(kFatalDotPhase);
  if (phase & 1) x += 0.5f;
  if (phase & 2) y += 0.5f;
  FloatPoint offs[13];
  CircleOffsets(s->halfWidth, offs);
  for (int i = 0; i < 13; ++i) {
    FloatPoint p = offs[i];
    if (s->transformed) DTransformPoint(p.x, p.y, &s->penMatrix, &p);
    p.x += x;
    p.y += y;
    PointToFixed(&p, &out[i]);
  }
}

void EmptyDotCache(StrokerState* s) {
  if (!s->dotCache) return;
  for (int32_t i = 0; i < kDotCacheEntries; ++i) {
    DotCacheEntry& e = s->dotCache[i];
    if (e.region) FreeRegionList(e.region);
    if (e.dot && s->providerRelease) s->providerRelease(e.dot, 0);
    e.region = nullptr;
    e.dot = nullptr;
  }
}

// Readies the dot cache for a stroke. Cached dots survive as long as the provider, the half width
// and the pen matrix stay the same; a null provider leaves them in place but unused.
void SetUpDotPhases(DotProvider* provider, StrokerState* s) {
  if (provider && (provider->generation != s->providerGeneration || provider->release != s->providerRelease)) {
    // The cache must be emptied before providerRelease changes, since old dots go back through the
    // function stored with them.
    EmptyDotCache(s);
    s->providerGeneration = provider->generation;
    s->providerRelease = provider->release;
  }
  s->provider = provider;
  s->dotsEnd = s->dotsBegin;
  const Matrix& m = s->penMatrix;
  if (s->halfWidth == s->dotPhaseKey && m.a == s->dotKeyMatrix[0] && m.b == s->dotKeyMatrix[1] &&
      m.c == s->dotKeyMatrix[2] && m.d == s->dotKeyMatrix[3]) {
    return;
  }
  s->dotPhaseKey = s->halfWidth;
  s->dotKeyMatrix[0] = m.a;
  s->dotKeyMatrix[1] = m.b;
  s->dotKeyMatrix[2] = m.c;
  s->dotKeyMatrix[3] = m.d;
  s->dotCacheFailed = 0;
  s->dotBytes = 0;
  float rx, ry;
  if (s->cachedHalfWidth != 0.0f) {
    rx = ry = s->cachedHalfWidth;
  } else {
    // Half the width and height of the circle once the pen matrix has stretched it.
    rx = s->halfWidth * std::sqrt(m.a * m.a + m.c * m.c);
    ry = s->halfWidth * std::sqrt(m.b * m.b + m.d * m.d);
  }
  const float fx = rx - std::floor(rx), fy = ry - std::floor(ry);
  // The distances from a pixel edge at which the phase changes. A radius of 2.3 gives 0.3 and 0.7;
  // a whole radius gives 0 and 1, so each dot then takes the half-pixel phase.
  s->dotLowX = std::fmin(fx, 1.0f - fx);
  s->dotHighX = std::fmax(fx, 1.0f - fx);
  s->dotLowY = std::fmin(fy, 1.0f - fy);
  s->dotHighY = std::fmax(fy, 1.0f - fy);
  EmptyDotCache(s);
}

// Brings the centre to a whole or half pixel, then tries the device dot, the cached region and the
// exact fill in that order, each taking over when the one before fails. With limits 0.3 and 0.7, x
// = 10.4 becomes 10 with the half phase, and 10.8 becomes 11 without it.
void PlaceRoundDot(float x, float y, StrokerState* s) {
  if (s->halfWidth == 0.0f) return;
  if (s->strokeAdjust) {
    FloatPoint n;
    if (NudgeRealPoint(x, y, 1.0f, 0.0f, &n, s)) {
      x += n.x;
      y += n.y;
    }
    if (NudgeRealPoint(x, y, 0.0f, 1.0f, &n, s)) {
      x += n.x;
      y += n.y;
    }
  }
  if (s->strokepathMode) {
    DotToPath(x, y, s);
    return;
  }
  int32_t phase = 0;
  const float xi = std::floor(x), fx = x - xi;
  x = xi;
  if (fx >= s->dotLowX) {
    if (fx < s->dotHighX) {
      phase |= 1;
    } else {
      x = xi + 1.0f;
    }
  }
  const float yi = std::floor(y), fy = y - yi;
  y = yi;
  if (fy >= s->dotLowY) {
    if (fy < s->dotHighY) {
      phase |= 2;
    } else {
      y = yi + 1.0f;
    }
  }
  DotCacheEntry& e = s->dotCache[phase];
  if (!s->noDeviceDots && s->provider && !GridMode(s)) {
    if (e.dot) {
      if (PlaceCachedDot(phase, x, y, s)) return;
    } else if (BuildDeviceDot(phase, x, y, s)) {
      return;
    }
  }
  // A region is built only if the phase has none yet, and moved before it is handed to the sink.
  if ((e.region || BuildDotRegion(phase, s)) && MoveCachedRegion(x, y, phase, s)) {
    AppendTrapezoidNodes(e.region, s->sink);
    return;
  }
  // The exact fill of the circle.
  FloatPoint pts[13];
  CircleOffsets(s->halfWidth, pts);
  // The centre includes the phase's half pixel, so this circle lies where the cached one would.
  // For a transformed pen it goes back to pen space, because each point is then sent through the
  // whole pen matrix.
  FloatPoint centre{x + ((phase & 1) ? 0.5f : 0.0f), y + ((phase & 2) ? 0.5f : 0.0f)};
  if (s->transformed) TransformPoint(centre.x, centre.y, &s->inverse, &centre);
  for (FloatPoint& p : pts) {
    if (s->transformed) {
      TransformPoint(centre.x + p.x, centre.y + p.y, &s->penMatrix, &p);
    } else {
      p.x += centre.x;
      p.y += centre.y;
    }
  }
  SegmentCursor c{};
  RunGuarded(
      [&] {
        AppendRealCircle(pts, &c);
        // Work already waiting in the sink goes out before the direct fill.
        FlushSinkWork(s->sink);
        FillSegmentList(ListOf(&c), s->flatness, 0, 0, s->sink, nullptr);
      },
      [&] { FreeCursorList(&c); });
  FreeCursorList(&c);
}

void PlaceFixedDot(Fixed x, Fixed y, StrokerState* s) { PlaceRoundDot(FixedToFloat(x), FixedToFloat(y), s); }
