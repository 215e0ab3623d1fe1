/*
 * Shows a word or a character enlarged in a popup window, with its baselines and, in template
 * mode, character templates beside it. ShowWordOrCharWindow keeps the view on its stack and runs
 * an event loop until the window closes. Layout must run before Create: it fetches the pictures
 * and settles the scale and the frame, which Paint then only reads. Both step through the same
 * column widths, so a change to one needs the same change in the other.
 */
#include "recognizer/app/wordview.h"

#include "recognizer/app/drawing.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/image/imagemaker.h"

namespace {

// The one slot that setter and getter share. While it is null, Layout finds no template pictures.
kwSamplePictureReader& SampleReader() {
  static kwSamplePictureReader reader = nullptr;
  return reader;
}

kwMatchingTemplateFinder& TemplateFinder() {
  static kwMatchingTemplateFinder finder = nullptr;
  return finder;
}

}  // namespace

void SetSamplePictureReader(kwSamplePictureReader reader) { SampleReader() = reader; }
kwSamplePictureReader GetSamplePictureReader() { return SampleReader(); }
void SetMatchingTemplateFinder(kwMatchingTemplateFinder finder) { TemplateFinder() = finder; }
kwMatchingTemplateFinder GetMatchingTemplateFinder() { return TemplateFinder(); }

// The object is kept by pointer and read again at each Paint, so it must outlive the view.
kwWordView::kwWordView(kwWinBase* parent, kwBBO* object, bool templateMode)
    : kwWindow(parent, "", 0), object_(object), templateMode_(templateMode) {
  style_.popup = 1;
  style_.border = 1;
  background_ = kColourWhite;
  cursor_ = -1;
}

// Turns image coordinates, y first, into window pixels: the offset from the box, scaled, plus a
// margin of 5. At scale 2, y = 110 in a box whose top is 100 gives 10 * 2 + 5 = 25.
kwPoint kwWordView::ToWindow(int16_t y, int16_t x) const {
  const kwRect& box = object_->Position();
  return kwPoint(static_cast<int16_t>((y - box.top) * scale_ + 5), static_cast<int16_t>((x - box.left) * scale_ + 5));
}

