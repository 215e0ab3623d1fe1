// Glyph procedures: the frame a font's PostScript glyph procedure runs in, the Type 3 technology, and the cache-device operators.
#include "interp/fonts/glyphprocs.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "interp/access.h"
#include "interp/base/arith.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/entries.h"
#include "interp/exec.h"
#include "interp/fonts/cidglyphs.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showdriver.h"
#include "interp/fonts/showops.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/device.h"
#include "interp/names.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/paths/pathops.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

// Runs a font's glyph procedure as if the glyph were a small page of its own, and turns the
// metrics that procedure declares into a cache device, a PDF glyph recording, plain paths or
// nothing. A build function picks the procedure and its selector, then RunGlyphWithFont makes the
// font current and GlyphFrame sets matrix, path and show flags around the body. The running
// procedure calls back through the setcachedevice, setcachedevice2 or setcharwidth operator, which
// must find kShowInProcedure set. All of these communicate through the current ShowContext, so
// each level saves the fields it changes and puts them back on success and on error.
constexpr float kGlyphMetricLimit = 8192.0f;
constexpr float kBitmapMargin = 2.0f;

GlyphProcedureHook g_hook = nullptr;

// Carries the glyph and the caller's callback through the single void pointer that RunWithMadeFont
// hands to GlyphFrame. It lives on RunGlyphWithFont's stack, so it is valid for the length of that
// call.
struct GlyphRun {
  GlyphRef* glyph;
  void (*body)(void* data);
  void* data;
};

// Guards the cache-device and width operators: outside a glyph procedure there is no glyph to give
// metrics to, so they raise undefined.
ShowContext* RunningGlyphContext() {
  ShowContext* s = CurrentShowContext();
  if (!s || !(s->flags & kShowInProcedure)) RaiseUndefined();
  return s;
}

// The glyph's font matrix times its ready font's (which has no translation):
// the glyph origin at device (0, 0) plus the font matrix's own offset.
void GlyphMatrix(const GlyphRef* g, Matrix* out) {
  // A font without an ID record contributes the identity, leaving the ready font's matrix alone in
  // effect.
  FontIDRecord* id = FindFontIDRecord(g->font->key.fid);
  ConcatMatrices(id ? &id->baseMatrix : &kIdentityMatrix, &g->readyFont->matrix, out);
}

// Brackets one glyph procedure. The gstate depth and the outer glyph's fields are noted before the
// protected run, the cleanup below runs whether or not the body failed, and a caught error is
// raised again after everything is back in place.
int32_t GlyphFrame(void* data) {
  auto* run = static_cast<GlyphRun*>(data);
  ShowContext* s = CurrentShowContext();
  if (!s) RaiseUndefined();
  int32_t depth = g_gstateChain->depth;
  // A glyph built inside another's procedure gives the outer one back its state.
  GlyphRef* outerGlyph = s->glyphInProcedure;
  // Just this one bit is kept. Other flags that change during the procedure survive, because the
  // restore merges this bit into the current flags instead of writing back an old copy.
  uint32_t outerFlag = s->flags & kShowInProcedure;
  DeviceRecord* outerDevice = s->glyphCacheDevice;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    GSave();
    Matrix m;
    GlyphMatrix(run->glyph, &m);
    SetCTM(&m);
    NewPath();
    g_gstate->flags &= ~kGSStrokeAdjust;
    s->glyphInProcedure = run->glyph;
    s->flags |= kShowInProcedure;
    run->body(run->data);
  });
  // After an error nobody else will finish a glyph recording under way, so it is ended here. The
  // device's pointer is cleared first, so the device no longer refers to the recording while that
  // is being closed.
  if (!ok && s->glyphCacheDevice && !s->cacheCandidate) {
    PDFDevice* glyphDevice = s->glyphCacheDevice->pdfDevice;
    s->glyphCacheDevice->pdfDevice = nullptr;
    PDFClassEndType3Glyph(glyphDevice);
  }
  s->flags = (s->flags & ~kShowInProcedure) | outerFlag;
  s->glyphInProcedure = outerGlyph;
  // Unwinds to the noted depth instead of undoing one gsave, since a failing procedure may leave
  // several of its own gsaves open.
  RestoreGStateFrame(depth);
  s->glyphCacheDevice = outerDevice;
  if (!ok) Reraise(f);
  return 0;
}

