// Clip state records: the pooled object that describes one interpreter clip for the content writer.
#include "pdfout/content/clipstate.h"

#include <cmath>

#include "interp/paths/derived.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/pathwalk.h"
#include "interp/stream/format.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/content/pathpaint.h"
#include "pdfout/content/textshow.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdferrors.h"

namespace {

// The box of a clip that bounds nothing.
constexpr float kUnboundedClip = 1e30f;

// Carries the device through the untyped user pointer of ForEachClipPart; it lives on the stack of
// EmitClipState for the length of that walk.
struct ClipWrite {
  PDFDevice* device;
};

int32_t WriteClipPart(PathRecord* part, int32_t evenOdd, void* user) {
  auto* w = static_cast<ClipWrite*>(user);
  // A path made by charpath clips as its text.
  if (ClientRecord* c = GetPathClientData(part); c && EmitCharPathClip(c, w->device)) return 0;
  // W intersects the clip with the path and n ends the path unpainted, so writing the parts one
  // after another leaves their intersection as the clip.
  const char* op = evenOdd ? "W* n" : "W n";
  PathRecord* p = part;
  WritePDFPath(w->device, 1, &p, op, op, false, true, PDFDeviceMatrix(w->device));
  return 0;
}

}  // namespace

void InitClipState(ClipStateRecord* r, const PDFPaintOperands* paint) {
  PathRecord* clip = paint->clip;
  // A reference is resolved first, so the copy and the box below come from the path it refers to.
  if (PathKind(clip) == kPathKindReference && clip->record) clip = ReferencedPath(clip);
  r->clipSerial = static_cast<uint32_t>(paint->clipSerial);
  r->flatness = paint->flatness;
  r->rectangle = nullptr;
  r->box = PDFBox{0, 0, 0, 0};
  r->clipPath = ClonePathRecord(clip);
  if (!r->clipPath) PDFRaiseLimitCheck();
  // An empty clip keeps the zero box and the null rectangle set above.
  if (IsPathEmpty(clip)) return;
  float box[4];
  if (PathAsRectangle(clip, box, 1)) {
    r->box = PDFBox{box[0], box[1], box[2], box[3]};
    // The pointer aims into this same record, so a bytewise copy of the record would still point
    // at the old one's box.
    r->rectangle = &r->box;
  } else {
    // For any other shape the box only bounds the clip, and rectangle stays null to say so.
    CopyPathBBox(clip, box);
    r->box = PDFBox{box[0], box[1], box[2], box[3]};
  }
}

void FreeClipState(ClipStateRecord* r) {
  if (r->clipPath) FreePathRecord(r->clipPath);
  r->clipPath = nullptr;
  FreePooledObject(&r->head);
}

// A clip can only shrink within one graphics state, so changing it means popping the state that
// holds the old one and pushing a new one. With serial 7 emitted and a crossing mark of serial 9,
// one state is popped, another pushed and clip 9 written there; for serial 0 it stops after the
// pop.
void EmitClipState(ClipStateRecord* r, PDFDevice* device, const int32_t* visibility) {
  PDFPageContentState* s = PDFDeviceContentState(device);
  int32_t mode = visibility ? *visibility : kMarkCrossesClip;
  auto* emitted = reinterpret_cast<ClipStateRecord*>(s->levels[0].clip);
  bool differs = r && (!emitted || emitted->clipSerial != r->clipSerial);
  if (emitted) {
    if (differs) {
      // A mark inside its clip needs no clip at all, so the loop below pops until no clip is in
      // force, while this branch drops just the innermost one.
      PopContentGState(s);
    } else if (mode == kMarkInsideClip) {
      while (s->levels[0].clip && s->openLevels > 0) PopContentGState(s);
    }
  }
  // The test of differs comes first because it is false for a null record, which the next test
  // would dereference.
  if (!differs || r->clipSerial == 0 || mode != kMarkCrossesClip) return;
  PushContentGState(s);
  // Written after the push, so the matching pop takes the flatness back together with the clip.
  if (r->flatness != s->levels[0].flatness) {
    StreamPrintf(PDFDeviceContentStream(device), "%^1.3f i\r\n", static_cast<double>(r->flatness));
    s->levels[0].flatness = r->flatness;
  }
  ClipWrite w{device};
  ForEachClipPart(r->clipPath, WriteClipPart, &w);
  // Recorded on the new level once the clip is written; the next call compares its serial with
  // this object.
  SetLevelObject(&s->levels[0].clip, &r->head);
}

