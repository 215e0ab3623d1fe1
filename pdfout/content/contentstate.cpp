// Page content state: the per-device display list of pending marks, the shared graphics-state objects and what each "q" level has written.
#include "pdfout/content/contentstate.h"

#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/paths/strokeparams.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/content/clipstate.h"
#include "pdfout/content/colorops.h"
#include "pdfout/content/pathpaint.h"
#include "pdfout/content/textshow.h"
#include "pdfout/images/imagepipeline.h"
#include "pdfout/resources/formresources.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/docstruct/pdfmarkforms.h"
#include "pdfout/resources/gsresources.h"

namespace {

// CurrentSlot raises it for a kind without a slot, PushContentGState when two levels are already
// open, and PopContentGState when none is.
constexpr uint32_t kFatalContent = kFatalNoId;  // a state the content writer never reaches
// With 10 marks pending, adding an eleventh first writes out 5, so the list then holds 6, or 5 if
// the new mark is merged into the tail.
constexpr int32_t kPendingLimit = 10;
// This is 1/√2. The vector (w, w) has length w·√2, so multiplying its transformed length by this
// factor gives back w under the identity matrix.
constexpr double kConformalWidthFactor = 0.7071067811865475;

// A limitcheck can arrive in two forms: as its own error code, or as a raised PostScript error
// whose name sits in the error name slot. The slot is read only for the second form, since it says
// nothing about other codes.
bool IsLimitCheckFrame(const HandlerFrame& f) {
  if (f.code == kErrLimitCheck) return true;
  if (f.code != kRaisePSError) return false;
  PSObject n = *ErrorNameSlot();
  PSObject l = ErrorNameObject(PSError::limitcheck);
  return ObjType(n) == PSObjectType::Name && n.value == l.value;
}

// Runs a procedure of the display list; exhausted memory writes out half of
// the pending marks and runs it once more without a frame.
template <class Work>
void WithMemoryRetry(PDFPageContentState* s, Work&& work) {
  // The work may run twice, so it must read the list afresh and cope with a first run that stopped
  // partway. Other errors are passed on at once, and a failure of the second run goes straight to
  // the caller.
  HandlerFrame f;
  if (RunProtected(f, work)) return;
  if (!IsLimitCheckFrame(f)) Reraise(f);
  FlushHalfContentElements(s);
  work();
}

void Retain(ContentElement* e) { RetainPooledObject(e); }
void Release(ContentElement* e) { ReleasePooledObject(e); }

// The text matrix is left out here and in RetainLevel because a level merely borrows it: the
// reference belongs to the state's textMatrices array. Its pointer is therefore carried across the
// clearing of the record.
void ReleaseLevel(ContentLevel* l) {
  Release(l->fillColor);
  Release(l->lineState);
  Release(l->textFont);
  Release(l->clip);
  Release(l->extGState);
  ContentElement* tm = l->textMatrix;
  *l = ContentLevel{};
  l->textMatrix = tm;
}

// Copies a level into another by value (the text matrix by contents).
void CopyLevel(ContentLevel* to, const ContentLevel* from) {
  // Copying the record also copies the five object pointers but touches no reference counts. The
  // caller must either retain them afterwards or treat the copy as a move and drop the source.
  ContentElement* tm = to->textMatrix;
  *to = *from;
  to->textMatrix = tm;
  if (tm && from->textMatrix && tm != from->textMatrix)
    std::memcpy(reinterpret_cast<uint8_t*>(tm) + sizeof(ContentElement),
                reinterpret_cast<uint8_t*>(from->textMatrix) + sizeof(ContentElement),
                sizeof(TextMatrixObject) - sizeof(ContentElement));
}

void RetainLevel(const ContentLevel* l) {
  Retain(l->fillColor);
  Retain(l->lineState);
  Retain(l->textFont);
  Retain(l->clip);
  Retain(l->extGState);
}

// The counts are left alone, so the caller has to lower pendingCount, and elementCount too if the
// mark is being discarded. The element must be in this state's list: one without neighbours makes
// both head and tail null.
void Unlink(PDFPageContentState* s, ContentElement* e) {
  if (e->previous) e->previous->next = e->next;
  else s->head = e->next;
  if (e->next) e->next->previous = e->previous;
  else s->tail = e->previous;
  e->next = e->previous = nullptr;
}

// The tail is the one mark that may still be open to merging. AddContentElement finishes it before
// linking a successor, so the marks ahead of the tail have already been finished.
void FinishTail(PDFPageContentState* s) {
  ContentElement* t = s->tail;
  if (t && t->kind->finish) t->kind->finish(t, s->device, s);
}

// Emits and releases the first n pending elements.
void WriteOut(PDFPageContentState* s, int32_t n) {
  while (n-- > 0 && s->head) {
    ContentElement* e = s->head;
    // The element leaves the list before it is emitted, so an error during emission can't leave it
    // queued to be written a second time. It is released on both paths before the error goes on.
    // elementCount is not lowered, as it still counts marks that were written.
    Unlink(s, e);
    --s->pendingCount;
    HandlerFrame f;
    bool ok = RunProtected(f, [&] {
      if (e->kind->emit) e->kind->emit(e, s->device, nullptr);
    });
    Release(e);
    if (!ok) Reraise(f);
  }
}

void ReleasePending(PDFPageContentState* s) {
  while (ContentElement* e = s->head) {
    Unlink(s, e);
    --s->pendingCount;
    // These marks are dropped without being emitted, so unlike in WriteOut they also leave the
    // element count.
    --s->elementCount;
    Release(e);
  }
}

// --- fill colour and line state objects ------------------------------------------------------

const PDFPaintOperands* PaintOf(const void* argument) { return static_cast<const PDFPaintOperands*>(argument); }

// The colour value of a new object, and the key it was made from.
void InitColorOf(PDFColorValue** color, PDFColorKey* key, PDFDevice* device, const PDFPaintOperands* paint) {
  *color = nullptr;
  *key = PDFColorKey{};
  // With colour disallowed the object keeps a null colour and a blank key. The emitters test for
  // the null before writing.
  if (!PDFDeviceColorAllowed(device)) return;
  ReadPDFColorKey(paint, key);
  *color = MakePDFColorValue(device, paint->color);
}

void InitFillColor(ContentElement* e, PDFDevice* device, const void* argument) {
  auto* o = reinterpret_cast<FillColorObject*>(e);
  InitColorOf(&o->color, &o->key, device, PaintOf(argument));
}

void EmitFillColor(ContentElement* e, PDFDevice* device, void*) {
  if (!PDFDeviceColorAllowed(device)) return;
  PDFPageContentState* s = PDFDeviceContentState(device);
  ContentLevel* l0 = &s->levels[0];
  // Level 0 is the innermost level, and it holds the object last written there. Meeting the same
  // object again means the stream already has this colour.
  if (l0->fillColor == e) return;
  auto* o = reinterpret_cast<FillColorObject*>(e);
  const PDFColorValue* prev = l0->fillColor ? reinterpret_cast<FillColorObject*>(l0->fillColor)->color : nullptr;
  if (!o->color) return;
  // The level takes the object only if WritePDFColor reports a write. Otherwise later colours are
  // still compared with the one written earlier.
  if (WritePDFColor(device, o->color, prev, true)) SetLevelObject(&l0->fillColor, e);
}

void ReleaseFillColor(ContentElement* e) {
  auto* o = reinterpret_cast<FillColorObject*>(e);
  FreePDFColorValue(o->color);
  o->color = nullptr;
  FreePooledObject(e);
}

// The same key: the value is the one held. Otherwise a value made afresh
// that equals the held one keeps it (and the key it now stands for).
bool ColorStillCurrent(const PDFColorValue* held, PDFColorKey* key, PDFDevice* device, const PDFPaintOperands* paint) {
  // Where colour is not allowed there is nothing to compare, so the held object counts as current
  // and colour changes create no new objects.
  if (!PDFDeviceColorAllowed(device)) return true;
  if (!held) return false;
  if (PDFColorKeyCurrent(*key, paint)) return true;
  PDFColorKey fresh;
  ReadPDFColorKey(paint, &fresh);
  PDFColorValue* now = MakePDFColorValue(device, paint->color);
  bool same = PDFColorValuesEqual(*held, *now);
  // The value was made just for the comparison and is freed whether or not it matched. When it did
  // match, storing the fresh key lets the next mark with these operands take the short path above.
  FreePDFColorValue(now);
  if (same) *key = fresh;
  return same;
}

void FillLineState(LineStateObject* o, PDFDevice* device, const PDFPaintOperands* paint, const float* textWidth) {
  const StrokeParams& p = *paint->line;
  o->miterLimit = p.miterLimit;
  // The count is clamped to the 11 entries of the array, so 13 becomes 11 and -1 becomes 0.
  // Entries past the count are zeroed. Dash lengths stay in user units here and are multiplied by
  // dashScale when written.
  o->dashCount = p.dashCount < 0 ? 0 : (p.dashCount > 11 ? 11 : p.dashCount);
  for (int32_t i = 0; i < 11; ++i) o->dash[i] = i < o->dashCount ? p.dash[i] : 0.0f;
  o->dashOffset = p.dashOffset;
  o->matrix = p.matrix;
  o->flags = p.flags & (kStrokeCapMask | kStrokeJoinMask);
  // Stroked text keeps its font's stroke width, already measured on the
  // page through the glyph's matrix; its dashes still scale with the CTM.
  DeviceLineWidth(device, paint->ctm, p.lineWidth, &o->lineWidth, &o->dashScale);
  if (textWidth) o->lineWidth = *textWidth;
}

void InitLineState(ContentElement* e, PDFDevice* device, const void* argument) {
  auto* o = reinterpret_cast<LineStateObject*>(e);
  const PDFPaintOperands* paint = PaintOf(argument);
  o->color = nullptr;
  FillLineState(o, device, paint, nullptr);
  InitColorOf(&o->color, &o->key, device, paint);
}

void InitTextLineState(ContentElement* e, PDFDevice* device, const void* argument) {
  auto* o = reinterpret_cast<LineStateObject*>(e);
  auto* a = static_cast<const TextLineArgument*>(argument);
  // The colour is cleared before the steps that may raise an error, so that ReleaseLineState finds
  // null rather than a value it would free.
  o->color = nullptr;
  FillLineState(o, device, a->paint, &a->lineWidth);
  InitColorOf(&o->color, &o->key, device, a->paint);
}

bool LineStateStillCurrent(LineStateObject* o, PDFDevice* device, const PDFPaintOperands* paint,
                           const float* textWidth) {
  if (!ColorStillCurrent(o->color, &o->key, device, paint)) return false;
  // A scratch object is filled by the same routine that filled the held one, so both went through
  // the same clamping and scaling and can be compared exactly. A CTM change shows up through
  // lineWidth or dashScale. The scratch object gets no colour, so there is nothing to free.
  LineStateObject fresh{};
  FillLineState(&fresh, device, paint, textWidth);
  if (fresh.flags != o->flags || fresh.miterLimit != o->miterLimit || fresh.lineWidth != o->lineWidth ||
      fresh.dashScale != o->dashScale || fresh.dashCount != o->dashCount || fresh.dashOffset != o->dashOffset)
    return false;
  for (int32_t i = 0; i < o->dashCount; ++i)
    if (fresh.dash[i] != o->dash[i]) return false;
  return true;
}

// PDF wants dash lengths that are not negative and not all zero. An array such as 0 3 passes,
// while 0 0, an empty array, or one with a negative entry fails and is written as a solid line.
// The 0.001 threshold applies to the lengths before scaling.
bool DashValid(const LineStateObject* o) {
  bool some = false;
  for (int32_t i = 0; i < o->dashCount; ++i) {
    if (o->dash[i] < 0.0f) return false;
    if (o->dash[i] >= 0.001f) some = true;
  }
  return some;
}

void EmitLineState(ContentElement* e, PDFDevice* device, void*) {
  PDFPageContentState* s = PDFDeviceContentState(device);
  ContentLevel* l0 = &s->levels[0];
  if (l0->lineState == e) return;
  auto* o = reinterpret_cast<LineStateObject*>(e);
  // Only differences from what this level last wrote go to the stream. When w is null the level
  // has written no line state, so cap, join, width, miter limit and dash are all written.
  auto* w = reinterpret_cast<LineStateObject*>(l0->lineState);
  StreamRecord* out = PDFDeviceContentStream(device);
  bool wrote = false;
  if (PDFDeviceColorAllowed(device) && o->color)
    wrote = WritePDFColor(device, o->color, w ? w->color : nullptr, false);
  bool items = false;
  uint32_t cap = o->flags & kStrokeCapMask;
  // Cap and join share one flags word: flags 0x9 gives cap 1 from the low two bits and join 2 from
  // the next two, written as "1 J 2 j".
  uint32_t join = (o->flags & kStrokeJoinMask) >> kStrokeJoinShift;
  if (!w || cap != (w->flags & kStrokeCapMask)) {
    StreamPrintf(out, "%d J ", static_cast<int32_t>(cap));
    items = true;
  }
  if (!w || join != ((w->flags & kStrokeJoinMask) >> kStrokeJoinShift)) {
    StreamPrintf(out, "%d j ", static_cast<int32_t>(join));
    items = true;
  }
  if (!w || o->lineWidth != w->lineWidth) {
    StreamPrintf(out, "%^1.3f w ", static_cast<double>(o->lineWidth));
    items = true;
  }
  if (!w || o->miterLimit != w->miterLimit) {
    StreamPrintf(out, "%^1.3f M ", static_cast<double>(o->miterLimit));
    items = true;
  }
  // A changed scale matters only when there are dashes for it to stretch. With lengths 3 and 2 and
  // a scale that goes from 1 to 2, the array written changes from 3 2 to 6 4 although the stored
  // lengths are equal.
  bool dashDiffers = !w || o->dashCount != w->dashCount || (o->dashScale != w->dashScale && o->dashCount != 0) ||
                     o->dashOffset != w->dashOffset;
  for (int32_t i = 0; !dashDiffers && i < o->dashCount; ++i) dashDiffers = o->dash[i] != w->dash[i];
  if (dashDiffers) {
    if (DashValid(o)) {
      StreamPutChar('[', out);
      for (int32_t i = 0; i < o->dashCount; ++i)
        StreamPrintf(out, "%^1.3f ", static_cast<double>(o->dash[i]) * o->dashScale);
      StreamPrintf(out, "] %^1.3f d", static_cast<double>(o->dashOffset) * o->dashScale);
    } else {
      StreamPutString("[] 0 d", out);
    }
    items = true;
  }
  if (items) StreamPutString("\r\n", out);
  // If nothing was written, the level keeps its old object, whose values the stream still carries.
  if (wrote || items) SetLevelObject(&l0->lineState, e);
}

void ReleaseLineState(ContentElement* e) {
  auto* o = reinterpret_cast<LineStateObject*>(e);
  FreePDFColorValue(o->color);
  o->color = nullptr;
  FreePooledObject(e);
}

void ReleasePlain(ContentElement* e) { FreePooledObject(e); }

void InitTextMatrix(ContentElement* e, PDFDevice*, const void*) {
  auto* t = reinterpret_cast<TextMatrixObject*>(e);
  t->matrix = Matrix{0, 0, 0, 0, 0, 0};
  t->charSpacing = t->wordSpacing = t->leading = 0.0f;
  t->renderMode = 0;
  t->lineStart = FloatPoint{0, 0};
  t->textFlags = kTextWriteTm | kTextWriteTc | kTextWriteTw | kTextWriteTD;
}

// Whether the current object of a kind still describes the mark.
bool StillCurrent(PDFPageContentState* s, const ContentElementClass* c, ContentElement* current, const void* argument) {
  if (!current) return false;
  PDFDevice* device = s->device;
  switch (c->kindBit) {
    case kObjectFillColor: {
      // The kind is checked before the cast. It matters most for line states, where plain strokes
      // and stroked text share one slot: a stroke followed by stroked text gets a new object even
      // if the values agree.
      if (current->kind != c) return false;
      auto* o = reinterpret_cast<FillColorObject*>(current);
      return ColorStillCurrent(o->color, &o->key, device, PaintOf(argument));
    }
    case kObjectLineState:
      return current->kind == c && LineStateStillCurrent(reinterpret_cast<LineStateObject*>(current), device,
                                                         PaintOf(argument), nullptr);
    case kObjectTextLineState: {
      auto* a = static_cast<const TextLineArgument*>(argument);
      return current->kind == c &&
             LineStateStillCurrent(reinterpret_cast<LineStateObject*>(current), device, a->paint, &a->lineWidth);
    }
    case kObjectExtGState:
      return ExtGStateObjectCurrent(current, device, PaintOf(argument));
    case kObjectClip:
      return IsClipCurrent(s, PaintOf(argument));
    case kObjectTextFont:
      return current->kind == c && TextFontStillCurrent(current, argument);
    default:
      return false;
  }
}

ContentElement** CurrentSlot(PDFPageContentState* s, const ContentElementClass* c) {
  switch (c->kindBit) {
    case kObjectFillColor: return &s->fillColor;
    case kObjectLineState:
    case kObjectTextLineState: return &s->lineState;
    case kObjectTextFont: return &s->textFont;
    case kObjectClip: return &s->clip;
    case kObjectExtGState: return &s->extGState;
    default: FatalSystemError(kFatalContent);
  }
}

ContentElement* NewObject(const ContentElementClass* c) {
  ContentElement* e = AllocPooledObject(c);
  if (!e) return nullptr;
  // The part after the header is zeroed, so a release function finds null pointers if init stops
  // halfway. The header keeps what the allocator put there. Init itself is not run here; the
  // caller does that.
  std::memset(reinterpret_cast<uint8_t*>(e) + sizeof(ContentElement), 0, c->objectSize - sizeof(ContentElement));
  e->next = e->previous = nullptr;
  return e;
}

void ChainObject(PDFPageContentState* s, ContentElement* e) {
  e->previous = s->objectsTail;
  if (!s->objectsHead) s->objectsHead = e;
  s->objectsTail = e;
}

}  // namespace

