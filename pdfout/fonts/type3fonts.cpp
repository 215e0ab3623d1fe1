// Type 3 fonts: glyph procedures recorded as PDF glyph procedures while the font cache builds them, forwarded single glyphs, one-glyph duplicates and the Type 3 font object.
#include "pdfout/fonts/type3fonts.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/showcontext.h"
#include "interp/graphics/gstate.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "interp/vm/save.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/content/encodings.h"
#include "pdfout/content/textshow.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fatalids.h"
#include "pdfout/fonts/descriptors.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/cidprograms.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/fonts/psvalue.h"
#include "pdfout/fonts/substprograms.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/resources/pagewriters.h"
#include "pdfout/device/syntax.h"

namespace {

// A bit of type3Flags. BeginType3Glyph sets it once, when the font's glyph stream is created, so
// every glyph of a font is filtered alike and the Filter entry written later fits them all.
constexpr uint32_t kCompress = 0x2;
// BeginType3Glyph turns to the code's own text for longer names, so ReadGlyphNames never has to
// cut a name it reads back.
constexpr int32_t kGlyphNameLimit = 30;  // what the font writer reads back
constexpr int32_t kGlyphTableRoom = 10;

// The record of one glyph procedure while it runs, attached to its glyph device.
struct Type3GlyphRecord {
  Type3FontResource* resource;  // null when the font went first
  PDFDevice* device;
  int32_t code;
  // Kept beside written because the two differ for a rescaled font: these unscaled values become
  // the glyph's metrics entry, while written goes into the d0 or d1 line.
  float values[6];  // wx wy llx lly urx ury, glyph space
  Matrix correction;
  // Where the record starts in the font's glyph stream, at the glyph's name. The procedure starts
  // after the name and its zero byte, at procedureOffset, from which its length is measured.
  int32_t recordOffset;
  int32_t procedureOffset;
  int32_t forwarded;
  int32_t charWidth;  // d0: made by setcharwidth
  // Filled by TakeForward and meaningful only while forwarded is set.
  Type3GlyphEntry forward;
  float written[6];  // the d0 or d1 values, in the written glyph space
  char key[kObjectKeyTextSize];
  int32_t keyLength;
  int32_t scratch;  // the stream the procedure's content waits in; -1 when none
};

using fontlookup::Find;
using fontlookup::Name;
using fontlookup::SameObject;

// Checks the kind before the cast and passes null through, so a ResourceOfTag result can be handed
// in directly.
Type3FontResource* AsType3(PDFResource* r) {
  return r && r->kind == kType3FontKind ? reinterpret_cast<Type3FontResource*>(r) : nullptr;
}

// The live resource a font dictionary's tag names.
Type3FontResource* LiveResourceOf(const PSObject& font) {
  // A matching tag is not enough: the resource must still be live and hold this very dictionary,
  // so another dictionary that yields the same tag gets null.
  Type3FontResource* t = AsType3(ResourceOfTag(kType3FontKind, GetFontResourceTag(font)));
  return t && (t->state & kType3Live) && SameObject(t->fontDict, font) ? t : nullptr;
}

// Compares exactly, without tolerance, so the smallest change of a matrix sends BeginType3Glyph
// down its correcting path.
bool DiffersFrom(const Matrix& a, const Matrix& b) {
  return a.a != b.a || a.b != b.b || a.c != b.c || a.d != b.d || a.tx != b.tx || a.ty != b.ty;
}

// The space procedures are written in to the font's text space.
Matrix ContentToText(const Type3FontResource* t) {
  // A rescaled font's procedures are written in thousandths and its FontMatrix entry says so too;
  // the three must agree. With a font matrix of 0.0005, a glyph coordinate of 1000 is written as
  // 500, and 500 by 0.001 gives the same 0.5 in text space.
  if (t->state & kType3Rescaled) return Matrix{0.001f, 0, 0, 0.001f, 0, 0};
  return t->font.program->fontMatrix;
}

// The first code of a name in the Encoding, or -1.
int32_t CodeOfName(const PSObject& encoding, const PSObject& name) {
  // Only the first 256 entries can be codes, so a longer Encoding is searched no further. The
  // lowest code wins when a name stands at several.
  if (!IsArrayLike(encoding)) return -1;
  uint32_t n = ObjectLength(encoding);
  for (uint32_t i = 0; i < n && i < 256; ++i) {
    PSObject at;
    ArrayGet(encoding, i, &at);
    if (ObjType(at) == PSObjectType::Name && at.value == name.value) return static_cast<int32_t>(i);
  }
  return -1;
}

// The counterpart of CodeOfName for BuildChar fonts: the highest code wins. An Encoding of 300
// entries is searched from 255 down, an empty one gives -1.
int32_t LastCodeOfName(const PSObject& encoding, const PSObject& name) {
  if (!IsArrayLike(encoding)) return -1;
  uint32_t n = ObjectLength(encoding);
  for (int32_t i = static_cast<int32_t>(n < 256 ? n : 256) - 1; i >= 0; --i) {
    PSObject at;
    ArrayGet(encoding, static_cast<uint32_t>(i), &at);
    if (ObjType(at) == PSObjectType::Name && at.value == name.value) return i;
  }
  return -1;
}

// Gives a null object when the Encoding is no array or the code lies outside it. An entry inside
// it is returned whatever its type, so callers check for a name.
PSObject NameAtCode(const PSObject& encoding, int32_t code) {
  PSObject at = MakeNull();
  if (IsArrayLike(encoding) && code >= 0 && static_cast<uint32_t>(code) < ObjectLength(encoding)) ArrayGet(encoding, code, &at);
  return at;
}

// Codes beyond the end of the Encoding, entries that are not names and .notdef all count as empty;
// Type3CodeOfName may give such a code to a name the Encoding lacks.
bool EmptyCode(const PSObject& encoding, int32_t code) {
  PSObject at = NameAtCode(encoding, code);
  return ObjType(at) != PSObjectType::Name || SameObject(at, Name(".notdef"));
}

void GrowBox(Type3FontResource* t, const float* box) {
  FontProgramRecord* p = t->font.program;
  // The first box replaces the zeroed one instead of joining it, or the origin would always be
  // inside. A first box of 100 100 500 700 stays so and does not become 0 0 500 700.
  if (!(p->state & kProgramBoxKnown)) {
    for (int32_t i = 0; i < 4; ++i) t->box[i] = box[i];
    p->state |= kProgramBoxKnown;
    return;
  }
  t->box[0] = std::fmin(t->box[0], box[0]);
  t->box[1] = std::fmin(t->box[1], box[1]);
  t->box[2] = std::fmax(t->box[2], box[2]);
  t->box[3] = std::fmax(t->box[3], box[3]);
}

// The box of (llx lly urx ury) through a matrix without its translation.
void TransformBox(const float* in, const Matrix* m, float* out) {
  // All four corners are needed because a rotating or slanting matrix moves the extremes to other
  // corners: 0 0 10 20 turned by 90 degrees becomes -20 0 0 10. The corners are computed before
  // out is written, so in and out may overlap.
  FloatPoint c[4];
  DTransformPoint(in[0], in[1], m, &c[0]);
  DTransformPoint(in[2], in[1], m, &c[1]);
  DTransformPoint(in[0], in[3], m, &c[2]);
  DTransformPoint(in[2], in[3], m, &c[3]);
  out[0] = out[2] = c[0].x;
  out[1] = out[3] = c[0].y;
  for (const FloatPoint& p : c) {
    out[0] = std::fmin(out[0], p.x);
    out[1] = std::fmin(out[1], p.y);
    out[2] = std::fmax(out[2], p.x);
    out[3] = std::fmax(out[3], p.y);
  }
}

// Null for a null device and for a device whose record has been detached already.
Type3GlyphRecord* RecordOf(PDFDevice* d) { return d ? static_cast<Type3GlyphRecord*>(d->attached) : nullptr; }

// The glyph device's release procedure. FinishPDFType3Glyph and EndPDFType3Glyph free the record
// themselves and clear attached first, so it is not freed a second time through here.
void FreeRecord(void* record) { PDFFree(record); }

// Closes the glyph's part of the stream and unbinds it from the device.
void CloseGlyphStream(PDFDevice* d, Type3FontResource* t) {
  int32_t index = t->font.head.tempStream;
  // The device lets go of the stream before it is closed, so that no later content is sent to a
  // closed stream.
  if (PDFDeviceContentStreamIndex(d) == index) SetPDFDeviceContentStream(d, -1);
  if (index < 0) return;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    // The filters come off before the stream beneath them is closed.
    PopTempStreamFilters(index);
    CloseTempStream(index);
  });
  if (!ok) {
    // The font cannot take more glyphs: its stream is unusable.
    t->state &= ~kType3Live;
    Reraise(f);
  }
}

