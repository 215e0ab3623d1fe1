// Text showing: glyphs shown while a PDF device is current become text elements, written as BT, Tf, Tm, Tc, Tw, TD or T*, Tj or TJ and ET.
#include "pdfout/content/textshow.h"

#include <cmath>
#include <cstring>
#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/fonts/showcontext.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/colorops.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/content/tokens.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/fonts/descriptors.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/type3fonts.h"
#include "pdfout/resources/gsresources.h"

namespace {

// Glyphs enter here one at a time, are joined into text elements on a content state, and are later
// written as PDF text operators. PDFGlyphAsText decides whether a glyph can be text and keeps its
// mapped request in g_offered. PDFShowGlyph then takes that request or maps afresh, picks a font
// object, tests visibility and hands over to AddGlyphToText, which extends the tail element or
// starts a new one. EmitTextElement turns the stored runs into Tm, TD or T*, Tc, Tw and TJ,
// tracking what a reader has in effect through the level's text matrix object. Recorded charpath
// text takes the same route, with its paint supplied by a CharPathElement or by EmitCharPathClip.
constexpr uint32_t kFatalText = kFatalNoId;  // a last element that is no text element, a bad render mode
constexpr int32_t kRunBlock = 20;
// A run of this many glyphs with one adjustment counts as long. The long runs of an element decide
// the range that Tc covers, so AddToRuns keeps their adjustments within 10 of each other by
// splitting the element.
constexpr int32_t kLongRun = 4;
// Adjustments are in thousandths of a text-space unit. A glyph further back than this, a quarter
// of a unit, starts a new element instead of a gap in the current one.
constexpr int32_t kLowestAdjustment = -250;
constexpr int32_t kHighestAdjustment = 32000;
// Tolerance of 0.001, which matches the three decimals that the operators are written with.
constexpr float kSame = 0.001f;

// Kinds are told apart by the address of the class record, so this answers null both for a null
// element and for one of another class.
TextElement* AsText(ContentElement* e) { return e && e->kind == &g_textClass ? reinterpret_cast<TextElement*>(e) : nullptr; }
// Unchecked cast: callers pass an element already known to be a text font object.
TextFontObject* AsFont(ContentElement* e) { return reinterpret_cast<TextFontObject*>(e); }
void RetainShownElement(ContentElement* e) { RetainPooledObject(e); }
void ReleaseShownElement(ContentElement* e) { ReleasePooledObject(e); }

// Rounds halves away from zero on both sides, 2.5 to 3 and -2.5 to -3, so forward and backward
// adjustments lose the same amount.
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// The content state glyphs go to: a charpath's recording, or the device's.
PDFPageContentState* TargetState(PDFDevice* device, const PDFPaintOperands* paint, bool* inCharPath) {
  *inCharPath = paint->inCharPath != 0;
  if (*inCharPath) {
    // A path without client data has no recording, and the null answer makes PDFShowGlyph return
    // without recording the glyph.
    ClientRecord* c = GetPathClientData(paint->path);
    return c ? CharPathRecordingState(c) : nullptr;
  }
  return PDFDeviceContentState(device);
}

// The request of the glyph last taken as text, mapped: its show reuses it
// when nothing ran in between. Only a glyph of a horizontal, not Type 3 font
// is kept, whose map depends on nothing the show sets.
struct OfferedGlyph {
  // Set only once the map has answered for the request; the next offer or the next show clears it,
  // so one offer serves at most one show.
  bool valid;
  bool inShow;  // a show works on the request: no offer may replace it
  const PDFDevice* device;
  GlyphRef glyph;
  GlyphMapRequest request;
};
// One slot is shared by all devices, which is why the show compares the device pointer as well as
// the glyph.
OfferedGlyph g_offered{};

// Holds the offered request for the show that took it, on every way out.
struct TakenOffer {
  explicit TakenOffer(bool taken) : taken(taken) {
    if (taken) g_offered.inShow = true;
  }
  ~TakenOffer() {
    if (taken) g_offered.inShow = false;
  }
  bool taken;
};

// All four parts must agree, since the same code in another font or with another key maps
// differently.
bool SameGlyphRef(const GlyphRef& a, const GlyphRef& b) {
  return a.font == b.font && a.readyFont == b.readyFont && a.code == b.code && a.key == b.key;
}

// An integer as %d writes it: a TJ array has one between most words.
void PutInteger(StreamRecord* out, int32_t v) {
  // Ten digits are the most a 32-bit value needs; the sign goes straight to the stream and takes
  // no room here.
  char text[12];
  int32_t n = 0;
  // Negating in unsigned arithmetic keeps the lowest value right: -2147483648 becomes 2147483648,
  // which a signed negation could not hold.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  // The body runs once even for zero, so 0 is written as a digit. Digits come out lowest first and
  // are sent in reverse.
  do {
    text[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) StreamPutChar('-', out);
  while (n > 0) StreamPutChar(text[--n], out);
}

void FillRequest(GlyphMapRequest* q, const GlyphRef* g, PDFResource* resource) {
  *q = GlyphMapRequest{};
  GetGlyphFontObject(g, &q->font);
  q->resource = resource;
  q->code = g->code;
  q->keyKind = q->code >= 0 ? 1 : 0;
  // The low byte of the key carries the code's byte count. Values 0 and 1 both give one byte,
  // anything from 2 up gives two.
  uint32_t bytes = g->key & 0xFF;
  q->byteCount = bytes >= 2 ? 2 : 1;
  GetGlyphKeyObject(g, &q->glyphName);
  q->glyphKey = q->glyphName;
  q->renderMode = 0;
  q->lineWidth = -1;
}

// Growth can move the array, so a TextRun pointer taken before this call must not be used after
// it. The element's fields change only once the allocation has succeeded.
void EnsureRunRoom(TextElement* e) {
  if (e->runCount < e->runCapacity) return;
  int32_t capacity = e->runCapacity + kRunBlock;
  auto* grown = static_cast<TextRun*>(PDFResize(e->runs, static_cast<uint32_t>(capacity) * sizeof(TextRun)));
  if (!grown) PDFRaiseLimitCheck();
  e->runs = grown;
  e->runCapacity = capacity;
}

TextElement* NewTextElement() {
  auto* e = reinterpret_cast<TextElement*>(AllocPooledObject(&g_textClass));
  if (!e) PDFRaiseLimitCheck();
  // Clears everything behind the common head, so an element given up halfway has null pointers
  // where nothing has been taken yet.
  std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, sizeof(TextElement) - sizeof(ContentElement));
  e->head.next = e->head.previous = nullptr;
  // This reference belongs to the creator. AddGlyphToText does not drop it after adding the
  // element to the list, only when adding fails.
  RetainShownElement(&e->head);
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        e->codes = static_cast<uint8_t*>(PDFAlloc(kTextCodeBytes));
        if (!e->codes) PDFRaiseLimitCheck();
      })) {
    ReleaseShownElement(&e->head);
    Reraise(f);
  }
  return e;
}

// Takes one reference for each object, which ReleaseTextElement gives back. Within a charpath the
// paint objects and the clip come in as null.
void TakeObjects(TextElement* e, ContentElement* font, ContentElement* fill, ContentElement* line, ContentElement* ext,
                 ContentElement* clip) {
  e->textFont = font;
  e->fillColor = fill;
  e->lineState = line;
  e->extGState = ext;
  e->clip = clip;
  RetainShownElement(font);
  RetainShownElement(fill);
  RetainShownElement(line);
  RetainShownElement(ext);
  RetainShownElement(clip);
}

// The glyph's place in the font object's text space.
FloatPoint TextSpace(const TextFontObject* f, FloatPoint origin) {
  FloatPoint p;
  // The inverse has no translation, so the result is a position in units of the font size: with a
  // 12 0 0 12 matrix, x = 72 gives 6. Differences between such positions times 1000 are TJ units.
  TransformPoint(origin.x, origin.y, &f->inverse, &p);
  return p;
}

bool Vertical(const TextFontObject* f) {
  // Variant 1 of a font resource is the vertical one; a font object without a resource counts as
  // horizontal.
  auto* r = reinterpret_cast<const FontResourceHead*>(f->resource);
  return r && r->variant == 1;
}