// A point of device space rounded to whole pixels (to 4 on devices that ask).
float RoundPixel(float v, bool by4) { return by4 ? 4.0f * std::nearbyint(v / 4.0f) : std::nearbyint(v); }

// With no device in the graphics state the answer is false, which means whole-pixel rounding.
bool DeviceRoundsTo4() {
  DeviceRecord* d = GetGStateDevice();
  return d && d->roundTo4;
}

// Translates the matrix by a device displacement and rounds its translation.
void SetCacheOrigin(float x, float y) {
  // The sum is rounded, not the displacement alone, so a fractional offset from the font matrix
  // disappears too: a translation of 0.3 moved by 5 becomes 5, not 5.3.
  g_gstate->ctm.tx = std::nearbyint(g_gstate->ctm.tx + x);
  g_gstate->ctm.ty = std::nearbyint(g_gstate->ctm.ty + y);
  Matrix m = g_gstate->ctm;
  SetCTM(&m);
}

// The glyph placed at the show's point; answers 0 under metrics only.
int32_t PositionGlyphAtPoint(ShowContext* s, FloatPoint v) {
  if (s->flags & kShowMetricsOnly) return 0;
  float x = s->point.x, y = s->point.y;
  // In the writing mode with an offset, the show's point belongs to the second origin, so v, the
  // vector between the two origins, is taken off first. Point (100.4, 50) with v (5, 10) gives
  // (95.4, 40), rounded to (95, 40), or to (96, 40) when the device rounds to 4.
  if (s->writingModeOffset) {
    x -= v.x;
    y -= v.y;
  }
  bool by4 = DeviceRoundsTo4();
  SetCacheOrigin(RoundPixel(x, by4), RoundPixel(y, by4));
  return 1;
}

// A glyph drawn as paths for the PDF output stands exactly at the show's
// point: no pixel grid rounds it there.
int32_t PlaceGlyphAtPoint(ShowContext* s, FloatPoint v) {
  if (s->flags & kShowMetricsOnly) return 0;
  float x = s->point.x, y = s->point.y;
  if (s->writingModeOffset) {
    x -= v.x;
    y -= v.y;
  }
  // The displacement is in device space, so it is added to the translation directly, without
  // passing through the matrix.
  g_gstate->ctm.tx += x;
  g_gstate->ctm.ty += y;
  Matrix m = g_gstate->ctm;
  SetCTM(&m);
  return 1;
}

// Stores device-space metrics; the caller must have checked them against kGlyphMetricLimit before
// they are converted to Fixed. Elements 2 and 3 of horizontal are left alone: they hold the bitmap
// origin, which SetUpCacheDevice fills in later.
void SetContextMetrics(ShowContext* s, FloatPoint w0, FloatPoint w1, FloatPoint v) {
  s->horizontal[0] = FloatToFixed(w0.x);
  s->horizontal[1] = FloatToFixed(w0.y);
  s->vertical[0] = FloatToFixed(w1.x);
  s->vertical[1] = FloatToFixed(w1.y);
  s->vertical[2] = FloatToFixed(v.x);
  s->vertical[3] = FloatToFixed(v.y);
  s->advance = s->writingModeOffset ? w1 : w0;
}

// Gives both writing modes the same width. A width inside the limit is converted to Fixed and
// back, so that the float advance and the stored fixed metrics agree exactly. A larger one stays a
// float in advance, the fixed metrics keep their former values, and LeaveFixedShowPath is called
// unless kShowReals is already set.
void SetCharWidthMetrics(ShowContext* s, FloatPoint user) {
  FloatPoint d;
  DTransformPoint(user.x, user.y, &g_gstate->ctm, &d);
  s->advance = d;
  if (std::fabs(d.x) < kGlyphMetricLimit && std::fabs(d.y) < kGlyphMetricLimit) {
    s->horizontal[0] = s->vertical[0] = FloatToFixed(d.x);
    s->horizontal[1] = s->vertical[1] = FloatToFixed(d.y);
    s->advance = FloatPoint{FixedToFloat(s->horizontal[0]), FixedToFloat(s->horizontal[1])};
  } else if (!(s->flags & kShowReals)) {
    LeaveFixedShowPath(s);
  }
}

