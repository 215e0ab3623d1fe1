/*
 * Paints the word cutter's current analysis into a popup window, two window units a pixel. The
 * viewer makes the window on the first word and passes the cutter's calls on to it. The window
 * keeps only a pointer to the cutter and reads the analysis anew at each paint, so WordReleased
 * has to come before that analysis goes away. Paint redraws the word, while a segment is drawn
 * once, when ShowSegment brings it, and is not kept for a later paint.
 */
#include "recognizer/app/program/wordcuttingwindow.h"

#include "recognizer/recog/cutpointanalysis.h"
#include "recognizer/recog/wordcutlattice.h"
#include "recognizer/recog/wordcutter.h"

namespace {

constexpr dc::Colour kInk = dc::Rgb(0, 0, 0);
constexpr dc::Colour kPath = dc::Rgb(0, 200, 255);

// An outline point's colour: its first flag in this order.
dc::Colour PointColour(uint16_t flags) {
  // Flags can be set together and the order settles the colour: a point with both kPtCut and
  // kPtPinch is red.
  if (flags & kPtCut) return dc::Rgb(255, 0, 0);
  if (flags & kPtNoCut) return dc::Rgb(128, 128, 128);
  if (flags & kPtPinch) return dc::Rgb(255, 0, 255);
  if (flags & kPtCurved) return dc::Rgb(0, 0, 255);
  if (flags & kPtStraight) return dc::Rgb(0, 160, 0);
  if (flags & (kPtSharpNotch | kPtNotch)) return dc::Rgb(255, 128, 0);
  if (flags & (kPtTurn | kPtSmooth)) return dc::Rgb(0, 160, 160);
  return dc::Rgb(200, 200, 0);
}

// A column mark's colour: its first mark in this order; none: not drawn.
bool MarkColour(int16_t marks, dc::Colour* colour) {
  if (marks & kColCandidate) *colour = dc::Rgb(255, 0, 0);
  else if (marks & kColPinch) *colour = dc::Rgb(255, 0, 255);
  else if (marks & kColProtected) *colour = dc::Rgb(0, 0, 255);
  else if (marks & kColBlocked) *colour = dc::Rgb(128, 128, 128);
  else if (marks & kColStroke) *colour = dc::Rgb(0, 160, 0);
  else if (marks & kColEmpty) *colour = dc::Rgb(220, 220, 220);
  else return false;
  return true;
}

// Sums are made in 32 bits and held to the 16-bit range: 40012 becomes 32767, where a bare cast
// would wrap it to -25524.
int16_t S16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// A cell of s x s window units at p.
void Cell(dc::DeviceContext* context, const kwPoint& p, int32_t s, dc::Colour colour) {
  context->FillRect(dc::Rect{p.x, p.y, p.x + s, p.y + s}, colour);
}

// Each row's runs of ink from ink(x, y) as one rectangle, s units a pixel, from origin.
template <typename InkAt>
void PaintInk(dc::DeviceContext* context, int32_t width, int32_t rows, int32_t s, kwPoint origin, InkAt ink) {
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < width;) {
      if (!ink(x, y)) {
        ++x;
        continue;
      }
      // There is ink at x, so end passes x and the loop moves on. Ink in columns 3 to 5 of row 0,
      // with the origin at 8, 8 and s 2, becomes the one rectangle 14, 8, 20, 10.
      int32_t end = x;
      while (end < width && ink(end, y)) ++end;
      context->FillRect(dc::Rect{origin.x + x * s, origin.y + y * s, origin.x + end * s, origin.y + (y + 1) * s},
                        kInk);
      x = end;
    }
  }
}

}  // namespace

kwWordCuttingWindow::kwWordCuttingWindow() : kwWindow(nullptr, "Word cutting", 0) {
  style_.popup = 1;
  style_.caption = 1;
  style_.border = 1;
  style_.systemMenu = 1;
  background_ = kColourWhite;
}

kwWordCuttingWindow::~kwWordCuttingWindow() { Destroy(); }

kwPoint kwWordCuttingWindow::WordPoint(int32_t x, int32_t y) const {
  // kwPoint takes the vertical value first, hence y before x: pixel (3, 5) lies at x 14, y 18.
  return kwPoint(S16(kWordCuttingMargin + y * kWordCuttingScale), S16(kWordCuttingMargin + x * kWordCuttingScale));
}

int16_t kwWordCuttingWindow::MarksTop() const {
  return S16(kWordCuttingMargin + wordHeight_ * kWordCuttingScale + 4);
}

int16_t kwWordCuttingWindow::SpanRowTop(int32_t k) const {
  // For a word 20 pixels high the marks start at 52 and are 6 high, so row 1 starts at 66 and row
  // 2, a doubled word height and a gap of 4 further down, at 110.
  return S16(MarksTop() + kWordCuttingMarkRows + kWordCuttingMargin +
             (k - 1) * (wordHeight_ * kWordCuttingScale + 4));
}

void kwWordCuttingWindow::Layout(int16_t width, int16_t height) {
  wordWidth_ = width;
  wordHeight_ = height;
  const int32_t w = 2 * kWordCuttingMargin + width * kWordCuttingScale;
  const int32_t h = SpanRowTop(kWordCuttingSpanRows + 1) + kWordCuttingMargin;
  rect_ = kwRect(0, S16(h), 0, S16(w));
}