// Along and across the writing direction from the pen.
void Offsets(const TextElement* e, const TextFontObject* f, FloatPoint p, int32_t* along, float* across) {
  bool v = Vertical(f);
  // Measured from where the pen would put the glyph, not from the previous glyph: with the pen at
  // 6.5 and the glyph at 6.53 the adjustment is 30.
  double a = v ? p.y - e->pen.y : p.x - e->pen.x;
  *across = static_cast<float>(std::fabs(v ? p.x - e->pen.x : p.y - e->pen.y));
  *along = RoundAway(a * 1000.0);
}

// Where the next glyph stands with no adjustment. Along the writing
// direction the pen follows the glyphs as a reader places them, by the
// rounded adjustments, so that what each rounding drops is taken up by the
// next adjustment instead of adding up along the run.
FloatPoint NextPen(const TextElement* e, const TextFontObject* f, FloatPoint p, int32_t d, bool continued,
                   float advance) {
  bool v = Vertical(f);
  float along = v ? p.y : p.x;
  // With the pen at 1.0, a glyph at 1.0304 has d = 30 and the pen goes on from 1.030. The lost
  // 0.0004 shows up in the next glyph's offset.
  if (continued) along = static_cast<float>(static_cast<double>(v ? e->pen.y : e->pen.x) + d / 1000.0);
  return v ? FloatPoint{p.x, along + advance} : FloatPoint{along + advance, p.y};
}

// Compares by identity, so two equal but separate objects still start a new element.
bool SameObjects(const TextElement* e, ContentElement* font, ContentElement* fill, ContentElement* line,
                 ContentElement* ext, ContentElement* clip) {
  return e->textFont == font && e->fillColor == fill && e->lineState == line && e->extGState == ext && e->clip == clip;
}

// Places the glyph's code in the element's runs; answers the element that
// took it (a split makes a new one).
TextElement* AddToRuns(PDFPageContentState* s, TextElement* e, FloatPoint p, int32_t d, bool first, int32_t bytes,
                       bool refuseSplit, bool* refused) {
  // The first run of an element has nothing before it, which kRunNoGap records so that the merge
  // below does not take its zero gap for a real one.
  if (first) {
    EnsureRunRoom(e);
    e->runs[e->runCount++] = TextRun{p, p, 1, 0, 0, kRunNoGap};
    return e;
  }
  TextRun* r = &e->runs[e->runCount - 1];
  // A run ending in a one-byte space takes no more glyphs. The spacing after the space thus
  // becomes the next run's gap, which EmitTextElement can cover with Tw apart from the letter
  // spacing.
  bool space = (r->flags & kRunEndsInSpace) != 0;
  // The last run holds a single glyph and has no adjustment yet, so this glyph joins it and sets
  // the adjustment for the run.
  if (!space && !(r->flags & kRunAdjusted)) {
    r->count = 2;
    r->adjustment = d;
    r->flags |= kRunAdjusted;
    if (e->runCount >= 2) {
      TextRun* q = &e->runs[e->runCount - 2];
      // The gap before this run equals its new adjustment, so the last glyph of the previous run
      // fits better here. With offsets 0, 0, 30, 30 for glyphs B to E, the runs ABC and DE become
      // AB and CDE, and the gap between them becomes 0.
      if (!(q->flags & kRunEndsInSpace) && !(r->flags & kRunNoGap) && r->gap == d && q->count >= 2) {
        // The previous run drops from four glyphs to three and is no longer long, so the count
        // must follow.
        if (q->count == kLongRun) --e->longRuns;
        --q->count;
        ++r->count;
        r->gap = q->adjustment;
        r->start = q->last;
      }
    }
    if (r->count >= kLongRun) {
      ++e->longRuns;
      e->longMin = e->longMax = d;
    }
    return e;
  }
  if (!space && d == r->adjustment) {
    // The run is about to become long, the one moment its adjustment enters the long range. Runs
    // that grow beyond four glyphs have been counted already.
    if (r->count + 1 == kLongRun) {
      int32_t lo = e->longRuns ? (d < e->longMin ? d : e->longMin) : d;
      int32_t hi = e->longRuns ? (d > e->longMax ? d : e->longMax) : d;
      // One Tc value has to serve all long runs of an element. With a long range of 0 to 5, an
      // adjustment of 10 is still taken in, while 12 makes the spread 12 and splits the element.
      if (e->longRuns && hi - lo >= 11) {
        // MergeTextElements cannot deal with a second element; it gets the refusal before anything
        // in the element has changed.
        if (refuseSplit) {
          *refused = true;
          return e;
        }
        // The last three glyphs move into a new element with this run.
        TextElement* n = NewTextElement();
        HandlerFrame f;
        if (!RunProtected(f, [&] {
              TakeObjects(n, e->textFont, e->fillColor, e->lineState, e->extGState, e->clip);
              n->visibility = e->visibility;
              n->codeMode = e->codeMode;
              // Only two codes move although the new run counts three: the third is the current
              // glyph, whose code AppendCode adds to the new element afterwards.
              int32_t moved = 2 * bytes;
              std::memcpy(n->codes, e->codes + e->length - moved, static_cast<size_t>(moved));
              n->length = moved;
              e->length -= moved;
              EnsureRunRoom(n);
              TextRun nr = *r;
              nr.count = 3;
              // The space flag and the gap belong to the old neighbours and are dropped; the run
              // is now the first one of its element.
              nr.flags = (nr.flags & kRunAdjusted) | kRunNoGap;
              nr.gap = 0;
              // The position before the last is that of the first moved glyph, the reason
              // AppendCode keeps two positions.
              nr.start = e->previousPosition;
              n->runs[n->runCount++] = nr;
              // The caller works out the next pen from the element it gets back, so the new one
              // must carry the old pen.
              n->pen = e->pen;
              n->lastPosition = e->lastPosition;
              n->previousPosition = e->previousPosition;
              const TextFontObject* fo = AsFont(n->textFont);
              // Element starts are in page space for Tm, so the text-space position goes back
              // through the font matrix.
              n->start = FloatPoint{fo->matrix[0] * nr.start.x + fo->matrix[2] * nr.start.y,
                                    fo->matrix[1] * nr.start.x + fo->matrix[3] * nr.start.y};
              // The run had three glyphs here and keeps one. A single glyph has no inner spacing,
              // so its adjusted flag goes too.
              r->count = static_cast<uint16_t>(r->count - 2);
              if (r->count < 2) r->flags &= ~kRunAdjusted;
              AddContentElement(s, &n->head);
            })) {
          ReleaseShownElement(&n->head);
          Reraise(f);
        }
        return n;
      }
      if (!e->longRuns) {
        e->longMin = e->longMax = d;
      } else {
        e->longMin = lo;
        e->longMax = hi;
      }
      ++e->longRuns;
    }
    // The spacing is the run's own, so the count is all that needs to change.
    ++r->count;
    return e;
  }
  if (!(r->flags & kRunAdjusted)) {
    r->adjustment = d;
    r->flags |= kRunAdjusted;
  }
  // The run pointer above may be stale after this call, so the new run is reached through the
  // element.
  EnsureRunRoom(e);
  e->runs[e->runCount++] = TextRun{p, p, 1, 0, d, 0};
  return e;
}

// Must follow AddToRuns, since it works on the last run and on the element that call returned. The
// caller has already checked that the code fits in the buffer.
void AppendCode(TextElement* e, FloatPoint p, const GlyphMapRequest* q) {
  TextRun* r = &e->runs[e->runCount - 1];
  r->last = p;
  e->previousPosition = e->lastPosition;
  e->lastPosition = p;
  int32_t code = q->mappedCode;
  // PDF applies Tw only to the single-byte code 32, so a two-byte code of value 32 does not end a
  // run as a space.
  if (code == 32 && q->byteCount == 1) r->flags |= kRunEndsInSpace;
  else r->flags &= ~kRunEndsInSpace;
  if (e->codeMode == 0) {
    e->codes[e->length++] = static_cast<uint8_t>(code);
  } else {
    // Two-byte codes are stored high byte first, the order in which the string is written.
    e->codes[e->length++] = static_cast<uint8_t>((code >> 8) & 0xFF);
    e->codes[e->length++] = static_cast<uint8_t>(code & 0xFF);
  }
}

