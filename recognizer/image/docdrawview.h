// Document views that draw: the measuring base (text services over font
// metrics), the recording view that writes one line per drawing call, and
// the view that draws a page on a device context at a zoom.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/image/docview.h"
#include "recognizer/image/fontmetrics.h"

// What a view draws and marks: the switches of the view's menu.
struct kwDocViewMode {
  bool marking = false;
  bool readingOrder = false;
  bool largeImages = false;
  bool wordsAsText = false;
};

class kwMeasuringDocView : public kwDocView {
 public:
  // pixelUnits: document units per window pixel. The metrics outlive the view.
  kwMeasuringDocView(kwFontMetrics* metrics, double pixelUnits, const kwDocViewMode& mode);
  void InvalidateObject(kwDocObj*) override {}
  void InvalidateAll() override {}
  bool ShowsWordsAsText() const override { return mode_.wordsAsText; }
  bool ViewIsMarking() const override { return mode_.marking; }
  bool ViewShowsReadingOrder() const override { return mode_.readingOrder; }
  bool ViewDrawsLargeImages() const override { return mode_.largeImages; }

  Status MeasureViewText(int16_t font, const char* text, int16_t* width, int16_t* height, double hScale,
                         double vScale) override;
  int16_t ViewCharWidth(uint8_t code) override;
  int32_t ScaleViewX(int32_t value) const override;
  int32_t ScaleViewY(int32_t value) const override;
  Status MeasureStockFontText(const char* text, int32_t font, int16_t* width, int16_t* height) override;
  Status GetFontMetricsUnits1200(int16_t font, int16_t* height, int16_t* ascent, int16_t* descent,
                                 int16_t* averageWidth, int16_t* maximumWidth) override;
  Status MeasureTextExtent(int16_t font, const char* text, int16_t* width, int16_t* height, double hScale,
                           double vScale) override;

 protected:
  kwFontMetrics* metrics_;
  double pixelUnits_;
  kwDocViewMode mode_;
  int16_t lastFont_ = -1;
  double lastScale_ = 1.0;
};

// Each drawing call as one line to the sink: its name and its arguments
// (rectangles top bottom left right, points x,y, colours as RRGGBB, scales
// to 3 decimals, texts quoted).
class kwRecordingDocView final : public kwMeasuringDocView {
 public:
  using Sink = void (*)(void* argument, const char* line);
  kwRecordingDocView(kwFontMetrics* metrics, const kwDocViewMode& mode, Sink sink, void* argument);

  Status ViewFrameRect(const kwRect& rect, int32_t kind) override;
  Status ViewFillRect(const kwRect& rect, int32_t colour) override;
  Status ViewDrawImage(BitmapHandle image, const kwRect& source, const kwRect& target) override;
  Status ViewDrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t style, int32_t colour) override;
  Status ViewDrawHandles(const kwRect& rect, int32_t a, int32_t b, int32_t c) override;
  Status ViewObjectDrawn(kwDocObj* object) override;
  Status ViewLineEndDrawn(kwLineEnd* lineEnd) override;
  Status ViewDrawText(const kwRect& rect, const char* text, int32_t a, int32_t b) override;
  Status DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale, double vScale,
                      int32_t colour, int32_t mode, const int16_t* widths) override;

 private:
  void Emit(const char* line);
  Sink sink_;
  void* argument_;
};

// Draws on a device context: document units times the zoom are device
// units, the visible area's top left at the context's origin. Fonts come
// from the context (the metrics are its own, kwContextFontMetrics).
class kwContextDocView final : public kwMeasuringDocView {
 public:
  // zoom: device units per document unit.
  kwContextDocView(dc::DeviceContext* context, kwFontMetrics* metrics, double zoom, const kwRect& visible,
                   const kwDocViewMode& mode);
  kwRect VisibleArea() const override { return visible_; }
  Status ViewFrameRect(const kwRect& rect, int32_t kind) override;
  Status ViewFillRect(const kwRect& rect, int32_t colour) override;
  Status ViewDrawImage(BitmapHandle image, const kwRect& source, const kwRect& target) override;
  Status ViewDrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t style, int32_t colour) override;
  Status ViewDrawHandles(const kwRect& rect, int32_t a, int32_t b, int32_t c) override;
  Status ViewDrawText(const kwRect& rect, const char* text, int32_t a, int32_t b) override;
  Status DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale, double vScale,
                      int32_t colour, int32_t mode, const int16_t* widths) override;

 private:
  int32_t X(int32_t units) const;
  int32_t Y(int32_t units) const;
  dc::Rect Device(const kwRect& rect) const;
  dc::DeviceContext* context_;
  double zoom_;
  kwRect visible_;
};

// The colour a document colour is drawn in (none: white).
dc::Colour DocColour(int32_t colour);
