// Font descriptor values: flags, stems, angle, box and heights gathered from the font dictionary and its glyphs, and the font-name tests the font writers share.
#include "pdfout/fonts/descriptors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/glyphprocs.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/params.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/resources/objhash.h"

namespace {

// The glyphs the descriptor values are measured from.
const char* const kSerifGlyphs[] = {"I", "L", "T"};
constexpr const char* kXHeightGlyph = "x";
constexpr const char* kCapHeightGlyph = "H";
constexpr const char* kAscenderGlyph = "d";
constexpr const char* kDescenderGlyph = "p";

using fontlookup::Name;

bool Contains(const char* name, const char* part) { return name && std::strstr(name, part) != nullptr; }

// Being null or of another type counts as not found, so callers can pass a CharStrings, FontInfo
// or Private that the font lacks without testing it first.
bool FindDescriptorEntry(const PSObject& dict, const char* key, PSObject* out) {
  return ObjType(dict) == PSObjectType::Dictionary && DictFind(dict, Name(key), out);
}

// The value is the first element of an array entry, so StdVW [84 90] gives 84. A missing entry, an
// empty array or a first element that is not a number gives 0.
float FirstNumber(const PSObject& dict, const char* key) {
  PSObject a, v;
  if (!FindDescriptorEntry(dict, key, &a) || !IsArrayLike(a) || ObjLength(a) == 0) return 0.0f;
  ArrayGet(a, 0, &v);
  if (!IsNumber(v)) return 0.0f;
  float f;
  ObjectFloatValue(v, &f);
  return f;
}

// The outline of one glyph goes through this counter (single-threaded).
CornerCounter g_counter;

FloatPoint Pt(const FixedPoint* p) { return FloatPoint{FixedToFloat(p->x), FixedToFloat(p->y)}; }
void SinkBegin(void*) { CornerCounterBegin(&g_counter); }
void SinkMoveTo(const FixedPoint* p, void*) { CornerCounterMoveTo(&g_counter, Pt(p)); }
void SinkLineTo(const FixedPoint* p, void*) { CornerCounterLineTo(&g_counter, Pt(p)); }
// The first point is not used, because the counter keeps its own current point.
void SinkCurveTo(const FixedPoint*, const FixedPoint* a, const FixedPoint* b, const FixedPoint* c, void*) {
  CornerCounterCurveTo(&g_counter, Pt(a), Pt(b), Pt(c));
}
void SinkClose(void*) { CornerCounterClose(&g_counter); }
// Nothing is left to settle at the end of the outline: the closing turns are counted in SinkClose,
// and CountCorners reads the total after the run.
void SinkEnd(void*) {}
const OutlineSink kCornerSink = {SinkBegin, SinkMoveTo, SinkLineTo, SinkCurveTo, SinkClose, SinkEnd};

bool HasGlyph(const PSObject& charStrings, const char* name) {
  PSObject v;
  return ObjType(charStrings) == PSObjectType::Dictionary && DictFind(charStrings, Name(name), &v);
}

// Corners of the glyph's outline; -1 when it cannot be drawn.
int32_t CountCorners(const PSObject& font, const char* glyph) {
  // The counter is shared by all runs, so it must be cleared here. A drawn flag left from the last
  // glyph would make the next one start at 10 corners.
  g_counter = CornerCounter{};
  OutlineResult r{};
  r.sink = &kCornerSink;
  HandlerFrame f;
  // Running the glyph can raise an error from the font's own data; the protected call turns that
  // into -1, which the serif test reads as not more than 4 corners.
  if (!RunProtected(f, [&] { RunGlyphOutline(font, Name(glyph), &r); })) return -1;
  return g_counter.corners;
}

bool MeasureGlyph(const PSObject& font, const char* glyph, float out[6]) {
  HandlerFrame f;
  return RunProtected(f, [&] { GetGlyphMetrics(font, Name(glyph), out); });
}

bool Upper(char c) { return c >= 'A' && c <= 'P'; }
bool Lower(char c) { return c >= 'a' && c <= 'p'; }

// A glyph the charstring processor cannot read (a font whose glyphs its
// own procedures draw) is measured by building it in the font machinery.
bool MeasureByBuilding(FontProgramRecord* p, GlyphMapRequest* q, GlyphMetrics* out) {
  // The key is used when it is a name, otherwise the glyph name stands in. If neither is a name
  // there is nothing to build, and the measurement fails.
  PSObject key = ObjType(q->glyphKey) == PSObjectType::Name ? q->glyphKey : q->glyphName;
  if (ObjType(key) != PSObjectType::Name || ObjType(q->font) != PSObjectType::Dictionary) return false;
  float m[6];
  HandlerFrame f;
  if (!RunProtected(f, [&] { GetGlyphMetrics(q->font, key, m); })) return false;
  // Measured in the space of the font shown (a scaled copy, say): back to
  // glyph units and into the program's text space.
  Matrix shown, inverse, toText;
  FontMatricesFromDict(q->font, &shown, &inverse);
  ConcatMatrices(&inverse, &p->fontMatrix, &toText);
  // Widths and box are wanted relative to the glyph origin, so any offset in either FontMatrix is
  // dropped before the metrics are converted.
  toText.tx = toText.ty = 0;
  TextSpaceMetrics(toText, m, m + 2, out);
  return true;
}

}  // namespace