// Counts glyphs by the four right-angled directions, and only where the size is at least 8 page
// units. An upright inverse with d = 0.1 stands for size 10 and raises count 2; skewed or freely
// turned text counts nowhere.
void CountDirection(PDFPageContentState* s, const TextFontObject* f) {
  if (!s->directionMode) return;
  const Matrix& m = f->inverse;
  if (m.a == 0) {
    if (m.b > 0 && m.c != 0 && 1.0f / m.c <= -8) ++s->directionCounts[1];
    else if (m.b < 0 && m.c != 0 && 1.0f / m.c >= 8) ++s->directionCounts[0];
  } else if (m.b == 0) {
    if (m.a > 0 && m.d != 0 && 1.0f / m.d >= 8) ++s->directionCounts[2];
    else if (m.a < 0 && m.d != 0 && 1.0f / m.d <= -8) ++s->directionCounts[3];
  }
}

void AddGlyphToText(PDFPageContentState* s, GlyphMapRequest* q, FloatPoint origin, FloatPoint advance, bool newFont,
                    int32_t visibility, PDFDevice* device, const PDFGlyphOperands* glyph, ContentElement* font,
                    bool inCharPath) {
  const PDFPaintOperands* paint = glyph->paint;
  ContentElement* fill = nullptr;
  ContentElement* line = nullptr;
  ContentElement* clip = nullptr;
  ContentElement* ext = nullptr;
  TextFontObject* fo = AsFont(font);
  // Recorded glyphs carry no paint or clip; the charpath element that later paints the recording
  // supplies them.
  if (!inCharPath) {
    if (fo->renderMode == 0) {
      fill = s->GetContentGState(s, &g_fillColorClass, paint);
      if (!fill) PDFRaiseLimitCheck();
    } else if (fo->renderMode == 1) {
      StrokeParams params;
      glyph->readLine(&params);
      // The stroke operands are a copy on the stack that points at local line parameters, so the
      // glyph's own operands stay as they were.
      PDFPaintOperands stroked = *paint;
      stroked.line = &params;
      TextLineArgument a{&stroked, fo->deviceStrokeWidth};
      line = s->GetContentGState(s, &g_textLineStateClass, &a);
      if (!line) PDFRaiseLimitCheck();
    } else {
      FatalSystemError(kFatalText);
    }
    // A glyph wholly inside the clip gets no clip object, so it can share an element with other
    // unclipped text even when the clip path has changed.
    if (visibility == kMarkCrossesClip) {
      clip = s->GetContentGState(s, &g_clipClass, paint);
      if (!clip) PDFRaiseLimitCheck();
    }
    ext = s->GetContentGState(s, &g_extGStateClass, paint);
    if (!ext) PDFRaiseLimitCheck();
  }
  int32_t bytes = q->byteCount >= 2 ? 2 : 1;
  int32_t mode = bytes == 1 ? 0 : 2;
  FloatPoint p = TextSpace(fo, origin);
  TextElement* e = AsText(s->tail);
  bool continued = false;
  int32_t d = 0;
  // Only the tail can grow, and a charpath copy is left alone here. The limit of one below the
  // buffer size also bounds the glyph count, and with it the boundary array in EmitTextElement.
  if (e && !e->charPathCopy && e->length + bytes <= kTextCodeBytes - 1 && e->codeMode == mode &&
      SameObjects(e, font, fill, line, ext, clip)) {
    float across;
    Offsets(e, fo, p, &d, &across);
    // The glyph must stand on the line to within 0.001 and within the adjustment range. At size
    // 10, a step back of 3 units gives -300 and starts a new element.
    continued = across < kSame && d >= kLowestAdjustment && d <= kHighestAdjustment;
  }
  if (!continued) {
    e = NewTextElement();
    HandlerFrame f;
    if (!RunProtected(f, [&] {
          e->codeMode = mode;
          e->start = origin;
          e->visibility = visibility;
          TakeObjects(e, font, fill, line, ext, clip);
          // Resources are marked when an element is created; glyphs that continue it share the
          // same objects and need no further mark.
          if (fill) MarkResourceUsedHere(device, reinterpret_cast<FillColorObject*>(fill)->color);
          if (line) MarkResourceUsedHere(device, reinterpret_cast<LineStateObject*>(line)->color);
          if (ext) MarkResourceUsed(device, ExtGStateObjectResource(ext));
          s->AddContentElement(s, &e->head);
        })) {
      ReleaseShownElement(&e->head);
      Reraise(f);
    }
  }
  bool refused = false;
  // The answer may be a new element after a split, so the code and the pen below must go to that
  // one.
  e = AddToRuns(s, e, p, d, !continued, bytes, false, &refused);
  AppendCode(e, p, q);
  CountDirection(s, fo);
  // Comes after AddToRuns, because a split copies the old pen and the adjustment d was measured
  // from it.
  e->pen = NextPen(e, fo, p, d, continued, Vertical(fo) ? advance.y : advance.x);
  (void)newFont;
}

bool SameClipObject(const ContentElement* a, const ContentElement* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Separate clip objects may describe the same clip, so the states are compared when the pointers
  // differ.
  return SameClipState(reinterpret_cast<const ClipStateRecord*>(a), reinterpret_cast<const ClipStateRecord*>(b));
}

// --- writing ------------------------------------------------------------------------------------

void WriteCodes(StreamRecord* out, const TextElement* e, int32_t from, int32_t count) {
  if (e->codeMode == 0) WritePDFLiteralString(out, e->codes + from, count, false);
  else if (e->codeMode == 1) WritePDFHexStringSkipZero(out, e->codes + from, count, false);
  else WritePDFHexString(out, e->codes + from, count, false);
}

// The value carried by the most glyphs (or gaps), counted in order.
struct Tally {
  int32_t values[64];
  int32_t counts[64];
  int32_t n = 0;
  int32_t best = 0;
  int32_t bestCount = 0;
  // The first value to reach the highest total wins a tie. After 64 distinct values new ones are
  // ignored, and an empty tally answers 0. Adding 5 with weight 2, 0 with 3 and 5 with 2 again
  // gives 5, with a total of 4.
  void Add(int32_t v, int32_t weight) {
    int32_t i = 0;
    while (i < n && values[i] != v) ++i;
    if (i == n) {
      if (n == 64) return;
      values[n] = v;
      counts[n++] = 0;
    }
    counts[i] += weight;
    if (counts[i] > bestCount) {
      bestCount = counts[i];
      best = v;
    }
  }
};

TextMatrixObject* LevelTextMatrix(PDFPageContentState* s) {
  return reinterpret_cast<TextMatrixObject*>(s->levels[0].textMatrix);
}

// A glyph boundary of a text element: the spacing it asks for in
// thousandths, whether it follows a space, and whether Tc or Tw covers it.
struct TextBoundary {
  int32_t spacing;
  bool afterSpace;
  bool covered;
};

// The value a reader takes from "%^1.3f".
double WrittenValue(double v) {
  // Formats with the same pattern as the stream and parses the text back, so position tracking
  // includes the rounding that a reader sees.
  char text[64];
  SPrintf(text, sizeof text, "%^1.3f", v);
  return std::strtod(text, nullptr);
}

void WriteSpacing(StreamRecord* out, TextMatrixObject* tm, float value, bool tc) {
  uint32_t flag = tc ? kTextWriteTc : kTextWriteTw;
  float& written = tc ? tm->charSpacing : tm->wordSpacing;
  // Small differences leave the operator out and the stored value unchanged. The caller must
  // therefore read the spacing in effect from the text matrix object rather than from the value it
  // asked for.
  if ((tm->textFlags & flag) || std::fabs(value - written) >= kSame) {
    StreamPrintf(out, "%^1.3f %s\r\n", static_cast<double>(value), tc ? "Tc" : "Tw");
    written = value;
    tm->textFlags &= ~flag;
  }
}

}  // namespace

// --- the text font object --------------------------------------------------------------------

