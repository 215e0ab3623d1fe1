// The measuring, recording and device-context document views.
#include "recognizer/image/docdrawview.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/doctext.h"

// Measures text for a document page and carries out the page's drawing calls in one of two ways:
// as lines of text handed to a callback, or as strokes, fills and glyphs on a device context. Both
// drawing views inherit the measuring methods, which ask the font metrics and keep the font and
// horizontal scale of the last successful text measurement. The recording view builds each line in
// a bounded local buffer and hands it over before the call returns. The context view converts
// document units to device units relative to the visible area's corner, and sets the pen, colour
// or font a call needs before drawing.
dc::Colour DocColour(int32_t colour) {
  return colour == kDocNoColor ? dc::Rgb(255, 255, 255) : static_cast<dc::Colour>(colour) & 0xFFFFFF;
}

// ---- measuring ------------------------------------------------------------

kwMeasuringDocView::kwMeasuringDocView(kwFontMetrics* metrics, double pixelUnits, const kwDocViewMode& mode)
    : metrics_(metrics), pixelUnits_(pixelUnits > 0 ? pixelUnits : 1.0), mode_(mode) {}

// Besides measuring, this sets the font and horizontal scale that ViewCharWidth uses afterwards. A
// failed measurement leaves both of them and the outputs as they were.
Status kwMeasuringDocView::MeasureViewText(int16_t font, const char* text, int16_t* width, int16_t* height,
                                           double hScale, double vScale) {
  int32_t w = 0, h = 0;
  Status s = metrics_->Measure(font, text, hScale, vScale, &w, &h);
  if (s != kStatusOk) return s;
  lastFont_ = font;
  lastScale_ = hScale;
  *width = Wrap16(w);
  *height = Wrap16(h);
  return kStatusOk;
}

// Has no font argument: the width is for the font and scale of the last successful
// MeasureViewText, so that call must come first. A failure gives width 0.
int16_t kwMeasuringDocView::ViewCharWidth(uint8_t code) {
  char one[2] = {static_cast<char>(code), '\0'};
  int32_t w = 0, h = 0;
  if (metrics_->Measure(lastFont_, one, lastScale_, 1.0, &w, &h) != kStatusOk) return 0;
  return Wrap16(w);
}

// Converts window pixels to document units. The cast cuts toward zero instead of rounding: 3
// pixels at 1.5 units each are 4.5, giving 4.
int32_t kwMeasuringDocView::ScaleViewX(int32_t value) const { return static_cast<int32_t>(value * pixelUnits_); }
int32_t kwMeasuringDocView::ScaleViewY(int32_t value) const { return static_cast<int32_t>(value * pixelUnits_); }

Status kwMeasuringDocView::MeasureStockFontText(const char* text, int32_t font, int16_t* width, int16_t* height) {
  int32_t w = 0, h = 0;
  Status s = metrics_->MeasureStock(font, text, &w, &h);
  if (s != kStatusOk) return s;
  *width = Wrap16(w);
  *height = Wrap16(h);
  return kStatusOk;
}

Status kwMeasuringDocView::GetFontMetricsUnits1200(int16_t font, int16_t* height, int16_t* ascent, int16_t* descent,
                                                   int16_t* averageWidth, int16_t* maximumWidth) {
  // The slots follow the argument order: height, ascent, descent, average width, maximum width.
  // The outputs are written only once the whole query has succeeded.
  int32_t v[5] = {};
  Status s = metrics_->Metrics(font, &v[0], &v[1], &v[2], &v[3], &v[4]);
  if (s != kStatusOk) return s;
  *height = Wrap16(v[0]);
  *ascent = Wrap16(v[1]);
  *descent = Wrap16(v[2]);
  *averageWidth = Wrap16(v[3]);
  *maximumWidth = Wrap16(v[4]);
  return kStatusOk;
}

// Same measurement as MeasureViewText, but without touching lastFont_ and lastScale_, so it can be
// called between MeasureViewText and ViewCharWidth without changing the character widths.
Status kwMeasuringDocView::MeasureTextExtent(int16_t font, const char* text, int16_t* width, int16_t* height,
                                             double hScale, double vScale) {
  int32_t w = 0, h = 0;
  Status s = metrics_->Measure(font, text, hScale, vScale, &w, &h);
  if (s != kStatusOk) return s;
  *width = Wrap16(w);
  *height = Wrap16(h);
  return kStatusOk;
}

// ---- recording --------------------------------------------------------------