bool WithinMetricLimit(FloatPoint p) { return std::fabs(p.x) < kGlyphMetricLimit && std::fabs(p.y) < kGlyphMetricLimit; }

// Asks the device for a cache device of width by height pixels: -1 no
// cache, 0 cached without a bitmap, 1 a cache device installed.
int32_t MakeGlyphCacheDevice(ShowContext* s, float width, float height, DeviceRecord** out) {
  *out = nullptr;
  DeviceRecord* d = GetGStateDevice();
  if (!d || !d->procs->makeDerived) return -1;
  DerivedDeviceRequest request{};
  // Rounding up keeps a partly covered last column or row: a width of 17.4 asks for 18 pixels.
  request.width = int32_t(std::ceil(width));
  request.height = int32_t(std::ceil(height));
  GlyphsInUse* use = ShowGlyphsInUse();
  request.glyphsInUse[0] = use->count;
  request.glyphsInUse[1] = 0;
  request.matrix = g_gstate->ctm;
  request.cacheCandidate = &s->cacheCandidate;
  // Reads what SetUpCacheDevice stored just before the call; asking for the device earlier would
  // pass on the origin of some previous glyph.
  FloatPoint origin{FixedToFloat(s->horizontal[2]), FixedToFloat(s->horizontal[3])};
  request.origin = &origin;
  DeviceRecord* cache = d->procs->makeDerived(d, &request);
  // Tested after makeDerived because the request gives the device the address of cacheCandidate,
  // so its value may come from that call. An empty glyph that passes neither test falls through
  // and is judged by the returned device like any other.
  if (request.width == 0) {
    if (s->deviceByte || s->cacheCandidate) return 0;
  }
  if (cache) {
    *out = cache;
    return 1;
  }
  return -1;
}

// Half the side, in pixels, of the device a setcharwidth glyph is
// recorded on: its marks have no box to keep to.
constexpr int32_t kCharWidthReach = 8000;

// A setcharwidth glyph becomes a glyph procedure of the PDF output (its
// own colours, no box): its marks go to a device about the glyph's origin
// that the output records. False when the output does not take it.
bool RecordCharWidthGlyph(ShowContext* s, FloatPoint w) {
  DeviceRecord* d = GetGStateDevice();
  if (!d || !d->procs->makeDerived) return false;
  Matrix saved = g_gstate->ctm;
  DerivedDeviceRequest request{};
  request.width = request.height = 2 * kCharWidthReach;
  request.matrix = saved;
  // Puts the glyph's origin in the middle of the 16000 by 16000 area, so marks may reach 8000
  // pixels to either side.
  request.matrix.tx += kCharWidthReach;
  request.matrix.ty += kCharWidthReach;
  // A local takes the place of the context's cacheCandidate, which this request therefore leaves
  // unchanged.
  int32_t candidate = 0;
  FloatPoint origin{0, 0};
  request.cacheCandidate = &candidate;
  request.origin = &origin;
  DeviceRecord* device = d->procs->makeDerived(d, &request);
  if (!device) return false;
  // The one width serves both writing modes; the box and the origin offset are zero, as
  // setcharwidth declares neither.
  float metrics[10] = {w.x, w.y, w.x, w.y, 0, 0, 0, 0, 0, 0};
  PDFType3GlyphInfo info{s->type3Procedure, s->type3Selector, s->type3Matrix, metrics, 0, &saved, 1};
  device->pdfDevice = PDFClassBeginType3Glyph(device, &info);
  // A refusal gives the device back before the graphics state has been touched, so the caller can
  // go on and draw the glyph as paths.
  if (!device->pdfDevice) {
    ReleaseDevice(device);
    return false;
  }
  SetGStateDevice(device);
  // Lets GlyphFrame find and end the recording if the procedure fails later on.
  s->glyphCacheDevice = device;
  // Device space is the glyph's space at its origin: the glyph stands at
  // the show's point when the output shows it as text.
  return true;
}