void InitTextFontObject(ContentElement* e, PDFDevice* device, const void* argument) {
  auto* f = AsFont(e);
  auto* q = static_cast<const GlyphMapRequest*>(argument);
  // The map may have answered with another font resource than the one asked for; that one holds
  // the mapped code.
  PDFResource* r = q->answer ? q->answer : q->resource;
  f->resource = r;
  f->resourceKind = r ? r->kind : nullptr;
  f->resourceIndex = r ? r->index : 0;
  auto* head = reinterpret_cast<FontResourceHead*>(r);
  const Matrix* fontInverse = head && head->program ? &head->program->inverseMatrix : &kIdentityMatrix;
  Matrix textToDevice, page;
  // Text space goes through the inverse font matrix to glyph space, then through the glyph matrix
  // to the device. An inverse scale of 1000 and a glyph matrix scale of 0.012 give size 12.
  ConcatMatrices(fontInverse, &q->glyphMatrix, &textToDevice);
  ConcatMatrices(&textToDevice, PDFDeviceMatrix(device), &page);
  f->matrix[0] = page.a;
  f->matrix[1] = page.b;
  f->matrix[2] = page.c;
  f->matrix[3] = page.d;
  f->deviceMatrix[0] = textToDevice.a;
  f->deviceMatrix[1] = textToDevice.b;
  f->deviceMatrix[2] = textToDevice.c;
  f->deviceMatrix[3] = textToDevice.d;
  // The translation is left out of the inverse and kept apart, so one font object serves glyphs at
  // any place on the page.
  Matrix four{page.a, page.b, page.c, page.d, 0, 0};
  InvertMatrix(&four, &f->inverse);
  // The glyph matrix's own offset, turned into page units; PDFShowGlyph adds it to each origin.
  DTransformPoint(q->glyphMatrix.tx, q->glyphMatrix.ty, PDFDeviceMatrix(device), &f->translation);
  f->glyphMatrix = q->glyphMatrix;
  SetIdentityMatrix(&f->advanceMatrix);
  f->renderMode = q->renderMode;
  f->strokeWidth = q->strokeWidth;
  f->deviceStrokeWidth = 0;
  // A stroked font's width is in its glyph space: the glyph's matrix takes
  // it to the page as the CTM takes a path's line width.
  if (q->renderMode == 1) {
    float dashScale = 0;
    DeviceLineWidth(device, &q->glyphMatrix, q->strokeWidth, &f->deviceStrokeWidth, &dashScale);
  }
}

bool TextFontStillCurrent(const ContentElement* current, const void* argument) {
  auto* f = reinterpret_cast<const TextFontObject*>(current);
  auto* q = static_cast<const GlyphMapRequest*>(argument);
  if (!q) return false;
  PDFResource* r = q->answer ? q->answer : q->resource;
  // The cheap test on the resource comes first, before a whole probe object is built.
  if (!r || f->resourceKind != r->kind || f->resourceIndex != r->index) return false;
  TextFontObject probe{};
  // Builds a throwaway object from the request by the same steps as the real one, so the two can
  // be compared field by field. The matrix may differ by less than 0.001, while the translation
  // must match exactly.
  InitTextFontObject(&probe.head, q->device, q);
  for (int32_t i = 0; i < 4; ++i)
    if (std::fabs(probe.matrix[i] - f->matrix[i]) >= kSame) return false;
  if (probe.renderMode != f->renderMode) return false;
  if (f->renderMode == 1 && probe.strokeWidth != f->strokeWidth) return false;
  return probe.translation.x == f->translation.x && probe.translation.y == f->translation.y;
}

// Unlike TextFontStillCurrent this compares the matrices exactly, since it decides whether two
// existing elements may become one.
int32_t TextFontObjectsEqual(const ContentElement* a, const ContentElement* b) {
  auto* x = reinterpret_cast<const TextFontObject*>(a);
  auto* y = reinterpret_cast<const TextFontObject*>(b);
  for (int32_t i = 0; i < 4; ++i)
    if (x->matrix[i] != y->matrix[i]) return 0;
  return x->resourceKind == y->resourceKind && x->resourceIndex == y->resourceIndex &&
         x->translation.x == y->translation.x && x->translation.y == y->translation.y &&
         x->renderMode == y->renderMode && x->strokeWidth == y->strokeWidth;
}

void EmitTextFontObject(ContentElement* e, PDFDevice* device, void*) {
  PDFPageContentState* s = PDFDeviceContentState(device);
  ContentLevel* l0 = &s->levels[0];
  auto* f = AsFont(e);
  auto* w = l0->textFont ? AsFont(l0->textFont) : nullptr;
  // The matrix plays no part here: the font is selected at size 1 and the size goes into Tm, so
  // the same font at another size needs no new Tf.
  if (w && w->resourceKind == f->resourceKind && w->resourceIndex == f->resourceIndex) return;
  if (!f->resourceKind) return;
  StreamPrintf(PDFDeviceContentStream(device), "/%s%d 1 Tf\r\n", f->resourceKind->prefix, f->resourceIndex);
  SetLevelObject(&l0->textFont, e);
}

// --- the text element --------------------------------------------------------------------------