namespace {

// Includes the terminating null, so a recorded line holds at most 2047 characters and anything
// beyond that is cut off without an error.
constexpr size_t kLineBytes = 2048;

// Appends printf text to a bounded line.
class LineText {
 public:
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used_ >= sizeof text_ - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what fitted, hence the
    // clamp. With 2040 bytes used and 20 more to add, 7 fit and used_ becomes 2047, not 2060;
    // later calls then return at once.
    if (n > 0) used_ = std::min(sizeof text_ - 1, used_ + static_cast<size_t>(n));
  }
  void Rect(const kwRect& r) { Add(" %d %d %d %d", r.top, r.bottom, r.left, r.right); }
  // Red is in the low byte, so the bytes are printed lowest first to read as RRGGBB: 0xFF8040
  // comes out as 4080FF.
  void Colour(int32_t c) {
    if (c == kDocNoColor)
      Add(" none");
    else
      Add(" %02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  // Printable ASCII as it is, other bytes as \xHH, inside quotes.
  void Quoted(const char* s) {
    Add(" \"");
    // The bytes are read as unsigned so that those from 0x80 up fail the range test and print as
    // two hex digits instead of a sign-extended number. A null text is recorded as an empty pair
    // of quotes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p) {
      // Quote and backslash are escaped although printable, so a quote inside the text can't be
      // taken for the closing one.
      if (*p >= 0x20 && *p < 0x7F && *p != '"' && *p != '\\')
        Add("%c", *p);
      else
        Add("\\x%02X", *p);
    }
    Add("\"");
  }
  const char* Text() const { return text_; }

 private:
  char text_[kLineBytes] = {};
  size_t used_ = 0;
};

const char* TypeName(int32_t type) {
  // Indexed by the type's value, so the order must match the type constants, and a type added up
  // to the bound below needs its name here too.
  static const char* const names[] = {"none", "document", "page",  "layer",  "frame",     "line",   "word",
                                      "char", "space",    "lineend", "rule", "picture", "zone", "colour"};
  return type >= 0 && type <= kDocTypeColorRect ? names[type] : "?";
}

}  // namespace

kwRecordingDocView::kwRecordingDocView(kwFontMetrics* metrics, const kwDocViewMode& mode, Sink sink, void* argument)
    : kwMeasuringDocView(metrics, 1.0, mode), sink_(sink), argument_(argument) {}

// The line lives in the caller's local LineText, so a sink that wants to keep it must copy it
// before returning. Without a sink the line is dropped.
void kwRecordingDocView::Emit(const char* line) {
  if (sink_) sink_(argument_, line);
}