// Fills the descriptor in steps over repeated calls. Flags, stems and angle are settled by the
// first call, while heights are added whenever a font passed in has the glyph for them. State bits
// record what is done, and a program lacking one of the four glyphs stays incomplete and is tried
// again.
void MergeDescriptorMetrics(FontProgramRecord* p, const PSObject& font) {
  if (!(p->state & kProgramDescriptor) || (p->state & kProgramComplete)) return;
  PSObject charStrings = MakeNull(), info = MakeNull(), priv = MakeNull();
  FindDescriptorEntry(font, "CharStrings", &charStrings);
  FindDescriptorEntry(font, "FontInfo", &info);
  FindDescriptorEntry(font, "Private", &priv);
  if (!(p->state & kProgramFlagsComputed)) {
    p->stemH = FirstNumber(priv, "StdHW");
    p->stemV = FirstNumber(priv, "StdVW");
    p->italicAngle = 0.0f;
    PSObject a;
    if (FindDescriptorEntry(info, "ItalicAngle", &a) && IsNumber(a)) ObjectFloatValue(a, &p->italicAngle);
    const char* name = p->fontName;
    bool serif = false;
    // The name decides before the outline does. "Serif" without "Sans" means serif, any "Sans"
    // (SansSerif too) means not serif, and only other names, or no name, lead to counting corners.
    if (IsSerifName(name)) {
      serif = true;
    } else if (!IsSansName(name)) {
      for (const char* g : kSerifGlyphs) {
        if (!HasGlyph(charStrings, g)) continue;
        serif = CountCorners(font, g) > 4;
        break;
      }
    }
    int32_t flags = (p->state & kProgramSymbolic) ? kFlagSymbolic : kFlagNonsymbolic;
    if (serif) flags |= kFlagSerif;
    if (p->italicAngle != 0.0f || IsItalicName(name)) {
      flags |= kFlagItalic;
      // An italic name with no angle in FontInfo still needs a slanted value in the descriptor, so
      // -15 degrees is assumed. A nonzero angle from the font is kept.
      if (p->italicAngle == 0.0f) p->italicAngle = -15.0f;
    }
    PSObject fb;
    if (FindDescriptorEntry(priv, "ForceBold", &fb) && ObjType(fb) == PSObjectType::Boolean && fb.value) flags |= kFlagForceBold;
    p->descriptorFlags = flags;
    p->state |= kProgramFlagsComputed;
  }
  struct Height {
    const char* glyph;
    uint32_t bit;
    int32_t* field;
    bool top;
  } heights[] = {{kXHeightGlyph, kProgramXHeight, &p->xHeight, true},
                 {kCapHeightGlyph, kProgramCapHeight, &p->capHeight, true},
                 {kDescenderGlyph, kProgramDescent, &p->descent, false},
                 {kAscenderGlyph, kProgramAscent, &p->ascent, true}};
  for (const Height& h : heights) {
    // A height already found is not measured again. One whose glyph is absent or fails to measure
    // keeps its bit clear, so a later call can still supply it.
    if ((p->state & h.bit) || !HasGlyph(charStrings, h.glyph)) continue;
    float m[6];
    if (!MeasureGlyph(font, h.glyph, m)) continue;
    // Measured in the space of the font given (perhaps a scaled copy): back
    // to glyph units, then through the program's FontMatrix.
    Matrix shown, inverse, toText;
    FontMatricesFromDict(font, &shown, &inverse);
    // For a font scaled to 12 with a program FontMatrix of 0.001, a glyph top at 6.228 goes back
    // to 519 units and then to 0.519 in text space.
    ConcatMatrices(&inverse, &p->fontMatrix, &toText);
    FloatPoint v;
    // Tops come from the upper edge of the glyph box, m[5], and the descent from the lower edge,
    // m[3]. The distance is then scaled to thousandths and cut toward zero, so -236.5 is stored as
    // -236.
    DTransformPoint(0.0f, h.top ? m[5] : m[3], &toText, &v);
    *h.field = static_cast<int32_t>(v.y * 1000.0f);
    p->state |= h.bit;
  }
  uint32_t all = kProgramFlagsComputed | kProgramXHeight | kProgramCapHeight | kProgramAscent | kProgramDescent;
  if ((p->state & all) == all) p->state |= kProgramComplete;
}