// The d1 box of a glyph: the box given to setcachedevice and every mark the
// procedure made, wherever it lies against that box.
void GlyphBoxWithMarks(const PDFDevice* d, const Type3GlyphRecord* g, float* box) {
  // Starts from the declared box and only ever widens it. With 0 0 500 700 declared and marks from
  // -10 0 to 520 690, the result is -10 0 520 700. A setcharwidth glyph, or one without marks,
  // keeps the box as it was given.
  for (int32_t i = 0; i < 4; ++i) box[i] = g->written[2 + i];
  if (g->charWidth || !d->markBoxKnown) return;
  float marks[4];
  // The device matrix set by BeginType3Glyph leads from the cache's device space to the written
  // glyph space. TransformBox drops its translation, so the transformed origin is added to each
  // edge below.
  TransformBox(d->markBox, PDFDeviceMatrix(d), marks);
  FloatPoint origin;
  TransformPoint(0, 0, PDFDeviceMatrix(d), &origin);
  box[0] = std::fmin(box[0], marks[0] + origin.x);
  box[1] = std::fmin(box[1], marks[1] + origin.y);
  box[2] = std::fmax(box[2], marks[2] + origin.x);
  box[3] = std::fmax(box[3], marks[3] + origin.y);
}

// Moves the glyph's content from its waiting stream to the font's glyph
// stream after its name and its d0 or d1 line; the waiting stream goes. A
// forwarded glyph writes nothing.
void WriteGlyphRecord(PDFDevice* d, Type3FontResource* t, Type3GlyphRecord* g) {
  // From here this function alone owns the waiting stream: the record forgets it at once, and it
  // is removed either by the cleanup when a step fails or by the last line when all succeed.
  const int32_t scratch = g->scratch;
  if (PDFDeviceContentStreamIndex(d) == scratch) SetPDFDeviceContentStream(d, -1);
  g->scratch = -1;
  RunGuarded(
      [&] {
        // Closed before it is read back by WriteTempStreamTo. A forwarded glyph needs the close
        // too, since its unused stream is still removed at the end.
        CloseTempStream(scratch);
        if (g->forwarded) return;
        const int32_t index = t->font.head.tempStream;
        float box[4];
        GlyphBoxWithMarks(d, g, box);
        GrowBox(t, box);
        // The stream's length before the append is where this record will begin. The first glyph
        // follows the single space put in at creation: with the name A its record is at 1, the
        // zero byte at 2 and the procedure at 3.
        g->recordOffset = TempStreamLength(index);
        if (g->recordOffset < 0) PDFRaiseIOError();
        AppendTempStream(index);
        StreamRecord* s = TempStreamStream(index);
        // The name and its zero byte are written before the filters are pushed, so ReadGlyphNames
        // can read them plainly at the recorded offset, and the filtered bytes start exactly at
        // procedureOffset.
        StreamWriteBlock(g->key, 1, g->keyLength, s);
        StreamPutChar(0, s);
        g->procedureOffset = g->recordOffset + g->keyLength + 1;
        if (t->type3Flags & kCompress) PushStreamFilters(index);
        // Asked for again because pushing filters can change which stream takes the writes; the
        // earlier pointer could lead past them.
        s = TempStreamStream(index);
        if (g->charWidth)
          StreamPrintf(s, "%^1.3f %^1.3f d0%s", double(g->written[0]), double(g->written[1]), "\r\n");
        else
          StreamPrintf(s, "%^1.3f %^1.3f %^1.3f %^1.3f %^1.3f %^1.3f d1%s", double(g->written[0]),
                       double(g->written[1]), double(box[0]), double(box[1]), double(box[2]), double(box[3]), "\r\n");
        // The content follows its d0 or d1 line through the same filters, so line and content form
        // one encoded procedure.
        WriteTempStreamTo(scratch, s);
        CloseGlyphStream(d, t);
      },
      [&] {
        HandlerFrame r;
        // Protected, so that a failing removal does not take the place of the error that led here.
        RunProtected(r, [&] { RemoveTempFile(scratch); });
      });
  RemoveTempFile(scratch);
}

// The single text element of a glyph procedure that only shows one glyph of another font.
const TextElement* SingleGlyphText(PDFDevice* d) {
  // FinishPDFType3Glyph calls this before it flushes the content, while the element is still
  // queued. The procedure must have left exactly one element, a text element with one run of one
  // code; anything more would be lost if only that glyph were forwarded.
  PDFPageContentState* s = PDFDeviceContentState(d);
  if (!s || !s->head || s->head != s->tail || s->head->kind != &g_textClass) return nullptr;
  auto* e = reinterpret_cast<const TextElement*>(s->head);
  if (e->runCount != 1 || e->runs[0].count != 1 || !e->textFont) return nullptr;
  // A glyph the procedure's clip cuts keeps the procedure: the forwarded
  // text would be drawn whole.
  if (e->clip) return nullptr;
  // Code mode 0 has one byte per code, the other modes two; a different length means more or less
  // than one code.
  int32_t bytes = e->codeMode == 0 ? 1 : 2;
  if (e->length != bytes) return nullptr;
  auto* fo = reinterpret_cast<const TextFontObject*>(e->textFont);
  // A glyph can only be forwarded to a resource that is in use; otherwise the procedure is
  // recorded as usual.
  if (!fo->resource || !(fo->resource->flags & kResourceInUse)) return nullptr;
  // A CIDFont's glyph is forwarded by its CID; one shown through a character
  // set's codes keeps the procedure.
  if (fo->resource->kind == kCIDFontKind && !CIDResourceShowsCIDs(fo->resource)) return nullptr;
  return e;
}

void TakeForward(Type3GlyphRecord* g, const TextElement* e) {
  auto* fo = reinterpret_cast<const TextFontObject*>(e->textFont);
  Type3GlyphEntry& w = g->forward;
  // Kind 0 marks a forwarded glyph, kind 1 one with a procedure in this font's stream. MapType3
  // and WriteType3FontResource tell them apart by this.
  w.kind = 0;
  w.resource = fo->resource;
  w.byteCount = e->codeMode == 0 ? 1 : 2;
  // Two-byte codes have the high byte first: the bytes 1 and 44 give 300.
  w.code = w.byteCount == 1 ? e->codes[0] : (e->codes[0] << 8) | e->codes[1];
  w.lineKind = 0;
  // A width of -1 with line kind 0 says that the text carries no line state. With one, render mode
  // 1 gives line kind 2 and the other modes give 1.
  w.lineWidth = -1;
  if (e->lineState) {
    w.lineKind = fo->renderMode == 1 ? 2 : 1;
    w.lineWidth = fo->strokeWidth;
  }
  // The other font's text space into this glyph's space, then into this font's text space.
  Matrix text{fo->matrix[0], fo->matrix[1], fo->matrix[2], fo->matrix[3], e->start.x, e->start.y};
  Matrix toText = ContentToText(g->resource);
  ConcatMatrices(&text, &toText, &w.matrix);
  g->forwarded = 1;
}