// --- the classes ------------------------------------------------------------------------------

namespace {
ChunkPool g_contentPools[kContentClassCount];
}  // namespace

// Image, path and text are the kinds that can still change while they are the tail, so they carry
// finish and merge functions. The graphics-state classes further down have an init function
// instead, which GetContentGState runs with the mark's argument.
ContentElementClass g_imageClass = {&g_contentPools[0], sizeof(ImageElement), kElementImage, nullptr, nullptr, EmitImageElement, ReleaseImageElement, FinishImageElement, MergeImageElements, ImageElementsEqual, nullptr};
ContentElementClass g_pathClass = {&g_contentPools[1], sizeof(PathElement), kElementPath, nullptr, nullptr, EmitPathElement, ReleasePathElement, FinishPathElement, MergePathElements, nullptr, PathClassInit};
ContentElementClass g_rectFillClass = {&g_contentPools[2], sizeof(RectFillElement), kElementRectFill, nullptr, nullptr, EmitRectFillElement, ReleaseRectFillElement, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_textClass = {&g_contentPools[3], sizeof(TextElement), kElementText, nullptr, nullptr, EmitTextElement, ReleaseTextElement, FinishTextElement, MergeTextElements, nullptr, nullptr};
ContentElementClass g_formUseClass = {&g_contentPools[4], sizeof(FormUseElement), kElementForm, nullptr, nullptr, EmitFormUseElement, ReleaseFormUseElement, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_psXObjectClass = {&g_contentPools[5], sizeof(PSXObjectElement), kElementPSXObject, nullptr, nullptr, EmitPSXObjectElement, ReleasePSXObjectElement, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_charPathClass = {&g_contentPools[6], sizeof(CharPathElement), kElementCharPath, nullptr, nullptr, EmitCharPathElement, ReleaseCharPathElement, nullptr, nullptr, nullptr, CharPathClassInit};
ContentElementClass g_markedContentClass = {&g_contentPools[7], sizeof(MarkedContentElement), kElementMarkedContent, nullptr, nullptr, EmitMarkedContentElement, ReleaseMarkedContentElement, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_fillColorClass = {&g_contentPools[8], sizeof(FillColorObject), kObjectFillColor, nullptr, InitFillColor, EmitFillColor, ReleaseFillColor, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_lineStateClass = {&g_contentPools[9], sizeof(LineStateObject), kObjectLineState, nullptr, InitLineState, EmitLineState, ReleaseLineState, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_extGStateClass = {&g_contentPools[10], sizeof(ExtGStateObject), kObjectExtGState, nullptr, InitExtGStateObject, EmitExtGStateObject, ReleaseExtGStateObject, nullptr, nullptr, ExtGStateObjectsEqual, nullptr};
// It shares the object layout, emit and release with g_lineStateClass. Only init differs, taking
// the line width from the font's stroke instead of the stroke parameters.
ContentElementClass g_textLineStateClass = {&g_contentPools[11], sizeof(LineStateObject), kObjectTextLineState, nullptr, InitTextLineState, EmitLineState, ReleaseLineState, nullptr, nullptr, nullptr, nullptr};
ContentElementClass g_clipClass = {&g_contentPools[12], sizeof(ClipStateRecord), kObjectClip, nullptr, InitClipStateObject, EmitClipStateObject, FreeClipStateObject, nullptr, nullptr, ClipStatesEqual, nullptr};
ContentElementClass g_textFontClass = {&g_contentPools[13], sizeof(TextFontObject), kObjectTextFont, nullptr, InitTextFontObject, EmitTextFontObject, ReleasePlain, nullptr, nullptr, TextFontObjectsEqual, nullptr};
// There is no emit function, so EmitContentObject passes over this kind.
ContentElementClass g_textMatrixClass = {&g_contentPools[14], sizeof(TextMatrixObject), kObjectTextMatrix, nullptr, InitTextMatrix, nullptr, ReleasePlain, nullptr, nullptr, nullptr, nullptr};

// Entry i is the class that uses g_contentPools[i], so a new class has to be added at the same
// index in both and kContentClassCount raised.
ContentElementClass* const g_contentClasses[kContentClassCount] = {
    &g_imageClass,       &g_pathClass,       &g_rectFillClass,     &g_textClass,      &g_formUseClass,
    &g_psXObjectClass,   &g_charPathClass,   &g_markedContentClass, &g_fillColorClass, &g_lineStateClass,
    &g_extGStateClass,   &g_textLineStateClass, &g_clipClass,      &g_textFontClass,  &g_textMatrixClass};

// --- the state -----------------------------------------------------------------------------------

PDFPageContentState* CreatePageContentState(PDFDevice* device) {
  // Zeroed memory supplies the empty lists, empty slots, zero counts and cleared levels. The code
  // below sets only what must differ from zero.
  auto* s = static_cast<PDFPageContentState*>(PDFAllocZeroed(1, sizeof(PDFPageContentState)));
  if (!s) return nullptr;
  s->device = device;
  for (int32_t i = 0; i < 3; ++i) {
    ContentElement* tm = NewObject(&g_textMatrixClass);
    if (!tm) {
      // Text matrices made in earlier rounds are released before the state is freed, so a failure
      // leaves nothing behind.
      for (int32_t j = 0; j < i; ++j) Release(s->textMatrices[j]);
      PDFFree(s);
      return nullptr;
    }
    InitTextMatrix(tm, device, nullptr);
    Retain(tm);
    s->textMatrices[i] = tm;
    // The array holds the reference and the level just points to the same object. CopyLevel later
    // copies the contents between these three objects rather than exchanging them.
    s->levels[i].textMatrix = tm;
  }
  SetIdentityMatrix(&s->pendingMatrix);
  s->pendingLimit = kPendingLimit;
  s->refCount = 0;
  s->AddContentElement = AddContentElement;
  s->GetContentGState = GetContentGState;
  s->LastContentElement = LastContentElement;
  s->FindContentElementForward = FindContentElementForward;
  s->RemoveContentElement = RemoveContentElement;
  s->FlushContentElements = FlushContentElements;
  s->DestroyPageContentState = DestroyPageContentState;
  return s;
}

StreamRecord* ContentStreamOf(const PDFPageContentState* s) { return PDFDeviceContentStream(s->device); }

void SetLevelObject(ContentElement** field, ContentElement* object) {
  if (*field == object) return;
  // The new object is retained before the old one is released, so the field's new holder is
  // counted before anything can be freed.
  Retain(object);
  Release(*field);
  *field = object;
}

void EmitContentObject(ContentElement* object, PDFDevice* device, void* argument) {
  if (object && object->kind->emit) object->kind->emit(object, device, argument);
}

void AddContentElement(PDFPageContentState* s, ContentElement* added) {
  // The room is made before the new mark is offered to the tail. A negative limit turns this off,
  // and the list then grows without being written out by count.
  if (s->pendingLimit >= 0 && s->pendingCount >= s->pendingLimit) FlushHalfContentElements(s);
  // Each call reads the tail afresh: a retry after writing out half may
  // have written the old one.
  bool taken = false;
  // Absorb handlers may combine the new mark with a tail of a different kind, and the first to
  // accept ends the loop. Merging, tried next, requires equal kinds.
  for (ContentAbsorbLink* l = added->kind->absorb; l && !taken && s->tail; l = l->next) {
    WithMemoryRetry(s, [&] { taken = s->tail && l->handler(s->tail, added, s) != 0; });
  }
  if (!taken && s->tail && s->tail->kind == added->kind && added->kind->merge) {
    WithMemoryRetry(s, [&] { taken = s->tail && s->tail->kind == added->kind && added->kind->merge(s->tail, added, 0, s) != 0; });
  }
  if (taken) {
    // The tail now carries the mark's content, so the reference handed over by the caller is
    // dropped and the counts stay as they are.
    Release(added);
    return;
  }
  // Once a successor is linked, this mark can no longer be the target of a merge, so it is
  // finished now. The tail is tested again inside, since a retry may have written it out.
  if (s->tail && s->tail->kind->finish) WithMemoryRetry(s, [&] { FinishTail(s); });
  added->previous = s->tail;
  added->next = nullptr;
  if (s->tail) s->tail->next = added;
  else s->head = added;
  s->tail = added;
  ++s->pendingCount;
  ++s->elementCount;
}

namespace {

// The object made when the slot's one is no longer current.
[[gnu::noinline]] ContentElement* NewContentGState(PDFPageContentState* s, const ContentElementClass* c,
                                                   ContentElement** slot, const void* argument) {
  ContentElement* e = NewObject(c);
  // The allocation is tested before the slot is touched, so on failure the previous object stays
  // in place and the caller gets null.
  if (!e) return nullptr;
  Release(*slot);
  *slot = e;
  Retain(e);
  ChainObject(s, e);
  HandlerFrame f;
  // If init raises an error, the slot is emptied before the object is released. The next request
  // then finds no current object and builds a new one.
  if (!RunProtected(f, [&] {
        if (c->init) c->init(e, s->device, argument);
      })) {
    *slot = nullptr;
    Release(e);
    Reraise(f);
  }
  return e;
}

}  // namespace

// The slot of a text matrix is none: CurrentSlot refuses it.
ContentElement* GetContentGState(PDFPageContentState* s, const ContentElementClass* c, const void* argument) {
  ContentElement** slot = CurrentSlot(s, c);
  // A hit returns the slot's object without adding a reference. A caller that keeps it beyond the
  // next change of the slot must retain it.
  if (StillCurrent(s, c, *slot, argument)) return *slot;
  return NewContentGState(s, c, slot, argument);
}

ContentElement* LastContentElement(PDFPageContentState* s, const ContentElementClass* c) {
  // Without a class the newest mark is returned; otherwise the search runs backward, so the latest
  // mark of that class wins.
  if (!c) return s->tail;
  for (ContentElement* e = s->tail; e; e = e->previous)
    if (e->kind == c) return e;
  return nullptr;
}

ContentElement* FindContentElementForward(PDFPageContentState* s, ContentElement* from, uint32_t mask) {
  // The search includes the starting element, so continuing after a match means passing its next
  // pointer. At the end of the list that pointer is null, which would start again from the head. A
  // mask of 0x6 finds the next path or text, whichever comes first.
  ContentElement* e = from ? from : s->head;
  if (mask == 0) return e;
  for (; e; e = e->next)
    if (e->kind->kindBit & mask) return e;
  return nullptr;
}

// The mark is discarded without being emitted, so both counts go down.
void RemoveContentElement(PDFPageContentState* s, ContentElement* e) {
  Unlink(s, e);
  --s->pendingCount;
  --s->elementCount;
  Release(e);
}

void FlushHalfContentElements(PDFPageContentState* s) {
  // Rounding down leaves the tail in the list and open to merging: 10 pending writes 5, 3 writes
  // 1. With a single mark the half is 0, so the tail itself is finished and written. An empty list
  // writes nothing.
  int32_t n = s->pendingCount / 2;
  if (n == 0) {
    FinishTail(s);
    n = 1;
  }
  WriteOut(s, n);
}

void FlushContentElements(PDFPageContentState* s, int32_t, int32_t closeLevels) {
  FinishTail(s);
  // The extra one is of no consequence, as WriteOut stops when the list is empty.
  WriteOut(s, s->pendingCount + 1);
  if (closeLevels) {
    // The pop clears pendingQ and lowers openLevels, so a pending "q" must already be counted
    // among the open levels. The loop then writes a "Q" for the remaining ones, after the marks
    // that were drawn inside them.
    if (s->pendingQ) PopContentGState(s);
    while (s->openLevels > 0) PopContentGState(s);
  }
  ResetPooledObjects();
}

void DestroyPageContentState(PDFPageContentState* s, int32_t writeFirst) {
  if (!s) return;
  if (writeFirst) {
    HandlerFrame f;
    // If writing fails, the remaining marks are dropped and the state is freed by a second call
    // without writing. Only then is the original error passed on, so s must not be used after it.
    if (!RunProtected(f, [&] { FlushContentElements(s, 4, 1); })) {
      ReleasePending(s);
      DestroyPageContentState(s, 0);
      Reraise(f);
    }
  }
  ReleasePending(s);
  Release(s->fillColor);
  Release(s->lineState);
  Release(s->textFont);
  Release(s->clip);
  Release(s->extGState);
  // Only level 0 and the open levels hold references, so with openLevels at 1 just levels 0 and 1
  // are released.
  for (int32_t i = 0; i <= s->openLevels && i < 3; ++i) ReleaseLevel(&s->levels[i]);
  for (ContentElement* tm : s->textMatrices) Release(tm);
  PDFFree(s);
}

void PushContentGState(PDFPageContentState* s) {
  // There are three level records, the current one and two saved ones, so a third push would have
  // nowhere to keep the oldest.
  if (s->openLevels >= 2) FatalSystemError(kFatalContent);
  ++s->openLevels;
  StreamPutString("q\r\n", ContentStreamOf(s));
  // The copies run from the outermost level inward, since the reverse order would overwrite level
  // 1 before it was saved. The references of level 1 move to level 2, while level 0 now exists
  // twice and is retained once more. Level 0 stays unchanged because "q" keeps the current
  // graphics state.
  CopyLevel(&s->levels[2], &s->levels[1]);
  CopyLevel(&s->levels[1], &s->levels[0]);
  RetainLevel(&s->levels[0]);
}

void PopContentGState(PDFPageContentState* s) {
  if (s->openLevels <= 0) FatalSystemError(kFatalContent);
  --s->openLevels;
  s->pendingQ = 0;
  StreamPutString("Q\r\n", ContentStreamOf(s));
  // "Q" restores the outer state, so what the inner level wrote no longer holds. Its references
  // are released first, then the saved levels move down with theirs.
  ReleaseLevel(&s->levels[0]);
  CopyLevel(&s->levels[0], &s->levels[1]);
  CopyLevel(&s->levels[1], &s->levels[2]);
  // Level 2's references have moved to level 1, so its fields are cleared without a release;
  // otherwise two levels would claim the same reference. Its own text matrix object stays.
  ContentElement* tm = s->levels[2].textMatrix;
  s->levels[2] = ContentLevel{};
  s->levels[2].textMatrix = tm;
}

void DeviceLineWidth(const PDFDevice* device, const Matrix* ctm, float userWidth, float* width, float* dashScale) {
  Matrix m;
  ConcatMatrices(ctm, PDFDeviceMatrix(device), &m);
  // Width depends only on the linear part of the matrix, so the translation is cleared before
  // classification.
  m.tx = m.ty = 0.0f;
  if (ClassifyMatrix(&m) == 1) {
    // The scale is the square root of the area factor. With a = d = 2 and b = c = 0 the
    // determinant is 4 and the scale 2, so a user width of 1.5 becomes 3 and dashes double. The
    // absolute value covers mirrored matrices.
    double s = std::sqrt(std::fabs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c));
    *width = static_cast<float>(userWidth * s);
    *dashScale = static_cast<float>(s);
    return;
  }
  // Here the width follows the diagonal (w, w). For a = 3, d = 1, b = c = 0 and width 2, this
  // branch would give the vector (6, 2), length about 6.325, and a width of about 4.472.
  FloatPoint v;
  DTransformPoint(userWidth, userWidth, &m, &v);
  *width = static_cast<float>(std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y) *
                              kConformalWidthFactor);
  *dashScale = MatrixScaleFactor(&m);
}
