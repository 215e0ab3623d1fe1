// Text measures of the document fonts in document units (1/1200 inch): the
// fixed advances of the test metrics, and the measures of a device
// context's own fonts (cairo's faces on views and PNGs, the PDF printer's
// widths on the printer).
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/status.h"

// No context to draw or measure on.
constexpr Status kStatusNoDrawingSurface = 9021;

class kwFontMetrics {
 public:
  virtual ~kwFontMetrics() = default;
  // The text's width and height in the font, both scaled.
  virtual Status Measure(int16_t font, const char* text, double hScale, double vScale, int32_t* width,
                         int32_t* height) = 0;
  virtual Status Metrics(int16_t font, int32_t* height, int32_t* ascent, int32_t* descent, int32_t* average,
                         int32_t* maximum) = 0;
  // A text in stock font n (1: the number boxes' face), in window pixels.
  virtual Status MeasureStock(int32_t font, const char* text, int32_t* width, int32_t* height) = 0;
};

// The font's size: the document font table's point size (10 without one)
// as its em in document units; its face name (empty without one).
int32_t DocumentFontEm(int16_t font);
const char* DocumentFontFace(int16_t font);

// Every character advances half the em, the ascent is 4/5 and the descent
// 1/5 of the em; a stock font character is 6 x 12 pixels.
class kwFakeFontMetrics final : public kwFontMetrics {
 public:
  Status Measure(int16_t font, const char* text, double hScale, double vScale, int32_t* width,
                 int32_t* height) override;
  Status Metrics(int16_t font, int32_t* height, int32_t* ascent, int32_t* descent, int32_t* average,
                 int32_t* maximum) override;
  Status MeasureStock(int32_t font, const char* text, int32_t* width, int32_t* height) override;
};

// The context's fonts made at the em in document units and measured there
// (widths grow with the size); stock fonts at their pixel size. The
// context outlives the metrics.
class kwContextFontMetrics final : public kwFontMetrics {
 public:
  explicit kwContextFontMetrics(dc::DeviceContext* context) : context_(context) {}
  Status Measure(int16_t font, const char* text, double hScale, double vScale, int32_t* width,
                 int32_t* height) override;
  Status Metrics(int16_t font, int32_t* height, int32_t* ascent, int32_t* descent, int32_t* average,
                 int32_t* maximum) override;
  Status MeasureStock(int32_t font, const char* text, int32_t* width, int32_t* height) override;

 private:
  // Selects the font at the height (em, device units); false when it cannot be had.
  bool Select(const char* face, int32_t em, dc::FontHandle* made, dc::FontHandle* old);
  void Unselect(dc::FontHandle made, dc::FontHandle old);
  dc::DeviceContext* context_;
};

// The face the views draw the stock font in.
constexpr const char* kStockFontFace = "DejaVu Sans";
constexpr int32_t kStockFontPixels = 12;
// The face a document font without a face of its own is drawn in.
constexpr const char* kDefaultDocumentFace = "Times New Roman";