void EnterGlyph(Type3FontResource* t, int32_t code, const Type3GlyphEntry& entry) {
  FontProgramRecord* p = t->font.program;
  // Once the code is in the table, Type3GlyphAsText stops asking for the glyph and BeginType3Glyph
  // refuses to record it again.
  if (!p->glyphTable) return;
  ObjHashInsert(p->glyphTable, MakeInteger(code), &entry);
}

// --- the duplicate search ---------------------------------------------------------------------

bool StreamsEqual(int32_t a, int32_t b, int32_t size) {
  // Reads both files through streams of their own, in blocks of at most 1024 bytes: a size of 2500
  // takes 1024, 1024 and 452. The caller has matched the sizes. A missing name, a file that does
  // not open or a short read counts as unequal, which only costs the sharing of a font.
  const char* na = TempStreamName(a);
  const char* nb = TempStreamName(b);
  if (!na || !nb) return false;
  StreamRecord* x = OpenOSFileStream(na, "rb");
  if (!x) return false;
  StreamRecord* y = OpenOSFileStream(nb, "rb");
  if (!y) {
    // The first stream is already open here and must be closed before giving up.
    x->procs->Close(x);
    return false;
  }
  bool equal = true;
  uint8_t bx[1024], by[1024];
  for (int32_t left = size; left > 0 && equal;) {
    int32_t n = left < 1024 ? left : 1024;
    int32_t gx = StreamReadBlock(bx, 1, n, x);
    int32_t gy = StreamReadBlock(by, 1, n, y);
    equal = gx == n && gy == n && std::memcmp(bx, by, static_cast<size_t>(n)) == 0;
    left -= n;
  }
  x->procs->Close(x);
  y->procs->Close(y);
  return equal;
}

// Handed through ForEachPDFResource to CollectCandidate: the font that seeks a duplicate, and up
// to 64 fonts worth comparing with it.
struct Candidates {
  Type3FontResource* self;
  Type3FontResource* list[64];
  int32_t count;
};

void CollectCandidate(PDFResource* r, void* value) {
  auto* c = static_cast<Candidates*>(value);
  Type3FontResource* t = AsType3(r);
  // A candidate must be final and cheap to rule out: no longer live, with one glyph and a stream
  // of the same size. A font that is itself a duplicate is passed over, so duplicates point
  // straight at their target and form no chains.
  if (!t || t == c->self || t->glyphCount != 1 || (t->state & kType3Live) || t->duplicate ||
      t->streamSize != c->self->streamSize || t->font.head.tempStream < 0)
    return;
  // The latest candidates are tried first: keep the last 64 seen.
  if (c->count == 64) {
    // The oldest entry drops out: the 65th candidate pushes out slot 0 and takes slot 63.
    std::memmove(c->list, c->list + 1, sizeof(c->list) - sizeof(c->list[0]));
    --c->count;
  }
  c->list[c->count++] = t;
}

Type3FontResource* FindDuplicate(Type3FontResource* t) {
  // The search runs once for each font: the answer is kept, and kType3Searched records a failure
  // too. Only FreeType3Font, when it frees the target, clears both so that the next call looks
  // again.
  if (t->duplicate) return t->duplicate;
  if (t->state & kType3Searched) return nullptr;
  t->state |= kType3Searched;
  if (t->font.head.tempStream < 0 || TempStreamLength(t->font.head.tempStream) < 0) return nullptr;
  Candidates c{};
  c.self = t;
  ForEachPDFResource(kType3FontKind, CollectCandidate, &c);
  // Compares whole glyph streams, names included, so two fonts with the same drawing under
  // different glyph names do not match.
  for (int32_t i = c.count - 1; i >= 0; --i) {
    Type3FontResource* other = c.list[i];
    if (TempStreamLength(other->font.head.tempStream) < 0) continue;
    if (!StreamsEqual(t->font.head.tempStream, other->font.head.tempStream, t->streamSize)) continue;
    t->duplicate = other;
    // MapType3 does not look for a duplicate of a marked font, so the target goes on answering for
    // itself.
    other->state |= kType3DuplicateTarget;
    return other;
  }
  return nullptr;
}

}  // namespace

int32_t Type3CodeOfName(PDFResource* resource, const PSObject& name) {
  Type3FontResource* t = AsType3(resource);
  // Only a live font can answer, since its dictionary and Encoding are dropped when it dies. The
  // result is -1 then, and for a selector that is not a name.
  if (!t || !(t->state & kType3Live) || ObjType(name) != PSObjectType::Name) return -1;
  PSObject proc;
  // BuildGlyph counts only when it is a procedure or an operator; with anything else under that
  // key the font is treated as a BuildChar font.
  bool byName = Find(t->fontDict, "BuildGlyph", &proc) &&
                (IsArrayLike(proc) || ObjType(proc) == PSObjectType::Operator);
  // BuildChar runs with the name's highest code, or .notdef's.
  if (!byName) {
    int32_t code = LastCodeOfName(t->encoding, name);
    return code >= 0 ? code : LastCodeOfName(t->encoding, Name(".notdef"));
  }
  int32_t code = CodeOfName(t->encoding, name);
  // A name the Encoding holds uses its lowest code there. Names outside it are looked up next
  // among those given a code earlier, so that a name keeps its code from call to call.
  if (code >= 0) return code;
  if (t->extraNames)
    for (int32_t c = 0; c < 256; ++c)
      if (ObjType(t->extraNames[c]) == PSObjectType::Name && t->extraNames[c].value == name.value) return c;
  // Codes from the top down: text shows its low codes.
  FontProgramRecord* p = t->font.program;
  // A new name takes the highest code that is empty in the Encoding, has no recorded glyph and is
  // not given away yet. With names at 32 to 126 only, the first such name gets 255 and the next
  // 254.
  for (int32_t c = 255; c >= 0; --c) {
    if (!EmptyCode(t->encoding, c) || (p && p->glyphTable && ObjHashContains(p->glyphTable, MakeInteger(c)))) continue;
    if (t->extraNames && ObjType(t->extraNames[c]) != PSObjectType::Null) continue;
    if (!t->extraNames) {
      // Made when the first name needs it and filled with null objects, which mark a free code.
      // FreeType3Font frees it, and CollectType3Font keeps its names alive.
      t->extraNames = static_cast<PSObject*>(PDFAlloc(256 * sizeof(PSObject)));
      if (!t->extraNames) return -1;
      for (int32_t k = 0; k < 256; ++k) t->extraNames[k] = MakeNull();
    }
    t->extraNames[c] = name;
    return c;
  }
  // Every code is taken: the glyph can be neither recorded nor mapped.
  return -1;
}

