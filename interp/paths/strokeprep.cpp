// The stroker's working record, its start-up, and the preparation every stroke runs first: pen, culling, the sink's consent, dash phase and the straight-segment shortcut.
#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/memory/heaps.h"
#include "interp/paths/strokestate.h"

namespace {

// Strokes share this one record, so its caches last from one stroke to the next until
// ClearStrokerStates.
StrokerState g_state;
float g_deviceDashes[kMaxDashElements];

}  // namespace

StrokerState* Stroker() { return &g_state; }
float* DeviceDashLengths() { return g_deviceDashes; }

// Zeroing the record also clears setUp, so the next PrepareStroke runs InitStroker again. The two
// array pointers are saved and put back because SetUpStrokerState allocates only when dotCache is
// null.
void ClearStrokerStates() {
  // The entry arrays are kept; what they held went with the memory.
  DotCacheEntry* cache = g_state.dotCache;
  PointItem* dots = g_state.dotsBegin;
  std::memset(&g_state, 0, sizeof g_state);
  if (cache) std::memset(cache, 0, sizeof(DotCacheEntry) * kDotCacheEntries);
  g_state.dotCache = cache;
  g_state.dotsBegin = g_state.dotsEnd = dots;
  std::memset(g_deviceDashes, 0, sizeof g_deviceDashes);
}

void SetUpStrokerState(StrokerState* s) {
  s->eps = 1.0f / 1024.0f;
  s->lastMiterLimit = 0.0f;
  if (!s->dotCache) {
    s->dotCache = new DotCacheEntry[kDotCacheEntries]();
    s->dotsBegin = new PointItem[kPlacedDots]();
  }
  s->dotsEnd = s->dotsBegin;
  s->dotsLimit = s->dotsBegin + kPlacedDots;
  s->dotLimit = kDotCacheLimit;
  s->setUp = 1;
  s->joinRadius = -1.0f;
  s->dotPhaseKey = -1.0f;
}

void InitStroker() {
  InitFixedStrokerConstants();
  SetUpStrokerState(&g_state);
}

void FlushSinkWork(FillSink* sink) {
  if (sink && sink->buffer && sink->buffer->count > 0) sink->procs->flush(sink);
}

