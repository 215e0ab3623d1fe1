// The rectangle operators rectfill, rectstroke and rectclip: one operand scan, one path builder and rectfill's direct route to the PDF output and the device.
#include "interp/paths/rectops.h"

#include <cmath>
#include <vector>

#include "interp/base/errors.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fillsink.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/packed.h"
#include "interp/paths/clipping.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/regionops.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

// Width and height keep the sign of the operand. BuildRectPath normalises its own copy; the PDF
// output and the device route get the numbers as given.
struct Rect {
  float x, y, w, h;
};

// The rectangles of the operands, which are popped: four numbers, or one
// number array or encoded number string.
std::vector<Rect> PopRects() {
  if (!StackHasAtLeast(g_operandStack, 1)) RaiseStackUnderflow();
  std::vector<Rect> rects;
  // The type of the top operand alone decides which of the two forms is read.
  if (IsNumber(*StackPositionOf(g_operandStack, 0))) {
    if (!StackHasAtLeast(g_operandStack, 4)) RaiseStackUnderflow();
    // All four are checked before the first is popped, so a type error leaves the operands on the
    // stack.
    for (int32_t i = 0; i < 4; ++i)
      if (!IsNumber(*StackPositionOf(g_operandStack, i))) RaiseTypeCheck();
    Rect r;
    // The height is on top, so the fields are read in reverse order.
    r.h = PopNumber();
    r.w = PopNumber();
    r.y = PopNumber();
    r.x = PopNumber();
    rects.push_back(r);
    return rects;
  }
  NumberSequenceCursor c{};
  InitNumberSequence(*StackPositionOf(g_operandStack, 0), &c);
  // Eight numbers make two rectangles and six raise a typecheck; an empty sequence passes and
  // gives no rectangles.
  if (c.count % 4 != 0) RaiseTypeCheck();
  rects.reserve(c.count / 4);
  for (uint32_t i = 0; i < c.count; i += 4) {
    Rect r;
    r.x = c.nextFloat(&c);
    r.y = c.nextFloat(&c);
    r.w = c.nextFloat(&c);
    r.h = c.nextFloat(&c);
    rects.push_back(r);
  }
  // The sequence is popped only after its last number has been read, so an error on the way leaves
  // it on the stack.
  PopOperand();
  return rects;
}

// A negative width (not -0.0) becomes positive from the other edge; the same
// for the height.
void Normalise(Rect* r) {
  // For example x = 10, w = -4 becomes x = 6, w = 4: the same area, with the corners always in the
  // same order.
  if (std::signbit(r->w) && r->w != 0.0f) {
    r->x += r->w;
    r->w = -r->w;
  }
  if (std::signbit(r->h) && r->h != 0.0f) {
    r->y += r->h;
    r->h = -r->h;
  }
}

// Replaces the current path. The corners are transformed one by one, so a rotated or skewed matrix
// gives a proper parallelogram.
void BuildRectPath(const std::vector<Rect>& rects) {
  NewPath();
  PathRecord* p = GetGStatePath();
  const Matrix* m = GetCTMRef();
  for (Rect r : rects) {
    Normalise(&r);
    const float xs[4] = {r.x, r.x + r.w, r.x + r.w, r.x};
    const float ys[4] = {r.y, r.y, r.y + r.h, r.y + r.h};
    for (int i = 0; i < 4; ++i) {
      FloatPoint d;
      TransformPoint(xs[i], ys[i], m, &d);
      if (i == 0) {
        PathMoveTo(d.x, d.y, p);
      } else {
        PathLineTo(d.x, d.y, p);
      }
    }
    PathClosePath(p);
  }
}

bool CurrentIsPatternColour() {
  const ColorRecord* c = g_gstate->color;
  return c && c->space && IsPatternColorSpace(c->space);
}

// Gives FillPath the two-argument form that PaintWithPattern calls.
void FillNonZero(PathRecord* path, int32_t) { FillPath(path, 0); }

// The general route under a pattern colour, inside gsave and grestore.
void FillRectsWithPattern(const std::vector<Rect>& rects) {
  // The current path is rebuilt inside the gsave, so the caller's own path is back after the
  // grestore. The handler covers an error, the last line the normal end.
  GSave();
  RunGuarded(
      [&] {
        BuildRectPath(rects);
        PaintWithPattern(FillNonZero, GetGStatePath(), 0);
        NewPath();
      },
      [] { GRestore(); });
  GRestore();
}

void OfferToPDF(const Rect& r) {
  PDFDevice* pdf = g_currentPDFDevice;
  // Does nothing without a PDF device or when that device has no rectangle entry, so callers need
  // not test first.
  if (!pdf || !PDFProcsOf(pdf)->PDFRectFill) return;
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  PDFProcsOf(pdf)->PDFRectFill(pdf, r.x, r.y, r.w, r.h, &paint);
}

// The clip state of the work node against the clip region's bounds.
void SetClipState(FillSink* sink) {
  RegionBox clip;
  if (const RegionList* region = GetClipRegion()) {
    RegionBounds(region, &clip);
  } else {
    SetEmptyBox(&clip);
  }
  sink->clipRelation = static_cast<uint32_t>(CompareBoxes(&sink->buffer->box, &clip));
}