void EmitTextElement(ContentElement* element, PDFDevice* device, void* argument) {
  auto* e = reinterpret_cast<TextElement*>(element);
  PDFPageContentState* s = PDFDeviceContentState(device);
  StreamRecord* out = PDFDeviceContentStream(device);
  // The argument has three meanings: null for an element painted with its own objects, the value 1
  // for text written as a clip, and otherwise the charpath element that paints a recording.
  bool asClip = argument == reinterpret_cast<void*>(1);
  // Painted through a charpath element: its clip, colours and ExtGState.
  auto* painter = !asClip && argument ? static_cast<CharPathElement*>(argument) : nullptr;
  ContentElement* clipObject = painter ? painter->clip : e->clip;
  int32_t* visibility = painter ? &painter->visibility : &e->visibility;
  ContentElement* lineState = painter ? painter->lineState : e->lineState;
  ContentElement* fillColor = painter ? painter->fillColor : e->fillColor;
  ContentElement* extGState = painter ? painter->extGState : e->extGState;
  char open = e->codeMode == 0 ? '(' : '<';
  char close = e->codeMode == 0 ? ')' : '>';
  // A clip's text is written inside the level its clip opened.
  if (s->pendingQ && !asClip) {
    PopContentGState(s);
    s->pendingQ = 0;
  }
  if (!e->textFont || e->runCount == 0) return;
  bool began = false;
  // The previous text element may have left its BT open. It does so only when the clip matches, so
  // the clip needs no work in that case.
  if (!s->textOpen) {
    if (!clipObject) {
      while (s->openLevels > 0 && s->levels[0].clip) PopContentGState(s);
    } else if (clipObject != element) {
      EmitClipState(reinterpret_cast<ClipStateRecord*>(clipObject), device, visibility);
    }
    StreamPutString("BT\r\n", out);
    SetPDFDeviceFlags(device, 1);
    s->textOpen = 1;
    began = true;
  }
  EmitTextFontObject(e->textFont, device, nullptr);
  // Fetched only after the clip has been dealt with, since popping a level changes which text
  // matrix object is current.
  TextMatrixObject* tm = LevelTextMatrix(s);
  // BT resets the text matrix to identity, so the matrix must be written again even if it equals
  // the last one.
  if (began) tm->textFlags |= kTextWriteTm;
  TextFontObject* fo = AsFont(e->textFont);
  bool matrixDiffers = false;
  const float written[4] = {tm->matrix.a, tm->matrix.b, tm->matrix.c, tm->matrix.d};
  for (int32_t i = 0; i < 4; ++i)
    if (std::fabs(fo->matrix[i] - written[i]) >= kSame) matrixDiffers = true;
  if ((tm->textFlags & kTextWriteTm) || matrixDiffers) {
    StreamPrintf(out, "%^1.3f %^1.3f %^1.3f %^1.3f %^1.3f %^1.3f Tm\r\n", static_cast<double>(fo->matrix[0]),
                 static_cast<double>(fo->matrix[1]), static_cast<double>(fo->matrix[2]),
                 static_cast<double>(fo->matrix[3]), static_cast<double>(e->start.x), static_cast<double>(e->start.y));
    tm->matrix = Matrix{fo->matrix[0], fo->matrix[1], fo->matrix[2], fo->matrix[3], 0, 0};
    tm->textFlags &= ~kTextWriteTm;
    // Tm has already placed the first glyph, so the move by TD or T* further down is skipped.
    tm->textFlags |= kTextPositionSet;
    tm->lineStart = FloatPoint{0, 0};
  } else {
    tm->textFlags &= ~kTextPositionSet;
  }
  int32_t mode = 7;
  if (!asClip) {
    // Counts up from -1: fill alone gives 0, stroke alone 1, and both 2, which are PDF's fill,
    // stroke and fill-then-stroke modes. Mode 7 above adds the text to the clip without painting
    // it.
    mode = -1;
    if (lineState) mode = 1;
    if (fillColor) mode += 1;
  }
  if (mode != tm->renderMode) {
    StreamPrintf(out, "%d Tr\r\n", mode);
    tm->renderMode = mode;
  }
  EmitContentObject(lineState, device, nullptr);
  EmitContentObject(fillColor, device, nullptr);
  EmitContentObject(extGState, device, nullptr);
  const TextRun& first = e->runs[0];
  const bool vertical = Vertical(fo);
  // Where the reader places the first glyph falls short of where it stands
  // by what TD's three decimals drop (thousandths of a text-space unit).
  double carried = 0;
  if (!(tm->textFlags & kTextPositionSet)) {
    // Moves and leadings within 0.001 of text space count as none, as long
    // as that keeps the line within 0.005 of user space (0.009 for T*: the
    // line's place is measured again at the next one, so the offset never
    // adds up); in large text 0.001 would stand visibly off.
    const double size = std::sqrt(std::fabs(static_cast<double>(fo->matrix[0]) * fo->matrix[3] -
                                            static_cast<double>(fo->matrix[1]) * fo->matrix[2]));
    // At size 12 the slack is about 0.0004 and is the stricter limit; at size 2 it would be
    // 0.0025, so the fixed 0.001 decides.
    const double slack = size > 0 ? 0.005 / size : kSame;
    const double leadingSlack = size > 0 ? 0.009 / size : kSame;
    float dx = first.start.x - tm->lineStart.x;
    // Counted downwards, so that it compares directly with the leading; TD is given the negated
    // value.
    float dy = tm->lineStart.y - first.start.y;
    if (std::fabs(dx) < kSame && std::fabs(dx) < slack) dx = 0;
    if (std::fabs(dy) < kSame && std::fabs(dy) < slack) dy = 0;
    const float off = std::fabs(dy - tm->leading);
    FloatPoint reader = tm->lineStart;
    // T* moves straight down by the current leading, so it needs no sideways move and a matching
    // leading. At size 10 with leading 1.2, a step of 1.2004 is off by 0.0004 and still goes out
    // as T*.
    if ((tm->textFlags & kTextWriteTD) || dx != 0 || off >= kSame || off >= leadingSlack) {
      const double wx = WrittenValue(dx), wy = dy == 0 ? 0.0 : WrittenValue(-dy);
      StreamPrintf(out, "%^1.3f %^1.3f TD\r\n", static_cast<double>(dx), dy == 0 ? 0.0 : -static_cast<double>(dy));
      // T* moves by the leading as written.
      tm->leading = static_cast<float>(-wy);
      tm->textFlags &= ~kTextWriteTD;
      reader = FloatPoint{static_cast<float>(reader.x + wx), static_cast<float>(reader.y + wy)};
    } else {
      StreamPutString("T*\r\n", out);
      reader.y -= tm->leading;
    }
    // The next line is measured from where the reader stands, so that what
    // each TD drops never adds up along a line or down a page.
    tm->lineStart = reader;
    // What the written move missed along the line, in thousandths; it becomes a number before the
    // first glyph once it is large enough.
    carried = 1000.0 * (vertical ? first.start.y - reader.y : first.start.x - reader.x);
  } else {
    // Tm was given the page position, while later moves are measured in the font's
    // translation-free text space.
    tm->lineStart = first.start;
  }
  bool hasSpace = false;
  if (e->codeMode == 0)
    for (int32_t i = 0; i < e->length && !hasSpace; ++i) hasSpace = e->codes[i] == 32;
  // The spacing each glyph boundary asks for, in thousandths, and whether
  // Tc or Tw covers it; boundary k is between glyphs k and k + 1.
  TextBoundary boundaries[kTextCodeBytes];
  // Runs of 3 and 2 glyphs give two inner boundaries, one gap and one inner boundary, four in all
  // for five glyphs.
  int32_t boundaryCount = 0;
  for (int32_t i = 0; i < e->runCount; ++i) {
    const TextRun& r = e->runs[i];
    if (i > 0 && boundaryCount < kTextCodeBytes)
      boundaries[boundaryCount++] = TextBoundary{r.gap, (e->runs[i - 1].flags & kRunEndsInSpace) != 0, false};
    for (int32_t k = 1; k < r.count && boundaryCount < kTextCodeBytes; ++k)
      boundaries[boundaryCount++] = TextBoundary{r.adjustment, false, false};
  }
  int32_t tcInEffect = 0, twInEffect = 0;
  if (e->runCount == 1) {
    // With a single run, Tc alone gives the spacing. One glyph has no boundary and needs no Tc.
    if (first.count > 1) WriteSpacing(out, tm, static_cast<float>(first.adjustment) / 1000.0f, true);
    tcInEffect = RoundAway(tm->charSpacing * 1000.0);
    for (int32_t k = 0; k < boundaryCount; ++k) boundaries[k].covered = true;
  } else {
    int32_t lo, hi;
    // Without long runs, the adjustment shared by the most glyphs sets the centre of a window of 5
    // to each side.
    if (e->longRuns == 0) {
      Tally t;
      for (int32_t i = 0; i < e->runCount; ++i)
        if (e->runs[i].count > 1) t.Add(e->runs[i].adjustment, e->runs[i].count);
      lo = t.best - 5;
      hi = t.best + 5;
    } else {
      lo = e->longMin;
      hi = e->longMax;
      // A narrow long range is widened to a span of 10 about its middle: 3 to 5 becomes -1 to 9.
      if (hi - lo < 10) {
        int32_t sum = lo + hi;
        lo = (sum - 10) / 2;
        hi = (sum + 10) / 2;
      }
    }
    Tally words;
    for (int32_t i = 1; i < e->runCount; ++i)
      if (e->runs[i - 1].flags & kRunEndsInSpace) words.Add(e->runs[i].gap, 1);
    int32_t wlo = words.best - 5, whi = words.best + 5;
    int64_t sum = 0, wsum = 0;
    int32_t n = 0, wn = 0;
    for (int32_t i = 0; i < e->runCount; ++i) {
      TextRun& r = e->runs[i];
      // The flags live in the runs, and recorded text can be written more than once, so marks from
      // an earlier pass must go first.
      r.flags &= ~(kRunCoveredByTc | kRunGapCovered);
      if (r.count <= 1) {
        // A single glyph has no inner spacing to miss, and counting it as covered allows the gap
        // after it to be covered by Tc too.
        r.flags |= kRunCoveredByTc;
      } else if (r.adjustment >= lo && r.adjustment <= hi) {
        r.flags |= kRunCoveredByTc;
        // Weighted by boundaries rather than glyphs, as the mean is taken over the spacings that
        // Tc replaces.
        sum += static_cast<int64_t>(r.adjustment) * (r.count - 1);
        n += r.count - 1;
      }
    }
    for (int32_t i = 1; i < e->runCount; ++i) {
      TextRun& prev = e->runs[i - 1];
      TextRun& r = e->runs[i];
      // The gap after a space goes into the word mean; other gaps join the letter mean, provided
      // that the run before them is covered.
      if (prev.flags & kRunEndsInSpace) {
        if (r.gap >= wlo && r.gap <= whi) {
          r.flags |= kRunGapCovered;
          wsum += r.gap;
          ++wn;
        }
      } else if ((prev.flags & kRunCoveredByTc) && r.gap >= lo && r.gap <= hi) {
        r.flags |= kRunGapCovered;
        sum += r.gap;
        ++n;
      }
    }
    // Two boundaries of 10 and one gap of 12 average to 10.67, so Tc is written as 0.011.
    int32_t tcMean = n ? RoundAway(static_cast<double>(sum) / n) : 0;
    WriteSpacing(out, tm, static_cast<float>(tcMean) / 1000.0f, true);
    int32_t wordMean = wn ? RoundAway(static_cast<double>(wsum) / wn) : tcMean;
    // A reader adds both Tc and Tw after a space, so Tw gets the difference: a word mean of 250
    // with Tc at 11 gives 0.239. Text with spaces but no covered gap still passes through here, to
    // set an older Tw back to 0.
    if (wn || hasSpace) WriteSpacing(out, tm, static_cast<float>(wordMean - tcMean) / 1000.0f, false);
    tcInEffect = RoundAway(tm->charSpacing * 1000.0);
    twInEffect = RoundAway(tm->wordSpacing * 1000.0);
    int32_t at = 0;
    // Walks the runs in the same order as the loop that filled the array, so each mark lands on
    // its own boundary.
    for (int32_t i = 0; i < e->runCount; ++i) {
      const TextRun& r = e->runs[i];
      if (i > 0 && at < boundaryCount) boundaries[at++].covered = (r.flags & kRunGapCovered) != 0;
      for (int32_t k = 1; k < r.count && at < boundaryCount; ++k)
        boundaries[at++].covered = (r.flags & kRunCoveredByTc) != 0;
    }
  }
  // The numbers: an uncovered boundary gets its difference from what Tc
  // and Tw give; a covered one none, until what the covered ones leave out
  // adds up to 0.005 units of user space, which the next number takes back.
  // So no glyph drifts from its place however long the run.
  const double unit = vertical ? std::hypot(fo->matrix[2], fo->matrix[3]) : std::hypot(fo->matrix[0], fo->matrix[1]);
  // In thousandths of a text-space unit: at size 2 it is 2.5, which is 0.005 page units. A
  // degenerate matrix gives a bound that is never reached, so covered boundaries get no numbers.
  const double tolerance = unit > 0 ? 5.0 / unit : 1e30;
  // Takes the rounded part out of the carried error and leaves the remainder for later boundaries.
  // Covered boundaries pass false and get 0 until the error reaches the tolerance.
  auto take = [&](bool always) {
    if (!always && std::fabs(carried) < tolerance) return 0;
    int32_t n = RoundAway(carried);
    carried -= n;
    return n;
  };
  const int32_t lead = take(false);
  int32_t numbers[kTextCodeBytes];
  bool any = lead != 0;
  for (int32_t k = 0; k < boundaryCount; ++k) {
    const TextBoundary& b = boundaries[k];
    // A spacing of 40 under a Tc of 11 adds 29, which an uncovered boundary takes as its number.
    // At size 2, three covered boundaries each 1 short reach 3, past the 2.5 limit, and the third
    // one gets a 3.
    carried += b.spacing - (tcInEffect + (b.afterSpace ? twInEffect : 0));
    numbers[k] = take(!b.covered);
    any = any || numbers[k] != 0;
  }
  int32_t bytes = e->codeMode == 0 ? 1 : 2;
  if (!any) {
    StreamPutChar(open, out);
    WriteCodes(out, e, 0, e->length);
    StreamPutChar(close, out);
    StreamPutString(" Tj\r\n", out);
  } else {
    StreamPutChar('[', out);
    // TJ numbers are subtracted from the position, so a forward move is written with a minus sign.
    if (lead != 0) StreamPrintf(out, "%d", -lead);
    StreamPutChar(open, out);
    int32_t from = 0;
    for (int32_t k = 0; k < boundaryCount; ++k) {
      if (numbers[k] == 0) continue;
      // Boundary k follows glyph k, so the string before its number ends after k + 1 codes.
      int32_t to = (k + 1) * bytes;
      WriteCodes(out, e, from, to - from);
      StreamPutChar(close, out);
      PutInteger(out, -numbers[k]);
      StreamPutChar(open, out);
      from = to;
    }
    WriteCodes(out, e, from, e->length - from);
    StreamPutChar(close, out);
    StreamPutString("]TJ\r\n", out);
  }
  tm->textFlags &= ~kTextWriteTc;
  // Written out, the element has left the list: the next pending one is its
  // follower. A recorded element is followed by the next one of its
  // recording (written through the same clip), the last by what follows the
  // charpath element; a clip's text ends with its recording.
  bool keepOpen = false;
  if (asClip) {
    keepOpen = e->head.next != nullptr;
  } else if (painter && e->head.next) {
    keepOpen = AsText(e->head.next) != nullptr;
  } else {
    ContentElement* self = painter ? &painter->head : element;
    ContentElement* following = self->next ? self->next : (s->head != self ? s->head : nullptr);
    TextElement* next = AsText(following);
    // The clip cannot change between BT and ET, so the text object stays open only for a neighbour
    // with the same clip.
    keepOpen = next && SameClipObject(next->clip, clipObject);
  }
  if (!keepOpen) {
    StreamPutString("ET\r\n", out);
    s->textOpen = 0;
  }
}