// Fills the ten metrics in the order w0, w1, box, v, popping from the top of the stack, so the
// last operand pair comes first. With six operands w1 copies w0 and v is zero: 500 0 10 20 480 700
// becomes 500 0 500 0 10 20 480 700 0 0.
void PopMetrics(float* m, bool two) {
  auto pop = [m](int32_t at) {
    FloatPoint p;
    PopPoint(&p);
    m[at] = p.x;
    m[at + 1] = p.y;
  };
  if (two) {
    pop(8);
    pop(2);
  }
  pop(6);
  pop(4);
  pop(0);
  if (!two) {
    m[2] = m[0];
    m[3] = m[1];
    m[8] = m[9] = 0;
  }
}

void SetCacheDeviceWith(bool two) {
  // Called for its check alone, and before the pops, so that a misplaced operator raises undefined
  // with its operands still on the stack.
  RunningGlyphContext();
  float m[10];
  PopMetrics(m, two);
  // The procedure goes on executing after this operator, so when nothing is to be drawn its marks
  // need a device that discards them.
  if (!SetUpCacheDevice(m, two ? 1 : 0)) SetGStateDevice(NullDevice());
}

// --- the Type 3 technology ----------------------------------------------------------------------

int32_t CheckType3(FontTechnology*, const PSObject& dict, int32_t) {
  // Either procedure is enough; the one found here is not kept, since the build looks it up again.
  PSObject proc;
  if (LookupProcedure(dict, FontName(FName::BuildGlyph), &proc)) return 0;
  if (LookupProcedure(dict, FontName(FName::BuildChar), &proc)) return 0;
  RaiseUndefined();
  return 0;
}

// The lengths are compared before the bytes, so a longer name that merely starts with the same
// nine characters does not match.
bool IsCIDGlyphOperator(const PSObject& o) {
  static const char kName[] = ".cidglyph";
  if (!IsType(o, PSObjectType::Operator) || !NameOf(o)) return false;
  const NameRecord* n = NameOf(o);
  return NameLength(n) == sizeof kName - 1 && std::memcmp(NameText(n), kName, sizeof kName - 1) == 0;
}

// What RunType3Procedure needs, passed through GlyphRun's data pointer.
struct Type3Run {
  PSObject procedure;
  PSObject selector;
};

// Pushes the font and then the selector, the operand order of both BuildGlyph and BuildChar. The
// context fields set here tell the operators which procedure is running; a non-null type3Matrix is
// also their test for being inside such a procedure.
void RunType3Procedure(void* data) {
  auto* run = static_cast<Type3Run*>(data);
  ShowContext* s = CurrentShowContext();
  Matrix saved = g_gstate->ctm;
  PushObject(g_gstate->font);
  PushObject(run->selector);
  const Matrix* outerMatrix = s->type3Matrix;
  PSObject outerSelector = s->type3Selector, outerProcedure = s->type3Procedure;
  s->type3Selector = run->selector;
  s->type3Procedure = run->procedure;
  // Points into this stack frame, so it must not outlive the call. That is why restore runs on the
  // error path through RunGuarded and again explicitly after a normal return.
  s->type3Matrix = &saved;
  auto restore = [&] {
    s->type3Matrix = outerMatrix;
    s->type3Selector = outerSelector;
    s->type3Procedure = outerProcedure;
  };
  RunGuarded([&] { RunGlyphProcedureObject(run->procedure); }, restore);
  restore();
}

