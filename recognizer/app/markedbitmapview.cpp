/*
 * Joins the printable bitmap view and the mark view to the free mark functions. MakeMark builds a
 * mark from a blackboard object and the running knowledge source and copies it into the mark
 * view's record; DrawMark later turns that record back into a mark and draws it. Both hand the
 * view over as a Viewport, which answers for coordinates and colours. Painting and messages go to
 * the two base views in a fixed order.
 */
#include "recognizer/app/markedbitmapview.h"

#include <cstring>

#include "recognizer/app/drawing.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategyrun.h"

namespace {

// What the spy view's mark functions read of the view.
class Viewport final : public kwMarkViewport {
 public:
  explicit Viewport(const kwMarkedBitmapView& view) : view_(view) {}
  void RectToView(const kwRect& image, kwRect* out) const override { view_.kwViewTransform::RectToView(image, out); }
  int32_t ColourCount() const override { return view_.kwMarkView::ColourCount(); }
  dc::Colour PenColour(int32_t index) const override { return view_.Colour(index); }

 private:
  // Held by reference, so a Viewport must not outlive its view; here each one is a temporary for a
  // single call.
  const kwMarkedBitmapView& view_;
};

}  // namespace

void* kwMarkedBitmapView::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
void kwMarkedBitmapView::operator delete(void* block) noexcept { PoolFree(block); }

kwMarkedBitmapView::kwMarkedBitmapView(BitmapHandle bitmap, dc::DeviceContext* screen)
    : kwBitmapWindow(), kwViewPrinter(bitmap), kwMarkView(screen) {}

kwMarkedBitmapView::~kwMarkedBitmapView() = default;

intptr_t kwMarkedBitmapView::MakeMark(kwBBO* object, kwMarkRecord* mark) {
  // With either pointer null the record stays as it was, yet the object is still returned as the
  // key.
  if (mark && object) {
    kwMarkSource source;
    source.rect = object->Position();
    source.ksId = StrategyRunGlobals().runningKS;
    kwMark made;
    ::MakeMark(source, Viewport(*this), &made);
    mark->rect = made.rect;
    // strncpy writes no terminator when the name fills all kMarkNameLength characters, hence the
    // next line.
    std::strncpy(mark->name, made.name, kMarkNameLength);
    mark->name[kMarkNameLength] = '\0';
    mark->value = made.key;
    mark->colourIndex = static_cast<int16_t>(made.colour);
  }
  return reinterpret_cast<intptr_t>(object);
}

Status kwMarkedBitmapView::DrawMark(dc::DeviceContext* context, kwMarkRecord* mark) {
  if (!mark) return kStatusOk;
  kwMark drawn;
  drawn.rect = mark->rect;
  // Index 0 is a real colour; only a negative index means none.
  drawn.coloured = mark->colourIndex >= 0 ? 1 : 0;
  drawn.colour = mark->colourIndex;
  return ::DrawMark(context, drawn, Viewport(*this));
}

Status kwMarkedBitmapView::EraseMark(dc::DeviceContext*, kwMarkRecord* mark) {
  // Nothing is drawn here: the rectangle is only invalidated, and the repaint that follows removes
  // the outline.
  if (mark) InvalidateMark(*mark, true);
  return kStatusOk;
}

Status kwMarkedBitmapView::Paint(ViewWindowHost* window, dc::DeviceContext* context, const kwRect& imageRect) {
  kwViewPrinter::Paint(window, context, imageRect);
  return kwMarkView::Paint(window, context, imageRect);
}

int32_t kwMarkedBitmapView::MessageHook(ViewWindowHost* window, const ViewEvent& event) {
  // The printable view sees an event only when the mark view did not handle it.
  const int32_t answer = kwMarkView::MessageHook(window, event);
  return answer != kEventNotHandled ? answer : kwViewPrinter::MessageHook(window, event);
}