void ReleaseTextElement(ContentElement* element) {
  auto* e = reinterpret_cast<TextElement*>(element);
  PDFFree(e->codes);
  PDFFree(e->runs);
  e->codes = nullptr;
  e->runs = nullptr;
  ReleaseShownElement(e->lineState);
  ReleaseShownElement(e->fillColor);
  ReleaseShownElement(e->extGState);
  ReleaseShownElement(e->textFont);
  ReleaseShownElement(e->clip);
  // The list and the pool no longer matter to these objects: the references that TakeObjects or
  // CopyTextElement took have just been given back.
  e->lineState = e->fillColor = e->extGState = e->textFont = e->clip = nullptr;
  FreePooledObject(element);
}

// --- the charpath element ----------------------------------------------------------------------

void EmitCharPathElement(ContentElement* element, PDFDevice* device, void*) {
  auto* cp = reinterpret_cast<CharPathElement*>(element);
  PDFPageContentState* r = CharPathRecordingState(cp->recording);
  if (!r || !r->head) return;
  // A recording with content must begin with text; later elements of other kinds are passed over.
  if (r->head->kind != &g_textClass) FatalSystemError(kFatalText);
  for (ContentElement* e = r->head; e; e = e->next)
    if (e->kind == &g_textClass) EmitTextElement(e, device, cp);
}

void ReleaseCharPathElement(ContentElement* element) {
  auto* cp = reinterpret_cast<CharPathElement*>(element);
  if (cp->recording) cp->recording->release(cp->recording);
  cp->recording = nullptr;
  ReleaseShownElement(cp->clip);
  ReleaseShownElement(cp->fillColor);
  ReleaseShownElement(cp->lineState);
  ReleaseShownElement(cp->extGState);
  cp->clip = cp->fillColor = cp->lineState = cp->extGState = nullptr;
  FreePooledObject(element);
}

namespace {

// A fill and a stroke of one recording become one mark, written in mode 2.
int32_t AbsorbCharPath(ContentElement* lastElement, ContentElement* addedElement, PDFPageContentState*) {
  if (lastElement->kind != &g_charPathClass || addedElement->kind != &g_charPathClass) return 0;
  auto* last = reinterpret_cast<CharPathElement*>(lastElement);
  auto* added = reinterpret_cast<CharPathElement*>(addedElement);
  // Both marks must paint the same recording object under the same ExtGState object; equal text
  // from two recordings does not join.
  if (last->extGState != added->extGState || last->recording != added->recording) return 0;
  if (!last->lineState && added->lineState) {
    // The added element will give back its own reference, so the surviving one needs a reference
    // of its own. A filled mark that gains a line state is then written with mode 2.
    RetainShownElement(added->lineState);
    last->lineState = added->lineState;
    return 1;
  }
  if (!last->fillColor && added->fillColor) {
    RetainShownElement(added->fillColor);
    last->fillColor = added->fillColor;
    return 1;
  }
  return 0;
}

ContentAbsorbLink g_absorbCharPath = {nullptr, AbsorbCharPath};

}  // namespace

void CharPathClassInit(ContentElementClass* c) { c->absorb = &g_absorbCharPath; }

bool EmitCharPathClip(ClientRecord* recording, PDFDevice* device) {
  PDFPageContentState* r = CharPathRecordingState(recording);
  // Answers false without writing anything when the recording is missing, empty or does not begin
  // with text, so the caller knows that no clip came out.
  if (!r || !AsText(r->head)) return false;
  for (ContentElement* element = r->head; element; element = element->next) {
    TextElement* e = AsText(element);
    if (!e) continue;
    // Its own clip marks the text as the clip; nothing else is written with it.
    ContentElement* kept[4] = {e->clip, e->lineState, e->fillColor, e->extGState};
    // Borrowed without a reference, as are the nulls below, so the four pointers must be put back
    // before anything releases the element.
    e->clip = element;
    e->lineState = e->fillColor = e->extGState = nullptr;
    HandlerFrame f;
    // Runs protected so that the element gets its own objects back before an error travels on.
    bool ok = RunProtected(f, [&] { EmitTextElement(element, device, reinterpret_cast<void*>(1)); });
    e->clip = kept[0];
    e->lineState = kept[1];
    e->fillColor = kept[2];
    e->extGState = kept[3];
    if (!ok) Reraise(f);
  }
  return true;
}

