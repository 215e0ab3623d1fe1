// How document objects draw themselves on a document view: pages, layers
// with their reading order, text frames, words and characters with their
// markers, spaces, line ends, ruling lines, colour and picture rectangles.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"
#include "recognizer/image/docview.h"

namespace {

// The low byte comes first when the recording view prints a colour, so this one shows as FF0000 in
// the tests.
constexpr int32_t kReadingOrderColour = 0x0000FF;
constexpr int32_t kNoImageGrey = 0xC0C0C0;
constexpr int32_t kWhite = 0xFFFFFF;
// This is 900 x 900. The test in kwImageRect::DrawSelf is a strict one, so a picture of exactly
// that size is still drawn.
constexpr int64_t kLargeImagePixels = 810000;
// Per-character widths kept on hand; longer words allocate.
constexpr int32_t kWidthsOnHand = 49;

// The comparisons are strict: a rect that merely touches the edge of the visible area counts as
// outside.
bool Visible(const kwRect& r, kwDocView* view) {
  kwRect area = view->VisibleArea();
  return r.left < area.right && r.right > area.left && r.top < area.bottom && r.bottom > area.top;
}

// The sum is formed in 32 bits, and the added 1 rounds a half up for positive edges: 0 and 1000
// give 500, 0 and 1001 give 501. kwPoint takes y first, then x.
kwPoint Centre(const kwRect& r) {
  return kwPoint(Wrap16((static_cast<int32_t>(r.top) + r.bottom + 1) / 2),
                 Wrap16((static_cast<int32_t>(r.left) + r.right + 1) / 2));
}

// Gives null for an object that is not inside a page, so callers test the result before using it.
const kwPage* PageOf(const kwDocObj* object) {
  return static_cast<const kwPage*>(object->FindAncestorOfType(kDocTypePage));
}

// The number n in a square centred in the frame.
Status DrawNumberBox(kwDocView* view, const kwRect& frame, int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  int16_t w = 0, h = 0;
  Status s = view->MeasureStockFontText(text, 1, &w, &h);
  if (s != kStatusOk) return s;
  // The margins, 4 across and 2 down, are added to the measured text before scaling to the view.
  // The larger of the two results becomes the side, which makes the box square.
  int32_t sw = view->ScaleViewX(w + 4), sh = view->ScaleViewY(h + 2);
  int32_t side = std::max(sw, sh);
  // The inset is half of what the square leaves free, and turns negative when the frame is smaller
  // than the square, so the box then reaches beyond the frame. A frame 1000 high with side 14
  // gives (1000 - 14) / 2 = 493, so the box runs from 493 to 507.
  int32_t inX = (static_cast<int32_t>(frame.right) - frame.left - side) / 2;
  int32_t inY = (static_cast<int32_t>(frame.bottom) - frame.top - side) / 2;
  kwRect box(Wrap16(frame.top + inY), Wrap16(frame.bottom - inY), Wrap16(frame.left + inX), Wrap16(frame.right - inX));
  s = view->ViewFrameRect(box, kFrameNumberBox);
  if (s == kStatusOk) s = view->ViewDrawHandles(box, 1, 1, 10);
  if (s == kStatusOk) s = view->ViewDrawText(box, text, 1, 10);
  return s;
}

// Room for the per-character widths of a word: on hand up to 49, else allocated.
class WidthBuffer {
 public:
  // The count must be known beforehand, as the buffer does not grow. Up to 49 widths no allocation
  // is made, which spares ordinary words the trip to the pool.
  explicit WidthBuffer(int32_t n) : n_(n) {
    if (n > kWidthsOnHand) heap_ = static_cast<int16_t*>(PoolNew(sizeof(int16_t) * static_cast<size_t>(n)));
  }
  ~WidthBuffer() { PoolFree(heap_); }
  // Copying is ruled out because two copies would free the same pool block.
  WidthBuffer(const WidthBuffer&) = delete;
  WidthBuffer& operator=(const WidthBuffer&) = delete;
  // A null result means the pool gave no block for a long word; the array on hand cannot fail.
  int16_t* get() { return n_ > kWidthsOnHand ? heap_ : local_; }