Status kwRecordingDocView::ViewFrameRect(const kwRect& rect, int32_t kind) {
  LineText t;
  t.Add("FrameRect");
  t.Rect(rect);
  t.Add(" kind %d", kind);
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::ViewFillRect(const kwRect& rect, int32_t colour) {
  LineText t;
  t.Add("FillRect");
  t.Rect(rect);
  t.Colour(colour);
  Emit(t.Text());
  return kStatusOk;
}

// Only the two rectangles are recorded; which bitmap was drawn doesn't show in the line.
Status kwRecordingDocView::ViewDrawImage(BitmapHandle, const kwRect& source, const kwRect& target) {
  LineText t;
  t.Add("DrawImage");
  t.Rect(source);
  t.Add(" ->");
  t.Rect(target);
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::ViewDrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t style,
                                        int32_t colour) {
  LineText t;
  t.Add("DrawLine %d,%d %d,%d width %d style %d", from.x, from.y, to.x, to.y, width, style);
  t.Colour(colour);
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::ViewDrawHandles(const kwRect& rect, int32_t a, int32_t b, int32_t c) {
  LineText t;
  t.Add("DrawHandles");
  t.Rect(rect);
  t.Add(" %d %d %d", a, b, c);
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::ViewObjectDrawn(kwDocObj* object) {
  LineText t;
  t.Add("ObjectDrawn %s", TypeName(object->GetType()));
  t.Rect(object->Rect());
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::ViewLineEndDrawn(kwLineEnd* lineEnd) {
  LineText t;
  t.Add("LineEndDrawn");
  t.Rect(static_cast<kwDocObj*>(lineEnd)->Rect());
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::ViewDrawText(const kwRect& rect, const char* text, int32_t a, int32_t b) {
  LineText t;
  t.Add("DrawText");
  t.Rect(rect);
  t.Quoted(text);
  t.Add(" %d %d", a, b);
  Emit(t.Text());
  return kStatusOk;
}

Status kwRecordingDocView::DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale,
                                        double vScale, int32_t colour, int32_t mode, const int16_t* widths) {
  LineText t;
  t.Add("Text %d,%d font %d scale %.3f %.3f", x, baseline, font, hScale, vScale);
  t.Colour(colour);
  t.Add(" mode %d", mode);
  t.Quoted(text);
  // The array must hold one width for each byte of the text, as its length isn't passed
  // separately.
  if (widths) {
    t.Add(" widths");
    for (size_t i = 0, n = std::strlen(text); i < n; ++i) t.Add(" %d", widths[i]);
  }
  Emit(t.Text());
  return kStatusOk;
}

// ---- on a device context -------------------------------------------------

kwContextDocView::kwContextDocView(dc::DeviceContext* context, kwFontMetrics* metrics, double zoom,
                                   const kwRect& visible, const kwDocViewMode& mode)
    : kwMeasuringDocView(metrics, zoom > 0 ? 1.0 / zoom : 1.0, mode), context_(context), zoom_(zoom), visible_(visible) {}

// Rounds to the nearest device unit after moving the origin: with left 100 and zoom 0.25, unit 110
// gives 2.5 and so 3.
int32_t kwContextDocView::X(int32_t units) const { return static_cast<int32_t>(std::lround((units - visible_.left) * zoom_)); }
int32_t kwContextDocView::Y(int32_t units) const { return static_cast<int32_t>(std::lround((units - visible_.top) * zoom_)); }

// Each edge is converted by itself, not as origin plus size, so rectangles that share an edge in
// the document still share it on the device.
dc::Rect kwContextDocView::Device(const kwRect& r) const { return dc::Rect{X(r.left), Y(r.top), X(r.right), Y(r.bottom)}; }

namespace {

// Frame colours by kind: selection black, number boxes blue, suspect words red, low confidence magenta.
dc::Colour FrameColour(int32_t kind) {
  switch (kind) {
    case kFrameNumberBox: return dc::Rgb(0, 0, 255);
    case kFrameSuspect: return dc::Rgb(255, 0, 0);
    case kFrameLowConfidence: return dc::Rgb(255, 0, 255);
    default: return dc::Rgb(0, 0, 0);
  }
}

// Right and bottom lie just outside the rectangle, hence the -1: a rectangle from 10 to 20 gets
// its sides at 10 and 19. The caller must have set the pen.
void OutlineRect(dc::DeviceContext* context, const dc::Rect& r) {
  context->MoveTo(r.left, r.top);
  context->LineTo(r.right - 1, r.top);
  context->LineTo(r.right - 1, r.bottom - 1);
  context->LineTo(r.left, r.bottom - 1);
  context->LineTo(r.left, r.top);
}

}  // namespace

Status kwContextDocView::ViewFrameRect(const kwRect& rect, int32_t kind) {
  context_->SetPen(1, FrameColour(kind));
  OutlineRect(context_, Device(rect));
  return kStatusOk;
}

Status kwContextDocView::ViewFillRect(const kwRect& rect, int32_t colour) {
  return context_->FillRect(Device(rect), DocColour(colour)) ? kStatusOk : RecordError(kStatusNoDrawingSurface);
}

Status kwContextDocView::ViewDrawImage(BitmapHandle image, const kwRect& source, const kwRect& target) {
  dc::Rect d = Device(target);
  // kwRect takes top, bottom, left, right, while dc::Rect is ordered left, top, right, bottom.
  kwRect destination(Wrap16(d.top), Wrap16(d.bottom), Wrap16(d.left), Wrap16(d.right));
  return BDraw(image, 0, context_, source, destination);
}

Status kwContextDocView::ViewDrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t, int32_t colour) {
  // A line without a colour is black; DocColour alone would make it white. The pen scales with the
  // zoom: width 3 at zoom 0.5 is 1.5, rounded to 2.
  context_->SetPen(static_cast<int32_t>(std::lround(width * zoom_)), DocColour(colour == kDocNoColor ? 0 : colour));
  context_->MoveTo(X(from.x), Y(from.y));
  return context_->LineTo(X(to.x), Y(to.y)) ? kStatusOk : RecordError(kStatusNoDrawingSurface);
}

Status kwContextDocView::ViewDrawHandles(const kwRect& rect, int32_t, int32_t, int32_t size) {
  dc::Rect r = Device(rect);
  // The size is in device units and doesn't follow the zoom. Size 10 gives half 2, a 4 by 4 square
  // centred on each corner; the minimum of 1 keeps small sizes visible.
  int32_t half = std::max(1, size / 4);
  const int32_t xs[2] = {r.left, r.right}, ys[2] = {r.top, r.bottom};
  for (int32_t x : xs)
    for (int32_t y : ys) context_->FillRect(dc::Rect{x - half, y - half, x + half, y + half}, dc::Rgb(0, 0, 0));
  return kStatusOk;
}

Status kwContextDocView::ViewDrawText(const kwRect& rect, const char* text, int32_t, int32_t) {
  dc::LogFont request;
  // The height is fixed in pixels, so this label keeps its size at every zoom. Negative, as in
  // GDI, it asks for the character height, not the cell height.
  request.height = -kStockFontPixels;
  request.face = kStockFontFace;
  dc::FontHandle font = context_->CreateFontIndirect(request);
  if (!font) return RecordError(kStatusNoDrawingSurface);
  dc::FontHandle old = context_->SelectFont(font);
  dc::Rect r = Device(rect);
  context_->SetBkMode(dc::kTransparent);
  context_->SetTextColor(dc::Rgb(0, 0, 255));
  uint32_t align = context_->SetTextAlign(dc::kTaCenter | dc::kTaBaseline);
  dc::TextMetrics m;
  context_->GetTextMetrics(&m);
  // Centres the text vertically by shifting the baseline. For a box from 100 to 140 with ascent 12
  // and descent 4, the middle is 120 and the baseline 124, so the text covers 112 to 128. The
  // metrics are those of the font selected above.
  context_->TextOut((r.left + r.right) / 2, (r.top + r.bottom) / 2 + (m.ascent - m.descent) / 2, text);
  context_->SetTextAlign(align);
  // The old font goes back in before the new one is deleted, since a font must not be deleted
  // while selected.
  context_->SelectFont(old);
  context_->DeleteFont(font);
  return kStatusOk;
}

Status kwContextDocView::DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale,
                                      double vScale, int32_t colour, int32_t, const int16_t* widths) {
  size_t n = text ? std::strlen(text) : 0;
  if (n == 0) return kStatusOk;
  dc::LogFont request;
  // The em size scales with both vScale and the zoom, and the minimum of 1 keeps tiny text from
  // asking for height 0. An em of 50 at zoom 0.25 is 12.5, giving -13. hScale isn't part of the
  // request: it affects only the spacing measured below.
  request.height = -std::max<int32_t>(1, static_cast<int32_t>(std::lround(DocumentFontEm(font) * vScale * zoom_)));
  request.face = DocumentFontFace(font);
  dc::FontHandle made = context_->CreateFontIndirect(request);
  if (!made) return RecordError(kStatusNoDrawingSurface);
  // Every character placed: by the given widths, else by its own measure at the scale.
  int32_t* dx = static_cast<int32_t*>(PoolNew(sizeof(int32_t) * n));
  if (!dx) {
    context_->DeleteFont(made);
    return RecordError(kStatusNoMemory);
  }
  // position is the exact end of the text so far, placed the sum of the rounded steps. Rounding
  // their difference keeps errors from adding up: widths of 10 at zoom 0.25 give steps 3, 2, 3, 2,
  // ending at 10, where rounding each 2.5 alone would end at 12.
  double position = 0, placed = 0;
  for (size_t i = 0; i < n; ++i) {
    int32_t w = 0, h = 0;
    if (widths) {
      w = widths[i];
    } else {
      char one[2] = {text[i], '\0'};
      metrics_->Measure(font, one, hScale, 1.0, &w, &h);
    }
    // Given and measured widths are both in document units, so the zoom is applied here for
    // either.
    position += w * zoom_;
    dx[i] = static_cast<int32_t>(std::lround(position - placed));
    placed += dx[i];
  }
  dc::FontHandle old = context_->SelectFont(made);
  context_->SetBkMode(dc::kTransparent);
  // Text without a colour of its own is black ink.
  context_->SetTextColor(colour == kDocNoColor ? dc::Rgb(0, 0, 0) : DocColour(colour));
  uint32_t align = context_->SetTextAlign(dc::kTaLeft | dc::kTaBaseline);
  // The result is held until alignment and font are restored and the font and step array released,
  // so a failed draw cleans up just as a good one does.
  bool ok = context_->ExtTextOut(X(x), Y(baseline), text, dx);
  context_->SetTextAlign(align);
  context_->SelectFont(old);
  context_->DeleteFont(made);
  PoolFree(dx);
  return ok ? kStatusOk : RecordError(kStatusNoDrawingSurface);
}
