// What the document objects ask of the view that shows a document: repaint
// requests, the drawing operations a page is drawn with (document units,
// the view converts them to its window and zoom) and the text services that
// lay out and draw text lines. Without a view the objects pass none and the
// model works the same; a view that does not draw answers the drawing
// calls with -100 and the measuring calls with 9021.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/fontmetrics.h"

class kwDocObj;
class kwLineEnd;

// Frame kinds.
constexpr int32_t kFrameSelection = 1, kFrameNumberBox = 2, kFrameSuspect = 7, kFrameLowConfidence = 11;

class kwDocView {
 public:
  virtual ~kwDocView() = default;
  // Repaints the part of the view the object covers.
  virtual void InvalidateObject(kwDocObj* object) = 0;
  // Repaints the whole view.
  virtual void InvalidateAll() = 0;
  // The view's mode shows every word as text, whatever its suspect tests say.
  virtual bool ShowsWordsAsText() const = 0;

  // ---- drawing ----
  virtual Status ViewFrameRect(const kwRect& rect, int32_t kind) { return kStatusOk; }
  virtual Status ViewFillRect(const kwRect& rect, int32_t colour) { return kStatusOk; }
  // The view shows the selection and the suspect markers.
  virtual bool ViewIsMarking() const { return false; }
  // The source rectangle in pixels of the bitmap into the target.
  virtual Status ViewDrawImage(BitmapHandle image, const kwRect& source, const kwRect& target) { return kStatusOk; }
  virtual Status ViewDrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t style, int32_t colour) {
    return kStatusOk;
  }
  virtual Status ViewDrawHandles(const kwRect& rect, int32_t a, int32_t b, int32_t c) { return kStatusOk; }
  // After a text frame, a selected line, a colour or a picture rectangle was drawn.
  virtual Status ViewObjectDrawn(kwDocObj* object) { return kStatusOk; }
  virtual Status ViewLineEndDrawn(kwLineEnd* lineEnd) { return kStatusOk; }
  // A number box's text, centred in the rectangle.
  virtual Status ViewDrawText(const kwRect& rect, const char* text, int32_t a, int32_t b) { return kStatusOk; }
  virtual bool ViewShowsReadingOrder() const { return false; }
  virtual bool ViewDrawsLargeImages() const { return false; }
  // The part of the page the view shows, in document units.
  virtual kwRect VisibleArea() const { return kwRect(-32768, 32767, -32768, 32767); }

  // ---- text ----
  // The text at x on the baseline in the font, scaled; widths (document
  // units, one per character) place the characters, none the font's own advances.
  virtual Status DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale,
                              double vScale, int32_t colour, int32_t mode, const int16_t* widths) {
    return kStatusOk;
  }
  virtual Status MeasureViewText(int16_t font, const char* text, int16_t* width, int16_t* height, double hScale,
                                 double vScale) {
    return kStatusNoDrawingSurface;
  }
  // The width of one character in the font (and scale) last measured.
  virtual int16_t ViewCharWidth(uint8_t code) { return 0; }
  // Window units to document units.
  virtual int32_t ScaleViewX(int32_t value) const { return value; }
  virtual int32_t ScaleViewY(int32_t value) const { return value; }
  // A text's extent in one of the view's stock fonts, in window units.
  virtual Status MeasureStockFontText(const char* text, int32_t font, int16_t* width, int16_t* height) {
    return kStatusNoDrawingSurface;
  }
  virtual Status GetFontMetricsUnits1200(int16_t font, int16_t* height, int16_t* ascent, int16_t* descent,
                                         int16_t* averageWidth, int16_t* maximumWidth) {
    return kStatusNoDrawingSurface;
  }
  virtual Status MeasureTextExtent(int16_t font, const char* text, int16_t* width, int16_t* height, double hScale,
                                   double vScale) {
    return kStatusNoDrawingSurface;
  }
};
