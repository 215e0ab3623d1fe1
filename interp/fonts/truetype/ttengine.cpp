// The TrueType engine's instances, glyph preparation, metrics, limits, point transformation and status slots.
#include "interp/fonts/truetype/ttengine.h"

#include <cstring>
#include <initializer_list>

#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/ttenginestate.h"

namespace {


// Runs one shared scaler on behalf of many font instances. An instance keeps its table directory,
// matrix and font work area, while TrueTypeGlobals() holds the scaler's input and output, the
// permanent memory and the callbacks of the current call; calls for different instances must
// therefore not overlap. StartTrueTypeEngine comes first, then creation, which loads the font once
// to learn its work sizes. Each glyph request goes through PrepareTrueTypeGlyph, which reloads the
// font if another instance was current and applies a pending transformation. The scaler reads font
// bytes through the caller's fetch callback, so the callbacks must be stored before it runs.
const uint8_t* GetBytes(int32_t offset, int32_t length, void* client, int32_t* answered) {
  EngineGlobals& g = TrueTypeGlobals();
  if (!g.callbacks || !g.callbacks->fetch || offset < 0 || length < 0) return nullptr;
  SfntRequest request{static_cast<uint32_t>(offset), static_cast<uint32_t>(length), nullptr, client};
  const uint8_t* p = g.callbacks->fetch(kSfntGetBytes, 0, nullptr, &request);
  if (p && answered) *answered = static_cast<int32_t>(request.length);
  return p;
}

// Hands the bytes back through the same fetch callback under another operation code. The pointer
// identifies them; offset and length are zero and the answer is ignored.
void ReleaseBytes(const uint8_t* data, void* client) {
  EngineGlobals& g = TrueTypeGlobals();
  if (!g.callbacks || !g.callbacks->fetch) return;
  SfntRequest request{0, 0, data, client};
  g.callbacks->fetch(kSfntReleaseBytes, 0, nullptr, &request);
}

// Rounds 16.16 to the nearest whole number, so 0x18000 (1.5) gives 2. The rounded value must fit
// in 16 bits.
int16_t RoundToShort(Fixed v) { return static_cast<int16_t>((v + 0x8000) >> 16); }

// The lowest 32-bit value has no positive counterpart, which is why SetEngineMatrix turns it away
// before calling this.
Fixed AbsFixed(Fixed v) { return v < 0 ? -v : v; }

// The caller's matrix [a b c d tx ty] with the checks of the scaler's range.
int32_t SetEngineMatrix(TrueTypeInstance* t, const Fixed* m, Fixed largestBound) {
  Fixed a = m[0], b = m[1], c = m[2], d = m[3], tx = m[4], ty = m[5];
  // In 16.16 the translation may be at most half a unit either way.
  if (tx < -0x8000 || tx > 0x8000 || ty < -0x8000 || ty > 0x8000) return kEngineTranslationOutOfRange;
  for (Fixed v : {a, b, c, d})
    if (v == static_cast<Fixed>(0x80000000u)) return kEngineTransformTooLarge;
  // For bounds above 1024.0 the sums |a|+|b| and |c|+|d| must stay under a limit that shrinks as
  // the bound grows. A bound of 2048.0 gives a quotient of about 16.0, hence a limit of about
  // 16384.0. The limit is 64 bits wide, so the subtraction cannot overflow.
  if (largestBound > 0x4000000) {
    int64_t limit = int64_t{FixedDiv(0x7FFFFFFF, largestBound)} * 1024;
    if (AbsFixed(a) >= limit - AbsFixed(b) || AbsFixed(d) >= limit - AbsFixed(c)) return kEngineTransformTooLarge;
  }
  // b, d and ty are stored negated: the matrix [16 0 0 -16 0 0] becomes the rows 16 0 0 and 0 16
  // 0. TransformTrueTypePoint reads these slots by index, so the two must change together.
  const Fixed rows[9] = {a, -b, tx, c, -d, -ty, 0, 0, 0x40000000};
  std::memcpy(t->matrix, rows, sizeof rows);
  return 0;
}

}  // namespace

EngineGlobals& TrueTypeGlobals() {
  // Being static, the state is built on the first call and shared by every later one.
  static EngineGlobals g;
  return g;
}