// BuildGlyph wins over BuildChar when a font has both. BuildGlyph receives a name, BuildChar a
// code from 0 to 255.
void BuildType3Glyph(FontTechnology* t, GlyphRef* g) {
  PSObject font;
  GetGlyphFontObject(g, &font);
  Type3Run run{MakeNull(), MakeNull()};
  uint32_t selector = GlyphSelector(g);
  if (LookupProcedure(font, FontName(FName::BuildGlyph), &run.procedure)) {
    // BuildGlyph needs a name, and a selector below kKeyByName carries a CID, for which there is
    // none to push.
    if (selector < kKeyByName) RaiseInvalidFont();
    run.selector = GlyphNameObject(uint16_t(selector - kKeyByName));
  } else if (LookupProcedure(font, FontName(FName::BuildChar), &run.procedure)) {
    if (IsCIDGlyphOperator(run.procedure)) return BuildCIDFontGlyph(t, g);
    // The low byte is the character code, so 321 gives 65. Negative codes are markers and are
    // replaced below.
    int32_t code = g->code & 0xFF;
    if (g->code < 0) {
      EncodingEntry* e = g->font->encoding;
      // Without a character code the name is searched in the Encoding. If it is not there, a
      // directly selected glyph falls back to the code of .notdef; when no code comes of that
      // either, the font is invalid.
      code = e && selector >= kKeyByName ? FindCodeOfName(uint16_t(selector - kKeyByName), e) : -1;
      if (code < 0 && g->code == kGlyphCodeDirect && e) code = FindCodeOfName(kNotdefIndex, e);
      if (code < 0) RaiseInvalidFont();
    }
    run.selector = MakeInteger(code);
  } else {
    RaiseUndefined();
  }
  RunGlyphWithFont(g, RunType3Procedure, &run);
}

int32_t CheckCIDType1(FontTechnology*, const PSObject& dict, int32_t) {
  CheckCIDFontDict(dict);
  PSObject proc;
  if (!LookupProcedure(dict, FontName(FName::BuildGlyph), &proc)) RaiseUndefined();
  return 0;
}

void BuildCIDType1Glyph(FontTechnology*, GlyphRef* g) {
  PSObject font;
  GetGlyphFontObject(g, &font);
  // The selector is the CID itself, as an integer from 0 to 65535, because these fonts have no
  // glyph names.
  Type3Run run{MakeNull(), MakeInteger(int32_t(GlyphSelector(g) & 0xFFFF))};
  if (!LookupProcedure(font, FontName(FName::BuildGlyph), &run.procedure)) RaiseUndefined();
  RunGlyphWithFont(g, RunType3Procedure, &run);
}

}  // namespace

void RunFontProcedure(void* data) {
  const PSObject& proc = *static_cast<const PSObject*>(data);
  PSObject internal;
  GetInternalDict(&internal);
  // The internal dictionary goes first, so the font lies on top and its entries are found before
  // internal ones of the same name.
  BeginDict(internal);
  BeginDict(g_gstate->font);
  RunGuarded([&] { RunGlyphProcedureObject(proc); },
             [&] {
               // Runs when the procedure fails; the pair of calls after RunGuarded serves the
               // normal return. Both must match the two BeginDict calls.
               EndDict();
               EndDict();
             });
  EndDict();
  EndDict();
}

void RunGlyphProc(GlyphRef* g, const PSObject& proc) {
  if (!SelectsByName(g->key)) RaiseInvalidFont();
  uint16_t name = uint16_t(GlyphSelector(g) - kKeyByName);
  PSObject selector = GlyphNameObject(name);
  if (g->code == kGlyphCodeSubstitute) {
    // A substituted glyph is passed by its Encoding code if it has one; otherwise the name chosen
    // above stays as the selector.
    int32_t code = g->font->encoding ? FindCodeOfName(name, g->font->encoding) : -1;
    if (code >= 0) selector = MakeInteger(code);
  } else if (g->code != kGlyphCodeDirect) {
    selector = MakeInteger(GlyphCodeForProcedure(CurrentShowContext(), g));
  }
  // Pushed before the frame is set up; the procedure finds it as its top operand.
  PushObject(selector);
  PSObject run = proc;
  RunGlyphWithFont(g, RunFontProcedure, &run);
}

// Answers g itself when the charstring exists, otherwise the caller's substitute, which must
// therefore live as long as the answer is used. A font without a CharStrings dictionary is
// invalid; one that also lacks .notdef raises undefined.
GlyphRef* LookupCharString(GlyphRef* g, PSObject* out, GlyphRef* substitute) {
  if (!SelectsByName(g->key)) RaiseInvalidFont();
  PSObject font, strings, name;
  GetGlyphFontObject(g, &font);
  if (!IsType(font, PSObjectType::Dictionary) || !DictFindNoCheck(font, FontName(FName::CharStrings), &strings) ||
      !IsType(strings, PSObjectType::Dictionary))
    RaiseInvalidFont();
  GetGlyphKeyObject(g, &name);
  if (DictFindNoCheck(strings, name, out)) return g;
  *substitute = *g;
  substitute->code = kGlyphCodeSubstitute;
  // Keeps the low byte of the key and replaces the name part by name index 0, the .notdef glyph
  // fetched on the next line.
  substitute->key = (kKeyByName << 8) | (g->key & 0xFF);
  if (!DictFindNoCheck(strings, FontName(FName::notdef), out)) RaiseUndefined();
  return substitute;
}