namespace {

// --- text handlers ---------------------------------------------------------------------------

void AnswerForwarded(GlyphMapRequest* q, const Type3GlyphEntry& w) {
  // Rewrites the request so that text shows the other font's glyph in place of this one. The
  // request's resource stays this font; answer, code, matrix and key describe the other.
  PDFResource* other = w.resource;
  auto* head = reinterpret_cast<FontResourceHead*>(other);
  q->answer = other;
  q->mappedCode = w.code;
  q->byteCount = w.byteCount;
  // The other font's glyph space to the device: through its text space into this font's.
  FontProgramRecord* op = head->program;
  FontProgramRecord* tp = reinterpret_cast<FontResourceHead*>(q->resource)->program;
  Matrix m, n;
  // If the inner text was set at size 10, this font's matrix is 0.1 and the other's 0.001, then
  // the entry's matrix scales by 10 x 0.1 = 1. The product is 0.001 here and 0.01 after the
  // inverse matrix: a thousandth of the size 10, as the procedure drew it.
  ConcatMatrices(op ? &op->fontMatrix : &kIdentityMatrix, &w.matrix, &m);
  ConcatMatrices(&m, &tp->inverseMatrix, &n);
  ConcatMatrices(&n, &q->glyphMatrix, &m);
  q->glyphMatrix = m;
  // With line kind 0 the request keeps the render mode and stroke width it came with.
  if (w.lineKind == 1 || w.lineKind == 2) {
    q->renderMode = 1;
    q->strokeWidth = w.lineWidth;
  }
  q->lineKind = w.lineKind;
  q->lineWidth = w.lineWidth;
  // The glyph key: the name at that code in the other font's encoding.
  PSObject key = MakeNull();
  // A resource of a kind not handled here leaves the key null.
  if (Type3FontResource* t3 = AsType3(other)) {
    key = NameAtCode(t3->encoding, w.code);
  } else if (other->kind == kFontKind) {
    auto* fr = reinterpret_cast<FontResource*>(other);
    if (fr->encoding && w.code >= 0 && w.code < 256) key = EncodingItem(fr->encoding, w.code);
  } else if (other->kind == kCIDFontKind) {
    key = MakeInteger(w.code);  // the CID
  }
  q->glyphName = key;
  q->glyphKey = key;
  q->keyKind = 1;
  q->code = w.code;
}

void MapType3(GlyphMapRequest* q) {
  // A null answer is how failure is told: it remains when the glyph has no code from 0 to 255.
  q->answer = nullptr;
  Type3FontResource* t = AsType3(q->resource);
  if (!t) FatalSystemError(kFatalType3);
  // A glyph given by name stands at its code in the font.
  if (q->code == -2) q->code = Type3CodeOfName(q->resource, q->glyphName);
  if (q->code < 0 || q->code > 255) return;
  FontProgramRecord* p = t->font.program;
  void* value = nullptr;
  if (p && p->glyphTable && ObjHashLookup(p->glyphTable, MakeInteger(q->code), &value)) {
    const Type3GlyphEntry& w = *static_cast<Type3GlyphEntry*>(value);
    // A forwarded glyph is answered by the other font only while that font's resource is in use;
    // the pointer alone does not show that.
    if (w.kind == 0 && w.resource && (w.resource->flags & kResourceInUse)) {
      AnswerForwarded(q, w);
      return;
    }
  }
  q->answer = q->resource;
  q->mappedCode = q->code;
  q->byteCount = 1;
  q->glyphKey = MakeInteger(q->code);
  // Only fonts with fewer than two glyphs are looked up, since every candidate has exactly one.
  // The count is tested on each call, so a font that gains a second glyph answers for itself again
  // even after it had a duplicate.
  if (t->glyphCount >= 2 || (t->state & kType3DuplicateTarget)) return;
  if (Type3FontResource* d = FindDuplicate(t)) {
    q->answer = &d->font.head;
    // A one-glyph font has its glyph at lowest, which equals highest. That code goes into the
    // text, whatever code was asked for.
    q->mappedCode = d->lowest;
    q->glyphKey = MakeInteger(d->lowest);
  }
}

void UseType3(PDFDevice* device, PDFResource* r) {
  Type3FontResource* t = AsType3(r);
  if (!t) FatalSystemError(kFatalType3);
  if (PDFDeviceSuppressed(device)) return;
  // Nothing to do when this device has used the font before and no procedure has been added since.
  // If it had one glyph at the last use and has two now, the counts differ and it is marked again.
  if (t->glyphCount == t->countAtLastUse && r->lastUseSerial == PDFDeviceSerial(device)) return;
  // Glyphs recorded since the last use bring their resources to the content.
  r->lastUseSerial = 0;
  MarkResourceUsed(device, r);
  t->countAtLastUse = t->glyphCount;
}

bool Type3Metrics(GlyphMapRequest* q, GlyphMetrics* out) {
  // After mapping, the answer may be a duplicate, and mappedCode is a code of that font, so both
  // must come from the same side. An answer that is not a Type 3 font gives false.
  PDFResource* r = q->answer ? q->answer : q->resource;
  Type3FontResource* t = AsType3(r);
  if (!t || !t->font.program || !t->font.program->glyphTable) return false;
  void* value = nullptr;
  if (!ObjHashLookup(t->font.program->glyphTable, MakeInteger(q->mappedCode), &value)) {
    *out = GlyphMetrics{};
    // The output is zeroed for a code without a record, whereas the earlier return leaves it
    // untouched.
    return false;
  }
  const Type3GlyphEntry& w = *static_cast<Type3GlyphEntry*>(value);
  // Glyph space into text space.
  const Matrix& fm = t->font.program->fontMatrix;
  FloatPoint a;
  // The entry holds unscaled glyph space values even for a rescaled font, so the font's own matrix
  // applies: a width of 500 under a matrix of 0.001 becomes 0.5.
  DTransformPoint(w.metrics.values[0], w.metrics.values[1], &fm, &a);
  out->values[0] = a.x;
  out->values[1] = a.y;
  TransformBox(&w.metrics.values[2], &fm, &out->values[2]);
  return true;
}

// --- class slots -----------------------------------------------------------------------------

const char* Type3Subtype(const FontProgramRecord*) { return "Type3"; }

void PrepareType3Table(FontProgramRecord* p) {
  // May be called repeatedly: an existing table and its glyphs are kept.
  if (!p->glyphTable) p->glyphTable = ObjHashCreate(kGlyphTableRoom, sizeof(Type3GlyphEntry));
}

bool Type3ProgramMetrics(FontProgramRecord* p, const PSObject& key, GlyphMetrics* out) {
  void* value = nullptr;
  // Gives the values in glyph space as they were recorded, unlike Type3Metrics, which takes them
  // to text space.
  if (!p->glyphTable || !ObjHashLookup(p->glyphTable, key, &value)) return false;
  *out = static_cast<Type3GlyphEntry*>(value)->metrics;
  return true;
}

// Whether the glyph must be built afresh: its procedure is not recorded yet.
int32_t Type3GlyphAsText(FontProgramRecord* p, const PSObject& key) {
  // The table is keyed by code, so a selector that is a name gets 0. Forwarded glyphs are in the
  // table as well and count as recorded.
  if (ObjType(key) != PSObjectType::Integer) return 0;
  if (!p->glyphTable) PrepareType3Table(p);
  return ObjHashContains(p->glyphTable, key) ? 0 : 1;
}

}  // namespace

// These go into the font resource and serve requests from text; kType3Class goes into the program
// record. Both read the one glyph table the program owns.
const FontTextHandlers kType3TextHandlers = {MapType3, UseType3, Type3Metrics};
const FontClassTable kType3Class = {Type3Subtype,        nullptr, nullptr, PrepareType3Table, nullptr,
                                    Type3ProgramMetrics, Type3GlyphAsText};