void PrepareScalerInput(TrueTypeInstance* t, void* client) {
  EngineGlobals& g = TrueTypeGlobals();
  ScalerInput& in = g.input;
  for (int32_t i = 0; i < 3; ++i) in.memory[i] = g.permanent[i];
  // Still null while an instance is being created, because the size is known only after the font
  // is loaded. The next PrepareTrueTypeGlyph passes the real area.
  in.memory[kMemFontWork] = t->fontWork;
  in.directory = t->directory;
  in.directoryLength = t->directoryLength;
  in.getBytes = GetBytes;
  in.release = ReleaseBytes;
  in.client = client;
  in.charToGlyph = nullptr;
}

int32_t LoadInstanceFont(TrueTypeInstance* t) {
  EngineGlobals& g = TrueTypeGlobals();
  ++g.fontLoads;
  // Cleared before the load, so that after a failure no instance is taken for the loaded one and
  // the next glyph tries again.
  g.currentInstance = 0;
  int32_t code = LoadScalerFont(&g.input, &g.output);
  if (code != 0) return code;
  g.currentInstance = t->id;
  // A newly loaded font needs its transformation set again, even if this instance had set it
  // before.
  t->transformPending = 1;
  return 0;
}

int32_t PrepareTrueTypeGlyph(TrueTypeInstance* t, FontProgramCallbacks* callbacks, const TrueTypeSelector* glyph,
                             TrueTypeGlyphResult* result, void* client) {
  EngineGlobals& g = TrueTypeGlobals();
  g.callbacks = callbacks;
  g.client = client;
  // Font data is fetched with the client given at creation, not with the one of this call.
  PrepareScalerInput(t, t->dataClient);
  if (g.currentInstance != t->id && LoadInstanceFont(t) != 0) return kEngineBadArgument;
  TrueTypeBuffer* work = result && result->buffers ? &result->buffers[0] : nullptr;
  if (!work) return kEngineNoMemory;
  if (work->size < t->glyphWorkSize) {
    if (!callbacks->growBuffer || !callbacks->growBuffer(work, t->glyphWorkSize - work->size, 0) ||
        work->size < t->glyphWorkSize)
      return kEngineNoMemory;
  }
  g.input.memory[kMemGlyphWork] = work->data;
  if (t->transformPending) {
    g.input.transform.pointSize = t->nominalPointSize;
    g.input.transform.deviceFactorX = t->deviceFactorX;
    g.input.transform.deviceFactorY = t->deviceFactorY;
    g.input.transform.meanDeviceFactor = t->meanDeviceFactor;
    g.input.transform.matrix = t->matrix;
    g.input.transform.fontProgramTrace = nullptr;
    // A failed transformation step leaves the instance's glyphs without grid fitting.
    t->fitRefused = SetScalerTransform(&g.input, &g.output) != 0;
    t->transformPending = 0;
  }
  // A missing selector is refused only here, after the font and its transformation are already in
  // place.
  if (!glyph) return kEngineAccentFailed;
  // Kind 1 gives the glyph index directly, with 0xFFFF as the request; otherwise the low 16 bits
  // of the value are the request.
  if (glyph->kind == 1) {
    g.input.glyphRequest = 0xFFFF;
    g.input.glyphIndex = glyph->value;
  } else {
    g.input.glyphRequest = glyph->value & 0xFFFF;
  }
  if (SelectScalerGlyph(&g.input, &g.output) != 0) return kEngineAccentFailed;
  return 0;
}

int32_t StartTrueTypeEngine(const TrueTypeConfig* config) {
  EngineGlobals& g = TrueTypeGlobals();
  g.config = *config;
  // Ids begin at 1 because a current instance of 0 means that no font is loaded.
  g.instanceCounter = 1;
  g.currentInstance = 0;
  g.ready = 0;
  uint32_t sizes[8];
  ScalerInput probe{};
  QueryScalerMemory(&probe, sizes);
  auto freeAll = [&] {
    for (void*& p : g.permanent) {
      if (p && g.config.free) g.config.free(p);
      // Nulling the pointers keeps a later release from freeing the same block twice.
      p = nullptr;
    }
  };
  for (int32_t i = 0; i < 3; ++i) {
    g.permanent[i] = sizes[i] > 0 && config->allocate ? config->allocate(sizes[i]) : nullptr;
    if (sizes[i] > 0 && !g.permanent[i]) {
      freeAll();
      return kEngineNoMemory;
    }
  }
  g.input = ScalerInput{};
  for (int32_t i = 0; i < 3; ++i) g.input.memory[i] = g.permanent[i];
  if (StartScaler(&g.input, &g.output) != 0) {
    freeAll();
    return kEngineFault;
  }
  // Set only once everything has succeeded. Until then the failure paths above free the blocks
  // themselves, and ReleaseTrueTypeEngine frees nothing.
  g.ready = 1;
  return 0;
}