// Answers false, without raising an error, when the font has no CharStrings dictionary.
bool HasCharString(const PSObject& font, const PSObject& name) {
  PSObject strings, value;
  return DictFindNoCheck(font, FontName(FName::CharStrings), &strings) && IsType(strings, PSObjectType::Dictionary) &&
         DictFindNoCheck(strings, name, &value);
}

// Shows the glyph with the outline-only result installed, so that the show machinery fills it
// instead of marking the page. The previous result is put back on both paths, which lets one
// measurement run inside another.
void RunGlyphOutline(const PSObject& font, const PSObject& selector, OutlineResult* result) {
  OutlineResult* previous = SetOutlineOnly(result);
  int32_t depth = g_gstateChain->depth;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    GSave();
    SetCTM(&kIdentityMatrix);
    PushOperand(font);
    SetFontOperator();
    NewPath();
    // The show operator needs a current point, and the new path has none.
    PathMoveTo(0, 0, GetGStatePath());
    PushOperand(selector);
    GlyphShowOperator();
    float* b = result->box;
    // A mirrored box can arrive with its corners reversed: 500 0 -10 700 becomes -10 0 500 700.
    if (b[0] > b[2]) std::swap(b[0], b[2]);
    if (b[1] > b[3]) std::swap(b[1], b[3]);
  });
  RestoreGStateFrame(depth);
  SetOutlineOnly(previous);
  if (!ok) Reraise(f);
}

void GetGlyphMetrics(const PSObject& font, const PSObject& selector, float out[6]) {
  // Cleared first, so the caller holds zeros and not stale values if the measuring raises an
  // error.
  for (int k = 0; k < 6; ++k) out[k] = 0;
  OutlineResult result{};
  RunGlyphOutline(font, selector, &result);
  out[0] = result.advance[0];
  out[1] = result.advance[1];
  for (int k = 0; k < 4; ++k) out[2 + k] = result.box[k];
}

void SetGlyphProcedureHook(GlyphProcedureHook hook) { g_hook = hook; }