PDFResource* MakeType3FontResource(const PSObject& key, const PSObject& font) {
  // Null means that the font has a live resource already, not that making one failed; failures are
  // raised.
  if (LiveResourceOf(font)) return nullptr;
  // Derived fonts (scalefont, makefont) share the glyphs of the font they come from.
  PSObject orig;
  if (Find(font, "OrigFont", &orig) && IsFontDict(orig) && !SameObject(orig, font) && Find(font, "ScaleMatrix", &orig)) {
    // The test above ended by reading ScaleMatrix into the same variable, so OrigFont is fetched
    // again before its resource is looked up.
    Find(font, "OrigFont", &orig);
    if (Type3FontResource* t = LiveResourceOf(orig)) return &t->font.head;
  }
  auto* p = reinterpret_cast<FontProgramRecord*>(AllocZeroedPDFResource(kType3ProgramKind));
  if (!p) PDFRaiseLimitCheck();
  auto* t = reinterpret_cast<Type3FontResource*>(AllocZeroedPDFResource(kType3FontKind));
  if (!t) {
    // The program is not yet linked to anything, so it is freed here before the error is raised.
    FreePDFResource(&p->head);
    PDFRaiseLimitCheck();
  }
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        p->state = kProgramBound | kProgramAlwaysTagged;
        p->fontClass = &kType3Class;
        FontMatricesFromDict(font, &p->fontMatrix, &p->inverseMatrix);
        // Its name, for readers that list the fonts.
        PSObject name = key, given;
        // The font's own FontName goes before the key it was defined under, provided it is a name
        // or a string.
        if (Find(font, "FontName", &given) &&
            (ObjType(given) == PSObjectType::Name || ObjType(given) == PSObjectType::String))
          name = given;
        if (ObjType(name) == PSObjectType::Name || ObjType(name) == PSObjectType::String) {
          char text[kObjectKeyTextSize];
          int32_t n = ObjectKeyText(name, text);
          if (n > 0) p->fontName = PDFCopyText(text, static_cast<uint32_t>(n));
        }
        PrepareType3Table(p);
        t->font.program = p;
        t->font.next = nullptr;
        // Program and font now point at each other. The failure path below uses this link to see
        // whether the font still has to be freed by itself.
        p->resources = &t->font.head;
        t->font.handlers = &kType3TextHandlers;
        t->font.variant = 0;
        t->fontDict = font;
        t->encoding = MakeNull();
        Find(font, "Encoding", &t->encoding);
        // The record is zeroed and 0 would pass as a stream index, so the absence of a stream has
        // to be set as -1.
        t->font.head.tempStream = -1;
        // The range starts reversed, so the first code sets both ends: code 65 gives 65 to 65.
        // WriteType3FontResource sees from a range still reversed that no procedure was recorded.
        t->lowest = 255;
        t->highest = 0;
        t->state = kType3Live;
        // Glyph units finer than a thousandth are written in thousandths. A font matrix of 0.0001
        // has the inverse 10000 and the rescale factor 0.1, so a width of 5000 is written as 500.
        if (p->inverseMatrix.a > 1000.0f) {
          t->state |= kType3Rescaled;
          Matrix thousand{1000, 0, 0, 1000, 0, 0};
          ConcatMatrices(&p->fontMatrix, &thousand, &t->rescale);
        }
        StampFontResourceGeneration(&t->font.head);
      })) {
    // Before the link exists the font must be freed separately; once it exists only the program is
    // freed here.
    if (p->resources != &t->font.head) FreePDFResource(&t->font.head);
    FreePDFResource(&p->head);
    Reraise(f);
  }
  return &t->font.head;
}

namespace {

// Steps of a glyph's beginning; null when the glyph is not recorded.
Type3GlyphRecord* BeginType3Glyph(PDFDevice* d, DeviceRecord* cacheDevice, const PSObject& font,
                                  const PDFType3GlyphInfo* info) {
  // The font may have lost its live state since its resource was made, by a restore or a failed
  // glyph; its glyphs are then not recorded.
  Type3FontResource* t = AsType3(ResourceOfTag(kType3FontKind, GetFontResourceTag(font)));
  if (!t || !(t->state & kType3Live) || !t->font.program) return nullptr;
  FontProgramRecord* p = t->font.program;
  const Matrix* m1 = info->savedMatrix;
  const Matrix* m2 = info->matrix;
  // Read at 0 and 1 for the advance and at 4 to 7 for the box; entries 2 and 3 are passed over.
  const float* cm = info->metrics;
  // Values in the cache's glyph space; a matrix changed before setcachedevice
  // is corrected back into the font's glyph space.
  float v[6] = {cm[0], cm[1], cm[4], cm[5], cm[6], cm[7]};
  Matrix correction = *m1;
  Matrix cache;
  DeviceDefaultMatrix(cacheDevice, &cache);
  if (DiffersFrom(*m1, *m2)) {
    Matrix inverse1, undo, working;
    InvertMatrix(m1, &inverse1);
    // Leads from the glyph space at setcachedevice to the one the procedure started in. With a
    // start scale of 10 and a scale of 20 at the call the factor is 2, so a declared width of 300
    // is recorded as 600.
    ConcatMatrices(m2, &inverse1, &correction);
    InvertMatrix(&correction, &undo);
    // The cache's matrix starts from the changed space, so the correction is undone first. The
    // inverse then takes device coordinates back to the font's glyph space.
    ConcatMatrices(&undo, &cache, &working);
    InvertMatrix(&working, &d->matrix);
    FloatPoint w, lo, hi;
    DTransformPoint(v[0], v[1], &correction, &w);
    DTransformPoint(v[2], v[3], &correction, &lo);
    DTransformPoint(v[4], v[5], &correction, &hi);
    v[0] = w.x;
    v[1] = w.y;
    // A mirroring correction swaps the corners, so the edges are put in order again.
    v[2] = std::fmin(lo.x, hi.x);
    v[3] = std::fmin(lo.y, hi.y);
    v[4] = std::fmax(lo.x, hi.x);
    v[5] = std::fmax(lo.y, hi.y);
  } else {
    InvertMatrix(&cache, &d->matrix);
  }
  // Content and marks are to come out in thousandths like the d0 or d1 values below, so the
  // rescaling is appended to the device's matrix.
  if (t->state & kType3Rescaled) ConcatMatrices(&d->matrix, &t->rescale, &d->matrix);
  float written[6] = {v[0], v[1], v[2], v[3], v[4], v[5]};
  if (t->state & kType3Rescaled) {
    FloatPoint w;
    DTransformPoint(v[0], v[1], &t->rescale, &w);
    written[0] = w.x;
    written[1] = w.y;
    TransformBox(&v[2], &t->rescale, &written[2]);
  }
  // The code, and its name in the Encoding.
  int32_t code = -1;
  PSObject name = MakeNull();
  if (ObjType(info->selector) == PSObjectType::Integer) {
    code = ObjInt(info->selector);
    // May be null or no name at all; the key below is then made from the code.
    name = NameAtCode(t->encoding, code);
  } else if (ObjType(info->selector) == PSObjectType::Name) {
    // For a BuildGlyph font this may give the name a code of its own, the same one MapType3 finds
    // for it later.
    code = Type3CodeOfName(&t->font.head, info->selector);
    name = info->selector;
  }
  if (code < 0 || code > 255) return nullptr;
  // A code is recorded once, and only one glyph of a font at a time, because the record in
  // progress is held in a single field. A glyph of the same font built inside another one's
  // procedure is left unrecorded.
  if (!p->glyphTable || ObjHashContains(p->glyphTable, MakeInteger(code)) || t->inProgress) return nullptr;
  // A setcharwidth glyph declares no box.
  if (!info->charWidth) GrowBox(t, &written[2]);
  // The glyph's name text: .notdef and names too long for the writer go by their code.
  char key[kObjectKeyTextSize];
  int32_t keyLength = 0;
  if (ObjType(name) == PSObjectType::Name && !SameObject(name, Name(".notdef"))) keyLength = ObjectKeyText(name, key);
  if (keyLength <= 0 || keyLength > kGlyphNameLimit) keyLength = ObjectKeyText(MakeInteger(code), key);
  // A reference, so that the stream created below is stored in the resource itself.
  int32_t& index = t->font.head.tempStream;
  if (index < 0) {
    // The file's settings are known once its first mark is made.
    t->type3Flags = g_pdfFileParams.compressPages ? kCompress : 0;
    index = CreateTempStream('T');
    StreamPutChar(' ', TempStreamStream(index));
    CloseTempStream(index);
  }
  auto* g = static_cast<Type3GlyphRecord*>(PDFAllocZeroed(1, sizeof(Type3GlyphRecord)));
  if (!g) PDFRaiseLimitCheck();
  g->resource = t;
  g->code = code;
  for (int32_t i = 0; i < 6; ++i) g->values[i] = v[i];
  for (int32_t i = 0; i < 6; ++i) g->written[i] = written[i];
  // Copies only the text, without a terminator; keyLength gives its end, and WriteGlyphRecord adds
  // the zero byte.
  std::memcpy(g->key, key, static_cast<size_t>(keyLength));
  g->keyLength = keyLength;
  g->correction = correction;
  // The zeroed record would otherwise name stream 0 as its own.
  g->scratch = -1;
  // The procedure's content waits in a stream of its own until the glyph
  // ends: its d1 box must take in every mark the procedure makes.
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        g->scratch = CreateTempStream('T');
        SetPDFDeviceContentStream(d, g->scratch);
        // The waiting stream takes plain content; WriteGlyphRecord applies the filters when it
        // moves the content to the font's stream.
        d->filteredLater = (t->type3Flags & kCompress) ? 1 : 0;
      })) {
    PDFFree(g);
    Reraise(f);
  }
  // Counted only after the last step that can raise an error, so a failed start leaves the font
  // free for its next glyph. Finishing and abandoning both insist on finding exactly 1 here.
  ++t->inProgress;
  g->device = d;
  g->charWidth = info->charWidth;
  // Lets FreeType3Font reach the device and the record if the font goes while the procedure runs.
  t->glyphInProgress = g;
  // A d1 glyph is shape alone; a d0 glyph keeps its colours.
  d->colorAllowed = info->charWidth ? 1 : 0;
  return g;
}

}  // namespace

