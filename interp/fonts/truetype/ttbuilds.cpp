// The TrueType engine's outline build, the metrics override and the engine table.
#include <cstring>

#include "interp/fonts/truetype/outlinedelivery.h"
#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/scalerkey.h"
#include "interp/fonts/truetype/ttengine.h"
#include "interp/fonts/truetype/ttenginestate.h"

namespace {

// Turns one selected glyph into an outline sent to a sink or a bitmap in the caller's record, each
// with metrics and a box. Both builds work on the shared TrueTypeGlobals() state:
// PrepareTrueTypeGlyph, then a fitted or plain load, then SizeScalerBitmap, after which all-zero
// bounds mark an empty glyph. The outline build then sends the points through an adapter that
// gathers the box; the bitmap build lends the scaler work areas, scans, and copies the rows out.
// ApplyGlyphMetrics must run before the origin shift is used, since it may derive the shift from
// the caller's side bearing.
constexpr int32_t kFitFlag = 1;

// The font's values where the caller supplies none (ApplyGlyphMetrics).
void ApplyGlyphMetrics(TrueTypeInstance* t, TrueTypeGlyphResult* r, const ScalerOutput& o) {
  FixedPoint fontAdvance = o.advance, fontSideBearing = o.sideBearing;
  // Kind 0 takes everything from the font, 1 keeps the caller's x advance, 2 also the caller's x
  // side bearing, and 4 the caller's x and y of both. A y that the caller does not supply comes
  // from the font.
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
      // Moves the origin by the caller's device bearing less the font's own. The record holds the
      // font's y negated, so subtracting it turns into the plus sign.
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
      // Kinds 2 and 4 fall through to here with side bearing and origin shift already set; only
      // kind 1 still takes them from the font.
      if (r->metricsKind == 1) {
        r->deviceSideBearing = FixedPoint{o.deviceSideBearing.x, -o.deviceSideBearing.y};
        r->sideBearing = fontSideBearing;
        r->originShift = o.originShift;
      }
      return;
    }
    default:
      // Any other kind leaves the device values and the origin shift in the record as they were.
      r->advance = fontAdvance;
      r->sideBearing = fontSideBearing;
  }
}

