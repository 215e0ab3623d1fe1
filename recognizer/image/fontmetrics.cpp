// Text measures of the document fonts.
#include "recognizer/image/fontmetrics.h"

#include <cmath>
#include <cstring>
#include <string>

#include "recognizer/framework/hostservices/hostservices.h"

// The em comes out in 1/1200 inch. The product is formed before the division, so 10 points give
// 12000 / 72 = 166; dividing 1200 by 72 first would give 16 and an em of 160.
int32_t DocumentFontEm(int16_t font) {
  kwFontFacts facts;
  // A failed lookup and a point size of zero or less both end as 10 points, so the em is positive
  // for these too.
  int32_t points = FontTableFacts(false, font, &facts) && facts.pointSize > 0 ? facts.pointSize : 10;
  return points * 1200 / 72;
}

const char* DocumentFontFace(int16_t font) {
  // The face stays readable until the next call; callers copy it at once.
  static kwFontFacts facts;
  // A font without table facts and one with an empty name both get kDefaultDocumentFace, so the
  // result is not an empty string.
  return FontTableFacts(false, font, &facts) && facts.faceName[0] ? facts.faceName : kDefaultDocumentFace;
}

namespace {

// The cast cuts toward zero and does not round: 207.5 becomes 207.
int32_t Scaled(double v) { return static_cast<int32_t>(v); }

}  // namespace

Status kwFakeFontMetrics::Measure(int16_t font, const char* text, double hScale, double vScale, int32_t* width,
                                  int32_t* height) {
  int32_t em = DocumentFontEm(font);
  // Bytes are counted, not characters, and a null text measures as empty. The em is halved as an
  // integer before scaling: "Hello" at em 166 and scale 0.5 is 5 * 83 * 0.5 = 207.5, stored as
  // 207.
  size_t n = text ? std::strlen(text) : 0;
  *width = Scaled(static_cast<double>(n) * (em / 2) * hScale);
  *height = Scaled(em * vScale);
  return kStatusOk;
}

Status kwFakeFontMetrics::Metrics(int16_t font, int32_t* height, int32_t* ascent, int32_t* descent,
                                  int32_t* average, int32_t* maximum) {
  // Each fraction is cut on its own, so ascent and descent may fall short of the height: an em of
  // 166 gives 132 + 33 = 165.
  int32_t em = DocumentFontEm(font);
  *height = em;
  *ascent = em * 4 / 5;
  *descent = em / 5;
  *average = em / 2;
  *maximum = em;
  return kStatusOk;
}

Status kwFakeFontMetrics::MeasureStock(int32_t, const char* text, int32_t* width, int32_t* height) {
  *width = 6 * static_cast<int32_t>(text ? std::strlen(text) : 0);
  *height = 12;
  return kStatusOk;
}

// On true the caller owes one Unselect with the same two handles; on false the context's font is
// unchanged and there is nothing to give back.
bool kwContextFontMetrics::Select(const char* face, int32_t em, dc::FontHandle* made, dc::FontHandle* old) {
  if (!context_ || em <= 0) return false;
  dc::LogFont request;
  // A negative height asks for the em size, not the cell height, as in the Windows LOGFONT
  // convention.
  request.height = -em;
  request.face = face;
  *made = context_->CreateFontIndirect(request);
  if (*made == 0) return false;
  *old = context_->SelectFont(*made);
  return true;
}

// The old font goes back first, so the made font is no longer selected when it is deleted.
void kwContextFontMetrics::Unselect(dc::FontHandle made, dc::FontHandle old) {
  context_->SelectFont(old);
  context_->DeleteFont(made);
}

Status kwContextFontMetrics::Measure(int16_t font, const char* text, double hScale, double vScale, int32_t* width,
                                     int32_t* height) {
  dc::FontHandle made = 0, old = 0;
  // DocumentFontEm fills facts of its own, so the face pointer stays good whichever argument is
  // evaluated first.
  if (!Select(DocumentFontFace(font), DocumentFontEm(font), &made, &old)) return RecordError(kStatusNoDrawingSurface);
  dc::Size size;
  bool ok = context_->GetTextExtentPoint(text ? text : "", &size);
  // The font is given back before the result is looked at, so a failed measure leaves no font
  // behind either.
  Unselect(made, old);
  if (!ok) return RecordError(kStatusNoDrawingSurface);
  *width = Scaled(size.cx * hScale);
  *height = Scaled(size.cy * vScale);
  return kStatusOk;
}

Status kwContextFontMetrics::Metrics(int16_t font, int32_t* height, int32_t* ascent, int32_t* descent,
                                     int32_t* average, int32_t* maximum) {
  dc::FontHandle made = 0, old = 0;
  if (!Select(DocumentFontFace(font), DocumentFontEm(font), &made, &old)) return RecordError(kStatusNoDrawingSurface);
  dc::TextMetrics m;
  bool ok = context_->GetTextMetrics(&m);
  Unselect(made, old);
  if (!ok) return RecordError(kStatusNoDrawingSurface);
  *height = m.height;
  *ascent = m.ascent;
  *descent = m.descent;
  *average = m.aveCharWidth;
  *maximum = m.maxCharWidth;
  return kStatusOk;
}

Status kwContextFontMetrics::MeasureStock(int32_t, const char* text, int32_t* width, int32_t* height) {
  dc::FontHandle made = 0, old = 0;
  // The stock font number plays no part: the face and pixel size are fixed, and the result is not
  // scaled.
  if (!Select(kStockFontFace, kStockFontPixels, &made, &old)) return RecordError(kStatusNoDrawingSurface);
  dc::Size size;
  bool ok = context_->GetTextExtentPoint(text ? text : "", &size);
  Unselect(made, old);
  if (!ok) return RecordError(kStatusNoDrawingSurface);
  *width = size.cx;
  *height = size.cy;
  return kStatusOk;
}