int32_t CreateTrueTypeInstance(const void*, const Fixed* matrix, const Fixed*, const int32_t* options,
                               FontProgramCallbacks* callbacks, void** instance, void* client) {
  EngineGlobals& g = TrueTypeGlobals();
  if (instance) *instance = nullptr;
  if (!callbacks || !instance || !matrix || !callbacks->allocate) return kEngineBadArgument;
  g.callbacks = callbacks;
  g.client = client;
  // This writes into the caller's own callback record.
  callbacks->unit = 1000 * kFixedOne;
  auto* t = static_cast<TrueTypeInstance*>(callbacks->allocate(sizeof(TrueTypeInstance), client));
  if (!t) return kEngineNoMemory;
  // The failure path may destroy the instance before its directory or font work area exists, and
  // relies on those pointers being null.
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->id = g.instanceCounter++;
  // When the counter wraps round, 0 is skipped, as it stands for no instance.
  if (g.instanceCounter == 0) g.instanceCounter = 1;
  Fixed fx = options ? options[0] : kFixedOne, fy = options ? options[1] : kFixedOne;
  t->deviceFactorX = RoundToShort(fx);
  t->deviceFactorY = RoundToShort(fy);
  t->meanDeviceFactor = static_cast<Fixed>((int64_t{fx} + fy) / 2);
  // The 72 is a raw value: a mean factor of 1.0 gives 72 and 2.0 gives 36. A mean of zero gives 0
  // instead of a division by zero.
  t->nominalPointSize = t->meanDeviceFactor ? FixedDiv(72, t->meanDeviceFactor) : 0;
  t->status = kEngineIdle;
  t->dataClient = client;

  int32_t code = 0;
  auto fail = [&](int32_t c) {
    DestroyTrueTypeInstance(t, callbacks, client);
    *instance = nullptr;
    return c;
  };
  // The table directory: the sfnt header, then the whole directory.
  int32_t got = 0;
  const uint8_t* header = GetBytes(0, 6, client, &got);
  if (!header) return fail(kEngineBadArgument);
  int32_t tables = (header[4] << 8) | header[5];
  ReleaseBytes(header, client);
  // An sfnt has a 12-byte header and 16 bytes per table, with the table count big-endian at bytes
  // 4 and 5. Ten tables make 172 bytes.
  t->directoryLength = 12 + 16 * tables;
  t->directory = static_cast<uint8_t*>(callbacks->allocate(static_cast<uint32_t>(t->directoryLength), client));
  if (!t->directory) return fail(kEngineNoMemory);
  const uint8_t* dir = GetBytes(0, t->directoryLength, client, &got);
  if (!dir) return fail(kEngineBadArgument);
  // The instance needs its own copy, since the fetched bytes are released at once and later font
  // loads read the directory again.
  std::memcpy(t->directory, dir, static_cast<size_t>(t->directoryLength));
  ReleaseBytes(dir, client);

  PrepareScalerInput(t, client);
  if (LoadInstanceFont(t) != 0) return fail(kEngineBadArgument);
  t->fontWorkSize = g.output.fontWorkSize;
  t->glyphWorkSize = g.output.glyphWorkSize;
  if (t->fontWorkSize > 0) {
    t->fontWork = callbacks->allocate(t->fontWorkSize, client);
    if (!t->fontWork) return fail(kEngineNoMemory);
    std::memset(t->fontWork, 0, t->fontWorkSize);
  }
  // The matrix check needs the largest bound of the loaded font, so it comes after the load. The
  // matrix reaches the scaler with the first glyph.
  code = SetEngineMatrix(t, matrix, g.output.largestBound);
  if (code != 0) return fail(code);
  *instance = t;
  return 0;
}

int32_t DestroyTrueTypeInstance(void* instance, FontProgramCallbacks* callbacks, void* client) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  if (!t || !callbacks || !callbacks->free) return 0;
  EngineGlobals& g = TrueTypeGlobals();
  // Otherwise the scaler would still count as holding the font of an instance whose memory is
  // gone.
  if (g.currentInstance == t->id) g.currentInstance = 0;
  if (t->directory) callbacks->free(t->directory, client);
  if (t->fontWork) callbacks->free(t->fontWork, client);
  callbacks->free(t, client);
  return 0;
}