void kwWordView::Layout() {
  const kwRect& box = object_->Position();
  int32_t h = box.bottom - box.top, w = box.right - box.left + 5;
  const bool asChar = object_->GetType() == BBO_CHAR;
  const bool templates = templateMode_ && asChar;
  // The character matcher's template of the character's match reference;
  // without one its column holds the stroke that says so.
  hasMatching_ = false;
  if (templates) {
    auto* ch = dynamic_cast<KW_CHAR*>(object_);
    const int16_t ref = ch ? ch->GetMatchRef() : -1;
    const kwCharPrototype* prototype = ref != -1 && TemplateFinder() ? TemplateFinder()(ref) : nullptr;
    // Each link can be missing: the reference (-1), the finder, the reader, a successful read or
    // the bits. A single gap leads to the stroke column.
    hasMatching_ = prototype && SampleReader() && SampleReader()(prototype, &matching_) && matching_.bits;
    if (hasMatching_) {
      if (h < matching_.height) h = matching_.height;
      w += matching_.width + 5;
    } else {
      if (h < 30) h = 30;
      w += 30;
    }
  }
  // The document font's entry for the recognised character, and its templates.
  fontEntry_ = nullptr;
  templateCount_ = 0;
  if (templates) {
    auto* word = dynamic_cast<KW_WORD*>(object_->GetParent());
    kwFontRecord* font = word ? DocumentFontTable().GetFont(word->GetFontId()) : nullptr;
    auto* best = dynamic_cast<kwCharResult*>(object_->FirstKSEntry());
    const int32_t code = best ? best->GetSingleChar() : 0;
    fontEntry_ = font && code > 0 ? font->GetCharEntry(code) : nullptr;
    // templateCount_ moves on only after a good read, so a sample that fails leaves its slot to
    // the next one and the array has no gaps.
    for (int32_t i = 0; fontEntry_ && SampleReader() && i < fontEntry_->sampleCount && templateCount_ < kWordViewTemplates;
         ++i) {
      kwTemplatePicture& picture = templates_[templateCount_];
      if (!fontEntry_->samples[i] || !SampleReader()(fontEntry_->samples[i], &picture) || !picture.bits) continue;
      ++templateCount_;
      if (h < picture.height) h = picture.height;
      w += picture.width + 5;
    }
  }
  if (h < 1) h = 1;  // an empty box still gets a scale
  height_ = static_cast<int16_t>(h);
  width_ = static_cast<int16_t>(w);
  scale_ = static_cast<float>(kWordViewHeight) / static_cast<float>(h);
  int32_t screenW = 0, screenH = 0;
  WindowSystem().GetScreenSize(&screenW, &screenH);
  const int32_t caption = WindowSystem().CaptionHeight();
  // The scaled content is kWordViewHeight high whatever h is, so only the width follows the
  // content here. The 10 is the margin of 5 on both sides.
  int32_t sizeW = static_cast<int32_t>(w * scale_ + 10), sizeH = caption + 160;
  if (screenW < sizeW) {
    // Scaled down so that the window fits the screen's width: a
    // whole-number scale would be 0 for a word wider than the screen.
    scale_ = static_cast<float>(screenW - 10) / static_cast<float>(w);
    // With a screen 1024 wide and w = 2000 the scale is 1014 / 2000 = 0.507. The height shrinks
    // too: h = 40 gives about 20 + 18 + 10 = 48 with a caption of 18.
    sizeW = static_cast<int32_t>(w * scale_ + 10);
    sizeH = static_cast<int32_t>(h * scale_ + caption + 10);
  }
  rect_ = kwRect(0, static_cast<int16_t>(sizeH), 0, static_cast<int16_t>(sizeW));
  // The baselines of the word (the character's word) and of its text line.
  kwBBO* word = asChar ? object_->GetParent() : object_;
  hasWordLine_ = hasTextLine_ = false;
  if (auto* kw = dynamic_cast<KW_WORD*>(word)) {
    const int16_t base = kw->GetBaseline();
    // A negative baseline counts as none, and no line is kept for Paint. The lines are worked out
    // this late because ToWindow needs the final scale.
    if (base >= 0) {
      wordLine_[0] = ToWindow(base, box.left);
      wordLine_[1] = ToWindow(base, box.right);
      hasWordLine_ = true;
    }
  }
  if (kwTextLineInfo* line = word ? AsTextLine(word->GetParent()) : nullptr) {
    const int16_t base = line->BaseLine();
    textLine_[0] = ToWindow(base, box.left);
    textLine_[1] = ToWindow(base, box.right);
    hasTextLine_ = true;
  }
  SetTitle(templates ? (fontEntry_ ? "Char | Template | Font Template(s)" : "Char | Template")
                     : asChar ? "Char image" : "Word image");
}

// Uses the hook to place and show the window itself. The grab taken here is given back in Destroy.
Status kwWordView::CreateChildren() {
  CenterOnScreen(rect_);
  ShowWindow();
  GrabMouse(true);  // the pointer stays in the window until it closes
  Invalidate(true);
  return kStatusOk;
}