// Filled text followed by the same text stroked becomes one element.
void FinishTextElement(ContentElement* last, PDFDevice*, PDFPageContentState* s) {
  auto* e = AsText(last);
  auto* before = e ? AsText(e->head.previous) : nullptr;
  if (!before) return;
  // The earlier element must be filled only and the later one stroked only; the reverse order
  // stays as two elements.
  if (!e->lineState || e->fillColor || before->lineState || !before->fillColor) return;
  if (std::fabs(before->start.x - e->start.x) >= kSame || std::fabs(before->start.y - e->start.y) >= kSame) return;
  if (before->codeMode != e->codeMode || before->length != e->length ||
      std::memcmp(before->codes, e->codes, static_cast<size_t>(e->length)) != 0)
    return;
  // Equal codes are not enough: the glyphs must also stand at the same places, which run counts,
  // adjustments and gaps decide together with the start.
  if (before->runCount != e->runCount) return;
  for (int32_t i = 0; i < e->runCount; ++i)
    if (before->runs[i].count != e->runs[i].count || before->runs[i].adjustment != e->runs[i].adjustment ||
        before->runs[i].gap != e->runs[i].gap)
      return;
  if (!before->textFont || !e->textFont || !TextFontObjectsEqual(before->textFont, e->textFont)) return;
  if (before->extGState != e->extGState || !SameClipObject(before->clip, e->clip)) return;
  // The reference comes first, because removing the stroked element may free it along with its
  // hold on the line state.
  RetainShownElement(e->lineState);
  before->lineState = e->lineState;
  s->RemoveContentElement(s, last);
}

int32_t MergeTextElements(ContentElement* lastElement, ContentElement* addedElement, int32_t, PDFPageContentState* s) {
  auto* last = AsText(lastElement);
  auto* added = AsText(addedElement);
  // Only a copied element with exactly one glyph is taken in, so a single adjustment is enough to
  // place it.
  if (!last || !added || !added->charPathCopy || added->runCount != 1 || added->runs[0].count != 1) return 0;
  if (last->codeMode != added->codeMode || last->fillColor != added->fillColor || last->lineState != added->lineState ||
      last->extGState != added->extGState || last->clip != added->clip || !last->textFont || !added->textFont ||
      !TextFontObjectsEqual(last->textFont, added->textFont))
    return 0;
  int32_t bytes = added->length;
  if (last->length + bytes > kTextCodeBytes - 1) return 0;
  TextFontObject* fo = AsFont(last->textFont);
  FloatPoint p = added->runs[0].start;
  int32_t d;
  float across;
  Offsets(last, fo, p, &d, &across);
  if (across >= kSame || d < kLowestAdjustment || d > kHighestAdjustment) return 0;
  bool refused = false;
  // Refuses a split, since the answer can only be merged or not merged. On refusal the last
  // element is as it was.
  TextElement* e = AddToRuns(s, last, p, d, false, bytes, true, &refused);
  if (refused) return 0;
  TextRun* r = &e->runs[e->runCount - 1];
  r->last = p;
  if (added->runs[0].flags & kRunEndsInSpace) r->flags |= kRunEndsInSpace;
  else r->flags &= ~kRunEndsInSpace;
  std::memcpy(e->codes + e->length, added->codes, static_cast<size_t>(bytes));
  e->length += bytes;
  // The copy's pen already lies one advance past its single glyph, so the advance is recovered
  // from the difference.
  float advance = Vertical(fo) ? added->pen.y - p.y : added->pen.x - p.x;
  e->pen = NextPen(e, fo, p, d, true, advance);
  return 1;
}

TextElement* CopyTextElement(const TextElement* from) {
  TextElement* e = NewTextElement();
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        std::memcpy(e->codes, from->codes, static_cast<size_t>(from->length));
        e->length = from->length;
        e->codeMode = from->codeMode;
        // The extra byte keeps the request above zero when there are no runs.
        e->runs = static_cast<TextRun*>(PDFAlloc(static_cast<uint32_t>(from->runCount) * sizeof(TextRun) + 1));
        if (!e->runs) PDFRaiseLimitCheck();
        std::memcpy(e->runs, from->runs, static_cast<size_t>(from->runCount) * sizeof(TextRun));
        // The capacity is exact, so the next added run goes through a resize.
        e->runCount = e->runCapacity = from->runCount;
        e->longRuns = from->longRuns;
        e->longMin = from->longMin;
        e->longMax = from->longMax;
        e->start = from->start;
        e->pen = from->pen;
        e->visibility = from->visibility;
        // Only the font is shared with the source. Paint objects, ExtGState and clip stay null in
        // the copy until the caller sets them.
        e->textFont = from->textFont;
        RetainShownElement(e->textFont);
      })) {
    ReleaseShownElement(&e->head);
    Reraise(f);
  }
  return e;
}

// --- the device slots --------------------------------------------------------------------------

namespace {

std::string TextOf(const PSObject& o) {
  // The length is passed on explicitly because PostScript names and strings are not closed by a
  // zero byte.
  if (ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::String)
    return std::string(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o));
  if (ObjType(o) == PSObjectType::Integer) return std::to_string(ObjInt(o));
  return "?";
}

// A glyph the output took as text and then could not write: the job is
// told, once for each font.
void TellGlyphLost(PDFResource* r, const GlyphMapRequest& q, const char* why) {
  auto* head = reinterpret_cast<FontResourceHead*>(r);
  if (head) {
    // The mark sits in the font resource. Without a resource nothing can be marked, and each lost
    // glyph is reported.
    if (head->lossTold) return;
    head->lossTold = 1;
  }
  PSObject name = MakeNull();
  if (ObjType(q.font) == PSObjectType::Dictionary) fontlookup::Find(q.font, "FontName", &name);
  PDFMessage("%%%%[ Warning: glyph /%s of font /%s not written: %s ]%%%%\n", TextOf(q.glyphName).c_str(),
             TextOf(name).c_str(), why);
}

}  // namespace

int32_t PDFGlyphAsText(PDFDevice* device, const GlyphRef* glyph, int32_t open, const PDFPaintOperands* paint) {
  // Dropped before the early returns, so a show that follows one of them cannot pick up the
  // request of an earlier glyph.
  g_offered.valid = false;
  if (open) EnsurePDFFileOpen();
  // The recording was given up earlier, so the glyph is claimed as text and PDFShowGlyph returns
  // without doing anything with it.
  if (paint->inCharPath && !GetPathClientData(paint->path)) return kPDFGlyphText;
  if (IsClipPathEmpty(paint->clip) || PDFDeviceSuppressed(device)) return kPDFGlyphText;
  PSObject font;
  GetGlyphFontObject(glyph, &font);
  PDFResource* r = nullptr;
  HandlerFrame f;
  // A font the output has no PDF font for is drawn as paths.
  if (!RunProtected(f, [&] { r = FindFontResource(font, 0); }) || !r) return kPDFGlyphPaths;
  auto* head = reinterpret_cast<FontResourceHead*>(r);
  // The request is made where its show finds it, unless a show holds that one.
  g_offered.valid = false;
  GlyphMapRequest own;
  // A show still reads the shared request through a reference, so an offer made during it works on
  // a local one and is not kept.
  GlyphMapRequest& q = g_offered.inShow ? own : g_offered.request;
  FillRequest(&q, glyph, r);
  PSObject key;
  // Type 3 glyphs are kept by their code; one given by name has the code
  // its font shows it at.
  if (r->kind == kType3FontKind) {
    // Inside another Type 3 glyph's procedure a Type 3 glyph is drawn as
    // paths: some readers draw no Type 3 text within Type 3 glyphs.
    if (PDFDeviceKind(device) == kPDFDeviceGlyph) return kPDFGlyphPaths;
    if (q.code == -2) q.code = Type3CodeOfName(r, q.glyphName);
    // A Type 3 code must fit in one byte; without one the glyph is drawn as paths.
    if (q.code < 0 || q.code > 255) return kPDFGlyphPaths;
    key = MakeInteger(q.code);
  } else {
    // The font must have a code for the glyph: a name its encoding lacks is not text.
    // Only a Type 3 font's map reads the glyph matrix: the show sets it.
    q.device = device;
    // An error raised by the map counts the same as no answer: the glyph goes out as paths.
    bool mapped = head->handlers && head->handlers->map &&
                  RunProtected(f, [&] { head->handlers->map(&q); }) && q.answer;
    if (!mapped) return kPDFGlyphPaths;
    if (&q == &g_offered.request) {
      g_offered.device = device;
      g_offered.glyph = *glyph;
      g_offered.valid = true;
    }
    key = q.glyphName;
  }
  if (!head->program || !head->program->fontClass || !head->program->fontClass->glyphAsText) return kPDFGlyphText;
  // The font class has the last word. It gets the code as the key for Type 3 fonts and the glyph
  // name for the others.
  return head->program->fontClass->glyphAsText(head->program, key);
}