// --- the corner counter --------------------------------------------------------------------

bool ContinuesDirection(FloatPoint a, FloatPoint b, FloatPoint c) {
  float dx1 = b.x - a.x, dy1 = b.y - a.y, dx2 = c.x - b.x, dy2 = c.y - b.y;
  if (dx1 == 0 && dx2 == 0) return true;
  if (dy1 == 0 && dy2 == 0) return true;
  // One step along an axis and the other not is a turn. This test also keeps the divisions below
  // from having a zero divisor.
  if (dx1 == 0 || dy1 == 0 || dx2 == 0 || dy2 == 0) return false;
  if ((dx1 > 0) != (dx2 > 0) || (dy1 > 0) != (dy2 > 0)) return false;
  // Slopes are compared as dx/dy with a small tolerance: (10,20) then (10,21) gives 0.5 against
  // 0.476 and continues, while (10,20) then (10,24) gives 0.5 against 0.417 and is a corner.
  return std::fabs(dx1 / dy1 - dx2 / dy2) < 0.05f;
}

void CornerCounterBegin(CornerCounter* c) {
  if (c->drawn) c->corners = 10;
  c->state = 0;
}

void CornerCounterMoveTo(CornerCounter* c, FloatPoint p) {
  // A further contour after something was drawn sets the count to 10, well over the serif limit of
  // 4. Moves in a row with nothing drawn between them only shift the start.
  if (c->drawn) c->corners = 10;
  c->state = 1;
  c->current = p;
  c->previous = p;
  c->firstStart = p;
  c->firstEnd = p;
}

// State is 0 at the beginning, 1 after a move, 2 after a line, 3 after a curve and 4 after a
// close. The first segment has no earlier direction to compare, so it is only remembered for the
// close; later ones are tested against the previous and current points, which must happen before
// both are overwritten.
static void Segment(CornerCounter* c, FloatPoint from, FloatPoint to, int32_t state) {
  if (c->state == 1) {
    c->firstStart = c->current;
    c->firstEnd = to;
  } else if (c->state == 2 || c->state == 3) {
    if (!ContinuesDirection(c->previous, c->current, to)) ++c->corners;
  }
  c->previous = from;
  c->current = to;
  c->state = state;
  c->drawn = 1;
}

void CornerCounterLineTo(CornerCounter* c, FloatPoint p) { Segment(c, c->current, p, 2); }

void CornerCounterCurveTo(CornerCounter* c, FloatPoint c1, FloatPoint c2, FloatPoint end) {
  // The curve's turn is judged at its ends: into c1, out of c2.
  if (c->state == 1) {
    c->firstStart = c->current;
    c->firstEnd = c1;
  } else if ((c->state == 2 || c->state == 3) && !ContinuesDirection(c->previous, c->current, c1)) {
    ++c->corners;
  }
  // Keeping the second control point as the previous point lets the next segment, or the close,
  // judge the turn out of the curve.
  c->previous = c2;
  c->current = end;
  c->state = 3;
  c->drawn = 1;
}

// Counts the turns at the join. For the rectangle (0,0), (10,0), (10,5), (0,5), the lines give 2
// corners and the implied closing side adds one at each of its ends, making 4. If the path already
// drew that side, the lines give 3 and the close adds only the turn at the start, again 4.
void CornerCounterClose(CornerCounter* c) {
  if (c->state == 2 || c->state == 3) {
    FloatPoint start = c->firstStart;
    bool closingSegment = c->current.x != start.x || c->current.y != start.y;
    if (closingSegment) {
      if (!ContinuesDirection(c->previous, c->current, start)) ++c->corners;
      if (!ContinuesDirection(c->current, start, c->firstEnd)) ++c->corners;
    } else if (!ContinuesDirection(c->previous, start, c->firstEnd)) {
      ++c->corners;
    }
  }
  c->state = 4;
}

// --- names ---------------------------------------------------------------------------------------

bool IsItalicName(const char* name) {
  if (!name) return false;
  size_t n = std::strlen(name);
  return Contains(name, "Italic") || Contains(name, "Oblique") || (n >= 3 && std::strcmp(name + n - 3, "Obl") == 0);
}
bool IsSansName(const char* name) { return Contains(name, "Sans"); }
bool IsSerifName(const char* name) { return Contains(name, "Serif") && !Contains(name, "Sans"); }
// True also for an object that is not a name, when the list is missing or not an array, and when
// reading it fails before a match.
bool NotInNameList(const PSObject& name) {
  if (ObjType(name) != PSObjectType::Name) return true;
  PSObject list;
  bool found = false;
  HandlerFrame f;
  RunProtected(f, [&] {
    if (!FindDescriptorEntry(WriterParamsDict(), "NotInNameList", &list) || !IsArrayLike(list)) return;
    for (uint32_t i = 0; i < ObjLength(list) && !found; ++i) {
      PSObject e;
      ArrayGet(list, i, &e);
      found = ObjType(e) == PSObjectType::Name && e.value == name.value;
    }
  });
  return !found;
}

