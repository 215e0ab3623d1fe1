// The layout of text lines and words: the line's vertical extent from its
// fonts, then the scale, space width and letter spacing that fit its words
// into its width, and the places of its words, characters, spaces and line end.
#include <algorithm>
#include <cstring>

#include "recognizer/framework/wrap16.h"
#include "recognizer/image/docpage.h"
#include "recognizer/image/doctext.h"
#include "recognizer/image/docview.h"

// Fits a text line's words into its width and places its children from left to right. Layout takes
// the vertical extent from the fonts, measures the words at natural size, picks a scale, measures
// again at that scale and shares the remaining room between spaces and letters; LayoutWord then
// places each word's characters. MeasureWordGaps decides from the scanned image whether letters
// may be spaced at all. The laidOut_ mark is set only after the last child is placed, so a failed
// measurement is tried again on the next call.
bool kwDocTextLine::MeasureWordGaps() const {
  int64_t gaps = 0, widths = 0;
  const kwWord* previous = nullptr;
  bool spaceBetween = false;
  for (const kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    if (c->GetType() == kDocTypeSpace) {
      spaceBetween = true;
      continue;
    }
    if (c->GetType() != kDocTypeWord) continue;
    const auto* word = static_cast<const kwWord*>(c);
    const kwRect& r = word->GetImageRect();
    widths += static_cast<int32_t>(r.right) - r.left;
    // Only a gap with a space object in it counts. Words at pixels 0-75 and 200-275 give a gap of
    // 200 - 76 = 124 against widths of 150; twice 124 is more than 150, so the line is not dense.
    // A line of one word has no gaps and is dense.
    if (previous && spaceBetween) gaps += static_cast<int32_t>(r.left) - (static_cast<int32_t>(previous->GetImageRect().right) + 1);
    previous = word;
    spaceBetween = false;
  }
  return 2 * gaps <= widths;
}

namespace {

// The sum of the words' text widths at the scale; the characters beyond
// the first of each word; the narrowest space among the words' fonts.
struct LineMeasure {
  int32_t width = 0;
  int32_t gaps = 0;
  // Stays -1 until a word has been measured, which Layout turns into 0.
  int32_t space = -1;
};

// Adds to what is already in out, so each pass needs a fresh LineMeasure.
Status MeasureWords(kwDocView* view, const DocObjList& children, double scale, LineMeasure* out) {
  for (kwDocObj* c = children.First(); c; c = c->GetNext()) {
    if (c->GetType() != kDocTypeWord) continue;
    auto* word = static_cast<kwWord*>(c);
    const char* text = word->GetText();
    int32_t characters = static_cast<int32_t>(std::strlen(text));
    int16_t w = 0, h = 0;
    Status s = view->MeasureViewText(word->GetFontIndex(), text, &w, &h, scale, 1.0);
    if (s != kStatusOk) return s;
    out->width += w;
    // An empty word must not take one away from the sum.
    if (characters > 0) out->gaps += characters - 1;
    s = view->MeasureViewText(word->GetFontIndex(), " ", &w, &h, scale, 1.0);
    if (s != kStatusOk) return s;
    if (out->space < 0 || w < out->space) out->space = w;
  }
  return kStatusOk;
}

}  // namespace