// Forwards to the caller's sink and gathers the box of every point passed.
struct BoxSink {
  const OutlineSink* sink;
  void* client;
  Fixed* box;
  // The box must start inverted, with the lows at the maximum and the highs at the minimum, so
  // that the first point sets all four sides.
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
      // A callback the caller left null is skipped, and the caller's own client is passed on in
      // place of the adapter.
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
      // The control points count as well, so the box can be larger than the curve itself.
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

// Loads the glyph with grid fitting; a glyph program that fails leaves the
// glyph unhinted, as the outline stands before any instruction, rather than
// losing it. The result record says so.
int32_t FitOrLoadGlyph(EngineGlobals& g, TrueTypeGlyphResult* r) {
  int32_t code = FitScalerGlyph(&g.input, &g.output);
  // Only kScalerPanic leads to the second load. Other codes go back unchanged, so the builds can
  // still tell kScalerDataUnavailable apart.
  if (code != kScalerPanic) return code;
  code = LoadScalerGlyph(&g.input, &g.output);
  if (code == 0) r->unhinted = 1;
  return code;
}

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
  // PrepareTrueTypeGlyph may have just renewed fitRefused, so it is read only after that call.
  bool fit = (flags & kFitFlag) && !t->fitRefused;
  // FitOrLoadGlyph only ever sets this to 1, so a reused record would otherwise keep the mark of
  // an earlier glyph.
  r->unhinted = 0;
  code = fit ? FitOrLoadGlyph(g, r) : LoadScalerGlyph(&g.input, &g.output);
  if (code != 0) return code == kScalerDataUnavailable ? kEngineNoMemory : kEngineAccentFailed;
  code = SizeScalerBitmap(&g.input, &g.output);
  if (code != 0) return code == 287 ? kEngineAccentFailed : kEngineFault;
  ApplyGlyphMetrics(t, r, g.output);
  const int32_t* b = g.output.bounds;
  // An empty glyph returns before delivery: the sink gets no call at all, but the metrics are
  // already filled in.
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

namespace {

// A work area of the result's buffers at least bytes long.
void* WorkArea(FontProgramCallbacks* callbacks, TrueTypeBuffer* b, uint32_t bytes) {
  // Null stands for failure as well as for zero bytes, so the caller has to check the size it
  // asked for too.
  if (bytes == 0) return nullptr;
  // The callback is given the missing bytes, not the total: a buffer of 100 that needs 160 asks
  // for 60. The size is checked again afterwards because a success code alone does not show that
  // the buffer is large enough.
  if (b->size < bytes &&
      (!callbacks->growBuffer || !callbacks->growBuffer(b, bytes - b->size, 0) || b->size < bytes))
    return nullptr;
  return b->data;
}

// Rounds to a whole 16.16 number with halves going up: 1.5 becomes 2.0 and -1.5 becomes -1.0. The
// sum is made in 64 bits so that adding the half cannot overflow.
Fixed RoundFixed(Fixed v) { return static_cast<Fixed>((static_cast<int64_t>(v) + 0x8000) & ~int64_t{0xFFFF}); }

}  // namespace

int32_t BuildTrueTypeBitmap(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* bitmap,
                            void* client) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  auto* r = static_cast<TrueTypeGlyphResult*>(result);
  auto* out = static_cast<TrueTypeBitmap*>(bitmap);
  if (!t || !r || !out) return kEngineBadArgument;
  int32_t code = PrepareTrueTypeGlyph(t, callbacks, static_cast<const TrueTypeSelector*>(glyph), r, client);
  if (code != 0) return code;
  EngineGlobals& g = TrueTypeGlobals();
  g.input.postGlyph = nullptr;
  g.input.glyphTrace = nullptr;
  r->unhinted = 0;
  code = t->fitRefused ? LoadScalerGlyph(&g.input, &g.output) : FitOrLoadGlyph(g, r);
  if (code != 0) return code == kScalerDataUnavailable ? kEngineNoMemory : kEngineAccentFailed;
  code = SizeScalerBitmap(&g.input, &g.output);
  if (code != 0) return code == 287 ? kEngineAccentFailed : kEngineFault;
  const int32_t* b = g.output.bounds;
  // Only width and height are cleared in the bitmap record. Its data, capacity, row bytes and
  // origin keep their former values.
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
    ApplyGlyphMetrics(t, r, g.output);
    for (Fixed& v : r->box) v = 0;
    out->width = out->height = 0;
    return 0;
  }
  void* areas[3];
  const uint32_t sizes[3] = {g.output.bitmapSize, g.output.crossingsSize, g.output.dropoutCrossingsSize};
  for (int32_t i = 0; i < 3; ++i) {
    // Buffer 0 already holds the glyph work area from PrepareTrueTypeGlyph, so these areas use 1
    // to 3 and the result must bring four buffers.
    areas[i] = WorkArea(callbacks, &r->buffers[1 + i], sizes[i]);
    if (sizes[i] > 0 && !areas[i]) return kEngineNoMemory;
  }
  g.input.memory[kMemBitmap] = areas[0];
  g.input.memory[kMemCrossings] = areas[1];
  g.input.memory[kMemDropoutCrossings] = areas[2];
  g.input.bandFirstRow = 0;
  g.input.bandEndRow = 0;  // the whole box
  code = ScanScalerGlyph(&g.input, &g.output);
  if (code != 0) return code == 297 || code == 298 ? kEngineBadArgument : kEngineFault;
  ApplyGlyphMetrics(t, r, g.output);
  // The bounds hold the vertical pair at 0 and 2 and the horizontal pair at 1 and 3.
  int32_t width = b[3] - b[1], height = b[2] - b[0];
  // The box is placed by the rounded origin shift, with y growing downwards. A glyph 8 pixels high
  // with a shift of 8.0 gets its top at -8.0, its bottom at 0 and originY 8.
  Fixed left = RoundFixed(r->originShift.x), top = -RoundFixed(r->originShift.y);
  r->box[0] = left;
  r->box[1] = top;
  r->box[2] = left + width * 65536;
  r->box[3] = top + height * 65536;
  out->rowBytes = g.output.rowBytes;
  out->height = height;
  out->width = width;
  out->originX = -(left >> 16);
  out->originY = -(top >> 16);
  // A width of 32 is reported as 33 and the right edge grows by 1/65536, while the row bytes stay
  // those of the scaler.
  if (width > 0 && width % 32 == 0) {
    out->width = width + 1;  // the rows carry a spare bit
    r->box[2] += 1;
  }
  // The product is made in 64 bits so that the limit is tested before the size is narrowed for the
  // resize callback.
  uint64_t bytes = static_cast<uint64_t>(g.output.rowBytes) * static_cast<uint32_t>(height);
  if (bytes > 0x7FFFFFFF) return kEngineBitmapGrowFailed;
  if (out->capacity < bytes) {
    void* grown = callbacks->resize ? callbacks->resize(out->data, static_cast<uint32_t>(bytes), client) : nullptr;
    // The data pointer and capacity change only after a successful resize, so on failure the
    // record still describes the caller's old buffer.
    if (!grown) return kEngineBitmapGrowFailed;
    out->data = static_cast<uint8_t*>(grown);
    out->capacity = static_cast<uint32_t>(bytes);
  }
  std::memcpy(out->data, g.output.bitmap, static_cast<size_t>(bytes));
  return 0;
}

int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig* config, int32_t) {
  if (!table || !config) return kEngineBadArgument;
  // Entries not assigned below stay null. The table is filled before the engine starts, so it is
  // filled even when the start fails, and the returned code has to be checked.
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  table->createInstance = CreateTrueTypeInstance;
  table->destroyInstance = DestroyTrueTypeInstance;
  table->buildBitmapInto = BuildTrueTypeBitmap;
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