PDFDevice* BeginPDFType3Glyph(DeviceRecord* cacheDevice, const PDFType3GlyphInfo* info) {
  // Null tells the caller that the glyph is not recorded; it is no error. Running out of memory or
  // devices is raised instead.
  if (!g_currentPDFDevice || !g_pdfJob.outputActive || !cacheDevice || !info || !info->savedMatrix || !info->matrix || !info->metrics)
    return nullptr;
  ShowContext* s = CurrentShowContext();
  if (!s || !s->glyphInProcedure) return nullptr;
  PSObject font;
  GetGlyphFontObject(s->glyphInProcedure, &font);
  // A faux font's glyph gives its metrics to the font it stands for.
  if (IsSubstituteFont(font)) {
    PDFResource* r = ResourceOfTag(kFontKind, GetFontResourceTag(font));
    FontProgramRecord* p = r ? reinterpret_cast<FontResourceHead*>(r)->program : nullptr;
    if (p && ObjType(info->selector) == PSObjectType::Name) {
      // The faux font's glyph space is the em; the program takes thousandths.
      const float* m = info->metrics;
      // An advance of 0.5 is passed on as 500.
      float values[6] = {m[0] * 1000, m[1] * 1000, m[4] * 1000, m[5] * 1000, m[6] * 1000, m[7] * 1000};
      AddFauxGlyphMetrics(p, info->selector, values);
    }
    return nullptr;
  }
  // Fonts without a Type 3 resource leave here, before a file is opened or a device made for them.
  if (!AsType3(ResourceOfTag(kType3FontKind, GetFontResourceTag(font)))) return nullptr;
  // Must come before BeginType3Glyph, which reads the compression setting when it makes the font's
  // first stream.
  EnsurePDFFileOpen();
  auto* d = static_cast<PDFDevice*>(PDFAllocZeroed(1, sizeof(PDFDevice)));
  if (!d) PDFRaiseLimitCheck();
  // A glyph device draws through the page device's procedures but has no page to begin, erase or
  // put out, so those four are cleared.
  d->procs = kPDFPageTemplate;
  d->procs.PDFOutputPage = nullptr;
  d->procs.PDFErasePage = nullptr;
  d->procs.PDFEnterBeginPage = nullptr;
  d->procs.PDFLeaveBeginPage = nullptr;
  d->kind = kPDFDeviceGlyph;
  d->contentStreamIndex = -1;
  d->colorAllowed = 1;
  InitPDFNameList(&d->names);
  // What has to be undone grows with each step: plain memory before registration, the device after
  // it, and the device's content as well once that has begun.
  if (!RegisterPDFDevice(d)) {
    PDFFree(d);
    PDFRaiseLimitCheck();
  }
  if (!BeginDeviceContent(d)) {
    FreeUnregisteredPDFDevice(d);
    PDFRaiseLimitCheck();
  }
  Type3GlyphRecord* g = nullptr;
  HandlerFrame f;
  if (!RunProtected(f, [&] { g = BeginType3Glyph(d, cacheDevice, font, info); })) {
    EndDeviceContent(d);
    FreeUnregisteredPDFDevice(d);
    Reraise(f);
  }
  // The glyph is not to be recorded, so the device is taken down just as after an error, but
  // nothing is raised.
  if (!g) {
    EndDeviceContent(d);
    FreeUnregisteredPDFDevice(d);
    return nullptr;
  }
  // Attached only now, so that the failure paths above never meet a record in the device.
  d->attached = g;
  d->release = FreeRecord;
  return d;
}

void FinishPDFType3Glyph(PDFDevice* d) {
  Type3GlyphRecord* g = RecordOf(d);
  if (!g || d->kind != kPDFDeviceGlyph) return;
  Type3FontResource* t = g->resource;
  // FreeType3Font cleared the pointer while the procedure ran: no font is left to take the glyph.
  if (!t) {
    d->attached = nullptr;
    PDFFree(g);
    return;
  }
  if (t->inProgress != 1) FatalSystemError(kFatalType3);
  t->glyphInProgress = nullptr;
  // A coloured glyph keeps its procedure: the forwarded text would lose its colour.
  const TextElement* single = g->charWidth ? nullptr : SingleGlyphText(d);
  // Comes before the flush, because the element is inspected in the device's queue.
  if (single) TakeForward(g, single);
  HandlerFrame f, c;
  bool ok = RunProtected(f, [&] { FlushDeviceContent(d); });
  t->inProgress = 0;
  int32_t index = t->font.head.tempStream;
  // Skipped when the flush failed, since the waiting content would be incomplete.
  bool closed = ok && RunProtected(c, [&] { WriteGlyphRecord(d, t, g); });
  if (!ok || !closed) {
    HandlerFrame g2;
    // Protected like the steps above: an error in a glyph is not raised from here. The font stops
    // taking glyphs but keeps those entered earlier.
    RunProtected(g2, [&] { CloseGlyphStream(d, t); });
    t->state &= ~kType3Live;
    d->attached = nullptr;
    PDFFree(g);
    return;
  }
  Type3GlyphEntry entry{};
  for (int32_t i = 0; i < 6; ++i) entry.metrics.values[i] = g->values[i];
  if (g->forwarded) {
    entry = g->forward;
    // Filled again because copying the forward entry has just overwritten the metrics with its
    // own.
    for (int32_t i = 0; i < 6; ++i) entry.metrics.values[i] = g->values[i];
  } else {
    entry.kind = 1;
    entry.offset = g->recordOffset;
    // Measured after the filters were closed, so this is the stored, possibly compressed size that
    // becomes Length. A procedure at 3 in a stream of 150 bytes has 147.
    entry.length = TempStreamLength(index) - g->procedureOffset;
    entry.lineWidth = -1;
    if (g->code < t->lowest) t->lowest = g->code;
    if (g->code > t->highest) t->highest = g->code;
    // Forwarded glyphs change neither the count nor the code range, since the font's own object
    // does not hold them.
    ++t->glyphCount;
    // Whatever the procedure refers to must appear in the Resources of the font that now holds it.
    MergePDFNameLists(&t->font.head.names, &d->names);
    // Kept for the duplicate search, which compares sizes before it opens any file.
    t->streamSize = TempStreamLength(index);
  }
  HandlerFrame e;
  RunProtected(e, [&] { EnterGlyph(t, g->code, entry); });
  d->attached = nullptr;
  PDFFree(g);
}