Status kwDocTextLine::Layout(kwDocView* view) {
  if (laidOut_) return kStatusOk;
  if (!view) return kStatusOk;
  // 1. The vertical extent.
  int32_t top = baseline_, bottom = baseline_;
  int16_t height = 0, ascent = 0, descent = 0, average = 0, maximum = 0;
  kwDocObj* first = children_.First();
  // A line end as first child means a line without words, which still needs a height: from the
  // dominant font or, without one, 10 above and 5 below the baseline.
  if (first && first->GetType() == kDocTypeLineEnd) {
    if (dominantFont_ == -1) {
      top -= 10;
      bottom += 5;
    } else {
      Status s = view->GetFontMetricsUnits1200(dominantFont_, &height, &ascent, &descent, &average, &maximum);
      if (s != kStatusOk) return s;
      top -= ascent;
      bottom += descent;
    }
  }
  int32_t spaces = 0;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    if (c->GetType() == kDocTypeSpace) ++spaces;
    if (c->GetType() != kDocTypeWord) continue;
    Status s = view->GetFontMetricsUnits1200(c->GetFontIndex(), &height, &ascent, &descent, &average, &maximum);
    if (s != kStatusOk) return s;
    top = std::min<int32_t>(top, baseline_ - ascent);
    bottom = std::max<int32_t>(bottom, baseline_ + descent);
  }
  top = std::max<int32_t>(top, 0);
  // A page of no size yet (made, not read from an image) sets no limit.
  if (const kwDocObj* page = FindAncestorOfType(kDocTypePage))
    if (page->Rect().bottom > page->Rect().top) bottom = std::min<int32_t>(bottom, page->Rect().bottom);
  // 2. - 7. The fit.
  double scale = 1.0;
  int16_t letterSpacing = 0;
  bool dense = MeasureWordGaps();
  LineMeasure natural;
  Status s = MeasureWords(view, children_, 1.0, &natural);
  if (s != kStatusOk) return s;
  int32_t n = spaces;
  int32_t s0 = natural.space < 0 ? 0 : natural.space;
  int32_t g = natural.gaps;
  int32_t spaceWidth = n >= 1 ? n * s0 / n : -1;
  // Half the natural width of all spaces is the least room kept for them before the words are
  // shrunk. Without spaces n is 0, and so is this.
  int32_t half = static_cast<int32_t>(spaceWidth * 0.5 * n);
  int32_t width = width_;
  if (natural.width + half > width) {
    // Words of 996 and two spaces of 83 in a width of 1000: 996 + 83 is too much, so the scale is
    // (1000 - 83) / 996, about 0.92.
    if (natural.width != 0) scale = static_cast<double>(width - half) / natural.width;
  } else if (n != 0) {
    spaceWidth = (width - natural.width) / n;
  }
  // Measured anew rather than multiplied, so that the remainder rests on the widths the view
  // really gives at this scale.
  LineMeasure second;
  s = MeasureWords(view, children_, scale, &second);
  if (s != kStatusOk) return s;
  int32_t rem = width - second.width;
  if (n != 0) {
    spaceWidth = rem / n;
    // Letters get room only beyond this reserve, and only if each gap then gets at least one unit.
    // For "abcd efgh" in 3000 with 83 per character, rem is 2336 and t is 547; the spacing is
    // (2336 - 547) / 7 = 255 and the space 2336 - 6 * 255 = 806.
    int32_t t = static_cast<int32_t>(s0 * g * 1.1);
    if (g > 0 && dense && t < rem && n + g <= rem - t) {
      letterSpacing = Wrap16((rem - t) / (n + g));
      spaceWidth = (rem - letterSpacing * g) / n;
    }
  } else if (g > 0 && dense) {
    letterSpacing = Wrap16(rem / g);
  }
  // 8. The places.
  rect_.top = Wrap16(top);
  rect_.bottom = Wrap16(bottom);
  // The children share the line's top and bottom, so these must be set before the copy.
  kwRect cursor = rect_;
  int32_t lastRight = rect_.right;
  for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
    kwRect out;
    if (c->GetType() == kDocTypeWord) {
      s = static_cast<kwWord*>(c)->LayoutWord(view, cursor, &out, scale, letterSpacing);
    } else if (c->GetType() == kDocTypeSpace) {
      // The space's width travels in the cursor's right edge; LayoutWord works out its own right
      // edge and does not use it.
      cursor.right = Wrap16(cursor.left + spaceWidth);
      s = c->PlaceAt(view, cursor, &out, 1.0);
    } else if (c->GetType() == kDocTypeLineEnd) {
      s = c->PlaceAt(view, cursor, &out, 1.0);
    } else {
      continue;
    }
    if (s != kStatusOk) return s;
    cursor.left = out.right;
    lastRight = out.right;
  }
  // The line's rect is widened when its children run past it but is not narrowed to them.
  if (lastRight > rect_.right) rect_.right = Wrap16(lastRight);
  SetFit(scale, letterSpacing);
  laidOut_ = 1;
  return kStatusOk;
}

Status kwWord::LayoutWord(kwDocView* view, const kwRect& cursor, kwRect* out, double scale, int16_t letterSpacing) {
  rect_ = cursor;
  if (IsShownAsImage(view)) {
    const auto* page = static_cast<const kwPage*>(FindAncestorOfType(kDocTypePage));
    int32_t xRes = page && page->GetXResolution() > 0 ? page->GetXResolution() : 1200;
    // Pixels become units of 1200: at a resolution of 300, 75 pixels are 300 units wide. Scale and
    // letter spacing play no part for an image.
    rect_.right = Wrap16(rect_.left + (static_cast<int32_t>(imageRect_.right) - imageRect_.left) * 1200 / xRes);
  } else {
    int32_t x = cursor.left;
    bool firstChar = true;
    for (kwDocObj* c = children_.First(); c; c = c->GetNext()) {
      if (c->GetType() != kDocTypeChar) continue;
      uint8_t code = static_cast<kwChar*>(c)->GetCode();
      int16_t w = 0, h = 0;
      // ViewCharWidth is given neither font nor scale, so the first character has to be measured
      // with both before it is asked.
      if (firstChar) {
        char one[2] = {static_cast<char>(code), '\0'};
        Status s = view->MeasureViewText(fontIndex_, one, &w, &h, scale, 1.0);
        if (s != kStatusOk) return s;
        firstChar = false;
      } else {
        w = view->ViewCharWidth(code);
      }
      int32_t advance = w;
      bool last = true;
      for (kwDocObj* d = c->GetNext(); d; d = d->GetNext())
        if (d->GetType() == kDocTypeChar) {
          last = false;
          break;
        }
      // The spacing follows each character but the last, matching the gaps MeasureWords counted.
      // It lies inside the character's own rect, so neighbours touch.
      if (!last) advance += letterSpacing;
      c->CopyRect(kwRect(rect_.top, rect_.bottom, Wrap16(x), Wrap16(x + advance)));
      x += advance;
    }
    if (view->ViewIsMarking() && (IsSelected() || partlySelected_)) UpdateSelection(view);
    rect_.right = Wrap16(x);
  }
  if (out) *out = rect_;
  return kStatusOk;
}