// The rectangles' trapezoids through the device fill sink.
void PaintRects(const std::vector<Rect>& rects, bool offer) {
  FillSink* sink = DeviceFillSink();
  // One scratch node serves all the rectangles. It is freed on each way out: after a failed
  // allocation, in the error handler and at the normal end.
  RegionList* node = InitRegionNode(MustNewRegionList(), nullptr);
  void* items = DefaultAllocZeroed(7 * sizeof(TrapezoidItem));
  if (!items) {
    FreeRegionList(node);
    RaiseLimitCheck();
  }
  node->items = PtrToRef(items);
  node->capacity = 7;
  RunGuarded(
      [&] {
        sink->procs->begin(sink, 1);
        for (const Rect& r : rects) {
          if (offer) OfferToPDF(r);
          // Emptied for each rectangle, so that the count and box below describe this rectangle
          // alone.
          node->count = 0;
          node->kind = kRegionTrapezoids;
          SetEmptyBox(&node->box);
          float box[4];
          MakeRectanglePath(r.x, r.y, r.w, r.h, GetCTMRef(), node, nullptr, box, nullptr, nullptr);
          if (node->count == 0) continue;
          RegionList* work = sink->buffer;
          // Makes room first: with 97 items in a buffer of 100, a node of 4 forces a flush.
          if (work->count + node->count > work->capacity) {
            SetClipState(sink);
            sink->procs->flush(sink);
          }
          RegionBox grown;
          // The union is taken before the items are appended and stored afterwards, so the
          // buffer's box ends as exactly this union.
          UnionBox(&grown, &work->box, &node->box);
          AppendTrapezoidNodes(node, sink);
          work->box = grown;
        }
        // An empty buffer has no box to compare, but the sink's end must still match its begin.
        if (sink->buffer->count > 0) SetClipState(sink);
        sink->procs->end(sink);
      },
      [&] { FreeRegionList(node); });
  FreeRegionList(node);
}

// Removes the operands of an empty clip's rectfill.
void DropRectOperands() {
  if (!StackHasAtLeast(g_operandStack, 1)) RaiseStackUnderflow();
  if (!IsNumber(*StackPositionOf(g_operandStack, 0))) {
    PopOperand();
    return;
  }
  if (!StackHasAtLeast(g_operandStack, 4)) RaiseStackUnderflow();
  for (int32_t i = 0; i < 4; ++i) PopOperand();
}

}  // namespace

void RectPathFromOperands() { BuildRectPath(PopRects()); }

// An empty clip removes the operands without painting, apart from the PDF glyph case. Otherwise a
// pattern colour takes the path route, and any other colour goes to the PDF output and, if the
// device can mark, to the fill sink.
void RectFillOperator() {
  if (IsPathEmpty(GetGStateClip())) {
    // The glyph's bitmap takes nothing; the PDF glyph takes what its
    // procedure's own clip shows.
    if (PDFGlyphKeepsOwnClip() && !IsPathEmpty(GetPDFClip())) {
      for (const Rect& r : PopRects()) OfferToPDF(r);
      return;
    }
    DropRectOperands();
    return;
  }
  // Read before PopRects removes the operand that tells the two forms apart.
  const bool four = StackHasAtLeast(g_operandStack, 1) && IsNumber(*StackPositionOf(g_operandStack, 0));
  const std::vector<Rect> rects = PopRects();
  if (CurrentIsPatternColour()) {
    FillRectsWithPattern(rects);
    return;
  }
  const bool paints = g_gstate->device->procs->mark != nullptr;
  // Four numbers are offered to the PDF output before painting starts. The rectangles of a
  // sequence are offered one at a time inside PaintRects, each just before its own trapezoids are
  // made.
  if (four) {
    OfferToPDF(rects[0]);
    if (paints) PaintRects(rects, false);
    return;
  }
  if (paints) {
    PaintRects(rects, true);
  } else {
    for (const Rect& r : rects) OfferToPDF(r);
  }
}

void RectStrokeOperator() {
  Matrix m{};
  bool withMatrix = false;
  if (StackHasAtLeast(g_operandStack, 1)) {
    const PSObject& top = *StackPositionOf(g_operandStack, 0);
    // Six elements cannot be a rectangle sequence, whose count must divide by four, so the
    // optional matrix is recognised by its length.
    if (IsArrayLike(top) && ObjLength(top) == 6) {
      ArrayToMatrix(top, &m);
      withMatrix = true;
    }
  }
  PSObject matrixObject{};
  if (withMatrix) matrixObject = PopOperand();
  std::vector<Rect> rects;
  // If the rectangles are bad, the matrix goes back on top, so the error finds the stack as the
  // operator did.
  RunGuarded([&] { rects = PopRects(); }, [&] {
    if (withMatrix) PushOperand(matrixObject);
  });
  GSave();
  RunGuarded(
      [&] {
        BuildRectPath(rects);
        // Concatenated after the path is built, so the matrix shapes the pen and leaves the
        // rectangles where they are.
        if (withMatrix) ConcatCTM(&m);
        PathRecord* path = GetGStatePath();
        if (CurrentIsPatternColour()) {
          PaintWithPattern([](PathRecord* p, int32_t) { StrokePath(p); }, path, 0);
        } else {
          StrokePath(path);
        }
        NewPath();
      },
      [] { GRestore(); });
  GRestore();
}

void RectClipOperator() {
  // Four numbers are clipped through a temporary path without building the current path; a
  // sequence goes through the current path and the ordinary clip. Both leave the current path
  // empty.
  if (StackHasAtLeast(g_operandStack, 1) && IsNumber(*StackPositionOf(g_operandStack, 0))) {
    PathRecord temporary{};
    RunGuarded(
        [&] {
          MakeRectClipPath(&temporary);
          IntersectClip(&temporary, 0);
        },
        [&] { ClearPathRecord(&temporary); });
    ClearPathRecord(&temporary);
  } else {
    RectPathFromOperands();
    ClipOperator(0);
  }
  NewPath();
}