// ExecuteObject reports failure by its result, which gives the hook its closing call before the
// error is raised. A hook that counts nesting thus stays balanced when a procedure fails.
void RunGlyphProcedureObject(const PSObject& proc) {
  if (g_hook) g_hook(1);
  int32_t result = ExecuteObject(proc);
  if (g_hook) g_hook(-1);
  if (result != 0) {
    int32_t code = PendingInterrupt();
    // The interrupt is cleared before it is raised as an error, or it would still be pending
    // afterwards and be acted on twice.
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

void RunGlyphWithFont(GlyphRef* glyph, void (*body)(void* data), void* data) {
  GlyphRun run{glyph, body, data};
  RunWithMadeFont(glyph->font, GlyphFrame, &run);
}

// Takes metrics in character space, moves them to device space and chooses how the glyph is drawn.
// Glyphs beyond the limit, outlines for charpath and PDF paths are placed at the show's point; the
// rest get a cache device, with placement as the fallback if none can be made.
int32_t SetUpCacheDevice(const float metrics[10], int32_t setCacheDevice2) {
  ShowContext* s = CurrentShowContext();
  // The matrix before any shift of origin. The fallbacks below return to it, and the PDF recording
  // is given it.
  Matrix saved = g_gstate->ctm;
  g_gstate->flags |= kGSCacheDevice;
  const Matrix* m = &g_gstate->ctm;
  FloatPoint w0, w1, v;
  DTransformPoint(metrics[0], metrics[1], m, &w0);
  DTransformPoint(metrics[2], metrics[3], m, &w1);
  DTransformPoint(metrics[8], metrics[9], m, &v);
  FloatPoint c[4];
  // All four corners are transformed, since under rotation or skew any of them may become the
  // leftmost or the topmost.
  TransformPoint(metrics[4], metrics[5], m, &c[0]);
  TransformPoint(metrics[6], metrics[5], m, &c[1]);
  TransformPoint(metrics[4], metrics[7], m, &c[2]);
  TransformPoint(metrics[6], metrics[7], m, &c[3]);
  FloatPoint lo = c[0], hi = c[0];
  bool inRange = WithinMetricLimit(w0) && WithinMetricLimit(w1) && WithinMetricLimit(v);
  for (const FloatPoint& p : c) {
    lo.x = std::fmin(lo.x, p.x);
    lo.y = std::fmin(lo.y, p.y);
    hi.x = std::fmax(hi.x, p.x);
    hi.y = std::fmax(hi.y, p.y);
    inRange = inRange && WithinMetricLimit(p);
  }
  if (!inRange) {
    // Without a cache there is one advance to keep, so the width of the current writing mode is
    // chosen: w1 with the offset, w0 otherwise.
    SetCharWidthMetrics(s, FloatPoint{s->writingModeOffset ? metrics[2] : metrics[0],
                                      s->writingModeOffset ? metrics[3] : metrics[1]});
    // Too large for a cache: drawn where it stands, for the PDF output as paths.
    if (s->pdfGlyph == kPDFGlyphRecord && !InCharPath()) {
      s->pdfGlyph = kPDFGlyphPaths;
      return PlaceGlyphAtPoint(s, v);
    }
    return PositionGlyphAtPoint(s, v);
  }
  SetContextMetrics(s, w0, w1, v);
  // A glyph measured without being shown: its procedure's metrics are the answer.
  if (OutlineResult* r = OutlineOnlyResult()) {
    r->advance[0] = w0.x;
    r->advance[1] = w0.y;
    r->box[0] = lo.x;
    r->box[1] = lo.y;
    r->box[2] = hi.x;
    r->box[3] = hi.y;
  }
  if (InCharPath()) return PositionGlyphAtPoint(s, v);
  if (s->pdfGlyph == kPDFGlyphPaths) return PlaceGlyphAtPoint(s, v);
  bool by4 = DeviceRoundsTo4();
  float ox, oy;
  if (by4) {
    // Picks a multiple of 4 that brings the low edge to between about 2 and 6 pixels: a low edge
    // at -3.2 gets 8 and lands at 4.8.
    ox = 4.0f * std::floor((6.0f - 1.0f / 65536 - lo.x) / 4.0f);
    oy = 4.0f * std::floor((6.0f - 1.0f / 65536 - lo.y) / 4.0f);
  } else {
    // Brings the low edge to more than 1.5 and at most 2.5 pixels from the border: -3.2 gets 5 and
    // lands at 1.8. SetCacheOrigin rounds the translation and may shift it half a pixel further,
    // which still leaves a free pixel.
    ox = std::floor(2.5f - lo.x);
    oy = std::floor(2.5f - lo.y);
  }
  SetCacheOrigin(ox, oy);
  // Negated, this leads from the bitmap's corner back to the glyph's origin; MakeGlyphCacheDevice
  // passes it on.
  s->horizontal[2] = FloatToFixed(-ox);
  s->horizontal[3] = FloatToFixed(-oy);
  float width = 0, height = 0;
  // A box shrunk to a single point, as for a space, keeps size 0 by 0; a box flat in one direction
  // still gets a bitmap with margins.
  if (!(lo.x == hi.x && lo.y == hi.y)) {
    if (by4) {
      // The upper edge keeps a margin of about 2 pixels before the size becomes a multiple of 4:
      // an edge at 10.4 with origin 8 gives 24.
      width = 4.0f * std::floor((hi.x + ox + 6.0f - 1.0f / 65536) / 4.0f);
      height = 4.0f * std::floor((hi.y + oy + 6.0f - 1.0f / 65536) / 4.0f);
    } else {
      width = hi.x + ox + kBitmapMargin;
      height = hi.y + oy + kBitmapMargin;
    }
  }
  // A glyph without a box (a space) is still a glyph procedure of the PDF
  // output, which text extraction reads: the smallest bitmap records it.
  if (width == 0 && height == 0 && s->pdfGlyph == kPDFGlyphRecord && s->type3Matrix) width = height = 1;
  s->glyphBuilt = 1;
  DeviceRecord* cache = nullptr;
  int32_t made = MakeGlyphCacheDevice(s, width, height, &cache);
  if (made == 0) return 0;
  if (made < 0) {
    // Undoes SetCacheOrigin. The placing functions add the show's point to the current
    // translation, so the bitmap shift would otherwise displace the glyph.
    SetCTM(&saved);
    if (s->pdfGlyph == kPDFGlyphRecord) {
      s->pdfGlyph = kPDFGlyphPaths;
      return PlaceGlyphAtPoint(s, v);
    }
    return PositionGlyphAtPoint(s, v);
  }
  if (!(s->flags & kShowMetricsOnly) && s->type3Matrix) {
    // The metrics go to the output untransformed, together with the matrix from before the shift.
    PDFType3GlyphInfo info{s->type3Procedure, s->type3Selector, s->type3Matrix, metrics, setCacheDevice2, &saved, 0};
    cache->pdfDevice = PDFClassBeginType3Glyph(cache, &info);
    // A glyph the output meant to record but could not (another glyph of
    // its font in progress, no code for it) is drawn as paths instead.
    if (!cache->pdfDevice && s->pdfGlyph == kPDFGlyphRecord) {
      ReleaseDevice(cache);
      s->pdfGlyph = kPDFGlyphPaths;
      // The candidate belonged to the device just released, so it is dropped with it.
      s->cacheCandidate = 0;
      SetCTM(&saved);
      return PlaceGlyphAtPoint(s, v);
    }
  }
  InstallCacheDevice(cache);
  // From here on GlyphFrame can find the device and end its recording if the procedure fails.
  s->glyphCacheDevice = cache;
  return 1;
}

void SetCacheDeviceOperator() { SetCacheDeviceWith(false); }
void SetCacheDevice2Operator() { SetCacheDeviceWith(true); }

void SetCharWidthOperator() {
  ShowContext* s = RunningGlyphContext();
  FloatPoint w;
  PopPoint(&w);
  SetCharWidthMetrics(s, w);
  if (s->flags & kShowMetricsOnly) {
    // The width is already stored; the rest of the procedure runs with its marks discarded.
    SetGStateDevice(NullDevice());
    return;
  }
  if (!InCharPath() && s->type3Matrix && g_currentPDFDevice) {
    // The glyph is text the PDF output has recorded: its marks go nowhere.
    if (s->pdfGlyph == kPDFGlyphText) {
      SetGStateDevice(NullDevice());
      return;
    }
    if (s->pdfGlyph == kPDFGlyphRecord && RecordCharWidthGlyph(s, w)) return;
  }
  // Drawn where it stands: for the PDF output these are paths.
  if (s->pdfGlyph == kPDFGlyphRecord) s->pdfGlyph = kPDFGlyphPaths;
  FloatPoint u;
  // The show's point is in device space while TranslateCTM expects user space, so it goes through
  // the inverse matrix first. Under a scale of 2, point (100, 50) becomes (50, 25), which moves
  // the origin by exactly (100, 50) pixels, with no rounding to the grid.
  IDTransformPoint(s->point.x, s->point.y, &g_gstate->ctm, &u);
  TranslateCTM(u.x, u.y);
}

// Acts on two reasons: resetting statics drops the hook, and registering operators installs the
// technologies for font types 3 and 10, the latter being CID fonts whose glyphs are procedures.
void InitGlyphProcedures(InitReason reason) {
  if (reason == InitReason::ResetStatics) g_hook = nullptr;
  if (reason != InitReason::RegisterOperators) return;
  FontTechnology* t = NewFontTechnology(3, 0);
  t->checkFont = CheckType3;
  t->buildGlyph = BuildType3Glyph;
  t = NewFontTechnology(10, 0);
  t->checkFont = CheckCIDType1;
  t->buildGlyph = BuildCIDType1Glyph;
}