 private:
  int32_t n_;
  int16_t local_[kWidthsOnHand] = {};
  int16_t* heap_ = nullptr;
};

}  // namespace

// ---- page and layers --------------------------------------------------------

Status kwPage::DrawSelf(kwDocView* view) { return view->ViewFillRect(rect_, color_); }

// Goes over the children twice. The overlay pass must come first because it lays out the text
// lines, which sets the places the words are then drawn at. The layer's own drawing is last, so
// arrows and numbers lie on top of the contents. The first failure ends the drawing.
Status kwPageLayer::Draw(kwDocView* view) {
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    Status s = c->DrawOverlay(view);
    if (s != kStatusOk) return s;
  }
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    Status s = c->Draw(view);
    if (s != kStatusOk) return s;
  }
  return DrawSelf(view);
}

Status kwPageLayer::DrawSelf(kwDocView* view) {
  if (!view->ViewShowsReadingOrder()) return kStatusOk;
  int32_t n = 1;
  // The number counts the layer's children of whatever type, also those skipped by the continue,
  // so a frame's number is its place in the layer.
  for (kwDocObj* c = children_.First(); c; c = c->GetNext(), ++n) {
    kwDocObj* next = c->GetNext();
    // Arrows join direct neighbours only. A frame on its own, or one followed by another type of
    // object, starts no arrow.
    if (c->GetType() != kDocTypeFrame || !next || next->GetType() != kDocTypeFrame) continue;
    Status s = view->ViewDrawLine(Centre(c->Rect()), Centre(next->Rect()), 2, 1, kReadingOrderColour);
    if (s == kStatusOk) s = DrawNumberBox(view, c->Rect(), n);
    // The last frame has no successor and would be passed over, so its predecessor numbers it too.
    // With three frames, the second step draws both 2 and 3.
    if (s == kStatusOk && next == children_.Last()) s = DrawNumberBox(view, next->Rect(), n + 1);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwTxtFrame::DrawSelfOverlay(kwDocView* view) { return view->ViewObjectDrawn(this); }

// ---- text lines, words, spaces, line ends ------------------------------------

Status kwDocTextLine::DrawSelfOverlay(kwDocView* view) {
  if (!Visible(rect_, view)) return kStatusOk;
  // The layout is done here, before the words are drawn in the later pass. A line outside the
  // visible area is not laid out at all.
  Status s = Layout(view);
  if (s != kStatusOk) return s;
  if (view->ViewIsMarking() && IsSelected()) return view->ViewObjectDrawn(this);
  return kStatusOk;
}

// Serves words and spaces alike. The object must be inside a text line, since the underline hangs
// from the line's baseline and not from the object's own rect.
Status kwDocObj::DrawUnderline(kwDocView* view) {
  const auto* line = static_cast<const kwDocTextLine*>(FindAncestorOfType(kDocTypeLine));
  if (!line) return RecordError(kStatusWrongObject);
  // A sixteenth of the height, but at least 1 so that small text still gets a line. A height of
  // 240 gives 15, which with a baseline of 1000 puts the underline at 1000 + 15 + 1 = 1016.
  int32_t thickness = std::max<int32_t>(1, (static_cast<int32_t>(rect_.bottom) - rect_.top) / 16);
  int16_t y = Wrap16(line->GetBaseline() + thickness + 1);
  return view->ViewDrawLine(kwPoint(y, rect_.left), kwPoint(y, rect_.right), thickness, 0, color_);
}

// Has three ways to draw: a piece of the page image with its text fitted to it, character by
// character, or the whole text in one call. The line supplies the baseline, the scale and the
// letter spacing, so a word without a line draws nothing.
Status kwWord::DrawSelf(kwDocView* view) {
  if (!Visible(rect_, view)) return kStatusOk;
  const kwDocTextLine* line = Line();
  if (!line) return kStatusOk;
  const char* text = GetText();
  int32_t baseline = line->GetBaseline();
  const kwPage* page = PageOf(this);
  if (IsShownAsImage(view)) {
    // Without a page resolution 1200 stands in, which makes one pixel equal one unit.
    int32_t yRes = page && page->GetYResolution() > 0 ? page->GetYResolution() : 1200;
    // The box is built upwards from the baseline. With baseline 1000, descent 40 and an image part
    // 60 pixels high at 300, the height is 240 and the box runs from 800 to 1040.
    int32_t bottom = baseline + descent_;
    int32_t height = (static_cast<int32_t>(imageRect_.bottom) - imageRect_.top) * 1200 / yRes;
    kwRect box(Wrap16(bottom - height), Wrap16(bottom), rect_.left, rect_.right);
    Status s = kStatusOk;
    // When the page has no open image the picture is skipped, but the text below is still drawn.
    if (page && page->IsImageOpen()) s = view->ViewDrawImage(page->GetImageHandle(), imageRect_, box);
    if (s != kStatusOk) return s;
    int16_t tw = 0, th = 0;
    s = view->MeasureTextExtent(fontIndex_, text, &tw, &th, 1.0, 1.0);
    if (s != kStatusOk) return s;
    // The text is measured at scale 1 and stretched to fill the box: a box 400 wide over text 320
    // wide gives 1.25. An empty measure falls back to 1.0 instead of dividing by zero.
    double hs = tw > 0 ? (static_cast<double>(box.right) - box.left) / tw : 1.0;
    double vs = th > 0 ? static_cast<double>(height) / th : 1.0;
    return view->DrawViewText(text, rect_.left, baseline, fontIndex_, hs, vs, 0, 0, nullptr);
  }
  double hs = line->GetScale(), vs = 1.0;
  int32_t n = 0;
  // Children of other types are left out here and in the loop that fills the widths. The two
  // conditions must agree, or the fill would run past the buffer.
  for (kwDocObj* c = children_.First(); c; c = c->GetNext())
    if (c->GetType() == kDocTypeChar) ++n;
  WidthBuffer buffer(n);
  int16_t* widths = nullptr;
  // Widths are passed on only for a line with letter spacing; otherwise the view gets a null
  // pointer.
  if (line->GetLetterSpacing() > 0) {
    widths = buffer.get();
    if (!widths) return RecordError(kStatusNoMemory);
    int32_t i = 0;
    for (kwDocObj* c = children_.First(); c; c = c->GetNext())
      if (c->GetType() == kDocTypeChar) widths[i++] = Wrap16(static_cast<int32_t>(c->Rect().right) - c->Rect().left);
  }
  if (flags_ & kWordFlagUnderlined) {
    Status s = DrawUnderline(view);
    if (s != kStatusOk) return s;
  }
  bool marking = view->ViewIsMarking();
  int32_t colour = marking && IsSelected() ? kWhite : color_;
  // Position types and partial selection can differ from one character to the next, so such a word
  // cannot go out as one piece of text with a single scale and colour.
  if ((flags_ & kWordFlagPositionTypes) || partlySelected_) {
    int16_t height = 0, ascent = 0, descent = 0, average = 0, maximum = 0;
    Status s = view->GetFontMetricsUnits1200(fontIndex_, &height, &ascent, &descent, &average, &maximum);
    if (s != kStatusOk) return s;
    for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
      if (c->GetType() != kDocTypeChar) continue;
      const auto* ch = static_cast<const kwChar*>(c);
      char one[2] = {static_cast<char>(ch->GetCode()), '\0'};
      double factor = 1.0;
      int32_t y = baseline;
      // The order of these tests matters: a subscript or superscript replaces the small capital's
      // factor, and a superscript replaces a subscript.
      if (ch->GetFlags() & kCharFlagSmallCapital) factor = 0.75;
      if (ch->GetFlags() & kCharFlagSubscript) {
        factor = 0.5;
        // Y grows downwards, so adding lowers the character. With an ascent of 132 and a baseline
        // of 1000, a subscript sits at 1026 and a superscript at 934.
        y = baseline + ascent / 5;
      }
      if (ch->GetFlags() & kCharFlagSuperscript) {
        factor = 0.5;
        y = baseline - ascent / 2;
      }
      int32_t charColour = marking && ch->IsSelected() ? kWhite : colour;
      s = view->DrawViewText(one, ch->Rect().left, y, fontIndex_, hs * factor, vs * factor, charColour, 1, nullptr);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }
  return view->DrawViewText(text, rect_.left, baseline, fontIndex_, hs, vs, colour, 1, widths);
}

Status kwWord::DrawSelfOverlay(kwDocView* view) {
  if (!view->ViewIsMarking()) return kStatusOk;
  // The marker frame is drawn in by a twentieth of the height at top and bottom: 12 for a word 240
  // high.
  int32_t in = (static_cast<int32_t>(rect_.bottom) - rect_.top) / 20;
  kwRect frame(Wrap16(rect_.top + in), Wrap16(rect_.bottom - in), rect_.left, rect_.right);
  // Selection comes before the marker, so a word that is selected, even in part, shows its
  // selection rect and not its marker.
  if (IsSelected() || partlySelected_) return view->ViewFrameRect(selectionRect_, kFrameSelection);
  int16_t kind = 0, style = 0;
  if (GetMarker(view, &kind, &style)) return view->ViewFrameRect(frame, kind);
  return kStatusOk;
}

Status kwSpace::DrawSelfOverlay(kwDocView* view) {
  if (view->ViewIsMarking() && IsSelected()) {
    Status s = view->ViewFrameRect(rect_, kFrameSelection);
    if (s != kStatusOk) return s;
  }
  // Unlike the selection frame, the underline does not depend on marking. A word draws its
  // underline in DrawSelf, a space here in the overlay pass.
  if (flags_ & kWordFlagUnderlined) return DrawUnderline(view);
  return kStatusOk;
}

Status kwLineEnd::DrawSelfOverlay(kwDocView* view) { return view->ViewLineEndDrawn(this); }

// ---- graphics ---------------------------------------------------------------

Status kwGraphicLine::DrawSelf(kwDocView* view) {
  Status s = view->ViewDrawLine(start_, end_, thickness_, 0, color_);
  if (s != kStatusOk || !IsSelected()) return s;
  kwRect handles(Wrap16(start_.y - 1), Wrap16(start_.y + 1), Wrap16(start_.x - 1), Wrap16(end_.x + 1));
  return view->ViewDrawHandles(handles, 1, 1, 6);
}

Status kwColorRect::DrawSelf(kwDocView* view) {
  // An area out of view is neither filled nor reported to the view.
  if (!Visible(rect_, view)) return kStatusOk;
  Status s = view->ViewFillRect(rect_, color_);
  if (s == kStatusOk) s = view->ViewObjectDrawn(this);
  return s;
}

Status kwImageRect::DrawSelf(kwDocView* view) {
  if (!Visible(rect_, view)) return kStatusOk;
  // Widened to 64 bits because two sides of up to 65535 multiply to more than 32 signed bits hold.
  int64_t pixels = (static_cast<int64_t>(imageRect_.right) - imageRect_.left) *
                   (static_cast<int64_t>(imageRect_.bottom) - imageRect_.top);
  // A picture over the limit leaves no trace, neither grey fill nor ViewObjectDrawn call, and
  // still counts as success.
  if (!view->ViewDrawsLargeImages() && pixels > kLargeImagePixels) return kStatusOk;
  const kwPage* page = PageOf(this);
  Status s = page && page->IsImageOpen() ? view->ViewDrawImage(page->GetImageHandle(), imageRect_, rect_)
                                         : view->ViewFillRect(rect_, kNoImageGrey);
  if (s == kStatusOk) s = view->ViewObjectDrawn(this);
  return s;
}