// Works in a fixed order: find the font resource, fill in matrix and mode, map the code, measure,
// get the font object, test visibility, tell the font of the use, and add the glyph. Returns
// before the visibility test leave the font unaware of the glyph.
void PDFShowGlyph(PDFDevice* device, const GlyphRef* glyph, float x, float y, int32_t newFont, int32_t vertical,
                  const PDFGlyphOperands* glyphOperands) {
  const PDFPaintOperands* paint = glyphOperands->paint;
  if (IsClipPathEmpty(paint->clip) || PDFDeviceSuppressed(device)) return;
  // A recorded glyph is kept whatever the current colour is, since its paint is chosen when the
  // charpath is painted.
  if (!paint->inCharPath && PDFColorPaintsNothing(paint)) return;
  if (!paint->inCharPath) EnsurePDFFileOpen();
  bool inCharPath = false;
  PDFPageContentState* s = TargetState(device, paint, &inCharPath);
  if (!s) return;
  // A glyph shown as it was offered keeps the request mapped then.
  bool offered = g_offered.valid && !g_offered.inShow && glyphOperands->sameAsOffered && !vertical &&
                 g_offered.device == device && SameGlyphRef(g_offered.glyph, *glyph);
  // Cleared before any call that might show or offer another glyph; from here on the inShow mark
  // protects the request.
  g_offered.valid = false;
  TakenOffer taken(offered);
  GlyphMapRequest own;
  GlyphMapRequest& q = offered ? g_offered.request : own;
  if (!offered) {
    FillRequest(&q, glyph, nullptr);
    q.device = device;
  }
  TextElement* last = AsText(s->tail);
  // Consecutive glyphs of one font can take matrix, mode and stroke width from the last element's
  // font object instead of working them out again.
  bool reuse = last && !last->newFont && (glyph->key & 0xFF) < 2 && !newFont && last->textFont;
  TextFontObject* lastFont = reuse ? AsFont(last->textFont) : nullptr;
  // A glyph that cannot be text leaves a charpath to be painted as its
  // outline: a recording without it would lose it.
  auto drop = [&] {
    if (inCharPath) DetachPathClientData(paint->path);
  };
  PDFResource* r = offered ? q.resource : FindFontResource(q.font, vertical ? 1 : 0);
  if (!r) {
    if (!inCharPath) TellGlyphLost(nullptr, q, "the font has no PDF font");
    return drop();
  }
  // A Type 3 glyph may be shown through another font's matrix: its own is taken afresh.
  if (reuse && r->kind != kType3FontKind) {
    q.glyphMatrix = lastFont->glyphMatrix;
  } else {
    GetGlyphSpaceMatrix(glyph, &q.glyphMatrix);
  }
  q.resource = r;
  if (inCharPath) {
    q.renderMode = -1;
  } else if (reuse) {
    q.renderMode = lastFont->renderMode;
    q.strokeWidth = lastFont->strokeWidth;
  } else {
    float w = 0;
    q.renderMode = glyphOperands->fontStroking(glyph, &w) == 2 ? 1 : 0;
    q.strokeWidth = w;
  }
  auto* head = reinterpret_cast<FontResourceHead*>(r);
  if (!head->handlers || !head->handlers->map) return drop();
  // The matrix and the mode are set by now, which matters for a Type 3 map that reads the matrix.
  // An offered request already holds its answer.
  if (!offered) head->handlers->map(&q);
  if (!q.answer) {
    if (!inCharPath) TellGlyphLost(r, q, "its font has no code for it");
    return drop();
  }
  // The last font object fits only if the map stayed with the same resource; a code found in
  // another one needs its own Tf.
  bool needFont = !reuse || q.answer != r;
  if (lastFont && (lastFont->resourceKind != q.answer->kind || lastFont->resourceIndex != q.answer->index)) needFont = true;
  GlyphMetrics found{};
  bool measured = false;
  HandlerFrame f;
  if (!RunProtected(f, [&] { measured = LookupGlyphMetrics(&q, &found); })) {
    if (inCharPath) DetachPathClientData(paint->path);
    // The recording is detached first, so that the charpath is not later painted from text that
    // lacks this glyph.
    Reraise(f);
  }
  if (!measured) {
    if (inCharPath) DetachPathClientData(paint->path);
    else TellGlyphLost(r, q, "its metrics are not known");
    return;
  }
  struct {
    float wx, wy, llx, lly, urx, ury;
  } metrics{found.values[0], found.values[1], found.values[2], found.values[3], found.values[4], found.values[5]};
  // An empty .notdef leaves no mark and is skipped. Glyphs come with their own positions, so the
  // next one shows the gap as an adjustment.
  if (ObjType(q.glyphKey) == PSObjectType::Name && ObjectLength(q.glyphKey) == 7 &&
      std::memcmp(ObjectText(q.glyphKey), ".notdef", 7) == 0 && metrics.llx == 0 && metrics.lly == 0 &&
      metrics.urx == 0 && metrics.ury == 0)
    return;
  if (inCharPath) q.renderMode = 0;
  ContentElement* font = needFont ? s->GetContentGState(s, &g_textFontClass, &q) : last->textFont;
  if (!font) PDFRaiseLimitCheck();
  // Recorded text keeps mode 0 in its font object, because fill or stroke comes from the charpath
  // element that paints it.
  if (inCharPath) AsFont(font)->renderMode = 0;
  TextFontObject* fo = AsFont(font);
  // The matrix takes the glyph's box to device space at its origin, where it is compared with the
  // clip.
  Matrix toDevice{fo->deviceMatrix[0], fo->deviceMatrix[1], fo->deviceMatrix[2], fo->deviceMatrix[3], x, y};
  PDFCorners corners;
  TransformedBBox(PDFBox{metrics.llx, metrics.lly, metrics.urx, metrics.ury}, &corners, &toDevice);
  int32_t visibility = kMarkInsideClip;
  if (!inCharPath) {
    ContentElement* clip = s->GetContentGState(s, &g_clipClass, paint);
    if (!clip) PDFRaiseLimitCheck();
    visibility = MarkVisibility(device, clip, &corners);
    // Returning here keeps a clipped-away glyph from being reported to the font program or marking
    // the font as used.
    if (visibility == kMarkInvisible) return;
  }
  FontProgramRecord* program = reinterpret_cast<FontResourceHead*>(q.answer)->program;
  if (program && program->fontClass) {
    if (program->fontClass->glyphShown && !(q.answer != r && ObjType(q.font) == PSObjectType::Null))
      program->fontClass->glyphShown(program, q.glyphKey, q.mappedCode);
  }
  auto* answerHead = reinterpret_cast<FontResourceHead*>(q.answer);
  if (answerHead->handlers && answerHead->handlers->use) answerHead->handlers->use(device, q.answer);
  if (program && program->fontClass && program->fontClass->use) program->fontClass->use(program, device);
  FloatPoint origin;
  TransformPoint(x, y, PDFDeviceMatrix(device), &origin);
  origin.x += fo->translation.x;
  origin.y += fo->translation.y;
  // Vertical CID glyphs advance one unit downwards as the default; any other distance comes out as
  // an adjustment of the next glyph.
  FloatPoint advance = vertical && answerHead->variant == 1 && answerHead->head.kind == kCIDFontKind
                           ? FloatPoint{0, -1}
                           : FloatPoint{metrics.wx, metrics.wy};
  AddGlyphToText(s, &q, origin, advance, needFont, visibility, device, glyphOperands, font, inCharPath);
  // Read again because AddGlyphToText may have added one or even two elements since the last one
  // was looked up.
  TextElement* tail = AsText(s->tail);
  if (!tail) FatalSystemError(kFatalText);
  // Allows the next glyph to reuse this element's font object.
  tail->newFont = 0;
}