void EndPDFType3Glyph(PDFDevice* d) {
  if (!d) return;
  // Null when FinishPDFType3Glyph has run already; then only the device is left to take down.
  // Otherwise the glyph is dropped unrecorded, and its code can be recorded by a later build.
  if (Type3GlyphRecord* g = RecordOf(d)) {
    if (Type3FontResource* t = g->resource) {
      if (t->inProgress != 1) FatalSystemError(kFatalType3);
      t->inProgress = 0;
      t->glyphInProgress = nullptr;
      // The glyph's content waited in its own stream, which goes with the
      // device's content: the font's glyph stream holds nothing of it.
    }
    d->attached = nullptr;
    PDFFree(g);
  }
  EndDeviceContent(d);
  d->kind = kPDFDeviceGlyphAbandoned;
  // The cache has let go of the device: nothing else will free it.
  DestroyPDFDevice(d);
}

// --- kind procedures -------------------------------------------------------------------------

void RestoreType3Font(PDFResource* r, const VMEvent* event) {
  Type3FontResource* t = AsType3(r);
  if (!t || !(t->state & kType3Live)) return;
  bool gone = TrackHeldObject(&t->fontDict, event);
  // The call stands before gone in the expression so that the Encoding is tracked even when the
  // dictionary is already known to be lost.
  if (ObjType(t->encoding) != PSObjectType::Null) gone = TrackHeldObject(&t->encoding, event) || gone;
  if (!gone && IsFontDict(t->fontDict)) return;
  // A dead font takes no more glyphs and holds no interpreter objects, but its recorded procedures
  // remain to be written at the page's end.
  t->state &= ~kType3Live;
  t->fontDict = t->encoding = MakeNull();
  // The running glyph's record still points at this font, so it must not be freed yet.
  if (t->inProgress) return;
  // Nothing of its own would be written for a font that has a duplicate or no glyphs, so it goes
  // at once unless it has been used.
  if (t->duplicate || t->glyphCount == 0) {
    if (!(t->font.head.flags & kResourceUsed)) FreePDFResource(r);
  }
}

void CollectType3Font(PDFResource* r, PDFMarkProc mark, GCState* state) {
  Type3FontResource* t = AsType3(r);
  // A dead font has given up its dictionary and Encoding, and its extra names are no longer
  // consulted, so there is nothing to mark.
  if (!t || !(t->state & kType3Live)) return;
  mark(t->fontDict, state);
  if (ObjType(t->encoding) != PSObjectType::Null) mark(t->encoding, state);
  if (t->extraNames)
    for (int32_t c = 0; c < 256; ++c)
      if (ObjType(t->extraNames[c]) == PSObjectType::Name) mark(t->extraNames[c], state);
}

int32_t ReleaseType3FontAtPageEnd(PDFResource* r, int32_t scope) {
  Type3FontResource* t = AsType3(r);
  // Live fonts may still gain glyphs, and a glyph in progress points at its font, so both are
  // kept.
  if (scope != kScopePageEnd || !t || (t->state & kType3Live) || t->inProgress) return 0;
  // Dead one-glyph fonts stay as duplicate candidates.
  return t->glyphCount != 1 ? 1 : 0;
}

int32_t WriteType3FontAtPageEnd(PDFResource* r, int32_t scope) {
  Type3FontResource* t = AsType3(r);
  if (scope != kScopePageEnd || !t || (t->state & kType3Live)) return 0;
  // Holds one-glyph fonts back for the same reason as the release above: a dead font with 0, 2 or
  // more glyphs gives 1, a font with one glyph gives 0.
  return t->glyphCount != 1 ? 1 : 0;
}

void FreeType3Font(PDFResource* r) {
  Type3FontResource* t = AsType3(r);
  if (!t) return;
  // Fonts that named this one as their duplicate look afresh.
  ForEachPDFResource(
      kType3FontKind,
      [](PDFResource* other, void* value) {
        Type3FontResource* o = AsType3(other);
        if (o && o->duplicate == value) {
          o->duplicate = nullptr;
          o->state &= ~kType3Searched;
        }
      },
      t);
  // A glyph device that outlives its font lets go of the font's stream.
  if (auto* g = static_cast<Type3GlyphRecord*>(t->glyphInProgress)) {
    PDFDevice* d = g->device;
    if (PDFDeviceContentStreamIndex(d) == r->tempStream) SetPDFDeviceContentStream(d, -1);
    // FinishPDFType3Glyph and EndPDFType3Glyph take the null pointer as the sign that the font is
    // gone and touch no field of it.
    g->resource = nullptr;
    t->glyphInProgress = nullptr;
    t->inProgress = 0;
  }
  PDFFree(t->extraNames);
  t->extraNames = nullptr;
  if (r->tempStream >= 0) {
    int32_t index = r->tempStream;
    // Cleared before the removal, so a failure there cannot leave the resource naming a stream
    // that is half gone. The error is dropped, as freeing must run to its end.
    r->tempStream = -1;
    HandlerFrame f;
    RunProtected(f, [&] { RemoveTempFile(index); });
  }
  UnlinkFontResource(r);
}

int32_t ReleaseType3ProgramAtPageEnd(PDFResource* r, int32_t scope) {
  auto* p = reinterpret_cast<FontProgramRecord*>(r);
  // The program goes only when each of its fonts may go; one live, busy or one-glyph font keeps
  // it. A program without fonts can go at the page's end.
  for (PDFResource* f = p->resources; f; f = reinterpret_cast<FontResourceHead*>(f)->next)
    if (!ReleaseType3FontAtPageEnd(f, scope)) return 0;
  return scope == kScopePageEnd ? 1 : 0;
}

void FreeType3Program(PDFResource* r) { FreeFontWriterState(reinterpret_cast<FontProgramRecord*>(r)); }

// --- the font object -------------------------------------------------------------------------

namespace {

// The glyphs to be written, indexed by code; null where the code has no procedure in this font.
// The entries point into the program's glyph table, so the object numbers set while writing are
// stored there.
struct Type3Glyphs {
  Type3GlyphEntry* entries[256];
  char names[256][kGlyphNameLimit + 2];
};

// Looks only at codes below upTo, whose names are final, and skips codes without a glyph, whose
// name fields are unused.
bool NameTaken(const Type3Glyphs& g, int32_t upTo, const char* name) {
  for (int32_t c = 0; c < upTo; ++c)
    if (g.entries[c] && std::strcmp(g.names[c], name) == 0) return true;
  return false;
}

// The names of the recorded glyphs (escaped as PDF names when they were
// written), read back from the glyph stream; a name that an earlier code
// already carries is replaced by one of its own.
void ReadGlyphNames(Type3FontResource* t, Type3Glyphs* g) {
  StreamRecord* in = OpenOSFileStream(TempStreamName(t->font.head.tempStream), "rb");
  if (!in) PDFRaiseIOError();
  RunGuarded(
      [&] {
        for (int32_t c = 0; c < 256; ++c) {
          Type3GlyphEntry* e = g->entries[c];
          if (!e) continue;
          if (in->procs->Seek(in, e->offset, 0) < 0) PDFRaiseIOError();
          char* name = g->names[c];
          int32_t n = 0;
          // Stops at the zero byte, at the end of the file or after 31 bytes. A name of 30 bytes
          // is followed by its zero and kept whole; a longer one would be cut to 30 by the next
          // line.
          for (int32_t b; n <= kGlyphNameLimit && (b = StreamGetChar(in)) > 0;) name[n++] = static_cast<char>(b);
          name[n > kGlyphNameLimit ? kGlyphNameLimit : n] = 0;
          // Names are the keys of CharProcs and must differ. If codes 65 and 66 both read A, the
          // second becomes g66, with underscores added while an earlier code carries that too. A
          // later glyph really named g66 is then renamed in its turn.
          if (n == 0 || NameTaken(*g, c, name)) {
            SPrintf(name, kGlyphNameLimit + 1, "g%d", c);
            while (NameTaken(*g, c, name) && std::strlen(name) < size_t(kGlyphNameLimit)) std::strcat(name, "_");
          }
        }
      },
      [&] { in->procs->Close(in); });
  in->procs->Close(in);
}

}  // namespace