int32_t GetTrueTypeMetrics(void* instance, FontProgramCallbacks* callbacks, void* glyph, void* result, void* client) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  auto* r = static_cast<TrueTypeGlyphResult*>(result);
  if (!t || !r) return kEngineBadArgument;
  int32_t code = PrepareTrueTypeGlyph(t, callbacks, static_cast<const TrueTypeSelector*>(glyph), r, client);
  if (code != 0) return code;
  EngineGlobals& g = TrueTypeGlobals();
  // Metrics need neither fitting nor scanning. The caller's metricsKind is not consulted, and box
  // and origin shift stay untouched.
  if (ReadScalerMetrics(&g.input, &g.output) != 0) return kEngineAccentFailed;
  r->deviceAdvance = FixedPoint{g.output.deviceAdvance.x, -g.output.deviceAdvance.y};
  r->deviceSideBearing = FixedPoint{g.output.deviceSideBearing.x, -g.output.deviceSideBearing.y};
  r->advance = g.output.advance;
  r->sideBearing = g.output.sideBearing;
  return 0;
}

int32_t GetTrueTypeLimits(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e) {
  // The limits are constants that depend on no instance, and a null pointer skips its value.
  if (a) *a = 8192;
  if (b) *b = 2048;
  if (c) *c = 2048;
  if (d) *d = 3072;
  if (e) *e = 0;
  return 0;
}

Fixed TransformTrueTypePoint(void* instance, Fixed x, Fixed y, FixedPoint* out) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  if (!t || !out) return 0;
  const Fixed* m = t->matrix;  // a = m[0], b = -m[1], c = m[3], d = -m[4]
  out->x = FixedMul(m[0], x) + FixedMul(m[3], y) + m[2];
  // m[5] holds -ty, so this yields -(b*x + d*y + ty). With d = -16.0, y = 0.5 and the rest zero
  // the result is 8.0.
  out->y = -(FixedMul(-m[1], x) + FixedMul(-m[4], y) - m[5]);
  return out->x;
}

int32_t ReleaseTrueTypeEngine() {
  EngineGlobals& g = TrueTypeGlobals();
  // The flag makes a second release do nothing. Instances are not freed here; they belong to their
  // callers' callbacks.
  if (g.ready)
    for (void*& p : g.permanent) {
      if (p && g.config.free) g.config.free(p);
      p = nullptr;
    }
  g.ready = 0;
  g.currentInstance = 0;
  return 0;
}

int32_t TakeTrueTypeStatus(void* instance) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  if (!t) return kEngineIdle;
  int32_t s = t->status;
  // Reading a finished status empties the slot, so it is reported once. A status still in progress
  // or busy stays.
  if (s != kEngineInProgress && s != kEngineBusy) t->status = kEngineIdle;
  return s;
}

int32_t WaitTrueTypeStatus(void* instance) {
  int32_t s;
  // Spins without pausing until the slot leaves kEngineBusy. kEngineInProgress ends the wait and
  // is returned; a null instance ends it as idle.
  while ((s = TakeTrueTypeStatus(instance)) == kEngineBusy) {
  }
  return s;
}

int32_t CheckTrueTypeStatus(void* instance) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  if (!t) return kEngineIdle;
  int32_t s = t->status;
  // Work in progress is reported as busy here, so WaitTrueTypeCheck waits through both states,
  // unlike WaitTrueTypeStatus.
  if (s == kEngineInProgress || s == kEngineBusy) return kEngineBusy;
  t->status = kEngineIdle;
  return s;
}

int32_t WaitTrueTypeCheck(void* instance) {
  int32_t s;
  while ((s = CheckTrueTypeStatus(instance)) == kEngineBusy) {
  }
  return s;
}

int32_t ResetTrueTypeInstance(void* instance) {
  auto* t = static_cast<TrueTypeInstance*>(instance);
  // An idle slot stays idle and says so; any other status, even busy, is overwritten with 0.
  if (!t || t->status == kEngineIdle) return kEngineIdle;
  t->status = 0;
  return 0;
}

int32_t QueryTrueTypeFeature(int32_t) { return 0; }

uint32_t CurrentTrueTypeInstance() { return TrueTypeGlobals().currentInstance; }
// Counts attempts, failed loads included, so it shows how often switching instances forced a
// reload.
uint32_t TrueTypeFontLoads() { return TrueTypeGlobals().fontLoads; }