Status kwWordCuttingWindow::CreateChildren() {
  ShowWindow();
  return kStatusOk;
}

void kwWordCuttingWindow::ShowWord(const kwWordCutterKS& cutter) {
  const kwCutPointAnalysis& a = cutter.Analysis();
  // The pointer and the size are set before the window is made or moved, so a paint set off by
  // either finds the new word.
  cutter_ = &cutter;
  Layout(a.width, a.height);
  if (!handle_) {
    if (Create(true) != kStatusOk) return;
  } else {
    MoveTo(rect_, false);
  }
  Invalidate(true);
}

void kwWordCuttingWindow::WordReleased(const kwWordCutterKS& cutter) {
  // The release of a cutter that is not on show leaves the picture alone.
  if (cutter_ == &cutter) cutter_ = nullptr;
}

bool kwWordCuttingWindow::Paint(const kwRect&) {
  if (dc::DeviceContext* context = GetDrawingDC()) PaintWord(context);
  return true;
}

void kwWordCuttingWindow::PaintWord(dc::DeviceContext* context) {
  if (!cutter_) return;
  const kwCutPointAnalysis& a = cutter_->Analysis();
  if (!a.rows || a.width <= 0 || a.height <= 0) return;
  const kwCutImage image = a.Image();
  const int32_t s = kWordCuttingScale;
  // Later layers cover earlier ones: ink, then cut paths, then outline points, so a point lying on
  // a path keeps its own colour.
  PaintInk(context, a.width, a.height, s, WordPoint(0, 0), [&](int32_t x, int32_t y) { return image.Ink(x, y); });
  for (int32_t k = 0; a.cuts && k < a.cutCount; ++k) {
    const int16_t* path = a.cuts[k].leftSide;
    for (int32_t y = 0; path && y < a.height; ++y)
      if (path[y] >= 0 && path[y] < a.width) Cell(context, WordPoint(path[y], y), s, kPath);
  }
  for (int32_t i = 0; a.outlines && i < a.outlineCount; ++i) {
    const kwOutline& ring = a.outlines[i];
    const kwOutlinePoint* p = ring.first;
    for (int32_t n = 0; p && n < ring.count; ++n, p = p->next) Cell(context, WordPoint(p->x, p->y), s, PointColour(p->flags));
  }
  dc::Colour colour = 0;
  for (int32_t x = 0; a.marks && x < a.width; ++x) {
    if (!MarkColour(a.marks[x], &colour)) continue;
    const kwPoint p = WordPoint(x, 0);
    context->FillRect(dc::Rect{p.x, MarksTop(), p.x + s, MarksTop() + kWordCuttingMarkRows}, colour);
  }
}

void kwWordCuttingWindow::ShowSegment(const kwWordCutterKS& cutter, const kwCutSegmentPicture& segment) {
  if (cutter_ != &cutter || !handle_ || !segment.image) return;
  const kwCutPointAnalysis& a = cutter.Analysis();
  const int32_t k = segment.b - segment.a;
  // segment.a picks the entry of segLeft and k the row, so both are bounded before use: a segment
  // from 1 to 3 spans two units and goes to row 2.
  if (k < 1 || k > kWordCuttingSpanRows || segment.a < 0 || segment.a >= a.cutCount) return;
  dc::DeviceContext* context = GetDC();
  if (!context) return;
  // The segment's first column is the one after its left cut's extent.
  const kwPoint origin(S16(SpanRowTop(k) + segment.top * kWordCuttingScale),
                       WordPoint(a.segLeft[segment.a] + 1, 0).x);
  const uint8_t* bits = segment.image;
  const int32_t rowBytes = segment.rowBytes;
  // The high bit of a byte is its leftmost pixel: column 10 is byte 1, mask 0x20. The check
  // against rowBytes keeps a read from running into the next row.
  PaintInk(context, segment.width, segment.rows, kWordCuttingScale, origin, [&](int32_t x, int32_t y) {
    return (x >> 3) < rowBytes && (bits[y * rowBytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
  });
  ReleaseDC(context);
}

void kwWordCuttingViewer::ShowWord(const kwWordCutterKS& cutter) {
  if (!window_) window_ = new kwWordCuttingWindow();
  if (window_) window_->ShowWord(cutter);
}

void kwWordCuttingViewer::ShowSegment(const kwWordCutterKS& cutter, const kwCutSegmentPicture& segment) {
  if (window_) window_->ShowSegment(cutter, segment);
}

void kwWordCuttingViewer::WordReleased(const kwWordCutterKS& cutter) {
  if (window_) window_->WordReleased(cutter);
}

void kwWordCuttingViewer::Close() {
  // Deleting null does nothing, so a second Close is harmless, and with window_ cleared the next
  // ShowWord makes a new window.
  delete window_;
  window_ = nullptr;
}

kwWordCuttingViewer& ServerWordCuttingViewer() {
  static kwWordCuttingViewer viewer;
  return viewer;
}
