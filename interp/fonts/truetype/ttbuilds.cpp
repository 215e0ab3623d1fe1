// The TrueType engine's outline build, the metrics override and the engine table.
#include <cstring>

#include "interp/fonts/truetype/outlinedelivery.h"
#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/ttengine.h"
#include "interp/fonts/truetype/ttenginestate.h"

namespace {

constexpr int32_t kFitFlag = 1;

// The font's values where the caller supplies none (ApplyGlyphMetrics).
void ApplyGlyphMetrics(TrueTypeInstance* t, TrueTypeGlyphResult* r, const ScalerOutput& o) {
  FixedPoint fontAdvance = o.advance, fontSideBearing = o.sideBearing;
  switch (r->metricsKind) {
    case 0:
      r->deviceAdvance = FixedPoint{o.deviceAdvance.x, -o.deviceAdvance.y};
      r->deviceSideBearing = FixedPoint{o.deviceSideBearing.x, -o.deviceSideBearing.y};
      r->advance = fontAdvance;
      r->sideBearing = fontSideBearing;
      r->originShift = o.originShift;
      return;
    case 2:
    case 4: {
      FixedPoint sb{r->sideBearing.x, r->metricsKind == 4 ? r->sideBearing.y : fontSideBearing.y};
      FixedPoint device;
      TransformTrueTypePoint(t, sb.x, sb.y, &device);
      r->originShift = FixedPoint{o.originShift.x + device.x - o.deviceSideBearing.x,
                                  o.originShift.y + device.y + o.deviceSideBearing.y};
      r->deviceSideBearing = device;
      r->sideBearing = sb;
      [[fallthrough]];
    }
    case 1: {
      FixedPoint adv{r->advance.x, r->metricsKind == 4 ? r->advance.y : fontAdvance.y};
      TransformTrueTypePoint(t, adv.x, adv.y, &r->deviceAdvance);
      r->advance = adv;
      if (r->metricsKind == 1) {
        r->deviceSideBearing = FixedPoint{o.deviceSideBearing.x, -o.deviceSideBearing.y};
        r->sideBearing = fontSideBearing;
        r->originShift = o.originShift;
      }
      return;
    }
    default:
      r->advance = fontAdvance;
      r->sideBearing = fontSideBearing;
  }
}

// Forwards to the caller's sink and gathers the box of every point passed.
struct BoxSink {
  const OutlineSink* sink;
  void* client;
  Fixed* box;
  void Take(const FixedPoint* p) {
    if (p->x < box[0]) box[0] = p->x;
    if (p->y < box[1]) box[1] = p->y;
    if (p->x > box[2]) box[2] = p->x;
    if (p->y > box[3]) box[3] = p->y;
  }
  static BoxSink* Of(void* c) { return static_cast<BoxSink*>(c); }
};

const OutlineSink kBoxSink = {
    [](void* c) {
      if (BoxSink::Of(c)->sink->begin) BoxSink::Of(c)->sink->begin(BoxSink::Of(c)->client);
    },
    [](const FixedPoint* p, void* c) {
      BoxSink* b = BoxSink::Of(c);
      b->Take(p);
      if (b->sink->moveTo) b->sink->moveTo(p, b->client);
    },
    [](const FixedPoint* p, void* c) {
      BoxSink* b = BoxSink::Of(c);
      b->Take(p);
      if (b->sink->lineTo) b->sink->lineTo(p, b->client);
    },
    [](const FixedPoint* from, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* to, void* c) {
      BoxSink* b = BoxSink::Of(c);
      b->Take(c1);
      b->Take(c2);
      b->Take(to);
      if (b->sink->curveTo) b->sink->curveTo(from, c1, c2, to, b->client);
    },
    [](void* c) {
      if (BoxSink::Of(c)->sink->closePath) BoxSink::Of(c)->sink->closePath(BoxSink::Of(c)->client);
    },
    nullptr,
};

}  // namespace

int32_t BuildTrueTypeOutline(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result,
                             const OutlineSink* sink, int32_t flags, void* client) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  auto* r = static_cast<TrueTypeGlyphResult*>(result);
  if (!t || !r || !sink) return kEngineBadArgument;
  int32_t code = PrepareTrueTypeGlyph(t, callbacks, static_cast<const TrueTypeSelector*>(glyph), r, client);
  if (code != 0) return code;
  EngineGlobals& g = TrueTypeGlobals();
  g.input.postGlyph = nullptr;
  g.input.glyphTrace = nullptr;
  bool fit = (flags & kFitFlag) && !t->fitRefused;
  code = fit ? FitScalerGlyph(&g.input, &g.output) : LoadScalerGlyph(&g.input, &g.output);
  if (code != 0) return code == kScalerDataUnavailable ? kEngineNoMemory : kEngineAccentFailed;
  code = SizeScalerBitmap(&g.input, &g.output);
  if (code != 0) return code == 287 ? kEngineAccentFailed : kEngineFault;
  ApplyGlyphMetrics(t, r, g.output);
  const int32_t* b = g.output.bounds;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
    for (Fixed& v : r->box) v = 0;
    return 0;
  }
  r->box[0] = r->box[1] = 0x7FFFFFFF;
  r->box[2] = r->box[3] = static_cast<Fixed>(0x80000000u);
  const ScalerOutline& o = g.output.outline;
  DeliveredOutline d{o.x, o.y, o.onCurve, o.starts, o.ends, o.contours};
  BoxSink adapter{sink, client, r->box};
  DeliverTrueTypeOutline(d, r->originShift, &kBoxSink, &adapter);
  return 0;
}

int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig* config, int32_t) {
  if (!table || !config) return kEngineBadArgument;
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  table->createInstance = CreateTrueTypeInstance;
  table->destroyInstance = DestroyTrueTypeInstance;
  table->buildOutline = BuildTrueTypeOutline;
  table->buildMetrics = GetTrueTypeMetrics;
  table->getEngineLimits = GetTrueTypeLimits;
  table->transformGlyphPoint = TransformTrueTypePoint;
  table->releasePermanentMemory = ReleaseTrueTypeEngine;
  table->takeStatus = TakeTrueTypeStatus;
  table->waitStatus = WaitTrueTypeStatus;
  table->checkStatus = CheckTrueTypeStatus;
  table->waitCheck = WaitTrueTypeCheck;
  table->resetInstance = ResetTrueTypeInstance;
  table->queryFeature = QueryTrueTypeFeature;
  table->version = kTrueTypeEngineVersion;
  return StartTrueTypeEngine(config);
}