// The first letter fixes the case for all six, so a tag mixing upper and lower case is refused.
// Seven characters are enough: nothing need follow the plus sign.
bool HasSubsetPrefix(const char* t, int32_t n) {
  if (n < 7 || t[6] != '+') return false;
  bool upper = Upper(t[0]);
  for (int32_t i = 0; i < 6; ++i)
    if (upper ? !Upper(t[i]) : !Lower(t[i])) return false;
  return true;
}

bool IsStandardGlyphSet(const PSObject& charStrings, const PSObject* fontData) {
  // Glyph data in the font's own file: not judged here.
  if (fontData || ObjType(charStrings) != PSObjectType::Dictionary) return false;
  uint32_t n = ObjectLength(charStrings);
  // Only sets of 115 to 229 glyphs are compared with the list, which also spares the walk for
  // others.
  if (n <= 114 || n >= 230) return false;
  PSObject internal, list;
  GetInternalDict(&internal);
  if (!FindDescriptorEntry(internal, "StandardGlyphList", &list) || ObjType(list) != PSObjectType::Dictionary) return false;
  struct Check {
    PSObject list;
    bool all;
  } c{list, true};
  DictEnumerate(
      charStrings,
      [](const PSObject& key, const PSObject&, void* data) -> int32_t {
        auto* c = static_cast<Check*>(data);
        PSObject v;
        if (ObjType(key) != PSObjectType::Name || !DictFind(c->list, key, &v)) {
          // One key that is not a name or not in the list settles the answer. The list may hold
          // more names than the font does, as only the font's keys are checked.
          c->all = false;
          return 1;
        }
        return 0;
      },
      &c);
  return c.all;
}

// --- program services ---------------------------------------------------------------------------

void FreeFontWriterState(FontProgramRecord* p) {
  // The writer's own free procedure gets the program, so it runs first, while the name, XUID and
  // glyph table are still there.
  if (EmbeddingWriterHead* w = ProgramWriter(p); w && w->procs && w->procs->free) w->procs->free(p);
  if (p->glyphTable) ObjHashFree(p->glyphTable);
  p->glyphTable = nullptr;
  PDFFree(p->fontName);
  p->fontName = nullptr;
  PDFFree(p->xuid);
  p->xuid = nullptr;
  p->xuidPresent = 0;
  p->writer = nullptr;
  while (PDFResource* r = p->resources) {
    // The list head moves on and the resource's link to the program is cleared before the resource
    // is freed, so the loop does not read a freed one.
    p->resources = reinterpret_cast<FontResourceHead*>(r)->next;
    reinterpret_cast<FontResourceHead*>(r)->program = nullptr;
    FreePDFResource(r);
  }
}

// Tries the cheapest source first: the resource's metrics handler, then the font class's
// computation, then building the glyph. An answer already chosen for the request takes precedence
// over its resource, and a resource without a program gives false.
bool LookupGlyphMetrics(GlyphMapRequest* request, GlyphMetrics* out) {
  auto* r = reinterpret_cast<FontResourceHead*>(request->answer ? request->answer : request->resource);
  if (!r || !r->program) return false;
  FontProgramRecord* p = r->program;
  const FontClassTable* c = p->fontClass;
  if (!p->glyphTable) {
    if (!c || !c->prepareGlyphTable) return false;
    c->prepareGlyphTable(p);
  }
  if (r->handlers && r->handlers->metrics && r->handlers->metrics(request, out)) return true;
  if (!c || !c->computeMetrics) return false;
  PSObject key = ObjType(request->glyphKey) == PSObjectType::Name ? request->glyphKey : request->glyphName;
  // After the class has computed the glyph, the handler is asked again so that its own form of the
  // metrics is returned; without a handler the computed values stand.
  if (c->computeMetrics(p, key, out)) return r->handlers && r->handlers->metrics ? r->handlers->metrics(request, out) : true;
  if (!MeasureByBuilding(p, request, out)) return false;
  // The built metrics are entered in the glyph table under the name, since building a glyph is the
  // costliest way to measure it.
  if (p->glyphTable && ObjType(key) == PSObjectType::Name) ObjHashInsert(p->glyphTable, key, out);
  return true;
}