// Returns 1 when nothing is left to walk: the grown box misses the clip box, the sink refuses it,
// or the shortcut drew the line, which tookShortcut records. Otherwise it returns the box's
// relation to the clip box, or 0 without one. The record's params, sink, clipBox and
// strokepathMode are read here, so they must be set first.
int32_t PrepareStroke(int32_t single, Fixed x0, Fixed y0, Fixed x1, Fixed y1, DotProvider* provider,
                      const float box[4], float* clipCopy, StrokerState* s) {
  if (!s->setUp) InitStroker();
  const StrokeParams* p = s->params;
  s->penMatrix = p->matrix;
  s->stuck = 0;
  s->tookShortcut = 0;
  s->dashed = p->dashCount != 0;
  const bool noDeviceWidening = (p->flags & (kStrokeDevicePixelsMask | kStrokeGridMode)) == 0 &&
                                p->deviceWideningX == 0 && p->deviceWideningY == 0;
  s->thin = noDeviceWidening && p->lineWidth == 0.0f;
  if (!s->thin) {
    SetUpPen(s);
    // Adjustment can round a positive width away: 1.4 gives 1 - 1 = 0, and the line is drawn as a
    // hairline.
    s->thin = noDeviceWidening && s->halfWidth == 0.0f;
  }
  s->strokeAdjust = !s->thin && (p->flags & kStrokeAdjust) != 0;
  float gx, gy;
  if (s->thin) {
    s->transformed = 0;
    s->halfWidth = 0.0f;
    gx = gy = 0.001f;
  } else {
    s->devWideningF = p->deviceWidening >> 1;
    s->devWidening = static_cast<float>(s->devWideningF) / 65536.0f;
    s->penVecHalf = 0.0f;
    s->penVecX = s->penVecY = 0.0f;
    if (p->deviceWideningX > 0 || p->deviceWideningY > 0) {
      // Kept as a unit vector and half its length, so that offsets can add its projection on the
      // normal: a widening of (3, 4) gives (0.6, 0.8) and 2.5.
      FloatPoint v{static_cast<float>(p->deviceWideningX), static_cast<float>(p->deviceWideningY)};
      if (s->transformed) DTransformPoint(v.x, v.y, &s->inverse, &v);
      float len = VectorLength(v.x, v.y);
      if (len > 0.0f) {
        v.x /= len;
        v.y /= len;
      }
      s->penVecX = v.x;
      s->penVecY = v.y;
      s->penVecHalf = len * 0.5f;
    }
    s->penVecXF = FloatToFixed(s->penVecX);
    s->penVecYF = FloatToFixed(s->penVecY);
    s->penVecHalfF = FloatToFixed(s->penVecHalf);
    if (!s->strokepathMode && (JoinOf(s) == kJoinRound || CapOf(s) == kCapRound) && s->halfWidth != 0.0f) {
      SetUpDotPhases(provider, s);
    }
    s->joinFlatStale = 1;
    if (p->miterLimit != s->lastMiterLimit) {
      s->lastMiterLimit = p->miterLimit;
      s->invMiterLimit = 1.0f / p->miterLimit;
    }
    // The miter limit grows the box whatever the join.
    if (s->transformed) {
      FloatPoint ix, iy;
      DTransformPoint(1.0f, 0.0f, &s->inverse, &ix);
      DTransformPoint(0.0f, 1.0f, &s->inverse, &iy);
      // One device pixel measures |ix| user units, so the division turns the reach into pixels.
      // Under [3 0 0 2], a half width of 1.3 and a limit of 10 give gx = 39 and gy = 26.
      gx = p->miterLimit * s->halfWidth / VectorLength(ix.x, ix.y);
      gy = p->miterLimit * s->halfWidth / VectorLength(iy.x, iy.y);
    } else {
      gx = gy = p->miterLimit * s->halfWidth;
    }
    if (s->strokeAdjust) {
      gx += 1.0f;
      gy += 1.0f;
    }
  }
  float grown[4] = {box[0] - gx, box[1] - gy, box[2] + gx, box[3] + gy};
  int32_t relation = 0;
  if (s->clipBox) {
    relation = CompareRealBoxesMargin(grown, s->clipBox);
    if (relation == 1) return 1;
  }
  // The difference of two coordinates within 16000 of zero stays below 32768, the limit of 16.16.
  s->fitsFixed = grown[0] > -16000.0f && grown[1] > -16000.0f && grown[2] < 16000.0f && grown[3] < 16000.0f;
  if (s->sink && s->sink->procs->testClipBox) {
    const int32_t small = !s->noDeviceDots && s->fitsFixed && gx < 50.0f && gy < 50.0f;
    const int32_t inside = s->clipBox ? relation : 1;
    if (s->sink->procs->testClipBox(grown, s->sink, small, inside) == 0) return 1;
  }
  if (s->dashed) SetDashPhase(s);
  s->insideCurve = 0;
  s->realVertex = 1;
  s->emit = s->thin ? HairlineTrapezoid : AddTrapezoid;
  // FixedOffsetLength starts from this value, so it is taken after the pen set-up and the thin
  // case have settled halfWidth.
  s->halfWidthF = FloatToFixed(s->halfWidth);
  if ((s->dashed || !s->thin) && single && !s->transformed && CapOf(s) == kCapButt && !s->strokepathMode &&
      s->fitsFixed) {
    if (StrokeStraightSegment(x0, y0, x1, y1, s->sink, s)) {
      s->tookShortcut = 1;
      return 1;
    }
  }
  if (clipCopy) {
    // Strokes that were culled, refused or already drawn return earlier and leave the caller's box
    // as it was.
    clipCopy[0] -= gx;
    clipCopy[1] -= gy;
    clipCopy[2] += gx;
    clipCopy[3] += gy;
  }
  return relation;
}