void WriteType3FontResource(PDFResource* r) {
  Type3FontResource* t = AsType3(r);
  if (!t || !t->font.program) return;
  FontProgramRecord* p = t->font.program;
  auto* g = static_cast<Type3Glyphs*>(PDFAllocZeroed(1, sizeof(Type3Glyphs)));
  if (!g) PDFRaiseLimitCheck();
  RunGuarded(
      [&] {
        int32_t first = t->lowest, last = t->highest;
        // Without a procedure of its own the font is written with the single code 0, of width 0.
        if (first > last) first = last = 0;
        // Forwarded codes inside the range stay null and are treated as gaps below, since text
        // shows them from the other font.
        for (int32_t c = first; c <= last; ++c) {
          void* value = nullptr;
          if (p->glyphTable && ObjHashLookup(p->glyphTable, MakeInteger(c), &value) &&
              static_cast<Type3GlyphEntry*>(value)->kind == 1)
            g->entries[c] = static_cast<Type3GlyphEntry*>(value);
        }
        bool anyGlyph = t->font.head.tempStream >= 0 && TempStreamLength(t->font.head.tempStream) >= 0;
        if (anyGlyph) ReadGlyphNames(t, g);
        bool rescaled = (t->state & kType3Rescaled) != 0;
        // The Resources object is written completely before the font object begins, which refers
        // to it. The numbers of the Encoding and CharProcs are only reserved, as those objects
        // follow the font.
        r->resourcesObject = AllocPDFObjectNumber();
        WriteResourcesDict(r->resourcesObject, &r->names);
        int32_t encodingObject = AllocPDFObjectNumber();
        int32_t charProcsObject = AllocPDFObjectNumber();
        BeginPDFObject(ResourceObjectNumber(r, true));
        BeginPDFDict();
        char name[32];
        SPrintf(name, sizeof name, "%s%d", r->kind->prefix, r->index);
        WritePDFKey("Name", kPDFName, PDFValueOf(name));
        WritePDFKey("Type", kPDFName, PDFValueOf("Font"));
        WritePDFKey("Subtype", kPDFName, PDFValueOf(Type3Subtype(p)));
        if (p->fontName && *p->fontName) WritePDFKey("BaseFont", kPDFName, PDFValueOf(p->fontName));
        WritePDFKey("Resources", kPDFReference, r->resourcesObject);
        float box[4] = {std::fmin(t->box[0], t->box[2]), std::fmin(t->box[1], t->box[3]),
                        std::fmax(t->box[0], t->box[2]), std::fmax(t->box[1], t->box[3])};
        WritePDFKeyArray("FontBBox", kPDFReal, box, 4);
        WritePDFValue(kPDFName, PDFValueOf("FontMatrix"), kSpaceAfter);
        if (rescaled) {
          // Must match the factor in ContentToText, as the procedures of a rescaled font were
          // written in thousandths.
          Matrix thousandth{0.001f, 0, 0, 0.001f, 0, 0};
          WritePDFMatrix(&thousandth, false, kNewLineAfter);
        } else {
          WritePDFMatrix(&p->fontMatrix, true, kNewLineAfter);
        }
        WritePDFKey("FirstChar", kPDFInteger, first);
        WritePDFKey("LastChar", kPDFInteger, last);
        WritePDFKey("Encoding", kPDFReference, encodingObject);
        WritePDFKey("CharProcs", kPDFReference, charProcsObject);
        float widths[256];
        int32_t count = last - first + 1;
        for (int32_t c = first; c <= last; ++c) {
          float w = 0;
          if (Type3GlyphEntry* e = g->entries[c]) {
            FloatPoint v{e->metrics.values[0], e->metrics.values[1]};
            // The widths must be in the units of the written procedures, while the entries hold
            // unscaled ones: with a rescale factor of 0.1, 5000 becomes 500.
            if (rescaled) DTransformPoint(v.x, v.y, &t->rescale, &v);
            w = v.x;
          }
          // Codes without a procedure get width 0, so the array has an entry for each code from
          // first to last.
          widths[c - first] = w;
        }
        WritePDFValue(kPDFName, PDFValueOf("Widths"), kSpaceAfter);
        WritePDFNumberArray(kPDFReal, widths, count);
        EndPDFDict();
        EndPDFObject();
        CheckPDFFileError();
        // The Encoding: a code number wherever the codes leave a gap.
        BeginPDFObject(encodingObject);
        BeginPDFDict();
        WritePDFKey("Type", kPDFName, PDFValueOf("Encoding"));
        StreamRecord* out = PDFOutputStream();
        StreamPutString("/Differences [", out);
        // Not -1, which would make code 0 look like the successor of a previous code and leave out
        // its number. Codes 65, 66 and 70 come out as one number before the first two names and
        // another before the third.
        int32_t previous = -2;
        for (int32_t c = first; c <= last; ++c) {
          if (!g->entries[c]) continue;
          if (c != previous + 1) StreamPrintf(out, "%d", c);
          StreamPutChar('/', out);
          StreamPutString(g->names[c], out);
          StreamPutChar(' ', out);
          if ((c - first + 1) % 16 == 0) StreamPutString("\r\n", out);
          previous = c;
        }
        StreamPutString("]\r\n", out);
        EndPDFDict();
        EndPDFObject();
        // CharProcs and one stream per glyph.
        BeginPDFObject(charProcsObject);
        BeginPDFDict();
        for (int32_t c = first; c <= last; ++c) {
          Type3GlyphEntry* e = g->entries[c];
          if (!e) continue;
          // The number is reserved here for the reference and used again when the glyph's stream
          // is written below.
          e->objectNumber = AllocPDFObjectNumber();
          StreamPutChar('/', out);
          StreamPutString(g->names[c], out);
          StreamPrintf(out, " %d 0 R\r\n", e->objectNumber);
        }
        EndPDFDict();
        EndPDFObject();
        CheckPDFFileError();
        // No glyph stream was ever made, so CharProcs stays empty and there is no file to open.
        if (!anyGlyph) return;
        StreamRecord* in = OpenOSFileStream(TempStreamName(t->font.head.tempStream), "rb");
        if (!in) PDFRaiseIOError();
        RunGuarded(
            [&] {
              for (int32_t c = first; c <= last; ++c) {
                Type3GlyphEntry* e = g->entries[c];
                if (!e) continue;
                BeginPDFObject(e->objectNumber);
                BeginPDFDict();
                WritePDFKey("Length", kPDFInteger, e->length);
                // The bytes were filtered when they were recorded; here the filter is only
                // declared and the bytes are copied as they are.
                if (t->type3Flags & kCompress) WriteStreamFilterEntry();
                EndPDFDict();
                if (in->procs->Seek(in, e->offset, 0) < 0) PDFRaiseIOError();
                int32_t b;
                // The record starts with the glyph's name, so everything through the zero byte is
                // skipped to reach the procedure. Meeting the end of the file first is an error.
                while ((b = StreamGetChar(in)) > 0) {
                }
                if (b < 0) PDFRaiseIOError();
                // The line end before endstream is not part of the procedure.
                CopyStreamToPDF(in, e->length, true);
                EndPDFObject();
                CheckPDFFileError();
              }
            },
            [&] { in->procs->Close(in); });
        in->procs->Close(in);
      },
      [&] { PDFFree(g); });
  PDFFree(g);
}
