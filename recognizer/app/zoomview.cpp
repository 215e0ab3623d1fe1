/*
 * Converts between image and view coordinates, repaints the area of a document object, and
 * measures and draws text at the zoom. Coordinates follow the extents and origin last given to
 * SetMapping, while fonts and advances follow the zoom percentage. The two are independent here,
 * so the caller has to pass values that agree. Text sizes are taken at the zoomed font size and
 * divided back, so callers work in image units throughout.
 */
#include "recognizer/app/zoomview.h"

#include <cstring>

#include "recognizer/app/devicetext.h"
#include "recognizer/app/drawing.h"
#include "recognizer/framework/pools.h"

namespace {

// Adding 0.5 and truncating toward zero.
int32_t RoundHalf(double v) { return static_cast<int32_t>(v + 0.5); }

// Multiplies before dividing, in double, so that the product cannot overflow 32 bits. With a view
// of 1 to an image of 2, a value of 5 becomes 10 in direction 0, and 2.5 rounded to 3 in direction
// 1.
int32_t Scaled(int32_t value, int32_t direction, int32_t view, int32_t image) {
  if (direction == 0 && view != 0) return RoundHalf(static_cast<double>(value) * image / view);
  if (direction == 1 && image != 0) return RoundHalf(static_cast<double>(value) * view / image);
  return 0;
}

// Rectangle edges are 16 bits wide. Saturating keeps a far edge far, where a plain cast would wrap
// 40000 to a negative number.
int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

kwZoomPageView::kwZoomPageView(kwWinBase* parent, const char* title) : kwWindow(parent, title, 0) {}

void kwZoomPageView::SetMapping(int32_t zoom, int32_t viewX, int32_t viewY, int32_t imageX, int32_t imageY,
                                int32_t originX, int32_t originY) {
  zoom_ = zoom;
  viewX_ = viewX;
  viewY_ = viewY;
  imageX_ = imageX;
  imageY_ = imageY;
  originX_ = originX;
  originY_ = originY;
}

void kwZoomPageView::ScaleViewX(int32_t* value, int32_t direction) const {
  *value = Scaled(*value, direction, viewX_, imageX_);
}

void kwZoomPageView::ScaleViewY(int32_t* value, int32_t direction) const {
  *value = Scaled(*value, direction, viewY_, imageY_);
}

int32_t kwZoomPageView::ScaleViewX(int32_t value) const {
  ScaleViewX(&value, 0);
  return value;
}

int32_t kwZoomPageView::ScaleViewY(int32_t value) const {
  ScaleViewY(&value, 0);
  return value;
}

// Unlike the scaling functions, this one subtracts the origin and truncates: at half size 5
// becomes 2, not 3. The product is formed in 64 bits, and an empty extent gives 0.
int32_t kwZoomPageView::ImageToViewX(int32_t x) const {
  return imageX_ != 0 ? static_cast<int32_t>(static_cast<int64_t>(x - originX_) * viewX_ / imageX_) : 0;
}

int32_t kwZoomPageView::ImageToViewY(int32_t y) const {
  return imageY_ != 0 ? static_cast<int32_t>(static_cast<int64_t>(y - originY_) * viewY_ / imageY_) : 0;
}

void kwZoomPageView::InvalidateObjectInView(kwDocObj* object) {
  if (!object) return;
  const kwRect& r = object->GetRect();
  int32_t left = ImageToViewX(r.left), right = ImageToViewX(r.right);
  int32_t top = ImageToViewY(r.top), bottom = ImageToViewY(r.bottom);
  // The far edges are made at least one pixel past the near ones before the margin is added. An
  // empty box at view position 5 thus becomes 4 to 7.
  right = (right < left + 1 ? left + 1 : right) + 1;
  bottom = (bottom < top + 1 ? top + 1 : bottom) + 1;
  left -= 1;
  top -= 1;
  switch (object->GetType()) {
    case kDocTypeFrame:
      left -= 20;
      right += 20;
      top -= 1;
      bottom += 1;
      break;
    case kDocTypeLine:
    case kDocTypeWord:
    case kDocTypeChar:
      left -= 9;
      right += 9;
      break;
    case kDocTypeGraphicLine: {
      // Both sizes are taken before any edge moves, with the margin included. A line of 52 by 22
      // grows by 22 at each end and by 1 across.
      const int32_t w = right - left, h = bottom - top;
      if (w < h) {
        left -= 1;
        right += 1;
        top -= w;
        bottom += w;
      } else {
        top -= 1;
        bottom += 1;
        left -= h;
        right += h;
      }
      break;
    }
    default: break;
  }
  kwRect area(Clamp16(top), Clamp16(bottom), Clamp16(left), Clamp16(right));
  Invalidate(false, &area);
}

// The extent is measured at the zoomed scale and divided by the factor, so 15 measured at 50
// percent is returned as 30. Either result pointer may be null.
Status kwZoomPageView::MeasureViewText(int16_t font, const char* text, int16_t* width, int16_t* height,
                                       double hScale, double vScale) {
  const double f = ZoomFactor();
  if (f <= 0) return kStatusBadArgument;
  float scale[2] = {static_cast<float>(hScale * f), static_cast<float>(vScale * f)};
  int16_t w = 0, h = 0;
  Status s = ::MeasureTextExtent(font, text, &w, &h, scale);
  if (width) *width = static_cast<int16_t>(w / f);
  if (height) *height = static_cast<int16_t>(h / f);
  return s;
}

int16_t kwZoomPageView::ViewCharWidth(uint8_t code) {
  const double f = ZoomFactor();
  return f > 0 ? static_cast<int16_t>(GetCharWidthUnits1200(code) / f) : 0;
}

void ZoomedAdvances(const int16_t* widths, int32_t count, double factor, int32_t* out) {
  int32_t sum = 0, drawn = 0;
  for (int32_t i = 0; i < count; ++i) {
    sum += widths[i];
    // The distance still owed is the ideal position less what the rounded advances have covered.
    // At 300 pixels an inch and factor 1, widths of 10 give 2 pixels (8 units), then 12 units are
    // owed and give 3.
    const int32_t d = sum - drawn;
    const int16_t advance = static_cast<int16_t>(Units1200ToPixels(static_cast<int32_t>(d * factor)));
    out[i] = advance;
    drawn += factor > 0 ? static_cast<int32_t>(PixelsToUnits1200(advance) / factor) : 0;
  }
}

Status kwZoomPageView::DrawViewText(const char* text, int32_t x, int32_t baseline, int16_t font, double hScale,
                                    double vScale, int32_t colour, int32_t, const int16_t* widths) {
  const double f = ZoomFactor();
  if (f <= 0 || !text) return kStatusBadArgument;
  float scale[2] = {static_cast<float>(hScale * f), static_cast<float>(vScale * f)};
  int32_t* advances = nullptr;
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  // Without widths the advances stay null. With them, one width is read for each byte of the text.
  if (widths && n > 0) {
    advances = static_cast<int32_t*>(PoolNew(sizeof(int32_t) * static_cast<size_t>(n)));
    if (!advances) return kStatusNoMemory;
    ZoomedAdvances(widths, n, f, advances);
  }
  Status s = DrawTextRun(text, ImageToViewX(x), ImageToViewY(baseline), font, scale, static_cast<dc::Colour>(colour),
                         false, advances);
  // Reached whether or not the drawing succeeded, so the advances are released in both cases.
  PoolFree(advances);
  return s;
}