bool kwWordView::Paint(const kwRect&) {
  const kwRect& box = object_->Position();
  const kwPoint a = ToWindow(box.top, box.left), b = ToWindow(box.bottom, box.right);
  Draw3DFrame(kwRect(a.y, b.y, a.x, b.x), 1, false);
  // The object's ink in black, each pixel scaled up.
  if (kwMakerImage* image = TheImageMaker().MakeBBOImage(*object_, false)) {
    const int32_t first = image->GetFirstRow();
    for (int32_t r = 0; r < image->runs.RowCount(); ++r) {
      // Edges come in pairs, the start and end of a run of ink. The lower edge below is the
      // position of the next row, so neighbouring rows meet without a gap even at a fractional
      // scale.
      for (int32_t i = 0; i + 1 < image->runs.EdgeCount(r); i += 2) {
        const kwPoint from = ToWindow(static_cast<int16_t>(first + r), image->runs.EdgeAt(r, i));
        const kwPoint to = ToWindow(static_cast<int16_t>(first + r + 1), image->runs.EdgeAt(r, i + 1));
        FillWithColor(kwRect(from.y, to.y, from.x, to.x), 0);
      }
    }
    TheImageMaker().ReleaseImage(image);
  }
  if (templateMode_ && object_->GetType() == BBO_CHAR) {
    // Beside the object: the matching template (or the green stroke that
    // stands for a missing one), then the font's templates, each 5 apart.
    int32_t x = box.right - box.left + 5;
    if (hasMatching_) {
      DrawTemplate(matching_, x);
      x += matching_.width + 5;
    } else {
      // With height_ = 30, mid is 10 and the stroke runs from 10 to 20 both down and across its
      // column of 30, before scaling.
      const int32_t mid = (height_ - 10) / 2;
      DrawLineXY(static_cast<int32_t>((x + 10) * scale_), static_cast<int32_t>(mid * scale_),
                 static_cast<int32_t>((x + 20) * scale_), static_cast<int32_t>((mid + 10) * scale_), 1, 8);  // green
      x += 30;
    }
    for (int32_t t = 0; t < templateCount_; ++t) {
      DrawTemplate(templates_[t], x);
      x += templates_[t].width + 5;
    }
  }
  if (hasTextLine_)
    DrawLineXY(textLine_[0].x, textLine_[0].y, textLine_[1].x, textLine_[1].y, 1, 8);  // green
  if (hasWordLine_)
    DrawLineXY(wordLine_[0].x, wordLine_[0].y, wordLine_[1].x, wordLine_[1].y, 1, 6);  // red
  return true;
}

// Bits are read from the highest one in each byte, and neighbouring set bits become one rectangle.
// A first byte of 0x38 has bits 2 to 4 set, so a single fill covers x + 2 up to x + 5. Row 0 is
// drawn one scaled row below the top.
void kwWordView::DrawTemplate(const kwTemplatePicture& p, int32_t x) {
  for (int32_t row = 0; row < p.height; ++row) {
    const uint8_t* bits = p.bits + static_cast<size_t>(row) * p.rowBytes;
    for (int32_t col = 0; col < p.width;) {
      if (!(bits[col >> 3] & (0x80 >> (col & 7)))) {
        ++col;
        continue;
      }
      int32_t end = col;
      while (end < p.width && (bits[end >> 3] & (0x80 >> (end & 7)))) ++end;
      FillWithColor(kwRect(static_cast<int16_t>((row + 1) * scale_), static_cast<int16_t>((row + 2) * scale_),
                           static_cast<int16_t>((x + col) * scale_), static_cast<int16_t>((x + end) * scale_)),
                    0);
      col = end;
    }
  }
}

bool kwWordView::OnButtonDown(kwModifiers, int32_t button, const kwPoint&) {
  if (button != 0) return false;
  closed_ = 1;
  // The view object lives on in ShowWordOrCharWindow, whose loop ends once closed_ is set.
  Destroy();
  return true;
}

// Other keys are answered as handled and do nothing; so is an arrow key when the parent is no
// kwWindow.
bool kwWordView::OnKeyDown(int32_t key, kwModifiers modifiers) {
  // The arrow keys go on to the frame.
  if ((key == 37 || key == 39) && parent_) {
    if (auto* frame = dynamic_cast<kwWindow*>(parent_)) return frame->OnKeyDown(key, modifiers);
  }
  return true;
}

// The grab must be released while the handle is still there, since the base class clears it.
// Setting closed_ here as well ends the modal loop when the window is destroyed without a click.
void kwWordView::Destroy() {
  if (handle_) GrabMouse(false);
  closed_ = 1;
  kwWindow::Destroy();
}

Status ShowWordOrCharWindow(kwWinBase* parent, kwBBO* object, bool templateMode) {
  // A null object or one of another type shows nothing and still counts as success.
  if (!object || (object->GetType() != BBO_WORD && object->GetType() != BBO_CHAR)) return kStatusOk;
  kwWordView view(parent, object, templateMode);
  view.Layout();
  Status s = view.Create(true);
  if (s != kStatusOk) return s;
  // Its own loop: until a click closes it, or no events can come.
  while (!view.IsClosed() && WindowSystem().WaitForEvents()) {
  }
  return kStatusOk;
}
