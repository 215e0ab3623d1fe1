// The zoomed page view the document objects draw on: image and view
// extents and the image origin give the mapping, the zoom (percent) scales
// the fonts; text is measured and drawn on the current drawing context.
#pragma once
#include <cstdint>

#include "recognizer/app/window.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/docview.h"

class kwZoomPageView : public kwWindow, public kwDocView {
 public:
  kwZoomPageView(kwWinBase* parent, const char* title);
  void SetMapping(int32_t zoom, int32_t viewX, int32_t viewY, int32_t imageX, int32_t imageY, int32_t originX,
                  int32_t originY);

  // Direction 0 a view value to the image, 1 an image value to the view,
  // rounded; another direction (or an empty extent) gives 0.
  void ScaleViewX(int32_t* value, int32_t direction) const;
  void ScaleViewY(int32_t* value, int32_t direction) const;
  // A point of the image in the view, and back.
  int32_t ImageToViewX(int32_t x) const;
  int32_t ImageToViewY(int32_t y) const;
  // Repaints the object's area, widened by its type (frames, lines, words,
  // characters and graphic lines reach beyond their boxes).
  void InvalidateObjectInView(kwDocObj* object);
  // The zoom as a factor; 0 for a zoom that is not above 0.
  double ZoomFactor() const { return zoom_ > 0 ? zoom_ * 0.01 : 0.0; }

  void InvalidateObject(kwDocObj* object) override { InvalidateObjectInView(object); }
  void InvalidateAll() override { Invalidate(false); }
  bool ShowsWordsAsText() const override { return false; }
  int32_t ScaleViewX(int32_t value) const override;
  int32_t ScaleViewY(int32_t value) const override;
  Status MeasureViewText(int16_t font, const char* text, int16_t* width, int16_t* height, double hScale,
                         double vScale) override;
  int16_t ViewCharWidth(uint8_t code) override;
  // The advances (1/1200 inch of the image, one a character) become
  // device advances, the rounding of one character carried into the next.
  Status DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale, double vScale,
                      int32_t colour, int32_t mode, const int16_t* widths) override;

 private:
  int32_t zoom_ = 100;
  int32_t viewX_ = 1, viewY_ = 1, imageX_ = 1, imageY_ = 1;
  int32_t originX_ = 0, originY_ = 0;
};

// The device advances of the advances given (1/1200 inch) at the zoom factor.
void ZoomedAdvances(const int16_t* widths, int32_t count, double factor, int32_t* out);