bool SameClipState(const ClipStateRecord* a, const ClipStateRecord* b) {
  return a->clipSerial == b->clipSerial && a->flatness == b->flatness;
}

// Looks at the state's current clip object, not the one emitted at level 0, and compares the
// operands directly without building a record.
bool IsClipCurrent(const PDFPageContentState* s, const PDFPaintOperands* paint) {
  auto* c = reinterpret_cast<const ClipStateRecord*>(s->clip);
  if (!c) return false;
  return c->clipSerial == static_cast<uint32_t>(paint->clipSerial) && c->flatness == paint->flatness;
}

bool CompareWithEmittedClip(const ContentElement* object, const PDFPageContentState* s) {
  const ContentElement* emitted = s->levels[0].clip;
  // A clip of serial 0 (after initclip) is never written: it stands for none.
  if (object && reinterpret_cast<const ClipStateRecord*>(object)->clipSerial == 0) object = nullptr;
  if (!emitted) return object == nullptr;
  if (!object) return false;
  return SameClipState(reinterpret_cast<const ClipStateRecord*>(object),
                       reinterpret_cast<const ClipStateRecord*>(emitted));
}

void InitClipStateObject(ContentElement* e, PDFDevice* device, const void* argument) {
  auto* r = reinterpret_cast<ClipStateRecord*>(e);
  InitClipState(r, static_cast<const PDFPaintOperands*>(argument));
  // The cache box is the interpreter's bitmap, not the glyph: marks beyond
  // it are the glyph's too, and the viewer draws them from the procedure.
  if (device && device->kind == kPDFDeviceGlyph && r->clipSerial == 0) {
    r->box = PDFBox{-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip};
    // With rectangle set, the unbounded box counts as the exact clip rather than as the bounds of
    // some other shape.
    r->rectangle = &r->box;
  }
}

int32_t MarkVisibility(PDFDevice* device, ContentElement* clip, const PDFCorners* corners) {
  int32_t v = ClipVisibility(reinterpret_cast<ClipStateRecord*>(clip), corners, nullptr, false);
  // Only marks that can show, with known corners, may grow the glyph's box; the others return
  // their visibility unchanged.
  if (v == kMarkInvisible || !device || device->kind != kPDFDeviceGlyph || !corners) return v;
  PDFBox b;
  CornersBBox(*corners, &b);
  float* m = device->markBox;
  // The first mark sets the box outright, as there are no earlier extents to join. Later ones
  // extend it: 0 0 10 10 joined with 5 -2 12 8 gives 0 -2 12 10.
  if (!device->markBoxKnown) {
    m[0] = b.llx;
    m[1] = b.lly;
    m[2] = b.urx;
    m[3] = b.ury;
    device->markBoxKnown = 1;
  } else {
    m[0] = std::fmin(m[0], b.llx);
    m[1] = std::fmin(m[1], b.lly);
    m[2] = std::fmax(m[2], b.urx);
    m[3] = std::fmax(m[3], b.ury);
  }
  return v;
}

// The casts in these class procedures rely on head being the first member of ClipStateRecord, so
// both pointers share one address.
void EmitClipStateObject(ContentElement* e, PDFDevice* device, void* visibility) {
  EmitClipState(reinterpret_cast<ClipStateRecord*>(e), device, static_cast<const int32_t*>(visibility));
}

void FreeClipStateObject(ContentElement* e) { FreeClipState(reinterpret_cast<ClipStateRecord*>(e)); }

int32_t ClipStatesEqual(const ContentElement* a, const ContentElement* b) {
  return SameClipState(reinterpret_cast<const ClipStateRecord*>(a), reinterpret_cast<const ClipStateRecord*>(b));
}
